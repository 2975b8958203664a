// Helpers shared by the document reader's own sources; not part of its
// interface.
#pragma once

#include <string>
#include <string_view>

#include "document/document.h"

namespace tesvarn {

// stat() of Path, following links; exists == false when stat fails.
FileIdentity StatIdentity(const std::string& Path);

namespace detail {
// ReadMember with minizip shown only the wanted member (AllowView) or the
// whole file, and whether it was shown only the member: both ways give the
// same result, which the tests and the fuzzer check.
MemberStatus ReadMemberVia(const std::string& ArchivePath, std::string_view MemberName,
                           std::string& Content, bool AllowView, bool* UsedView) noexcept;
}  // namespace detail

}  // namespace tesvarn
