// Stand-in for the document reader's pull-mode part reader until it lands:
// the same declarations, over ReadDocumentParts. Each step reads the part
// again from its start and keeps only the next kStreamStep bytes, so memory
// is bounded but a whole read costs time quadratic in the part's size.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "document/document.h"

namespace tesvarn {

struct PartStream;
struct PartStreamDeleter {
    void operator()(PartStream* Stream) const noexcept;
};
using PartStreamPtr = std::unique_ptr<PartStream, PartStreamDeleter>;

ReadResult OpenPartStream(const std::string& Path, std::string_view Name, PartStreamPtr& Stream,
                          FileIdentity* Identity = nullptr, std::uint64_t* Size = nullptr) noexcept;

ReadResult ReadPartStep(PartStream& Stream, std::string_view& Step) noexcept;

}  // namespace tesvarn
