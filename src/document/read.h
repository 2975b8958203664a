// Reading the parts of a document in either form: a ZIP archive, or a flat
// document (one XML file whose root is office:document, as .fodt, .fods,
// .fodp and .fodg are written). The form is told by the content, never by
// the name. A part is what a caller asks for by name: of a ZIP archive, its
// member of that name; of a flat document, the element that stands for
// "meta.xml" or "content.xml".
//
// Every function here keeps no shared state and never throws.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "document/file.h"

namespace tesvarn {

// Why a part could not be read. kBadArgument is a caller's mistake; the
// others are the file's faults, the reader's limits, or what a sink did.
enum class MemberStatus {
    kOk,
    kBadArgument,   // a caller's mistake: counts that differ, an empty sink
    kOpenFailed,    // the path cannot be opened (missing, no permission, dangling link)
    kNotRegular,    // a folder, FIFO, device or socket
    kNotZip,        // neither a ZIP archive (no end records) nor a flat document
    kNoMember,      // no part of that name, in any letter case
    kBadEntry,      // its central-directory entry cannot be read
    kEncrypted,     // general-purpose flag bit 0
    kMethod,        // neither stored nor deflated
    kTooLarge,      // announced size above the part's cap
    kOpenMember,    // minizip refuses the member (local header disagrees...)
    kReadError,     // the compressed data is corrupt, or the file cannot be read
    kSizeMismatch,  // delivered bytes differ from the announced size
    kCrc,           // CRC-32 mismatch
    kNoMemory,
    kStopped,    // a sink asked to stop
    kException,  // an exception other than std::bad_alloc, a sink's most often
};

// A read's outcome. For kOpenFailed, the system's reason as an errno value;
// for kNotRegular, what the file is.
struct ReadResult {
    MemberStatus status = MemberStatus::kOk;
    int system_error = 0;
    FileKind kind = FileKind::kRegular;
};

// A short English phrase for Status, e.g. "CRC mismatch".
const char* Describe(MemberStatus Status);

// Announced sizes above these make a read fail before anything is inflated.
// "meta.xml" is a few KiB in real documents; the cap bounds what a hostile
// part can cost the host.
constexpr std::uint64_t kMetaXmlCap = 16u << 20;
constexpr std::uint64_t kPartCap = 256u << 20;

// The cap for a part name: kMetaXmlCap for "meta.xml" in any case.
std::uint64_t PartCap(std::string_view Name);

// Receives a part's bytes in order, in steps of at most kStreamStep bytes,
// never an empty one; false stops the read with status kStopped. An
// exception of any type it throws stops the read too (kNoMemory for
// std::bad_alloc, else kException) and is not passed on.
using PartSink = std::function<bool(std::string_view Step)>;
constexpr std::size_t kStreamStep = 256 * 1024;

// The sink that collects a part into Content, appending each step: the one
// every read into strings uses. Content must outlive the read.
PartSink CollectingSink(std::string& Content);

// Reads the parts Names[i] of the document at Path (UTF-8 bytes, opened
// unchanged) into Sinks[i], in that order, with one open of the file. Only
// regular files are read; a FIFO or device is never waited on. The status is
// kOk when every part was read, else that of the first failure, which ends
// the read. Identity, when given, receives that of the file opened (exists
// false when none was). Sizes, when given, receives each part's announced
// size before its first step: for a sink that needs the whole size as it
// begins. One sink per name, none empty, and one entry of Sizes per name:
// anything else is kBadArgument, with nothing opened or read.
//
// Of a ZIP archive, a part is found by its member's full stored name, ASCII
// letters compared without case, the first match in central-directory order
// winning. The size and CRC-32 checks come at each member's end, after its
// sink received the bytes: on anything but kOk, callers drop what the sinks
// built. The reader's own memory is bounded, whatever the sizes announced.
//
// Of a flat document, "meta.xml" is its office:meta element, from
// "<office:meta" through the first "</office:meta>", when that is the root's
// first child and ends within the cap of a meta.xml (otherwise nothing: the
// document has no metadata); "content.xml" is its office:body, from the
// body's start tag to the end of the file, without office:binary-data
// elements (pictures as base64), for a file within kPartCap; no other
// part exists. A flat body's announced size is the bytes from its start to
// the end of the file, what it is at most.
ReadResult ReadDocumentParts(const std::string& Path, const std::vector<std::string_view>& Names,
                             const std::vector<PartSink>& Sinks, FileIdentity* Identity = nullptr,
                             std::vector<std::uint64_t>* Sizes = nullptr) noexcept;

// The parts into Contents, Contents[i] receiving Names[i]; on anything but
// kOk every content is empty.
ReadResult ReadDocumentParts(const std::string& Path, const std::vector<std::string_view>& Names,
                             std::vector<std::string>& Contents,
                             FileIdentity* Identity = nullptr) noexcept;

// One part into Content: empty on anything but kOk.
ReadResult ReadDocumentPart(const std::string& Path, std::string_view Name, std::string& Content,
                            FileIdentity* Identity = nullptr) noexcept;

// Pull-mode reading of one part: the caller asks for each step and may keep
// the stream open between calls, or destroy it at any point. The stream
// holds the open file and its reader's state, and memory for one step.
struct PartStream;  // an open document and its reader's state
struct PartStreamDeleter {
    void operator()(PartStream* Stream) const noexcept;
};
using PartStreamPtr = std::unique_ptr<PartStream, PartStreamDeleter>;

// Opens part Name ("content.xml" or "meta.xml": a ZIP member, or a flat
// document's part, as ReadDocumentParts defines them) of the document at
// Path for reading in steps. Identity receives the file's identity (the one
// the metadata cache keys on), Size the part's announced size (what the
// scan's Length takes). On anything but kOk, Stream is empty.
ReadResult OpenPartStream(const std::string& Path, std::string_view Name, PartStreamPtr& Stream,
                          FileIdentity* Identity = nullptr, std::uint64_t* Size = nullptr) noexcept;

// The next step of the part, at most kStreamStep bytes, valid until the next
// call; Step is empty at the part's end, where the size and CRC checks are
// made. Anything but kOk ends the stream: later calls return the same status
// and an empty step.
ReadResult ReadPartStep(PartStream& Stream, std::string_view& Step) noexcept;

}  // namespace tesvarn
