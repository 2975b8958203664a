// The files a run answers: names from the command line or a list, folders
// walked in sorted order, and why a file fails when the core reader can say.

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>

#include "document/document.h"
#include "scan/scan.h"
#include "system.h"
#include "wdx_show.h"

namespace wdx_show {

const char* const kNameNotUtf8 =
    "the name is not valid UTF-8, and the plugin takes names as UTF-16: it cannot be asked "
    "about this file";

namespace {

constexpr const char* kFolderNotWalked = "a folder (-r/--recursive goes through folders)";

std::string Lower(std::string Text) {
    for (char& c : Text) c = tesvarn::LowerAscii(c);
    return Text;
}

// The part after the last dot of the last path component, lower case.
std::string ExtensionOf(const std::string& Path) {
    std::size_t slash = Path.find_last_of(kPathSeparators);
    std::string base = slash == std::string::npos ? Path : Path.substr(slash + 1);
    std::size_t dot = base.rfind('.');
    return dot == std::string::npos ? "" : Lower(base.substr(dot + 1));
}

bool Claims(const InputRules& Rules, const std::string& Path) {
    return Rules.force || Rules.claimed.count(ExtensionOf(Path)) != 0;
}

std::string Join(const std::string& Dir, const std::string& Name) {
    const bool ends_in_separator =
        !Dir.empty() &&
        std::string_view(kPathSeparators).find(Dir.back()) != std::string_view::npos;
    return ends_in_separator ? Dir + Name : Dir + "/" + Name;
}

// Files whose extension is claimed (every file with --force) in byte order
// of their names, each folder's entries before the next folder's. Links to
// folders are not followed, so a walk always ends.
void Walk(const std::string& Dir, const InputRules& Rules, std::vector<Item>& Items) {
    std::vector<FolderEntry> entries;
    int error = 0;
    if (!ListFolder(Dir, entries, error)) {
        Items.push_back({Dir, std::string("cannot open the folder: ") + std::strerror(error)});
        return;
    }
    std::sort(entries.begin(), entries.end(),
              [](const FolderEntry& A, const FolderEntry& B) { return A.name < B.name; });
    for (const FolderEntry& entry : entries) {
        std::string path = Join(Dir, entry.name);
        if (entry.folder) {
            Walk(path, Rules, Items);
            continue;
        }
        if (entry.link_to_folder) continue;
        if (Claims(Rules, path)) Items.push_back({path, ""});
    }
}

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

}  // namespace

std::set<std::string> ClaimedExtensions(std::string_view Detect) {
    std::set<std::string> extensions;
    constexpr std::string_view kTerm = "EXT=\"";
    for (std::size_t at = Detect.find(kTerm); at != std::string_view::npos;
         at = Detect.find(kTerm, at)) {
        at += kTerm.size();
        std::size_t quote = Detect.find('"', at);
        if (quote == std::string_view::npos) break;
        extensions.insert(Lower(std::string(Detect.substr(at, quote - at))));
        at = quote + 1;
    }
    return extensions;
}

void AddNamed(const std::string& Name, const InputRules& Rules, std::vector<Item>& Items) {
    // A file the plugin will be asked about needs no stat() of its own here:
    // a folder among them fails in the reader, which says what it is.
    if (!Rules.recursive && Claims(Rules, Name)) {
        Items.push_back({Name, ""});
        return;
    }
    if (IsFolder(Name)) {
        if (Rules.recursive) {
            const std::size_t before = Items.size();
            Walk(Name, Rules, Items);
            if (Items.size() == before) {
                Diagnose(EscapeText(Name) +
                         (Rules.force ? ": no file found"
                                      : ": no document found (-r takes the files with an extension "
                                        "the plugin claims, --force every file)"));
            }
        } else {
            Items.push_back({Name, kFolderNotWalked});
        }
        return;
    }
    if (Claims(Rules, Name)) {
        Items.push_back({Name, ""});
        return;
    }
    std::size_t slash = Name.find_last_of(kPathSeparators);
    std::size_t dot = Name.rfind('.');
    bool has_extension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
    Items.push_back({Name, "not asked: the plugin does not claim " +
                               (has_extension ? "the extension " + Name.substr(dot)
                                              : std::string("names without an extension")) +
                               " (--force asks anyway)"});
}

std::string ReadNameList(const std::string& ListPath, bool NulSeparated,
                         std::vector<std::string>& Names) {
    std::ifstream file;
    if (ListPath != "-") {
        file.open(std::filesystem::u8path(ListPath), std::ios::binary);
        if (!file) return "cannot read the file list " + ListPath + ": " + std::strerror(errno);
    }
    std::istream& in = ListPath == "-" ? std::cin : file;
    const char separator = NulSeparated ? '\0' : '\n';
    for (std::string name; std::getline(in, name, separator);) {
        if (!name.empty()) Names.push_back(std::move(name));
    }
    if (in.bad()) return "cannot read the file list " + ListPath;
    return "";
}

std::string MemberFailure(const std::string& Path, std::string_view Member) {
    std::string content;
    const tesvarn::ReadResult result = tesvarn::ReadDocumentPart(Path, Member, content);
    const char* description = tesvarn::Describe(result.status);
    switch (result.status) {
        case tesvarn::MemberStatus::kOk:
            return "";
        case tesvarn::MemberStatus::kOpenFailed:
            return std::string(description) + ": " + std::strerror(result.system_error);
        case tesvarn::MemberStatus::kNotRegular:
            if (result.kind == tesvarn::FileKind::kFolder) return kFolderNotWalked;
            return std::string(description) + " (" + KindOf(result.kind) + ")";
        case tesvarn::MemberStatus::kNotZip:
            return description;
        default:
            return std::string(description) + " (" + std::string(Member) + ")";
    }
}

}  // namespace wdx_show

namespace wdx_show {

namespace {

constexpr const char* kNoMetaXml = "no meta.xml, so no fields (database documents have none)";
constexpr const char* kPasswordProtected =
    "password-protected: the fields cannot be read without the password";
constexpr const char* kManifest = "META-INF/manifest.xml";

bool DeclaresEncryption(std::string_view Manifest) {
    return Manifest.find("<manifest:encryption-data") != std::string_view::npos;
}

bool NothingIn(const tesvarn::TDocProperties& Properties) {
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

bool LacksMember(const std::string& Path, std::string_view Member) {
    std::string content;
    return tesvarn::ReadMember(Path, Member, content).status == tesvarn::MemberStatus::kNoMember;
}

std::string NoFieldNote(const std::string& Path, bool MetaXmlMissing) {
    if (MetaXmlMissing) {
        std::string manifest;
        tesvarn::ReadMember(Path, kManifest, manifest);
        return DeclaresEncryption(manifest) ? kPasswordProtected : kNoMetaXml;
    }
    std::vector<std::string> contents;
    if (tesvarn::ReadMembers(Path, {"meta.xml", kManifest}, contents).status !=
        tesvarn::MemberStatus::kOk)
        return "";
    if (!DeclaresEncryption(contents[1])) return "";
    tesvarn::ParseMetaXml(std::move(contents[0]));
    return NothingIn(tesvarn::DocProperties()) ? kPasswordProtected : "";
}

}  // namespace wdx_show
