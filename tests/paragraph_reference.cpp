#include "paragraph_reference.h"

#include <utf8.h>

#include <algorithm>
#include <cctype>
#include <iterator>
#include <utility>

namespace reference {

namespace {

constexpr std::size_t npos = std::string::npos;
constexpr std::size_t kMaxName = 256;
constexpr std::size_t kMaxMarkup = std::size_t{1} << 20;

// The value of a run of digits, or 0x110000 for anything larger than that.
std::uint32_t DigitValue(std::string Digits, int Base) {
    // Leading zeros go first so that the size test below counts significant digits; a run of zeros
    // alone is erased whole.
    Digits.erase(0, Digits.find_first_not_of('0'));
    if (Digits.empty()) return 0;
    // Eight significant digits are at least 10000000, above 0x110000 in either base; seven or
    // fewer cannot overflow stoul.
    if (Digits.size() > 7) return 0x110000;
    return std::uint32_t(std::min<unsigned long>(std::stoul(Digits, nullptr, Base), 0x110000));
}

bool IsSpace(char C) {
    return C == ' ' || C == '\t' || C == '\r' || C == '\n';
}

bool IsNameEnd(char C) {
    return IsSpace(C) || C == '/' || C == '>';
}

bool At(const std::string& Text, std::size_t Where, const std::string& Pattern) {
    return Text.compare(Where, Pattern.size(), Pattern) == 0;
}

// "<" Name and a byte that ends a name.
bool StartTagAt(const std::string& Text, std::size_t Where, const std::string& Name) {
    const std::size_t end = Where + 1 + Name.size();
    return At(Text, Where, "<" + Name) && end < Text.size() && IsNameEnd(Text[end]);
}

// The count of a space element's start tag: its first text:c attribute
// after white space, '=' with white space allowed around it, decides; its
// value counts when it is a double-quoted run of digits that is not 0, at
// most 1024; 1 otherwise.
std::size_t CountOf(const std::string& StartTag) {
    const auto skip_space = [&StartTag](std::size_t I) {
        while (I < StartTag.size() && IsSpace(StartTag[I])) ++I;
        return I;
    };
    for (std::size_t i = 0; i + 1 < StartTag.size(); ++i) {
        if (!IsSpace(StartTag[i]) || !At(StartTag, i + 1, "text:c")) continue;
        const std::size_t equals = skip_space(i + 7);
        if (!At(StartTag, equals, "=")) continue;
        const std::size_t open = skip_space(equals + 1);
        const std::size_t close = StartTag.find('"', open + 1);
        if (!At(StartTag, open, "\"") || close == npos) return 1;
        const std::string digits = StartTag.substr(open + 1, close - open - 1);
        if (digits.empty() || digits.find_first_not_of("0123456789") != npos) return 1;
        const std::uint32_t count = DigitValue(digits, 10);
        return count == 0 ? 1 : std::min<std::uint32_t>(count, 1024);
    }
    return 1;
}

// What stays of an element's text: its text bytes, and the explicit spaces,
// tabs and line breaks of its space, tab and line-break elements, in order.
struct Piece {
    bool explicit_text;
    std::string bytes;
};

void AddText(std::vector<Piece>& Pieces, const std::string& Bytes) {
    // In the loaded text a CR always begins a line break's CR LF.
    for (const char c : Bytes) {
        if (c == '\r') {
            Pieces.push_back({true, "\r\n"});
        } else if (Pieces.empty() || Pieces.back().explicit_text) {
            Pieces.push_back({false, std::string(1, c)});
        } else {
            Pieces.back().bytes += c;
        }
    }
}

// Where the content of a space or tab element that is not self-closing
// ends: after End, its closing tag, looked for '<' by '<' as the closing tag
// of the paragraph is (a nested start tag of its name passed over up to its
// '>'); the text's size when there is none.
std::size_t DroppedEnd(const std::string& Text, std::size_t From, const std::string& End,
                       const std::string& Name) {
    for (std::size_t lt = Text.find('<', From); lt != npos; lt = Text.find('<', lt + 1)) {
        if (At(Text, lt, End)) return lt + End.size();
        if (StartTagAt(Text, lt, Name)) {
            const std::size_t gt = Text.find('>', lt);
            if (gt == npos) return Text.size();
            lt = gt;
        }
    }
    return Text.size();
}

// The pieces of the text of the element Name, its closing tag not in it.
std::vector<Piece> Pieces(const std::string& Text, const std::string& Name,
                          std::uint64_t& ExtraSpaces) {
    std::vector<Piece> pieces;
    std::size_t read = 0;
    while (read < Text.size()) {
        const std::size_t lt = Text.find('<', read);
        AddText(pieces, Text.substr(read, lt == npos ? npos : lt - read));
        if (lt == npos) break;
        const std::size_t gt = Text.find('>', lt);
        if (gt == npos) {
            // A '<' with no '>' stays, with all after it, unless that is more
            // than a markup span is ever held.
            if (Text.size() - lt <= kMaxMarkup) AddText(pieces, Text.substr(lt));
            break;
        }
        read = gt + 1;
        const bool tab = StartTagAt(Text, lt, "text:tab");
        if (tab || StartTagAt(Text, lt, "text:s")) {
            std::size_t spaces = 0;
            if (!tab) {
                spaces = CountOf(Text.substr(lt, gt - lt));
                if (spaces - 1 <= ExtraSpaces) {
                    ExtraSpaces -= spaces - 1;
                } else {
                    spaces = 1;
                }
            }
            pieces.push_back({true, tab ? "\t" : std::string(spaces, ' ')});
            if (Text[gt - 1] != '/')
                read = DroppedEnd(Text, read, tab ? "</text:tab>" : "</text:s>", Name);
            continue;
        }
        if (At(Text, lt, "<text:line-break") && lt + 16 < Text.size() && IsSpace(Text[lt + 16])) {
            std::size_t i = lt + 16;
            while (i < Text.size() && IsSpace(Text[i])) ++i;
            if (At(Text, i, "/>")) {
                pieces.push_back({true, "\r\n"});
                read = i + 2;
            }
        }
    }
    return pieces;
}

// The entry of the pieces: raw white space collapsed, then references
// decoded.
std::string Entry(const std::vector<Piece>& Pieces) {
    std::string out;
    enum { kDrop, kText, kPending } state = kDrop;
    for (const Piece& piece : Pieces) {
        if (piece.explicit_text) {
            if (state == kPending) out += ' ';
            out += piece.bytes;
            state = kDrop;
            continue;
        }
        for (const char c : piece.bytes) {
            if (IsSpace(c)) {
                if (state == kText) state = kPending;
                continue;
            }
            if (state == kPending) out += ' ';
            out += c;
            state = kText;
        }
    }
    return PlainDecode(out);
}

// LoadXml's form of a raw text: CR LF and lone CRs as LF, then each line
// break element as CR LF.
std::string Loaded(const std::string& Raw) {
    std::string text;
    for (std::size_t i = 0; i < Raw.size(); ++i) {
        if (Raw[i] != '\r') {
            text += Raw[i];
        } else if (i + 1 == Raw.size() || Raw[i + 1] != '\n') {
            text += '\n';
        }
    }
    std::string loaded;
    for (std::size_t at = 0;;) {
        const std::size_t next = text.find("<text:line-break/>", at);
        loaded += text.substr(at, next == npos ? npos : next - at);
        if (next == npos) break;
        loaded += "\r\n";
        at = next + 18;
    }
    return loaded;
}

}  // namespace

std::string PlainDecode(std::string_view Text) {
    static const std::pair<std::string_view, char> kNamed[] = {
        {"&quot;", '"'}, {"&amp;", '&'}, {"&apos;", '\''}, {"&lt;", '<'}, {"&gt;", '>'}};
    std::string out;
    for (std::size_t i = 0; i < Text.size();) {
        bool done = false;
        for (const auto& [name, byte] : kNamed)
            if (!done && Text.substr(i, name.size()) == name) {
                out += byte;
                i += name.size();
                done = true;
            }
        if (done) continue;
        if (Text.substr(i, 2) == "&#") {
            const bool hex = i + 2 < Text.size() && (Text[i + 2] == 'x' || Text[i + 2] == 'X');
            const std::size_t first = i + (hex ? 3 : 2);
            std::size_t end = first;
            while (end < Text.size() && (hex ? std::isxdigit(static_cast<unsigned char>(Text[end]))
                                             : std::isdigit(static_cast<unsigned char>(Text[end]))))
                ++end;
            if (end > first && end < Text.size() && Text[end] == ';') {
                const std::uint32_t c =
                    DigitValue(std::string(Text.substr(first, end - first)), hex ? 16 : 10);
                // Surrogates, most control characters and DigitValue's overflow result 0x110000
                // fail here and stay undecoded.
                if (c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
                    (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF)) {
                    utf8::append(static_cast<char32_t>(c), std::back_inserter(out));
                    i = end + 1;
                    continue;
                }
            }
        }
        // Copies one byte of whatever was not decoded, so &#0; and an unterminated &#65 come out
        // as written.
        out += Text[i++];
    }
    return out;
}

std::vector<std::string> PlainEntries(const std::string& Content, std::uint64_t Length) {
    const std::string text = Loaded(Content);
    std::uint64_t extra = Length;
    std::vector<std::string> entries;
    for (std::size_t from = 0;;) {
        std::size_t at = npos;
        for (std::size_t lt = text.find("<text:", from); lt != npos;
             lt = text.find("<text:", lt + 1))
            if (lt + 6 < text.size() && (text[lt + 6] == 'p' || text[lt + 6] == 'h')) {
                at = lt;
                break;
            }
        if (at == npos) break;
        std::size_t name_end = at + 1;
        while (name_end < text.size() && !IsNameEnd(text[name_end])) ++name_end;
        const std::string name = text.substr(at + 1, name_end - at - 1);
        if (name.size() > kMaxName) {
            from = name_end;
            continue;
        }
        const std::size_t tag_end = text.find('>', name_end);
        if (tag_end == npos) {
            entries.emplace_back();
            break;
        }
        if (text[tag_end - 1] == '/') {
            entries.emplace_back();
            from = tag_end + 1;
            continue;
        }
        // The matching closing tag, nested start tags of the name counted.
        std::size_t depth = 1, close = npos;
        for (std::size_t lt = text.find('<', tag_end); lt != npos; lt = text.find('<', lt + 1)) {
            if (At(text, lt, "</" + name + ">")) {
                if (--depth == 0) {
                    close = lt;
                    break;
                }
                lt += name.size() + 2;
            } else if (StartTagAt(text, lt, name)) {
                const std::size_t gt = text.find('>', lt);
                if (gt == npos) break;
                if (text[gt - 1] != '/') ++depth;
                lt = gt;
            }
        }
        const std::string inner =
            text.substr(tag_end + 1, close == npos ? npos : close - tag_end - 1);
        entries.push_back(Entry(Pieces(inner, name, extra)));
        if (close == npos) break;
        from = close + name.size() + 3;
    }
    return entries;
}

std::string PlainParagraph(const std::string& Text) {
    const std::string content = "<text:p>" + Text + "</text:p>";
    const std::vector<std::string> entries = PlainEntries(content, content.size());
    return entries.empty() ? std::string() : entries[0];
}

void ScanInSteps(std::string_view Content, std::size_t Step, tesvarn::EntryList& List) {
    const tesvarn::TextScanPtr scan = tesvarn::BeginTextScan(List, Content.size());
    for (std::size_t at = 0; at < Content.size(); at += Step)
        tesvarn::ScanTextStep(*scan, Content.substr(at, Step));
    tesvarn::EndTextScan(*scan);
}

std::vector<std::string> ScanHandingOn(std::string_view Content, std::size_t Step) {
    std::vector<std::string> handed;
    tesvarn::EntryList list;
    const tesvarn::TextScanPtr scan = tesvarn::BeginTextScan(list, Content.size());
    const auto hand_on = [&] {
        handed.insert(handed.end(), list.begin(), list.end());
        tesvarn::DropFinishedEntries(*scan);
    };
    for (std::size_t at = 0; at < Content.size(); at += Step) {
        tesvarn::ScanTextStep(*scan, Content.substr(at, Step));
        hand_on();
    }
    tesvarn::EndTextScan(*scan);
    hand_on();
    return handed;
}

}  // namespace reference
