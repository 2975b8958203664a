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

#include "document/file.h"
#include "document/read.h"
#include "document/readers.h"
#include "scan/bytes.h"
#include "scan/scan.h"

namespace tesvarn::detail {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr std::string_view kRootStart = "<office:document";
constexpr std::string_view kMetaStart = "<office:meta";
constexpr std::string_view kMetaEnd = "</office:meta>";
constexpr std::string_view kBodyStart = "<office:body";
constexpr std::string_view kBinaryStart = "<office:binary-data";
constexpr std::string_view kBinaryEnd = "</office:binary-data>";

bool IsFinal(HeadState State) {
    return State == HeadState::kNotFlat || State == HeadState::kNoMeta ||
           State == HeadState::kMetaFound;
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
            case HeadState::kProlog: {
                if (!Scan.mark_checked) {
                    if (Head.size() < kByteOrderMark.size() && !Complete) return;
                    if (StartsWith(Head, kByteOrderMark)) Scan.at = kByteOrderMark.size();
                    Scan.mark_checked = true;
                }
                while (Scan.at < Head.size() && IsXmlSpace(Head[Scan.at])) ++Scan.at;
                bool skipped = false;
                if (!SkipComments(Scan, Head, skipped)) {
                    if (Complete) Scan.state = HeadState::kNotFlat;
                    return;
                }
                if (skipped) continue;
                const std::string_view rest = Head.substr(Scan.at);
                if (rest.size() <= kRootStart.size()) {
                    if (Complete || !CouldBecome(rest, kRootStart))
                        Scan.state = HeadState::kNotFlat;
                    return;
                }
                const char after = rest[kRootStart.size()];
                if (!StartsWith(rest, kRootStart) || !(IsXmlSpace(after) || after == '>')) {
                    Scan.state = HeadState::kNotFlat;
                    return;
                }
                Scan.at += kRootStart.size();
                Scan.state = HeadState::kRootTag;
                break;
            }
            case HeadState::kRootTag:
            case HeadState::kMetaTag: {
                bool empty = false;
                if (!SkipStartTag(Scan, Head, empty)) {
                    if (Complete) Scan.state = HeadState::kNoMeta;
                    return;
                }
                if (empty) {
                    Scan.state = HeadState::kNoMeta;
                } else if (Scan.state == HeadState::kRootTag) {
                    Scan.state = HeadState::kFirstChild;
                } else {
                    Scan.state = HeadState::kMeta;
                    Scan.search_from = Scan.at;
                }
                break;
            }
            case HeadState::kFirstChild: {
                // Only white space may stand here; other text is passed over.
                while (Scan.at < Head.size() && Head[Scan.at] != '<') ++Scan.at;
                bool skipped = false;
                if (!SkipComments(Scan, Head, skipped)) {
                    if (Complete) Scan.state = HeadState::kNoMeta;
                    return;
                }
                if (skipped) continue;
                const std::string_view rest = Head.substr(Scan.at);
                if (rest.size() <= kMetaStart.size()) {
                    if (Complete || !CouldBecome(rest, kMetaStart)) Scan.state = HeadState::kNoMeta;
                    return;
                }
                const char after = rest[kMetaStart.size()];
                if (!StartsWith(rest, kMetaStart) ||
                    !(IsXmlSpace(after) || after == '>' || after == '/')) {
                    Scan.state = HeadState::kNoMeta;
                    return;
                }
                Scan.meta_begin = Scan.at;
                Scan.at += kMetaStart.size();
                Scan.state = HeadState::kMetaTag;
                break;
            }
            case HeadState::kMeta: {
                const std::size_t end = Head.find(kMetaEnd, Scan.search_from);
                if (end == std::string_view::npos) {
                    if (Head.size() >= kMetaEnd.size())
                        Scan.search_from =
                            std::max(Scan.search_from, Head.size() - kMetaEnd.size() + 1);
                    if (Complete) Scan.state = HeadState::kNoMeta;
                    return;
                }
                Scan.meta_end = end + kMetaEnd.size();
                Scan.at = Scan.meta_end;
                Scan.state = HeadState::kMetaFound;
                break;
            }
            default:
                return;
        }
    }
}

// Reads the file's start into Head in steps of kHeadStep until the scan is
// final: never more than the cap of a meta.xml, and never a step after the
// one that decided.
MemberStatus ReadHead(const OpenedFile& File, std::string& Head, HeadScan& Scan) {
    Head.clear();
    std::uint64_t limit = std::min<std::uint64_t>(File.identity.size, kMetaXmlCap);
    while (true) {
        Advance(Scan, Head, Head.size() >= limit);
        if (IsFinal(Scan.state)) return MemberStatus::kOk;
        const std::size_t had = Head.size();
        const std::size_t want =
            static_cast<std::size_t>(std::min<std::uint64_t>(kHeadStep, limit - had));
        Head.resize(had + want);
        bool failed = false;
        const std::size_t got = ReadFileAt(File, &Head[had], want, had, failed);
        Head.resize(had + got);
        if (failed) return MemberStatus::kReadError;
        // A file that shrank since it was opened ends here.
        if (got < want) limit = Head.size();
    }
}

// The body of a flat document as the paragraph scan should see it: from
// "<office:body" to the end of the file, without office:binary-data
// elements (base64 pictures and objects, often most of the file). The page
// styles' headers and footers, written before the body in a flat file, are
// left out with everything else before it. The body is not cut at its
// closing tag: an object embedded in it is a whole office:document with a
// body of its own, and only the root's closing tag follows the outer one.

