// The one read entry point: opens a document, tells its form, and reads
// the parts asked for through the ZIP reader or the flat-document reader.
// A read into sinks pulls each part's steps as a PartStream's caller does.
//
// The form is told by the content alone. The order in which it is looked
// for follows the name, so that each form's first request reads no more
// than it needs: a flat name reads the file's start first, any other name
// lets the ZIP reader read the archive's tail first. A file of at most one
// head step is read once for both.
#include "document/read.h"

#include <new>
#include <utility>

#include "document/file.h"
#include "document/guard.h"
#include "document/readers.h"
#include "document/zip.h"
#include "scan/scan.h"

namespace tesvarn {

struct PartStream {
    OpenedFile file;
    bool file_open = false;
    bool flat = false;  // the form: a flat document, else a ZIP archive
    detail::ZipReader zip;
    detail::FlatReader flat_reader;
    MemberStatus ended = MemberStatus::kOk;  // what ended the stream, when not kOk
    bool done = false;                       // the part's end was reached

    PartStream() = default;
    PartStream(const PartStream&) = delete;
    PartStream& operator=(const PartStream&) = delete;
    ~PartStream() {
        // minizip's functions read through the file: the archive goes first.
        zip.archive.reset();
        if (file_open) CloseFile(file);
    }
};

void PartStreamDeleter::operator()(PartStream* Stream) const noexcept {
    delete Stream;
}

namespace {

// Which forms a read accepts.
enum class Forms { kEither, kZipOnly };

// Chooses the reader for the open regular file.
MemberStatus OpenForm(PartStream& Document, const std::string& Path, Forms Accepted) {
    const OpenedFile& file = Document.file;
    if (Accepted == Forms::kZipOnly) return detail::OpenZip(Document.zip, file, {});
    if (detail::HasFlatExtension(Path) || file.identity.size <= detail::kHeadStep) {
        const MemberStatus head = detail::OpenFlat(Document.flat_reader, file);
        if (head != MemberStatus::kOk) return head;
        if (Document.flat_reader.scan.state != detail::HeadState::kNotFlat) {
            Document.flat = true;
            return MemberStatus::kOk;
        }
        const MemberStatus zip = detail::OpenZip(Document.zip, file, Document.flat_reader.head);
        std::string().swap(Document.flat_reader.head);
        return zip;
    }
    const MemberStatus zip = detail::OpenZip(Document.zip, file, {});
    if (zip != MemberStatus::kNotZip) return zip;
    const MemberStatus head = detail::OpenFlat(Document.flat_reader, file);
    if (head != MemberStatus::kOk) return head;
    if (Document.flat_reader.scan.state == detail::HeadState::kNotFlat) return zip;
    Document.flat = true;
    return MemberStatus::kOk;
}

// Opens the file at Path and its reader.
ReadResult OpenDocument(PartStream& Document, const std::string& Path, Forms Accepted,
                        FileIdentity* Identity) {
    if (Identity) *Identity = {};
    ReadResult result;
    if (!OpenFile(Path, Document.file, result.system_error)) {
        result.status = MemberStatus::kOpenFailed;
        return result;
    }
    Document.file_open = true;
    if (Identity) *Identity = Document.file.identity;
    result.kind = Document.file.kind;
    if (Document.file.kind != FileKind::kRegular) {
        result.status = MemberStatus::kNotRegular;
        return result;
    }
    result.status = OpenForm(Document, Path, Accepted);
    return result;
}

MemberStatus OpenPart(PartStream& Document, std::string_view Name, std::uint64_t* Size) {
    return Document.flat ? detail::OpenFlatPart(Document.flat_reader, Name, Size)
                         : detail::OpenZipMember(Document.zip, Name, Size);
}

MemberStatus ReadStep(PartStream& Document, std::string_view& Step) {
    return Document.flat ? detail::ReadFlatStep(Document.flat_reader, Step)
                         : detail::ReadZipStep(Document.zip, Step);
}

// Whether the arguments of a read into sinks agree with each other.
bool ArgumentsAgree(const std::vector<std::string_view>& Names, const std::vector<PartSink>& Sinks,
                    const std::vector<std::uint64_t>* Sizes) {
    if (Names.size() != Sinks.size() || (Sizes && Sizes->size() != Names.size())) return false;
    for (const PartSink& sink : Sinks)
        if (!sink) return false;
    return true;
}

// Reads each part into its sink, pulling its steps.
ReadResult ReadParts(const std::string& Path, const std::vector<std::string_view>& Names,
                     const std::vector<PartSink>& Sinks, FileIdentity* Identity,
                     std::vector<std::uint64_t>* Sizes, Forms Accepted) {
    if (Identity) *Identity = {};
    if (!ArgumentsAgree(Names, Sinks, Sizes)) return {MemberStatus::kBadArgument};
    PartStream document;
    ReadResult result = OpenDocument(document, Path, Accepted, Identity);
    for (std::size_t i = 0; i < Names.size() && result.status == MemberStatus::kOk; ++i) {
        result.status = OpenPart(document, Names[i], Sizes ? &(*Sizes)[i] : nullptr);
        std::string_view step;
        while (result.status == MemberStatus::kOk) {
            result.status = ReadStep(document, step);
            if (result.status != MemberStatus::kOk || step.empty()) break;
            if (!Sinks[i](step)) result.status = MemberStatus::kStopped;
        }
    }
    return result;
}

// ReadParts behind the guard: an exception leaves the status it stands
// for, and the identity of the file when one was opened.
ReadResult GuardedReadParts(const std::string& Path, const std::vector<std::string_view>& Names,
                            const std::vector<PartSink>& Sinks, FileIdentity* Identity,
                            std::vector<std::uint64_t>* Sizes, Forms Accepted) noexcept {
    return Guard([&] { return ReadParts(Path, Names, Sinks, Identity, Sizes, Accepted); },
                 [](MemberStatus Status) { return ReadResult{Status}; });
}

// Sinks that append each part to its string of Contents, emptied first.
std::vector<PartSink> CollectingSinks(std::vector<std::string>& Contents, std::size_t Count) {
    Contents.assign(Count, std::string());
    std::vector<PartSink> sinks;
    sinks.reserve(Count);
    for (std::string& content : Contents) sinks.push_back(CollectingSink(content));
    return sinks;
}

// The parts collected into Contents; on anything but kOk every content is
// empty.
ReadResult CollectParts(const std::string& Path, const std::vector<std::string_view>& Names,
                        std::vector<std::string>& Contents, FileIdentity* Identity,
                        Forms Accepted) noexcept {
    const ReadResult result = Guard(
        [&] {
            const std::vector<PartSink> sinks = CollectingSinks(Contents, Names.size());
            return ReadParts(Path, Names, sinks, Identity, nullptr, Accepted);
        },
        [](MemberStatus Status) { return ReadResult{Status}; });
    if (result.status != MemberStatus::kOk)
        for (std::string& content : Contents) std::string().swap(content);
    return result;
}

ReadResult CollectPart(const std::string& Path, std::string_view Name, std::string& Content,
                       FileIdentity* Identity, Forms Accepted) noexcept {
    std::string().swap(Content);
    return Guard(
        [&] {
            std::vector<std::string> contents;
            const ReadResult result = CollectParts(Path, {Name}, contents, Identity, Accepted);
            if (!contents.empty()) Content = std::move(contents[0]);
            return result;
        },
        [](MemberStatus Status) { return ReadResult{Status}; });
}

}  // namespace

PartSink CollectingSink(std::string& Content) {
    return [&Content](std::string_view Step) {
        Content.append(Step);
        return true;
    };
}

MemberStatus CaughtStatus() noexcept {
    try {
        throw;
    } catch (const std::bad_alloc&) {
        return MemberStatus::kNoMemory;
    } catch (...) {
        return MemberStatus::kException;
    }
}

const char* Describe(MemberStatus Status) {
    switch (Status) {
        case MemberStatus::kOk:
            return "ok";
        case MemberStatus::kOpenFailed:
            return "cannot open the file";
        case MemberStatus::kNotRegular:
            return "not a regular file";
        case MemberStatus::kNotZip:
            return "not a ZIP archive";
        case MemberStatus::kNoMember:
            return "no such member";
        case MemberStatus::kBadEntry:
            return "unreadable directory entry";
        case MemberStatus::kEncrypted:
            return "encrypted member";
        case MemberStatus::kMethod:
            return "unsupported compression method";
        case MemberStatus::kTooLarge:
            return "member too large";
        case MemberStatus::kOpenMember:
            return "member cannot be opened";
        case MemberStatus::kReadError:
            return "corrupt member data";
        case MemberStatus::kSizeMismatch:
            return "member size differs from its entry";
        case MemberStatus::kCrc:
            return "CRC mismatch";
        case MemberStatus::kNoMemory:
            return "out of memory";
        case MemberStatus::kStopped:
            return "read stopped";
        case MemberStatus::kBadArgument:
            return "invalid arguments";
        case MemberStatus::kException:
            return "read ended by an exception";
    }
    return "unknown";
}

std::uint64_t PartCap(std::string_view Name) {
    return EqualsNoCase(Name, "meta.xml") ? kMetaXmlCap : kPartCap;
}

ReadResult ReadDocumentParts(const std::string& Path, const std::vector<std::string_view>& Names,
                             const std::vector<PartSink>& Sinks, FileIdentity* Identity,
                             std::vector<std::uint64_t>* Sizes) noexcept {
    return GuardedReadParts(Path, Names, Sinks, Identity, Sizes, Forms::kEither);
}

ReadResult ReadDocumentParts(const std::string& Path, const std::vector<std::string_view>& Names,
                             std::vector<std::string>& Contents, FileIdentity* Identity) noexcept {
    return CollectParts(Path, Names, Contents, Identity, Forms::kEither);
}

ReadResult ReadDocumentPart(const std::string& Path, std::string_view Name, std::string& Content,
                            FileIdentity* Identity) noexcept {
    return CollectPart(Path, Name, Content, Identity, Forms::kEither);
}

ReadResult ReadMembersStreamed(const std::string& ArchivePath,
                               const std::vector<std::string_view>& MemberNames,
                               const std::vector<PartSink>& Sinks, FileIdentity* Identity,
                               std::vector<std::uint64_t>* Sizes) noexcept {
    return GuardedReadParts(ArchivePath, MemberNames, Sinks, Identity, Sizes, Forms::kZipOnly);
}

ReadResult ReadMembers(const std::string& ArchivePath,
                       const std::vector<std::string_view>& MemberNames,
                       std::vector<std::string>& Contents, FileIdentity* Identity) noexcept {
    return CollectParts(ArchivePath, MemberNames, Contents, Identity, Forms::kZipOnly);
}

ReadResult ReadMember(const std::string& ArchivePath, std::string_view MemberName,
                      std::string& Content, FileIdentity* Identity) noexcept {
    return CollectPart(ArchivePath, MemberName, Content, Identity, Forms::kZipOnly);
}

bool ReadZipMember(const std::string& ArchivePath, std::string_view MemberName,
                   std::string& Content) noexcept {
    return ReadMember(ArchivePath, MemberName, Content).status == MemberStatus::kOk;
}

ReadResult OpenPartStream(const std::string& Path, std::string_view Name, PartStreamPtr& Stream,
                          FileIdentity* Identity, std::uint64_t* Size) noexcept {
    Stream.reset();
    if (Identity) *Identity = {};
    return Guard(
        [&] {
            PartStreamPtr opened(new PartStream);
            ReadResult result = OpenDocument(*opened, Path, Forms::kEither, Identity);
            if (result.status == MemberStatus::kOk) result.status = OpenPart(*opened, Name, Size);
            if (result.status == MemberStatus::kOk) Stream = std::move(opened);
            return result;
        },
        [](MemberStatus Status) { return ReadResult{Status}; });
}

ReadResult ReadPartStep(PartStream& Stream, std::string_view& Step) noexcept {
    Step = {};
    if (Stream.ended != MemberStatus::kOk || Stream.done) return {Stream.ended};
    const MemberStatus status =
        Guard([&] { return ReadStep(Stream, Step); }, [](MemberStatus Caught) { return Caught; });
    if (status != MemberStatus::kOk) {
        Step = {};
        Stream.ended = status;
    } else if (Step.empty()) {
        Stream.done = true;
    }
    return {status};
}

}  // namespace tesvarn
