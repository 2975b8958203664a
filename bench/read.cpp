// One document's fields as a file manager asks for them, beside what the read
// costs at the least (the floor), through minizip as it comes (stock), and a
// bare stat() of the same path. Every figure comes from the same run.
#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <vector>

#include "document/document.h"
#include "documents.h"
#include "floor.h"

namespace {

using bench::Agree;
using bench::Document;
using bench::Request;

// Every field and every unit, as a file manager's detail view shows them.
int RequestAll(const std::u16string& Name) {
    int sum = 0;
    for (int field = 0; field < tesvarn::fiStatistics; ++field) sum += Request(Name, field);
    for (int unit = 0; unit < tesvarn::kStatisticCount; ++unit)
        sum += Request(Name, tesvarn::fiStatistics, unit);
    return sum;
}

void Register(const std::string& Name, const Document& Document,
              void (*Body)(benchmark::State&, const bench::Document&)) {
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

void FloorCrc(benchmark::State& State, const Document& Document) {
    std::string content;
    for (auto _ : State) {
        benchmark::DoNotOptimize(bench::FloorReadMeta(Document.path.c_str(), content, true));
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
    if (!bench::LoadPlugin()) return 1;

    static const std::vector<Document> generated = bench::GeneratedDocuments();
    static const std::vector<Document> corpus = bench::CorpusDocuments();
    for (const Document& document : generated) {
        Register("Floor/" + document.label, document, Floor);
        Register("FloorCrc/" + document.label, document, FloorCrc);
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
    RegisterCorpus("FloorCrc/corpus", corpus, [](const Document& d) {
        return int(bench::FloorReadMeta(d.path.c_str(), scratch, true));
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