// The next run of body bytes in Filter.pending, at most kStreamStep; empty
// when the bytes read are used up: more must be appended, or, when they were
// the last, the body has ended.
std::string_view NextBodyRun(BodyFilter& Filter) {
    using Phase = BodyFilter::Phase;
    const std::string_view text = Filter.pending;
    std::size_t& at = Filter.at;
    // Where to stop when Pattern is not found: before the bytes that may
    // begin it once more bytes arrive.
    auto held_back = [&](std::string_view Pattern) {
        return text.size() - (Filter.last ? 0 : std::min(Pattern.size() - 1, text.size() - at));
    };
    while (at < text.size() && !Filter.waiting) {
        if (Filter.phase == Phase::kBefore) {
            const std::size_t start = text.find(kBodyStart, at);
            if (start == std::string_view::npos) {
                at = held_back(kBodyStart);
                Filter.waiting = true;
                break;
            }
            at = start;
            Filter.phase = Phase::kBody;
        } else if (Filter.phase == Phase::kBody) {
            if (!Filter.in_run) {
                const std::size_t binary = text.find(kBinaryStart, at);
                Filter.run_to_binary = binary != std::string_view::npos;
                Filter.run_end = Filter.run_to_binary ? binary : held_back(kBinaryStart);
                Filter.in_run = true;
            }
            if (at < Filter.run_end) {
                const std::size_t length = std::min(Filter.run_end - at, kStreamStep);
                const std::string_view run = text.substr(at, length);
                at += length;
                return run;
            }
            Filter.in_run = false;
            if (!Filter.run_to_binary) {
                Filter.waiting = true;
                break;
            }
            at += kBinaryStart.size();
            Filter.phase = Phase::kBinaryTag;
            Filter.tag_last = kBinaryStart.back();
        } else if (Filter.phase == Phase::kBinaryTag) {
            // A self-closing element has no content to leave out.
            const std::size_t close = text.find('>', at);
            if (close == std::string_view::npos) {
                Filter.tag_last = text.back();
                at = text.size();
                break;
            }
            const char before_close = close > at ? text[close - 1] : Filter.tag_last;
            at = close + 1;
            Filter.phase = before_close == '/' ? Phase::kBody : Phase::kBinary;
        } else {
            const std::size_t end = text.find(kBinaryEnd, at);
            if (end == std::string_view::npos) {
                at = held_back(kBinaryEnd);
                Filter.waiting = true;
                break;
            }
            at = end + kBinaryEnd.size();
            Filter.phase = Phase::kBody;
        }
    }
    return {};
}

// Drops the bytes decided on, so that pending holds at most a step and the
// few bytes held back before it.
void DropDecided(BodyFilter& Filter) {
    Filter.pending.erase(0, Filter.at);
    Filter.at = 0;
    Filter.in_run = false;
    Filter.waiting = false;
}

// Appends the file's next step to the body's pending bytes.
MemberStatus ReadBodyStep(FlatReader& Reader) {
    BodyFilter& filter = Reader.body;
    DropDecided(filter);
    const std::uint64_t size = Reader.file->identity.size;
    const std::size_t want =
        static_cast<std::size_t>(std::min<std::uint64_t>(kStreamStep, size - Reader.next));
    const std::size_t had = filter.pending.size();
    filter.pending.resize(had + want);
    bool failed = false;
    const std::size_t got =
        ReadFileAt(*Reader.file, &filter.pending[had], want, Reader.next, failed);
    filter.pending.resize(had + got);
    if (failed) return MemberStatus::kReadError;
    Reader.next += got;
    filter.last = got < want || Reader.next >= size;
    return MemberStatus::kOk;
}

}  // namespace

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

MemberStatus OpenFlat(FlatReader& Reader, const OpenedFile& File) {
    Reader.file = &File;
    Reader.scan = HeadScan();
    return ReadHead(File, Reader.head, Reader.scan);
}

MemberStatus OpenFlatPart(FlatReader& Reader, std::string_view Name, std::uint64_t* Size) {
    Reader.part = FlatReader::Part::kNone;
    Reader.body = BodyFilter();
    const HeadScan& scan = Reader.scan;
    const std::uint64_t size = Reader.file->identity.size;
    if (EqualsNoCase(Name, "meta.xml")) {
        Reader.meta_left = {};
        if (scan.state == HeadState::kMetaFound)
            Reader.meta_left = std::string_view(Reader.head)
                                   .substr(scan.meta_begin, scan.meta_end - scan.meta_begin);
        if (Size) *Size = Reader.meta_left.size();
        Reader.part = FlatReader::Part::kMeta;
        return MemberStatus::kOk;
    }
    if (!EqualsNoCase(Name, "content.xml")) return MemberStatus::kNoMember;
    if (Size) *Size = size - std::min<std::uint64_t>(scan.at, size);
    if (size > kPartCap) return MemberStatus::kTooLarge;
    // The body begins in the bytes the look at the start has read.
    Reader.body.pending.assign(
        std::string_view(Reader.head).substr(std::min(scan.at, Reader.head.size())));
    Reader.next = Reader.head.size();
    Reader.body.last = Reader.next >= size;
    Reader.part = FlatReader::Part::kBody;
    return MemberStatus::kOk;
}

MemberStatus ReadFlatStep(FlatReader& Reader, std::string_view& Step) {
    Step = {};
    if (Reader.part == FlatReader::Part::kMeta) {
        Step = Reader.meta_left.substr(0, kStreamStep);
        Reader.meta_left.remove_prefix(Step.size());
        return MemberStatus::kOk;
    }
    if (Reader.part != FlatReader::Part::kBody) return MemberStatus::kOk;
    while (true) {
        Step = NextBodyRun(Reader.body);
        if (!Step.empty() || Reader.body.last) return MemberStatus::kOk;
        const MemberStatus read = ReadBodyStep(Reader);
        if (read != MemberStatus::kOk) return read;
    }
}

}  // namespace tesvarn::detail
