#include <utf8.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

#include "scan/bytes.h"
#include "scan/internal.h"
#include "scan/meta_names.h"
#include "scan/scan.h"

namespace tesvarn {

namespace {

using detail::After;
using detail::Before;
using detail::Between;
using detail::Find;
using detail::npos;

struct ScannerState {
    std::string current_text;
};
ScannerState scanner;

constexpr std::string_view kLineBreak = "<text:line-break/>";

// A search key such as "<" + Tag + ">".
std::string MakeKey(std::string_view A, std::string_view B, std::string_view C) {
    std::string key;
    key.reserve(A.size() + B.size() + C.size());
    key.append(A).append(B).append(C);
    return key;
}

// The start tags looked for, the name followed by the space before the
// attributes.
const std::string kUserDefined = MakeKey("<", meta_xml::kUserDefined, " ");
const std::string kStatistic = MakeKey("<", meta_xml::kDocumentStatistic, " ");

// Pos as a 0-based position: an empty pattern is never found.
std::size_t First(std::string_view Text, std::string_view Pattern) {
    return Pattern.empty() ? npos : Find(Text, Pattern);
}

bool IsDigit(char C) {
    return C >= '0' && C <= '9';
}

// The characters a document may hold; a reference to anything else (NUL,
// other controls, surrogates, U+FFFE, U+FFFF, beyond U+10FFFF) is not one.
bool IsXmlChar(std::uint32_t C) {
    return C == 0x9 || C == 0xA || C == 0xD || (C >= 0x20 && C <= 0xD7FF) ||
           (C >= 0xE000 && C <= 0xFFFD) || (C >= 0x10000 && C <= 0x10FFFF);
}

// The length of the reference "&#N;" or "&#xH;" at the start of Text, its
// character's UTF-8 bytes written to Out; 0 when Text does not start with
// one that is decoded.
std::size_t CharacterReference(std::string_view Text, char* Out, std::size_t& OutSize) {
    if (Text.size() < 4 || Text[1] != '#') return 0;
    const bool hex = Text[2] == 'x' || Text[2] == 'X';
    const std::uint32_t base = hex ? 16 : 10;
    // Anything past U+10FFFF is refused, so the value stops growing there and
    // a digit run of any length cannot overflow.
    constexpr std::uint32_t kTooLarge = 0x110000;
    std::uint32_t value = 0;
    const std::size_t digits = hex ? 3 : 2;
    std::size_t i = digits;
    for (; i < Text.size(); ++i) {
        const int digit = hex ? detail::HexDigit(Text[i]) : (IsDigit(Text[i]) ? Text[i] - '0' : -1);
        if (digit < 0) break;
        value = std::min(kTooLarge, value * base + static_cast<std::uint32_t>(digit));
    }
    if (i == digits || i == Text.size() || Text[i] != ';' || !IsXmlChar(value)) return 0;
    OutSize = static_cast<std::size_t>(utf8::unchecked::append(value, Out) - Out);
    return i + 1;
}

// The length of the named entity at the start of Text ("&" and the first
// letter of its name checked), its character written to Out; 0 for none.
template <std::size_t Size>
std::size_t Named(std::string_view Text, const char (&Rest)[Size], char Byte, char* Out) {
    if (!StartsWithAt(Text, 2, {Rest, Size - 1})) return 0;
    Out[0] = Byte;
    return Size + 1;
}

// The length of the entity or reference at the start of Text (which begins
// with "&"), its decoded bytes written to Out; 0 when it stays as written.
std::size_t Reference(std::string_view Text, char* Out, std::size_t& OutSize) {
    if (Text.size() < 4) return 0;
    OutSize = 1;
    switch (Text[1]) {
        case '#':
            return CharacterReference(Text, Out, OutSize);
        case 'q':
            return Named(Text, "uot;", '"', Out);
        case 'a':
            if (const std::size_t length = Named(Text, "mp;", '&', Out)) return length;
            return Named(Text, "pos;", '\'', Out);
        case 'l':
            return Named(Text, "t;", '<', Out);
        case 'g':
            return Named(Text, "t;", '>', Out);
        default:
            return 0;
    }
}

std::uint64_t SaturatingAdd(std::uint64_t A, std::uint64_t B) {
    return A > std::numeric_limits<std::uint64_t>::max() - B
               ? std::numeric_limits<std::uint64_t>::max()
               : A + B;
}

std::uint64_t SaturatingMul(std::uint64_t A, std::uint64_t B) {
    if (A != 0 && B > std::numeric_limits<std::uint64_t>::max() / A)
        return std::numeric_limits<std::uint64_t>::max();
    return A * B;
}

}  // namespace

std::string LoadedXml(std::string Text) {
    // CR LF and lone CRs read as LF, as XML reads them, before anything else.
    if (char* cr = static_cast<char*>(std::memchr(Text.data(), '\r', Text.size()))) {
        char* const end = Text.data() + Text.size();
        char* write = cr;
        for (const char* read = cr; read != end;) {
            if (*read == '\r') {
                *write++ = '\n';
                read += read + 1 != end && read[1] == '\n' ? 2 : 1;
            } else {
                *write++ = *read++;
            }
        }
        Text.resize(static_cast<std::size_t>(write - Text.data()));
    }
    ReplaceAll(Text, kLineBreak, "\r\n");
    return Text;
}

void LoadXml(std::string Text) {
    scanner.current_text = LoadedXml(std::move(Text));
}

std::string CurrentText() {
    return scanner.current_text;
}

std::string_view detail::CurrentTextView() {
    return scanner.current_text;
}

namespace {

// Decodes Text in place from First, its first "&"; returns the new size.
std::size_t DecodeFrom(char* Text, std::size_t Size, char* First) {
    char* const end = Text + Size;
    char* read = First;
    // No reference is shorter than what it stands for, so write never passes
    // read: the runs between them move down within the same bytes.
    char* write = read;
    while (read != nullptr) {
        char decoded[4];
        std::size_t decoded_size = 0;
        const std::size_t length = Reference(
            std::string_view(read, static_cast<std::size_t>(end - read)), decoded, decoded_size);
        if (length == 0) {
            *write++ = *read++;
        } else {
            std::memcpy(write, decoded, decoded_size);
            write += decoded_size;
            read += length;
        }
        char* const next =
            static_cast<char*>(std::memchr(read, '&', static_cast<std::size_t>(end - read)));
        const std::size_t run = static_cast<std::size_t>((next ? next : end) - read);
        std::memmove(write, read, run);
        write += run;
        read = next;
    }
    return static_cast<std::size_t>(write - Text);
}

}  // namespace

std::string DecodeEntities(std::string_view Text) {
    const void* first = Text.empty() ? nullptr : std::memchr(Text.data(), '&', Text.size());
    std::string result(Text);
    if (first == nullptr) return result;
    const std::size_t offset =
        static_cast<std::size_t>(static_cast<const char*>(first) - Text.data());
    result.resize(DecodeFrom(result.data(), result.size(), result.data() + offset));
    return result;
}

std::string GetTagValue(std::string_view Tag) {
    return GetTagValue(scanner.current_text, Tag);
}

std::string GetTagValue(std::string_view Text, std::string_view Tag) {
    const std::string start = MakeKey("<", Tag, ">");
    const std::string_view text = Text;
    const std::size_t p = First(text, start);
    if (p == npos) return {};
    return DecodeEntities(Before(text.substr(p + start.size()), "<"));
}

std::string GetTagAttribute(std::string_view Tag, std::string_view Attr) {
    return GetTagAttribute(scanner.current_text, Tag, Attr);
}

std::string GetTagAttribute(std::string_view Text, std::string_view Tag, std::string_view Attr) {
    const std::string start = MakeKey("<", Tag, " ");
    const std::string_view text = Text;
    const std::size_t p = First(text, start);
    if (p == npos) return {};
    const std::string_view rest = text.substr(p + start.size());
    const std::size_t a = First(rest, Attr);
    if (a == npos) return {};
    return std::string(Between(Before(rest.substr(a + Attr.size()), "/>"), '"', '"'));
}

std::string GetTagList(std::string_view Tag) {
    return GetTagList(scanner.current_text, Tag);
}

std::string GetTagList(std::string_view Text, std::string_view Tag) {
    const std::string start_key = MakeKey("<", Tag, ">");
    const std::string end_key = MakeKey("</", Tag, ">");
    const std::string_view start = start_key;
    const std::string_view end = end_key;
    const std::string_view text = Text;

    std::string result;
    std::size_t rest = 0;
    // The first end tag at or after the last position asked for: rest only
    // moves forward, so a later question before it has the same answer.
    std::size_t next_end = 0;
    bool next_end_known = false;
    for (std::size_t match = Find(text, start, rest); match != npos;
         match = Find(text, start, rest)) {
        rest = match + start.size();
        std::size_t item_end = Find(text, "<", rest);
        if (item_end == npos) item_end = text.size();
        if (!result.empty()) result += ", ";
        result.append(text.substr(rest, item_end - rest));
        if (!next_end_known || (next_end != npos && next_end < rest)) {
            next_end = Find(text, end, rest);
            next_end_known = true;
        }
        if (next_end != npos) rest = next_end + end.size();
    }
    if (result.find('&') == std::string::npos) return result;
    return DecodeEntities(result);
}

std::string NextUserDefined(std::string_view& Rest) {
    const std::size_t p = First(Rest, kUserDefined);
    if (p == npos) return {};
    Rest = Rest.substr(p + kUserDefined.size());
    const std::size_t gt = Find(Rest, ">");
    if (gt != npos && gt > 0 && Rest[gt - 1] == '/') {
        Rest = Rest.substr(gt + 1);
        return {};
    }
    std::string value = DecodeEntities(Between(Rest, '>', '<'));
    Rest = After(Rest, "</");
    return value;
}

void GetUserDefinedValues(std::string& V1, std::string& V2, std::string& V3, std::string& V4) {
    GetUserDefinedValues(scanner.current_text, V1, V2, V3, V4);
}

void GetUserDefinedValues(std::string_view Text, std::string& V1, std::string& V2, std::string& V3,
                          std::string& V4) {
    std::string_view rest = Text;
    V1 = NextUserDefined(rest);
    V2 = NextUserDefined(rest);
    V3 = NextUserDefined(rest);
    V4 = NextUserDefined(rest);
}

void GetStatistics(std::array<std::int32_t, 8>& Counts) {
    GetStatistics(scanner.current_text, Counts);
}

void GetStatistics(std::string_view Text, std::array<std::int32_t, 8>& Counts) {
    std::string_view scope = Text;
    const std::size_t p = First(scope, kStatistic);
    if (p != npos) scope = Before(scope.substr(p + kStatistic.size()), "/>");
    for (std::size_t i = 0; i < meta_xml::kStatisticNames.size(); ++i)
        Counts[i] = GetStatisticAttr(scope, meta_xml::kStatisticNames[i]);
}

std::int32_t GetStatisticAttr(std::string_view Scope, std::string_view Name) {
    const std::size_t p = First(Scope, Name);
    if (p == npos) return 0;
    return TextToInt(Between(Scope.substr(p + Name.size()), '"', '"'), 0);
}

std::uint64_t DurationPart(std::string_view Value, char Designator) {
    std::size_t end = Find(Value, std::string_view(&Designator, 1));
    if (end == npos) return 0;
    std::size_t begin = end;
    while (begin > 0 && IsDigit(Value[begin - 1])) --begin;
    if (begin < end && begin > 0 && (Value[begin - 1] == '.' || Value[begin - 1] == ',')) {
        end = begin - 1;
        begin = end;
        while (begin > 0 && IsDigit(Value[begin - 1])) --begin;
    }
    std::uint64_t number = 0;
    for (std::size_t i = begin; i < end; ++i)
        number =
            SaturatingAdd(SaturatingMul(number, 10), static_cast<std::uint64_t>(Value[i] - '0'));
    return number;
}

void GetDuration(std::string_view Tag, std::uint16_t& Hour, std::uint16_t& Minute,
                 std::uint16_t& Second) {
    GetDuration(scanner.current_text, Tag, Hour, Minute, Second);
}

void GetDuration(std::string_view Text, std::string_view Tag, std::uint16_t& Hour,
                 std::uint16_t& Minute, std::uint16_t& Second) {
    const std::string value = GetTagValue(Text, Tag);
    const std::string_view whole = value;
    const std::size_t t = Find(whole, "T");
    const std::string_view date_part = t == npos ? whole : whole.substr(0, t);
    const std::string_view time_part = t == npos ? std::string_view() : whole.substr(t + 1);

    const std::uint64_t days =
        SaturatingAdd(DurationPart(date_part, 'D'), SaturatingMul(7, DurationPart(date_part, 'W')));
    std::uint64_t total = SaturatingAdd(SaturatingMul(days, 24), DurationPart(time_part, 'H'));
    total = SaturatingAdd(SaturatingMul(total, 60), DurationPart(time_part, 'M'));
    total = SaturatingAdd(SaturatingMul(total, 60), DurationPart(time_part, 'S'));

    constexpr std::uint64_t kMaxSeconds = 65535ull * 3600 + 59 * 60 + 59;
    if (total > kMaxSeconds) total = kMaxSeconds;
    Hour = static_cast<std::uint16_t>(total / 3600);
    Minute = static_cast<std::uint16_t>(total / 60 % 60);
    Second = static_cast<std::uint16_t>(total % 60);
}

bool NextElementWithAttribute(std::string_view& Rest, std::string_view Tag, std::string_view Attr,
                              std::string& AttrValue, std::string& Content) {
    const std::string open = MakeKey("<", Tag, " ");
    const std::string close = MakeKey("</", Tag, ">");
    const std::size_t p = First(Rest, open);
    if (p == npos) return false;
    const std::size_t m = Find(Rest, close, p);
    if (m == npos) return false;

    // From the byte after "<" through the "<" of the closing tag.
    const std::string_view inner = Rest.substr(p + 1, m - p);
    Rest = Rest.substr(m);

    Content.assign(Between(inner, '>', '<'));
    if (Content.empty()) return false;
    const std::string attr_key = MakeKey(" ", Attr, "=");
    const std::size_t a = First(inner, attr_key);
    if (a == npos) {
        AttrValue.clear();
        return false;
    }
    AttrValue.assign(Between(Before(inner.substr(a + attr_key.size()), ">"), '"', '"'));
    return !AttrValue.empty();
}

}  // namespace tesvarn
