// The "Document text" field: a document's body text handed to the host in
// blocks, as a text search asks for it, from one stream kept between calls.
#include <algorithm>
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
// whole text. Positions count bytes of the text's UTF-16 form.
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

void EndStream() noexcept {
    stream.scan.reset();
    stream.part.reset();
    ClearEntries(stream.entries);
    stream.open = false;
    stream.block_given = false;
}

// Opens Name's content.xml; false with the stream ended when it cannot be.
bool BeginStream(const std::string& Name) {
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

enum class Next { kUnits, kEnd, kError };

// The units at the stream's position, without moving it: reads and scans
// the part as far as the next unit needs.
Next PeekUnits(char16_t (&Units)[2], int& Count, std::size_t& After) {
    for (;;) {
        if (stream.entry < stream.entries.size()) {
            const std::string_view text = stream.entries[stream.entry];
            if (stream.byte < text.size()) {
                After = DecodeSequence(text, stream.byte, Units, Count);
                // A zero unit would end the host's block there.
                if (Count == 1 && Units[0] == 0) Units[0] = u'?';
                return Next::kUnits;
            }
            Units[0] = stream.line_end == 0 ? u'\r' : u'\n';
            Count = 1;
            After = stream.byte;
            return Next::kUnits;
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

void Advance(int Count, std::size_t After) {
    if (stream.byte < stream.entries[stream.entry].size()) {
        stream.byte = After;
    } else if (++stream.line_end == 2) {
        stream.line_end = 0;
        stream.byte = 0;
        ++stream.entry;
    }
    stream.position += 2 * static_cast<std::uint64_t>(Count);
}

// Moves to Target, or to the start of the character it falls in.
Next SkipTo(std::uint64_t Target) {
    char16_t units[2];
    int count = 0;
    std::size_t after = 0;
    while (stream.position < Target) {
        const Next next = PeekUnits(units, count, after);
        if (next != Next::kUnits) return next;
        if (stream.position + 2 * static_cast<std::uint64_t>(count) > Target) break;
        Advance(count, after);
    }
    return Next::kUnits;
}

// Up to Room units from the stream's position into Block, never half a pair.
Next FillBlock(std::u16string& Block, std::size_t Room) {
    char16_t units[2];
    int count = 0;
    std::size_t after = 0;
    while (Block.size() < Room) {
        const Next next = PeekUnits(units, count, after);
        if (next == Next::kError) return next;
        if (next == Next::kEnd) break;
        if (Block.size() + static_cast<std::size_t>(count) > Room) break;
        Block.append(units, static_cast<std::size_t>(count));
        Advance(count, after);
    }
    return Block.empty() ? Next::kEnd : Next::kUnits;
}

int TextBlock(const std::string& Name, int UnitIndex, void* FieldValue, int maxlen) {
    if (UnitIndex == -1) {
        if (stream.open && stream.name == Name) EndStream();
        return ft_fieldempty;
    }
    if (UnitIndex < 0 || FieldValue == nullptr || maxlen < 4) return ft_fieldempty;
    const auto offset = static_cast<std::uint64_t>(UnitIndex);
    const bool same_file =
        stream.open && stream.name == Name && IdentifyFile(Name) == stream.identity;
    // Hosts step by the block's length or by maxlen - 1 bytes: both land
    // after the last block's start and within maxlen bytes of it, and both
    // mean the text right after that block.
    const bool continues = same_file && stream.block_given && offset > stream.block_offset &&
                           offset <= stream.block_offset + static_cast<std::uint64_t>(maxlen);
    if (!continues) {
        const std::uint64_t target = offset & ~std::uint64_t{1};
        if (!same_file || target < stream.position) {
            if (!BeginStream(Name)) return ft_fileerror;
        }
        const Next skipped = SkipTo(target);
        if (skipped == Next::kError) {
            EndStream();
            return ft_fileerror;
        }
    }
    std::u16string block;
    block.reserve(std::min<std::size_t>(static_cast<std::size_t>(maxlen / 2), 32 * 1024));
    const Next filled = FillBlock(block, static_cast<std::size_t>(maxlen / 2 - 1));
    if (filled == Next::kError) {
        EndStream();
        return ft_fileerror;
    }
    stream.block_given = true;
    stream.block_offset = offset;
    if (filled == Next::kEnd) return ft_fieldempty;
    block.push_back(u'\0');
    std::memcpy(FieldValue, block.data(), block.size() * sizeof(char16_t));
    return ft_fulltextw;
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
