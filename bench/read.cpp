// One document's fields as a file manager asks for them, beside what the read
// costs at the least (the floor), through minizip as it comes (stock), and a
// bare stat() of the same path. Every figure comes from the same run.
#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "document/document.h"
#include "floor.h"
#include "generate.h"
#include "plugin/plugin.h"
#include "plugin_host.h"
#include "zip_fixture.h"

namespace {

decltype(&ContentGetValueW) plugin_get_value = nullptr;

struct Document {
    std::string label;  // in benchmark names
    std::string path;   // and a second file with the same bytes, so that
    std::string twin;   // alternating the two forces a read every time
    std::u16string wide_path, wide_twin;
    std::size_t meta_bytes = 0;
};

std::u16string Widen(const std::string& Path) {
    return std::u16string(Path.begin(), Path.end());
}

std::string PseudoRandomBytes(std::size_t Size) {
    std::string bytes(Size, '\0');
    std::uint32_t state = 12345;
    for (char& byte : bytes) {
        state = state * 1103515245u + 12345u;
        byte = char(state >> 24);
    }
    return bytes;
}

fixture::ZipEntry Entry(std::string Name, std::string Data, std::uint16_t Method = 8) {
    fixture::ZipEntry entry;
    entry.name = std::move(Name);
    entry.data = std::move(Data);
    entry.method = Method;
    return entry;
}

// The members of a document as LibreOffice writes it, around the given meta.xml.
std::string TypicalArchive(const std::string& Meta, std::size_t PictureBytes = 0) {
    std::vector<fixture::ZipEntry> entries;
    entries.push_back(Entry("mimetype", "application/vnd.oasis.opendocument.text", 0));
    for (const char* folder :
         {"toolpanel", "progressbar", "statusbar", "toolbar", "floater", "popupmenu", "menubar"})
        entries.push_back(Entry(std::string("Configurations2/") + folder + "/", "", 0));
    entries.push_back(Entry("manifest.rdf", std::string(900, ' ')));
    entries.push_back(Entry("meta.xml", Meta));
    entries.push_back(Entry("settings.xml", bench::GenerateContentXml(11 * 1024)));
    entries.push_back(Entry("Thumbnails/thumbnail.png", PseudoRandomBytes(8 * 1024), 0));
    entries.push_back(Entry("styles.xml", bench::GenerateContentXml(13 * 1024)));
    entries.push_back(Entry("content.xml", bench::GenerateContentXml(7 * 1024)));
    if (PictureBytes > 0)
        entries.push_back(Entry("Pictures/photo.jpg", PseudoRandomBytes(PictureBytes), 0));
    entries.push_back(Entry("META-INF/manifest.xml", std::string(1000, ' ')));
    return fixture::BuildZip(entries);
}

Document MakeDocument(const std::string& Label, const std::string& Meta,
                      std::size_t PictureBytes = 0) {
    Document document;
    document.label = Label;
    const std::string bytes = TypicalArchive(Meta, PictureBytes);
    document.path = fixture::WriteTemp(Label + ".odt", bytes);
    document.twin = fixture::WriteTemp(Label + "-twin.odt", bytes);
    document.wide_path = Widen(document.path);
    document.wide_twin = Widen(document.twin);
    document.meta_bytes = Meta.size();
    return document;
}

std::vector<Document> GeneratedDocuments() {
    std::vector<Document> documents;
    documents.push_back(MakeDocument("small", bench::SmallMetaXml()));
    documents.push_back(MakeDocument("typical", bench::GenerateMetaXml(0)));
    // A typical meta.xml in an archive of 300 KB: a document with a photo,
    // whose tail no longer holds the whole file.
    documents.push_back(MakeDocument("photo", bench::GenerateMetaXml(0), 280 * 1024));
    for (std::size_t kib : {8, 32, 128, 1024})
        documents.push_back(
            MakeDocument("meta-" + std::to_string(kib) + "k", bench::GenerateMetaXml(kib * 1024)));
    return documents;
}

std::vector<Document> CorpusDocuments() {
    std::vector<Document> documents;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(TESVARN_CORPUS)) {
        const std::string extension = entry.path().extension().string();
        if (!entry.is_regular_file() || extension == ".md" || extension == ".json") continue;
        Document document;
        document.path = entry.path().string();
        document.wide_path = Widen(document.path);
        std::string meta;
        bench::StockReadMeta(document.path.c_str(), meta);
        document.meta_bytes = meta.size();
        documents.push_back(document);
    }
    std::sort(documents.begin(), documents.end(),
              [](const Document& a, const Document& b) { return a.path < b.path; });
    return documents;
}

char16_t host_buffer[1024];

int Request(const std::u16string& Name, int Field, int Unit = 0) {
    return plugin_get_value(Name.c_str(), Field, Unit, host_buffer, sizeof host_buffer, 0);
}

// Every field and every unit, as a file manager's detail view shows them.
int RequestAll(const std::u16string& Name) {
    int sum = 0;
    for (int field = 0; field < tesvarn::fiStatistics; ++field) sum += Request(Name, field);
    for (int unit = 0; unit < tesvarn::kStatisticCount; ++unit)
        sum += Request(Name, tesvarn::fiStatistics, unit);
    return sum;
}

