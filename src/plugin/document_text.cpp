// The "Document text" field: a document's body text handed to the host in
// blocks, as a text search asks for it, from one stream kept between calls.
#include <utf8.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <string_view>

#include "document/file.h"
#include "document/guard.h"
#include "document/read.h"
#include "plugin/internal.h"
#include "plugin/plugin.h"
#include "scan/scan.h"

namespace tesvarn {

namespace {

// One file's text, read as far as the host has been given it. Only the
// scan's entries of the last step not yet handed over are kept, never the
// whole text. Positions count bytes of the text in the host's form.
struct TextStream {
    bool open = false;
    std::string name;
    FileIdentity identity;
    PartStreamPtr part;     // null once the part has ended
    EntryList entries;      // the scan's finished entries (and its open element's text)
    TextScanPtr scan;       // null once the text has ended
    std::size_t entry = 0;  // the entry being handed over
    std::size_t byte = 0;   // its next byte
    int line_end = 0;       // units of the CR LF after it handed over
    std::uint64_t position = 0;
    bool block_given = false;
    std::uint64_t block_offset = 0;  // where the host asked for the last block
};

TextStream stream;

// The host's form of the text: bytes of UTF-8, or UTF-16 units of two.
constexpr std::size_t kUnit = kDocumentTextType == ft_fulltext ? 1 : 2;

// Enough for any search; a host that offers more room gets this much and
// steps on from there.
constexpr std::size_t kMaxBlockBytes = 64 * 1024;

// One character, given as one UTF-16 unit or a pair, in the host's form
// into Bytes; returns its width in bytes.
int Encode(const char16_t (&Units)[2], int Count, char (&Bytes)[4]) noexcept {
    if constexpr (kUnit == 2) {
        std::memcpy(Bytes, Units, 2 * static_cast<std::size_t>(Count));
        return 2 * Count;
    }
    const char32_t code =
        Count == 2 ? 0x10000 + ((char32_t{Units[0]} - 0xD800) << 10) + (char32_t{Units[1]} - 0xDC00)
                   : char32_t{Units[0]};
    return static_cast<int>(utf8::unchecked::append(code, Bytes) - Bytes);
}

void EndStream() noexcept {
    stream.scan.reset();
    stream.part.reset();
    ClearEntries(stream.entries);
    stream.open = false;
    stream.block_given = false;
}

// Where the last searches of other files stood when the stream left them:
// a host that steps by maxlen - 1 names no position, only "after the last
// block", so a search that meets another file's between two of its blocks
// goes on from here.
struct Bookmark {
    std::string name;
    FileIdentity identity;
    std::uint64_t block_offset = 0;
    std::uint64_t position = 0;
};
std::array<Bookmark, 4> bookmarks;
std::size_t next_bookmark = 0;

Bookmark* FindBookmark(const std::string& Name) {
    for (Bookmark& bookmark : bookmarks)
        if (!bookmark.name.empty() && bookmark.name == Name) return &bookmark;
    return nullptr;
}

void DropBookmark(const std::string& Name) {
    if (Bookmark* bookmark = FindBookmark(Name)) bookmark->name.clear();
}

// Keeps the place of the stream's search before the stream leaves its file.
void SaveBookmark() {
    if (!stream.open || !stream.block_given) return;
    Bookmark* slot = FindBookmark(stream.name);
    for (Bookmark& free : bookmarks)
        if (slot == nullptr && free.name.empty()) slot = &free;
    if (slot == nullptr) slot = &bookmarks[next_bookmark++ % bookmarks.size()];
    slot->name.clear();
    slot->identity = stream.identity;
    slot->block_offset = stream.block_offset;
    slot->position = stream.position;
    slot->name = stream.name;
}

// Opens Name's content.xml; false with the stream ended when it cannot be.
bool BeginStream(const std::string& Name) {
    if (stream.open && stream.name != Name) SaveBookmark();
    EndStream();
    std::uint64_t size = 0;
    if (OpenPartStream(Name, "content.xml", stream.part, &stream.identity, &size).status !=
        MemberStatus::kOk)
        return false;
    stream.scan = BeginTextScan(stream.entries, size);
    stream.name = Name;
    stream.entry = stream.byte = 0;
    stream.line_end = 0;
    stream.position = 0;
    stream.open = true;
    return true;
}

// kChanged: the file is no longer the one the stream reads.
enum class Next { kCharacter, kEnd, kError, kChanged };

// The character at the stream's position in the host's form, Width bytes
// of it, without moving the stream: reads and scans the part as far as the
// next character needs. After is where its entry's bytes go on.
Next PeekCharacter(char (&Bytes)[4], int& Width, std::size_t& After) {
    for (;;) {
        if (stream.entry < stream.entries.size()) {
            const std::string_view text = stream.entries[stream.entry];
            char16_t units[2] = {stream.line_end == 0 ? u'\r' : u'\n', 0};
            int count = 1;
            After = stream.byte;
            if (stream.byte < text.size()) {
                // Ill-formed UTF-8 comes back as "?", so the host's form is
                // always well-formed.
                After = DecodeSequence(text, stream.byte, units, count);
                // A zero would end the host's block there.
                if (count == 1 && units[0] == 0) units[0] = u'?';
            }
            Width = Encode(units, count, Bytes);
            return Next::kCharacter;
        }
        if (!stream.scan) return Next::kEnd;
        DropFinishedEntries(*stream.scan);
        stream.entry = 0;
        stream.byte = 0;
        if (!stream.part) {
            stream.scan.reset();
            ClearEntries(stream.entries);
            return Next::kEnd;
        }
        // A look at the file before each read rather than at each block,
        // which would cost a stat() per 2 KiB: the text already read is
        // that of one file as it was, and the next is read only from it.
        if (IdentifyFile(stream.name) != stream.identity) return Next::kChanged;
        std::string_view step;
        if (ReadPartStep(*stream.part, step).status != MemberStatus::kOk) return Next::kError;
        if (step.empty()) {
            EndTextScan(*stream.scan);
            stream.part.reset();
        } else {
            ScanTextStep(*stream.scan, step);
        }
    }
}

void Advance(int Width, std::size_t After) {
    if (stream.byte < stream.entries[stream.entry].size()) {
        stream.byte = After;
    } else if (++stream.line_end == 2) {
        stream.line_end = 0;
        stream.byte = 0;
        ++stream.entry;
    }
    stream.position += static_cast<std::uint64_t>(Width);
}

// Moves to Target, or to the start of the character it falls in.
Next SkipTo(std::uint64_t Target) {
    char bytes[4];
    int width = 0;
    std::size_t after = 0;
    while (stream.position < Target) {
        const Next next = PeekCharacter(bytes, width, after);
        if (next != Next::kCharacter) return next;
        if (stream.position + static_cast<std::uint64_t>(width) > Target) break;
        Advance(width, after);
    }
    return Next::kCharacter;
}

// Up to Room bytes of whole characters from the stream's position into
// Out; Written receives their count.
Next FillBlock(char* Out, std::size_t Room, std::size_t& Written) {
    Written = 0;
    char bytes[4];
    int width = 0;
    std::size_t after = 0;
    while (Written < Room) {
        if (stream.entry < stream.entries.size()) {
            // Most text is ASCII: a run of it goes across byte for unit.
            const std::string_view text = stream.entries[stream.entry];
            const std::size_t from = stream.byte;
            const std::size_t end = std::min(text.size(), from + (Room - Written) / kUnit);
            std::size_t at = from;
            for (; at < end; ++at) {
                const auto byte = static_cast<unsigned char>(text[at]);
                if (byte >= 0x80 || byte == 0) break;
                if constexpr (kUnit == 1) {
                    Out[Written] = static_cast<char>(byte);
                } else {
                    const char16_t unit = byte;
                    std::memcpy(Out + Written, &unit, sizeof unit);
                }
                Written += kUnit;
            }
            stream.byte = at;
            stream.position += kUnit * static_cast<std::uint64_t>(at - from);
            if (Written == Room) break;
        }
        const Next next = PeekCharacter(bytes, width, after);
        if (next == Next::kError || next == Next::kChanged) return next;
        if (next == Next::kEnd) break;
        if (Written + static_cast<std::size_t>(width) > Room) break;
        std::memcpy(Out + Written, bytes, static_cast<std::size_t>(width));
        Written += static_cast<std::size_t>(width);
        Advance(width, after);
    }
    return Written == 0 ? Next::kEnd : Next::kCharacter;
}

int TextBlock(const std::string& Name, int UnitIndex, void* FieldValue, int maxlen) {
    if (UnitIndex == -1) {
        if (stream.open && stream.name == Name) EndStream();
        DropBookmark(Name);
        return ft_fieldempty;
    }
    // Room for one unit and the terminator, at the least.
    if (UnitIndex < 0 || FieldValue == nullptr || maxlen < static_cast<int>(2 * kUnit))
        return ft_fieldempty;
    const auto offset = static_cast<std::uint64_t>(UnitIndex);
    // Hosts step by the block's length or by maxlen - 1 bytes: both land
    // after the last block's start and within maxlen bytes of it, and both
    // mean the text right after that block.
    const bool continues = stream.open && stream.name == Name && stream.block_given &&
                           offset > stream.block_offset &&
                           offset <= stream.block_offset + static_cast<std::uint64_t>(maxlen);
    std::uint64_t target = continues ? stream.position : offset - offset % kUnit;
    bool fresh = !continues && !(stream.open && stream.name == Name && target >= stream.position &&
                                 IdentifyFile(Name) == stream.identity);
    if (fresh) {
        const Bookmark* bookmark = FindBookmark(Name);
        if (bookmark != nullptr && offset > bookmark->block_offset &&
            offset <= bookmark->block_offset + static_cast<std::uint64_t>(maxlen) &&
            IdentifyFile(Name) == bookmark->identity)
            target = bookmark->position;
        DropBookmark(Name);
    }
    // Kept between calls, so that a block costs no allocation; written into
    // the host's buffer only once the block is whole.
    static std::string block;
    const std::size_t units = static_cast<std::size_t>(maxlen) / kUnit;
    const std::size_t room = std::min((units - 1) * kUnit, kMaxBlockBytes);
    if (block.size() < room + kUnit) block.resize(room + kUnit);
    std::size_t written = 0;
    Next filled = Next::kChanged;
    // A file changed under the stream is read anew from the same position;
    // one that keeps changing is given up on.
    for (int attempt = 0; attempt < 3 && filled == Next::kChanged; ++attempt) {
        if (fresh && !BeginStream(Name)) return ft_fileerror;
        filled = SkipTo(target);
        if (filled == Next::kCharacter) filled = FillBlock(block.data(), room, written);
        if (filled == Next::kChanged && written > 0) filled = Next::kCharacter;
        target = stream.position;
        fresh = true;
    }
    if (filled == Next::kError || filled == Next::kChanged) {
        EndStream();
        return ft_fileerror;
    }
    stream.block_given = true;
    stream.block_offset = offset;
    if (filled == Next::kEnd) return ft_fieldempty;
    std::memset(&block[written], 0, kUnit);
    std::memcpy(FieldValue, block.data(), written + kUnit);
    return kDocumentTextType;
}

}  // namespace

int GetDocumentText(const std::string& Name, int UnitIndex, void* FieldValue, int maxlen) noexcept {
    return Guard([&] { return TextBlock(Name, UnitIndex, FieldValue, maxlen); },
                 [](MemberStatus) {
                     EndStream();
                     return ft_fileerror;
                 });
}

}  // namespace tesvarn
