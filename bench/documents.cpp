#include "documents.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <utility>

#include "document/read.h"
#include "document/zip.h"
#include "floor.h"
#include "generate.h"
#include "plugin/plugin.h"
#include "plugin_host.h"
#include "zip_fixture.h"

namespace bench {

namespace {

decltype(&ContentGetValueW) plugin_get_value = nullptr;
// Shared by all requests: each may overwrite the value the last one left.
char16_t host_buffer[1024];

std::string PseudoRandomBytes(std::size_t Size) {
    std::string bytes(Size, '\0');
    // The fixed seed gives the same bytes on every run, so archives stay comparable between runs.
    std::uint32_t state = 12345;
    for (char& byte : bytes) {
        state = state * 1103515245u + 12345u;
        // Takes the top byte, because the low bits of such a generator repeat after very short
        // periods.
        byte = char(state >> 24);
    }
    return bytes;
}

// The members of a document as LibreOffice writes it, around the given meta.xml.
std::string TypicalArchive(const std::string& Meta, std::size_t PictureBytes = 0) {
    std::vector<fixture::ZipEntry> entries;
    // The OpenDocument format wants mimetype as the first member, uncompressed.
    entries.push_back(fixture::ZipEntry{"mimetype", "application/vnd.oasis.opendocument.text", 0});
    for (const char* folder :
         {"toolpanel", "progressbar", "statusbar", "toolbar", "floater", "popupmenu", "menubar"})
        entries.push_back(fixture::ZipEntry{std::string("Configurations2/") + folder + "/", "", 0});
    entries.push_back(fixture::ZipEntry{"manifest.rdf", std::string(900, ' ')});
    entries.push_back(fixture::ZipEntry{"meta.xml", Meta});
    entries.push_back(fixture::ZipEntry{"settings.xml", GenerateContentXml(11 * 1024)});
    entries.push_back(
        fixture::ZipEntry{"Thumbnails/thumbnail.png", PseudoRandomBytes(8 * 1024), 0});
    entries.push_back(fixture::ZipEntry{"styles.xml", GenerateContentXml(13 * 1024)});
    entries.push_back(fixture::ZipEntry{"content.xml", GenerateContentXml(7 * 1024)});
    // The picture goes in after meta.xml and is not compressed, so with 280 KB of it meta.xml lies
    // well outside the last 64 KiB of the file.
    if (PictureBytes > 0)
        entries.push_back(
            fixture::ZipEntry{"Pictures/photo.jpg", PseudoRandomBytes(PictureBytes), 0});
    entries.push_back(fixture::ZipEntry{"META-INF/manifest.xml", std::string(1000, ' ')});
    return fixture::BuildZip(entries);
}

Document MakeDocument(const std::string& Label, const std::string& Meta,
                      std::size_t PictureBytes = 0) {
    Document document;
    document.label = Label;
    // Built once and written twice, so the two files differ only in name.
    const std::string bytes = TypicalArchive(Meta, PictureBytes);
    document.path = fixture::WriteTemp(Label + ".odt", bytes);
    document.twin = fixture::WriteTemp(Label + "-twin.odt", bytes);
    document.wide_path = host::Wide(document.path);
    document.wide_twin = host::Wide(document.twin);
    document.meta_bytes = Meta.size();
    return document;
}

}  // namespace

std::vector<Document> GeneratedDocuments() {
    std::vector<Document> documents;
    documents.push_back(MakeDocument("small", SmallMetaXml()));
    documents.push_back(MakeDocument("typical", GenerateMetaXml(0)));
    documents.push_back(MakeDocument("photo", GenerateMetaXml(0), 280 * 1024));
    // Sizes are in KiB: 1024 asks for 1048576 bytes and is labelled meta-1024k.
    for (std::size_t kib : {8u, 32u, 128u, 512u, 1024u})
        documents.push_back(
            MakeDocument("meta-" + std::to_string(kib) + "k", GenerateMetaXml(kib * 1024)));
    // Half a megabyte of description, most of it text to decode.
    documents.push_back(MakeDocument("description-512k", LongDescriptionMetaXml(512 * 1024)));
    return documents;
}

std::vector<Document> CorpusDocuments() {
    std::vector<Document> documents;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(TESVARN_CORPUS)) {
        const std::string extension = entry.path().extension().string();
        if (!entry.is_regular_file() || extension == ".md" || extension == ".json") continue;
        Document document;
        document.path = entry.path().string();
        document.wide_path = host::Wide(document.path);
        std::string meta;
        // A failure here does not drop the document from the list; Agree still accepts it if all
        // three readers fail alike with equal output.
        StockReadMeta(document.path.c_str(), meta);
        document.meta_bytes = meta.size();
        documents.push_back(document);
    }
    // Directory iteration has no specified order; sorting keeps it the same between runs.
    std::sort(documents.begin(), documents.end(),
              [](const Document& A, const Document& B) { return A.path < B.path; });
    return documents;
}

bool LoadPlugin() {
    const host::Plugin& plugin = host::Shared();
    if (!plugin.error.empty()) {
        std::fprintf(stderr, "cannot load %s: %s\n", TESVARN_PLUGIN_PATH, plugin.error.c_str());
        return false;
    }
    plugin_get_value = plugin.get_value_w;
    return true;
}

decltype(&ContentGetValueW) LoadedGetValueW() {
    return plugin_get_value;
}

int Request(const std::u16string& Name, int Field, int Unit) {
    // The size is passed in bytes: 1024 characters of two bytes make 2048.
    return plugin_get_value(Name.c_str(), Field, Unit, host_buffer, sizeof host_buffer, 0);
}

bool Agree(const Document& Document) {
    std::string floor, stock, ours;
    const bool floor_ok = FloorReadMeta(Document.path.c_str(), floor, true);
    const bool stock_ok = StockReadMeta(Document.path.c_str(), stock);
    const bool ours_ok =
        tesvarn::ReadMember(Document.path, "meta.xml", ours).status == tesvarn::MemberStatus::kOk;
    return floor_ok == stock_ok && stock_ok == ours_ok && floor == stock && stock == ours;
}

// Takes its own copy, since nth_element reorders the values. For 4, 1, 3, 2 the middle index is 2,
// and the result is 3.
double Median(std::vector<double> Values) {
    if (Values.empty()) return 0;
    const auto middle = Values.begin() + static_cast<std::ptrdiff_t>(Values.size() / 2);
    std::nth_element(Values.begin(), middle, Values.end());
    return *middle;
}

}  // namespace bench
