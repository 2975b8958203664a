// The files a run answers: names from the command line or a list, and
// folders walked in sorted order.

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>

#include "system.h"
#include "wdx_show.h"

namespace wdx_show {

namespace {

std::string Lower(std::string Text) {
    for (char& c : Text) c = tesvarn::LowerAscii(c);
    return Text;
}

// The part after the last dot of the last path component, lower case.
std::string ExtensionOf(const std::string& Path) {
    std::size_t slash = Path.find_last_of(kPathSeparators);
    // Cutting the folders off first keeps their dots out: "a.b/README" gives "", "x/Letter.ODT"
    // gives "odt".
    std::string base = slash == std::string::npos ? Path : Path.substr(slash + 1);
    std::size_t dot = base.rfind('.');
    return dot == std::string::npos ? "" : Lower(base.substr(dot + 1));
}

bool Claims(const InputRules& Rules, const std::string& Path) {
    // With force the extension is not looked at; otherwise both sides of the lookup are lower
    // case.
    return Rules.force || Rules.claimed.count(ExtensionOf(Path)) != 0;
}

std::string Join(const std::string& Dir, const std::string& Name) {
    // Avoids a doubled separator: "docs/" and "a.odt" give "docs/a.odt", as "docs" and "a.odt" do.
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
        // A folder that cannot be listed becomes a failed item of its own, and the walk goes on
        // with its siblings.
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

}  // namespace

std::set<std::string> ClaimedExtensions(std::string_view Detect) {
    std::set<std::string> extensions;
    constexpr std::string_view kTerm = "EXT=\"";
    for (std::size_t at = Detect.find(kTerm); at != std::string_view::npos;
         at = Detect.find(kTerm, at)) {
        // Steps past the opening quote, so EXT="ODT" | EXT="ods" yields "odt" and then "ods".
        at += kTerm.size();
        std::size_t quote = Detect.find('"', at);
        // A term without its closing quote ends the scan; the extensions found so far are kept.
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
    // A name that is not there fails as it would when asked: the reader says why.
    if (!Exists(Name)) {
        if (std::string reason = MemberFailure(Name, "meta.xml"); !reason.empty()) {
            Items.push_back({Name, std::move(reason)});
            return;
        }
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
        // A list written on Windows ends its lines in CR LF.
        if (!NulSeparated && !name.empty() && name.back() == '\r') name.pop_back();
        if (!name.empty()) Names.push_back(std::move(name));
    }
    if (in.bad()) return "cannot read the file list " + ListPath;
    return "";
}

std::string GatherItems(const Args& Given, const std::set<std::string>& Claimed,
                        std::vector<Item>& Items) {
    std::vector<std::string> names = Given.names;
    if (!Given.files_from.empty()) {
        std::string problem = ReadNameList(Given.files_from, Given.nul_separated, names);
        if (!problem.empty()) return problem;
    }
    const InputRules rules{Given.recursive, Given.force, Claimed};
    for (const std::string& name : names) AddNamed(name, rules, Items);
    return "";
}

}  // namespace wdx_show
