// The two readers beneath the read entry point (read.cpp): the ZIP reader
// (zip.cpp) and the flat-document reader (flat.cpp). Each reads one part at
// a time in steps the caller pulls, so that a read into sinks and a stream
// the caller holds between calls are the same reader. Not part of the
// module's interface.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "document/file.h"
#include "document/read.h"

namespace tesvarn::detail {

// Bytes [start, start + length) of the file.
struct Span {
    std::unique_ptr<char[]> data;
    std::uint64_t start = 0;
    std::size_t length = 0;

    bool Holds(std::uint64_t Position) const {
        return Position >= start && Position - start < length;
    }
};

// The open archive file as minizip's I/O functions see it, through their
// opaque pointer: it must not move while the archive is open.
struct ArchiveFile {
    const OpenedFile* opened = nullptr;
    std::uint64_t size = 0;
    std::uint64_t position = 0;
    bool read_failed = false;
    std::size_t read_ahead = 0;  // what a window fill reads, at most the window's size
    Span tail;
    Span window;
};

struct ArchiveCloser {
    void operator()(void* Archive) const noexcept;  // an unzFile
};

// A ZIP archive open for reading its members one after the other.
struct ZipReader {
    ArchiveFile file;
    std::unique_ptr<void, ArchiveCloser> archive;  // closed before file goes
    bool member_open = false;
    std::uint64_t announced = 0;  // the open member's uncompressed size
    std::uint64_t filled = 0;     // its bytes delivered so far
    std::unique_ptr<char[]> step;
    std::size_t step_size = 0;
};

// Opens the archive in the open regular file File, which must outlive
// Reader. Head: the file's first bytes when the caller read them; when they
// are the whole file, the archive's tail is taken from them instead of read
// again. kNotZip when minizip finds no end records.
MemberStatus OpenZip(ZipReader& Reader, const OpenedFile& File, std::string_view Head);

// Opens member Name (ASCII letters compared without case, the first match
// in central-directory order) for reading; Size receives its announced size.
MemberStatus OpenZipMember(ZipReader& Reader, std::string_view Name, std::uint64_t* Size);

// The open member's next step, at most kStreamStep bytes; empty at its end,
// after the size and CRC-32 checks. Anything but kOk closes the member.
MemberStatus ReadZipStep(ZipReader& Reader, std::string_view& Step);

// How far the look at a flat document's start has come. The last three are
// final.
enum class HeadState {
    kProlog,
    kRootTag,
    kFirstChild,
    kMetaTag,
    kMeta,
    kNotFlat,
    kNoMeta,
    kMetaFound
};

// A look at a file's first bytes that resumes where it stopped when more
// bytes arrive, so that every byte is looked at a bounded number of times.
struct HeadScan {
    HeadState state = HeadState::kProlog;
    bool mark_checked = false;
    std::size_t at = 0;           // the next byte to decide on
    std::size_t search_from = 0;  // where the search for the current item's end resumes
    char quote = 0;               // inside an attribute value of a start tag: its quote
    std::size_t meta_begin = 0, meta_end = 0;
};

// The body of a flat document as the paragraph scan should see it, handed
// out from the file's bytes as they are read.
struct BodyFilter {
    enum class Phase { kBefore, kBody, kBinaryTag, kBinary };
    Phase phase = Phase::kBefore;
    std::string pending;         // the bytes read and not yet decided on, from at
    std::size_t at = 0;          // the next byte of pending to decide on
    std::size_t run_end = 0;     // in kBody with a run: where the run being handed out ends
    bool in_run = false;         // a run is being handed out
    bool run_to_binary = false;  // the run ends at a binary-data start tag
    bool waiting = false;        // pending is used up until more bytes arrive
    bool last = false;           // no bytes follow pending
    char tag_last = 0;           // the last byte seen of the start tag in kBinaryTag
};

// A flat document: its start, looked at, and the part being read.
struct FlatReader {
    const OpenedFile* file = nullptr;
    std::string head;  // the file's first bytes, as far as the look at them went
    HeadScan scan;
    enum class Part { kNone, kMeta, kBody };
    Part part = Part::kNone;
    std::string_view meta_left;  // of kMeta: what is still to hand out, in head
    BodyFilter body;
    std::uint64_t next = 0;  // of kBody: the next file offset to read
};

// Whether the file name asks for a flat document's start to be read first.
bool HasFlatExtension(std::string_view Path);

// Reads the open regular file's start, which must outlive Reader, until the
// look at it is final. Reader.scan.state then tells whether the file is a
// flat document (anything but kNotFlat).
MemberStatus OpenFlat(FlatReader& Reader, const OpenedFile& File);

// Opens part Name of the flat document: "meta.xml" or "content.xml", any
// other is kNoMember. Size receives what the part is at most.
MemberStatus OpenFlatPart(FlatReader& Reader, std::string_view Name, std::uint64_t* Size);

// The open part's next step, at most kStreamStep bytes; empty at its end.
MemberStatus ReadFlatStep(FlatReader& Reader, std::string_view& Step);

// The size of one step of a file's head read.
constexpr std::size_t kHeadStep = 64 * 1024;

}  // namespace tesvarn::detail
