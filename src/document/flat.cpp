// Documents in either form: a ZIP archive, or a flat document, the same
// document written as one XML file (.fodt, .fods, .fodp, .fodg) whose root
// element office:document holds what the archive's members would.
//
// The form is told by the content alone. The order in which it is looked
// for follows the name, so that each form's first request reads no more
// than it needs: a flat name reads the file's start first, any other name
// lets the ZIP reader read the archive's tail first. A file of at most one
// step is read once for both.
#include <algorithm>
#include <new>

#include "document/document.h"
#include "document/file.h"
#include "scan/bytes.h"
#include "scan/scan.h"

namespace tesvarn {

namespace {

// The metadata of a flat document stands right after the root's start tag,
// a few KiB into the file: one step of this size holds it in real files.
constexpr std::size_t kHeadStep = 64 * 1024;

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr std::string_view kRootStart = "<office:document";
constexpr std::string_view kMetaStart = "<office:meta";
constexpr std::string_view kMetaEnd = "</office:meta>";
constexpr std::string_view kBodyStart = "<office:body";
constexpr std::string_view kBinaryStart = "<office:binary-data";
constexpr std::string_view kBinaryEnd = "</office:binary-data>";

bool HasFlatExtension(std::string_view Path) {
    const std::size_t dot = Path.rfind('.');
    // The extension of the last component, whichever separator ends the others.
    if (dot == std::string_view::npos || Path.find_first_of("/\\", dot) != std::string_view::npos)
        return false;
    const std::string_view extension = Path.substr(dot + 1);
    for (std::string_view flat : {"fodt", "fods", "fodp", "fodg"})
        if (EqualsNoCase(extension, flat)) return true;
    return false;
}

// How far the look at a file's start has come. The last three are final.
enum class HeadState {
    prolog,
    root_tag,
    first_child,
    meta_tag,
    meta,
    not_flat,
    no_meta,
    meta_found
};

// A look at a file's first bytes that resumes where it stopped when more
// bytes arrive, so that every byte is looked at a bounded number of times.
struct HeadScan {
    HeadState state = HeadState::prolog;
    bool mark_checked = false;
    std::size_t at = 0;           // the next byte to decide on
    std::size_t search_from = 0;  // where the search for the current item's end resumes
    char quote = 0;               // inside an attribute value of a start tag: its quote
    std::size_t meta_begin = 0, meta_end = 0;
};

bool IsFinal(HeadState State) {
    return State == HeadState::not_flat || State == HeadState::no_meta ||
           State == HeadState::meta_found;
}

// Finds Close for the item (comment, processing instruction) that opened at
// Scan.at with OpenLength bytes, and moves past it. False: not in Head yet.
bool SkipItem(HeadScan& Scan, std::string_view Head, std::size_t OpenLength,
              std::string_view Close) {
    Scan.search_from = std::max(Scan.search_from, Scan.at + OpenLength);
    const std::size_t end = Head.find(Close, Scan.search_from);
    if (end == std::string_view::npos) {
        if (Head.size() >= Close.size())
            Scan.search_from = std::max(Scan.search_from, Head.size() - Close.size() + 1);
        return false;
    }
    Scan.at = end + Close.size();
    return true;
}

// Moves past the start tag whose name ended at Scan.at, a ">" inside a
// quoted attribute value not counting. False: its end is not in Head yet.
// Empty: the tag closed with "/>".
bool SkipStartTag(HeadScan& Scan, std::string_view Head, bool& Empty) {
    for (; Scan.at < Head.size(); ++Scan.at) {
        const char c = Head[Scan.at];
        if (Scan.quote != 0) {
            if (c == Scan.quote) Scan.quote = 0;
        } else if (c == '"' || c == '\'') {
            Scan.quote = c;
        } else if (c == '>') {
            Empty = Head[Scan.at - 1] == '/';
            ++Scan.at;
            return true;
        }
    }
    return false;
}

// Skips comments and processing instructions at Scan.at. False: one of them
// does not end in Head yet.
bool SkipComments(HeadScan& Scan, std::string_view Head, bool& Ended) {
    Ended = false;
    while (true) {
        const std::string_view rest = Head.substr(Scan.at);
        if (StartsWith(rest, "<!--")) {
            if (!SkipItem(Scan, Head, 4, "-->")) return false;
        } else if (StartsWith(rest, "<?")) {
            if (!SkipItem(Scan, Head, 2, "?>")) return false;
        } else {
            return true;
        }
        Ended = true;
    }
}

// Whether Rest, all that is left of the bytes read, may still become the
// start tag of Name (with the byte after the name) or a comment once more
// bytes arrive.
bool CouldBecome(std::string_view Rest, std::string_view Name) {
    constexpr std::string_view kComment = "<!--";
    return (Rest.size() <= Name.size() && Name.substr(0, Rest.size()) == Rest) ||
           (Rest.size() < kComment.size() && kComment.substr(0, Rest.size()) == Rest);
}

// Advances Scan over Head, the file's first bytes, as far as they allow.
// Complete: no further bytes will come (the end of the file or the cap), and
// the scan then always ends in a final state.
void Advance(HeadScan& Scan, std::string_view Head, bool Complete) {
    while (!IsFinal(Scan.state)) {
        switch (Scan.state) {
            case HeadState::prolog: {
                if (!Scan.mark_checked) {
                    if (Head.size() < kByteOrderMark.size() && !Complete) return;
                    if (StartsWith(Head, kByteOrderMark)) Scan.at = kByteOrderMark.size();
                    Scan.mark_checked = true;
                }
                while (Scan.at < Head.size() && IsXmlSpace(Head[Scan.at])) ++Scan.at;
                bool skipped = false;
                if (!SkipComments(Scan, Head, skipped)) {
                    if (Complete) Scan.state = HeadState::not_flat;
                    return;
                }
                if (skipped) continue;
                const std::string_view rest = Head.substr(Scan.at);
                if (rest.size() <= kRootStart.size()) {
                    if (Complete || !CouldBecome(rest, kRootStart))
                        Scan.state = HeadState::not_flat;
                    return;
                }
                const char after = rest[kRootStart.size()];
                if (!StartsWith(rest, kRootStart) || !(IsXmlSpace(after) || after == '>')) {
                    Scan.state = HeadState::not_flat;
                    return;
                }
                Scan.at += kRootStart.size();
                Scan.state = HeadState::root_tag;
                break;
            }
            case HeadState::root_tag:
            case HeadState::meta_tag: {
                bool empty = false;
                if (!SkipStartTag(Scan, Head, empty)) {
                    if (Complete) Scan.state = HeadState::no_meta;
                    return;
                }
                if (empty) {
                    Scan.state = HeadState::no_meta;
                } else if (Scan.state == HeadState::root_tag) {
                    Scan.state = HeadState::first_child;
                } else {
                    Scan.state = HeadState::meta;
                    Scan.search_from = Scan.at;
                }
                break;
            }
            case HeadState::first_child: {
                // Only white space may stand here; other text is passed over.
                while (Scan.at < Head.size() && Head[Scan.at] != '<') ++Scan.at;
                bool skipped = false;
                if (!SkipComments(Scan, Head, skipped)) {
                    if (Complete) Scan.state = HeadState::no_meta;
                    return;
                }
                if (skipped) continue;
                const std::string_view rest = Head.substr(Scan.at);
                if (rest.size() <= kMetaStart.size()) {
                    if (Complete || !CouldBecome(rest, kMetaStart)) Scan.state = HeadState::no_meta;
                    return;
                }
                const char after = rest[kMetaStart.size()];
                if (!StartsWith(rest, kMetaStart) ||
                    !(IsXmlSpace(after) || after == '>' || after == '/')) {
                    Scan.state = HeadState::no_meta;
                    return;
                }
                Scan.meta_begin = Scan.at;
                Scan.at += kMetaStart.size();
                Scan.state = HeadState::meta_tag;
                break;
            }
            case HeadState::meta: {
                const std::size_t end = Head.find(kMetaEnd, Scan.search_from);
                if (end == std::string_view::npos) {
                    if (Head.size() >= kMetaEnd.size())
                        Scan.search_from =
                            std::max(Scan.search_from, Head.size() - kMetaEnd.size() + 1);
                    if (Complete) Scan.state = HeadState::no_meta;
                    return;
                }
                Scan.meta_end = end + kMetaEnd.size();
                Scan.at = Scan.meta_end;
                Scan.state = HeadState::meta_found;
                break;
            }
            default:
                return;
        }
    }
}

// Reads the file's start into Head in steps of kHeadStep, Head already
// holding the first ones, until the scan is final: never more than the cap
// of a meta.xml, and never a step after the one that decided.
ReadResult ScanHead(const OpenedFile& File, std::string& Head, HeadScan& Scan) {
    std::uint64_t limit = std::min<std::uint64_t>(File.identity.size, kMetaXmlCap);
    while (true) {
        Advance(Scan, Head, Head.size() >= limit);
        if (IsFinal(Scan.state)) return {};
        const std::size_t had = Head.size();
        const std::size_t want =
            static_cast<std::size_t>(std::min<std::uint64_t>(kHeadStep, limit - had));
        Head.resize(had + want);
        bool failed = false;
        const std::size_t got = ReadFileAt(File, &Head[had], want, had, failed);
        Head.resize(had + got);
        if (failed) return {MemberStatus::kReadError};
        // A file that shrank since it was opened ends here.
        if (got < want) limit = Head.size();
    }
}

ReadResult ReadHead(const OpenedFile& File, std::string& Head, HeadScan& Scan) {
    Head.clear();
    return ScanHead(File, Head, Scan);
}

// Hands Text to Sink in steps of at most kStreamStep bytes.
bool Deliver(std::string_view Text, const MemberSink& Sink) {
    while (!Text.empty()) {
        const std::size_t step = std::min(Text.size(), kStreamStep);
        if (!Sink(Text.substr(0, step))) return false;
        Text.remove_prefix(step);
    }
    return true;
}

// The body of a flat document as the paragraph scan should see it: from
// "<office:body" to the end of the file, without office:binary-data
// elements (base64 pictures and objects, often most of the file). The page
// styles' headers and footers, written before the body in a flat file, are
// left out with everything else before it. The body is not cut at its
// closing tag: an object embedded in it is a whole office:document with a
// body of its own, and only the root's closing tag follows the outer one.
struct BodyFilter {
    enum class Phase { before, body, binary_tag, binary };
    Phase phase = Phase::before;
    std::string pending;  // the bytes of a step that may begin a pattern cut by its end
    char tag_last = 0;    // the last byte seen of the start tag in binary_tag
};

// Feeds Step; Last: no bytes follow it. False when the sink stopped.
bool FeedBody(BodyFilter& Filter, std::string_view Step, bool Last, const MemberSink& Sink) {
    using Phase = BodyFilter::Phase;
    Filter.pending.append(Step);
    const std::string_view text = Filter.pending;
    std::size_t at = 0;
    // Where to stop when Pattern is not found: before the bytes that may
    // begin it once the next step arrives.
    auto held_back = [&](std::string_view Pattern) {
        return text.size() - (Last ? 0 : std::min(Pattern.size() - 1, text.size() - at));
    };
    while (at < text.size()) {
        if (Filter.phase == Phase::before) {
            const std::size_t start = text.find(kBodyStart, at);
            if (start == std::string_view::npos) {
                at = held_back(kBodyStart);
                break;
            }
            at = start;
            Filter.phase = Phase::body;
        } else if (Filter.phase == Phase::body) {
            const std::size_t binary = text.find(kBinaryStart, at);
            const std::size_t end =
                binary == std::string_view::npos ? held_back(kBinaryStart) : binary;
            if (!Deliver(text.substr(at, end - at), Sink)) return false;
            at = end;
            if (binary == std::string_view::npos) break;
            at += kBinaryStart.size();
            Filter.phase = Phase::binary_tag;
            Filter.tag_last = kBinaryStart.back();
        } else if (Filter.phase == Phase::binary_tag) {
            // A self-closing element has no content to leave out.
            const std::size_t close = text.find('>', at);
            if (close == std::string_view::npos) {
                Filter.tag_last = text.back();
                at = text.size();
                break;
            }
            const char before_close = close > at ? text[close - 1] : Filter.tag_last;
            at = close + 1;
            Filter.phase = before_close == '/' ? Phase::body : Phase::binary;
        } else {
            const std::size_t end = text.find(kBinaryEnd, at);
            if (end == std::string_view::npos) {
                at = held_back(kBinaryEnd);
                break;
            }
            at = end + kBinaryEnd.size();
            Filter.phase = Phase::body;
        }
    }
    Filter.pending.erase(0, at);
    return true;
}

// Streams the body from Offset on: Head holds the bytes before Next.
ReadResult ReadBody(const OpenedFile& File, std::string& Head, std::size_t Offset,
                    const MemberSink& Sink) {
    if (File.identity.size > kMemberCap) return {MemberStatus::kTooLarge};
    BodyFilter filter;
    const std::uint64_t size = File.identity.size;
    std::uint64_t next = Head.size();
    const bool last = next >= size;
    if (!FeedBody(filter, std::string_view(Head).substr(std::min(Offset, Head.size())), last, Sink))
        return {MemberStatus::kStopped};
    if (last) return {};
    std::string step(kStreamStep, '\0');
    while (next < size) {
        const std::size_t want =
            static_cast<std::size_t>(std::min<std::uint64_t>(kStreamStep, size - next));
        bool failed = false;
        const std::size_t got = ReadFileAt(File, &step[0], want, next, failed);
        if (failed) return {MemberStatus::kReadError};
        next += got;
        const bool end = got < want || next >= size;
        if (!FeedBody(filter, std::string_view(step.data(), got), end, Sink))
            return {MemberStatus::kStopped};
        if (end) break;
    }
    return {};
}

// The parts of a flat document whose start Scan has looked at.
ReadResult ReadFlat(const OpenedFile& File, std::string& Head, const HeadScan& Scan,
                    const std::vector<std::string_view>& Names,
                    const std::vector<MemberSink>& Sinks, std::vector<std::uint64_t>* Sizes) {
    for (std::size_t i = 0; i < Names.size(); ++i) {
        if (EqualsNoCase(Names[i], "meta.xml")) {
            if (Scan.state != HeadState::meta_found) continue;
            const std::string_view meta =
                std::string_view(Head).substr(Scan.meta_begin, Scan.meta_end - Scan.meta_begin);
            if (Sizes) (*Sizes)[i] = meta.size();
            if (!Deliver(meta, Sinks[i])) return {MemberStatus::kStopped};
        } else if (EqualsNoCase(Names[i], "content.xml")) {
            if (Sizes)
                (*Sizes)[i] =
                    File.identity.size - std::min<std::uint64_t>(Scan.at, File.identity.size);
            const ReadResult body = ReadBody(File, Head, Scan.at, Sinks[i]);
            if (body.status != MemberStatus::kOk) return body;
        } else {
            return {MemberStatus::kNoMember};
        }
    }
    return {};
}

ReadResult ReadOpenDocument(const OpenedFile& File, const std::string& Path,
                            const std::vector<std::string_view>& Names,
                            const std::vector<MemberSink>& Sinks,
                            std::vector<std::uint64_t>* Sizes) {
    std::string head;
    HeadScan scan;
    if (HasFlatExtension(Path) || File.identity.size <= kHeadStep) {
        const ReadResult read = ReadHead(File, head, scan);
        if (read.status != MemberStatus::kOk) return read;
        if (scan.state != HeadState::not_flat)
            return ReadFlat(File, head, scan, Names, Sinks, Sizes);
        return ReadMembersFromFile(File, Names, Sinks, head, Sizes);
    }
    const ReadResult zip = ReadMembersFromFile(File, Names, Sinks, {}, Sizes);
    if (zip.status != MemberStatus::kNotZip) return zip;
    const ReadResult read = ReadHead(File, head, scan);
    if (read.status != MemberStatus::kOk) return read;
    if (scan.state != HeadState::not_flat) return ReadFlat(File, head, scan, Names, Sinks, Sizes);
    return zip;
}

}  // namespace

ReadResult ReadDocumentParts(const std::string& Path, const std::vector<std::string_view>& Names,
                             const std::vector<MemberSink>& Sinks, FileIdentity* Identity,
                             std::vector<std::uint64_t>* Sizes) noexcept {
    if (Identity) *Identity = {};
    if (Sizes && Sizes->size() != Names.size()) Sizes = nullptr;
    if (Names.size() != Sinks.size()) return {MemberStatus::kNoMember};
    OpenedFile file;
    int error = 0;
    if (!OpenFile(Path, file, error)) return {MemberStatus::kOpenFailed, error};
    if (Identity) *Identity = file.identity;
    ReadResult result{MemberStatus::kNotRegular, 0, file.kind};
    if (file.kind == FileKind::kRegular) {
        try {
            result = ReadOpenDocument(file, Path, Names, Sinks, Sizes);
        } catch (const std::bad_alloc&) {
            result = {MemberStatus::kNoMemory};
        } catch (...) {
            result = {MemberStatus::kReadError};
        }
    }
    CloseFile(file);
    return result;
}

ReadResult ReadDocumentParts(const std::string& Path, const std::vector<std::string_view>& Names,
                             std::vector<std::string>& Contents, FileIdentity* Identity) noexcept {
    ReadResult result;
    try {
        Contents.assign(Names.size(), std::string());
        std::vector<MemberSink> sinks;
        sinks.reserve(Names.size());
        for (std::string& content : Contents)
            sinks.emplace_back([&content](std::string_view Step) {
                content.append(Step);
                return true;
            });
        result = ReadDocumentParts(Path, Names, sinks, Identity);
    } catch (const std::bad_alloc&) {
        if (Identity) *Identity = {};
        result = {MemberStatus::kNoMemory};
    }
    if (result.status != MemberStatus::kOk)
        for (std::string& content : Contents) std::string().swap(content);
    return result;
}

ReadResult ReadDocumentPart(const std::string& Path, std::string_view Name, std::string& Content,
                            FileIdentity* Identity) noexcept {
    std::string().swap(Content);
    try {
        std::vector<std::string> contents;
        const ReadResult result = ReadDocumentParts(Path, {Name}, contents, Identity);
        if (!contents.empty()) Content = std::move(contents[0]);
        return result;
    } catch (const std::bad_alloc&) {
        if (Identity) *Identity = {};
        return {MemberStatus::kNoMemory};
    }
}

}  // namespace tesvarn
