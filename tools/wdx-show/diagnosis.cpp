// Why a file fails, or gives no fields without being broken, in the words
// of the reader's own status and the system's: the reasons and notes every
// mode reports.

#include <cstring>

#include "document/metadata.h"
#include "document/read.h"
#include "document/record.h"
#include "document/zip.h"
#include "wdx_show.h"

namespace wdx_show {

const char* const kNameNotUtf8 =
    "the name is not valid UTF-8, and the plugin takes names as UTF-16: it cannot be asked "
    "about this file";
const char* const kFolderNotWalked = "a folder (-r/--recursive goes through folders)";

namespace {

constexpr const char* kManifest = "META-INF/manifest.xml";

const char* KindOf(tesvarn::FileKind Kind) {
    switch (Kind) {
        case tesvarn::FileKind::kFolder:
            return "a folder";
        case tesvarn::FileKind::kFifo:
            return "a FIFO";
        case tesvarn::FileKind::kCharacterDevice:
            return "a character device";
        case tesvarn::FileKind::kBlockDevice:
            return "a block device";
        case tesvarn::FileKind::kSocket:
            return "a socket";
        default:
            return "not a plain file";
    }
}

bool DeclaresEncryption(std::string_view Manifest) {
    return Manifest.find("<manifest:encryption-data") != std::string_view::npos;
}

bool GivesNoField(const tesvarn::TDocProperties& Properties) {
    for (const std::string& text : Properties.texts) {
        if (!text.empty()) return false;
    }
    const tesvarn::TTimeFormat& time = Properties.edition_time;
    if (time.wHour != 0 || time.wMinute != 0 || time.wSecond != 0) return false;
    if (Properties.edition_cycles != 0) return false;
    for (std::int32_t count : Properties.statistics) {
        if (count != 0) return false;
    }
    return true;
}

}  // namespace

std::string MemberFailure(const tesvarn::ReadResult& Result, std::string_view Member) {
    const char* description = tesvarn::Describe(Result.status);
    switch (Result.status) {
        case tesvarn::MemberStatus::kOk:
            return "";
        case tesvarn::MemberStatus::kOpenFailed:
            return std::string(description) + ": " + std::strerror(Result.system_error);
        case tesvarn::MemberStatus::kNotRegular:
            if (Result.kind == tesvarn::FileKind::kFolder) return kFolderNotWalked;
            return std::string(description) + " (" + KindOf(Result.kind) + ")";
        case tesvarn::MemberStatus::kNotZip:
            return description;
        default:
            return std::string(description) + " (" + std::string(Member) + ")";
    }
}

std::string MemberFailure(const std::string& Path, std::string_view Member) {
    std::string content;
    return MemberFailure(tesvarn::ReadDocumentPart(Path, Member, content), Member);
}

bool LacksMember(const std::string& Path, std::string_view Member) {
    std::string content;
    return tesvarn::ReadMember(Path, Member, content).status == tesvarn::MemberStatus::kNoMember;
}

const char* NoteText(NoFields Why) {
    switch (Why) {
        case NoFields::kNoMetaXml:
            return "no meta.xml, so no fields (database documents have none)";
        case NoFields::kPasswordProtected:
            return "password-protected: the fields cannot be read without the password";
        case NoFields::kNone:
            break;
    }
    return "";
}

NoFields WithoutMetaXml(const std::string& Path) {
    std::string manifest;
    tesvarn::ReadMember(Path, kManifest, manifest);
    return DeclaresEncryption(manifest) ? NoFields::kPasswordProtected : NoFields::kNoMetaXml;
}

NoFields WithEmptyFields(const std::string& Path, std::string Meta) {
    std::string manifest;
    if (tesvarn::ReadMember(Path, kManifest, manifest).status != tesvarn::MemberStatus::kOk ||
        !DeclaresEncryption(manifest))
        return NoFields::kNone;
    return GivesNoField(tesvarn::MetaXmlProperties(std::move(Meta))) ? NoFields::kPasswordProtected
                                                                     : NoFields::kNone;
}

NoFields WithEmptyFields(const std::string& Path) {
    std::vector<std::string> contents;
    if (tesvarn::ReadMembers(Path, {"meta.xml", kManifest}, contents).status !=
            tesvarn::MemberStatus::kOk ||
        !DeclaresEncryption(contents[1]))
        return NoFields::kNone;
    return GivesNoField(tesvarn::MetaXmlProperties(std::move(contents[0])))
               ? NoFields::kPasswordProtected
               : NoFields::kNone;
}

}  // namespace wdx_show