// The references agree with the plugin's own reader, or the figures mean nothing.
bool Agree(const Document& Document) {
    std::string floor, stock, ours;
    const bool floorOk = bench::FloorReadMeta(Document.path.c_str(), floor);
    const bool stockOk = bench::StockReadMeta(Document.path.c_str(), stock);
    const bool oursOk = tesvarn::ReadZipMember(Document.path, "meta.xml", ours);
    return floorOk == stockOk && stockOk == oursOk && floor == stock && stock == ours;
}

void Register(const std::string& Name, const Document& Document,
              void (*Body)(benchmark::State&, const ::Document&)) {
    benchmark::RegisterBenchmark(Name.c_str(), [&Document, Body](benchmark::State& state) {
        if (!Agree(Document)) {
            state.SkipWithError("floor, stock and plugin disagree");
            return;
        }
        Body(state, Document);
        state.counters["meta_bytes"] = double(Document.meta_bytes);
    })->Unit(benchmark::kMicrosecond);
}

void Floor(benchmark::State& State, const Document& Document) {
    std::string content;
    for (auto _ : State) {
        benchmark::DoNotOptimize(bench::FloorReadMeta(Document.path.c_str(), content));
        benchmark::DoNotOptimize(content.data());
    }
}

void Stock(benchmark::State& State, const Document& Document) {
    std::string content;
    for (auto _ : State) {
        benchmark::DoNotOptimize(bench::StockReadMeta(Document.path.c_str(), content));
        benchmark::DoNotOptimize(content.data());
    }
}

void PluginFirst(benchmark::State& State, const Document& Document) {
    unsigned turn = 0;
    for (auto _ : State) {
        const std::u16string& name = (++turn & 1) ? Document.wide_path : Document.wide_twin;
        benchmark::DoNotOptimize(Request(name, tesvarn::fiTitle));
    }
}

void PluginAll(benchmark::State& State, const Document& Document) {
    unsigned turn = 0;
    for (auto _ : State) {
        const std::u16string& name = (++turn & 1) ? Document.wide_path : Document.wide_twin;
        benchmark::DoNotOptimize(RequestAll(name));
    }
}

void PluginCached(benchmark::State& State, const Document& Document) {
    Request(Document.wide_path, tesvarn::fiTitle);
    for (auto _ : State) benchmark::DoNotOptimize(Request(Document.wide_path, tesvarn::fiCreator));
}

void Stat(benchmark::State& State, const Document& Document) {
    struct stat info;
    for (auto _ : State) benchmark::DoNotOptimize(stat(Document.path.c_str(), &info));
}

// The plugin's reader and scanner on their own, to tell where its time goes.
void CoreRead(benchmark::State& State, const Document& Document) {
    std::string content;
    for (auto _ : State) {
        benchmark::DoNotOptimize(tesvarn::ReadZipMember(Document.path, "meta.xml", content));
        benchmark::DoNotOptimize(content.data());
    }
}

void CoreParse(benchmark::State& State, const Document& Document) {
    std::string meta;
    tesvarn::ReadZipMember(Document.path, "meta.xml", meta);
    for (auto _ : State) tesvarn::ParseMetaXml(meta);
}

// The corpus: every document in turn, so each request is a first one.
void RegisterCorpus(const std::string& Name, const std::vector<Document>& Documents,
                    int (*Body)(const Document&)) {
    benchmark::RegisterBenchmark(Name.c_str(), [&Documents, Body](benchmark::State& state) {
        for (const Document& document : Documents)
            if (!Agree(document)) {
                state.SkipWithError(document.path.c_str());
                return;
            }
        for (auto _ : state)
            for (const Document& document : Documents) benchmark::DoNotOptimize(Body(document));
        state.SetItemsProcessed(state.iterations() * std::int64_t(Documents.size()));
        state.counters["documents"] = double(Documents.size());
    })->Unit(benchmark::kMicrosecond);
}

std::string scratch;

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    const host::Plugin& plugin = host::Shared();
    if (!plugin.error.empty()) {
        std::fprintf(stderr, "cannot load %s: %s\n", TESVARN_PLUGIN_PATH, plugin.error.c_str());
        return 1;
    }
    plugin_get_value = plugin.GetValueW;

    static const std::vector<Document> generated = GeneratedDocuments();
    static const std::vector<Document> corpus = CorpusDocuments();
    for (const Document& document : generated) {
        Register("Floor/" + document.label, document, Floor);
        Register("Stock/" + document.label, document, Stock);
        Register("PluginFirst/" + document.label, document, PluginFirst);
        Register("PluginAll/" + document.label, document, PluginAll);
        Register("PluginCached/" + document.label, document, PluginCached);
        Register("Stat/" + document.label, document, Stat);
        Register("CoreRead/" + document.label, document, CoreRead);
        Register("CoreParse/" + document.label, document, CoreParse);
    }
    RegisterCorpus("Floor/corpus", corpus, [](const Document& d) {
        return int(bench::FloorReadMeta(d.path.c_str(), scratch));
    });
    RegisterCorpus("Stock/corpus", corpus, [](const Document& d) {
        return int(bench::StockReadMeta(d.path.c_str(), scratch));
    });
    RegisterCorpus("Stat/corpus", corpus, [](const Document& d) {
        struct stat info;
        return stat(d.path.c_str(), &info);
    });
    RegisterCorpus("PluginFirst/corpus", corpus,
                   [](const Document& d) { return Request(d.wide_path, tesvarn::fiTitle); });
    RegisterCorpus("PluginAll/corpus", corpus,
                   [](const Document& d) { return RequestAll(d.wide_path); });
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
