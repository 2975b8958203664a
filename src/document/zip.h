// Reading the members of a ZIP archive by any name, whatever the archive
// holds: for a caller that asks about the container itself (a manifest, a
// member that should be there), where ReadDocumentParts reads a document's
// parts in either form. Never throws; keeps no shared state.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "document/file.h"
#include "document/read.h"

namespace tesvarn {

// ReadDocumentParts of a ZIP archive alone: a flat document is kNotZip, and
// a member of any name is read.
ReadResult ReadMembersStreamed(const std::string& ArchivePath,
                               const std::vector<std::string_view>& MemberNames,
                               const std::vector<PartSink>& Sinks, FileIdentity* Identity = nullptr,
                               std::vector<std::uint64_t>* Sizes = nullptr) noexcept;

// Several members into Contents, Contents[i] receiving MemberNames[i]; on
// anything but kOk every content is empty.
ReadResult ReadMembers(const std::string& ArchivePath,
                       const std::vector<std::string_view>& MemberNames,
                       std::vector<std::string>& Contents,
                       FileIdentity* Identity = nullptr) noexcept;

// One member into Content: empty on anything but kOk.
ReadResult ReadMember(const std::string& ArchivePath, std::string_view MemberName,
                      std::string& Content, FileIdentity* Identity = nullptr) noexcept;

// ReadMember reduced to success or failure, for callers that need no reason.
bool ReadZipMember(const std::string& ArchivePath, std::string_view MemberName,
                   std::string& Content) noexcept;

}  // namespace tesvarn
