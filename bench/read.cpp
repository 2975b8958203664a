// One document's fields as a file manager asks for them, beside what the read
// costs at the least (the floor), through minizip as it comes (stock), and a
// bare stat() and statfs() of the same path. Every figure comes from the same run.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <sys/stat.h>
#include <sys/vfs.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "document/metadata.h"
#include "document/record.h"
#include "document/zip.h"
#include "documents.h"
#include "floor.h"
#include "plugin/plugin.h"

namespace {

using bench::Agree;
using bench::Document;
using bench::Median;
using bench::Request;

// Every field and every unit, as a file manager's detail view shows them.
int RequestAll(const std::u16string& Name) {
    int sum = 0;
    for (int field = 0; field < tesvarn::kStatistics; ++field) sum += Request(Name, field);
    for (int unit = 0; unit < tesvarn::kStatisticCount; ++unit)
        sum += Request(Name, tesvarn::kStatistics, unit);
    return sum;
}

// Document is captured by reference and Body by value, so the document must outlive
// RunSpecifiedBenchmarks; main keeps its documents in static vectors for this. Agree runs before
// the body's timed loop, so its cost stays out of the figures, and a disagreement reports an error
// instead of a time.
void Register(const std::string& Name, const Document& Document,
              void (*Body)(benchmark::State&, const bench::Document&)) {
    benchmark::RegisterBenchmark(Name.c_str(), [&Document, Body](benchmark::State& State) {
        if (!Agree(Document)) {
            State.SkipWithError("floor, stock and plugin disagree");
            return;
        }
        Body(State, Document);
        State.counters["meta_bytes"] = double(Document.meta_bytes);
    })->Unit(benchmark::kMicrosecond);
}

// The string lives outside the loop, so making and destroying it is not timed. DoNotOptimize on
// both the result and the bytes keeps the read from being dropped as unused.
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
        benchmark::DoNotOptimize(Request(name, tesvarn::kTitle));
    }
}

// The name changes once per iteration, not per request: the first request of RequestAll follows
// another name, and the rest ask again under the same one.
void PluginAll(benchmark::State& State, const Document& Document) {
    unsigned turn = 0;
    for (auto _ : State) {
        const std::u16string& name = (++turn & 1) ? Document.wide_path : Document.wide_twin;
        benchmark::DoNotOptimize(RequestAll(name));
    }
}

void PluginCached(benchmark::State& State, const Document& Document) {
    Request(Document.wide_path, tesvarn::kTitle);
    for (auto _ : State) benchmark::DoNotOptimize(Request(Document.wide_path, tesvarn::kCreator));
}

void Stat(benchmark::State& State, const Document& Document) {
    struct stat info;
    for (auto _ : State) benchmark::DoNotOptimize(stat(Document.path.c_str(), &info));
}

// What a flagged request adds to the file's first one: the file system's type.
void Statfs(benchmark::State& State, const Document& Document) {
    struct statfs info;
    for (auto _ : State) benchmark::DoNotOptimize(statfs(Document.path.c_str(), &info));
}

// The plugin's reader and scanner on their own, to tell where its time goes.
void CoreRead(benchmark::State& State, const Document& Document) {
    std::string content;
    for (auto _ : State) {
        benchmark::DoNotOptimize(tesvarn::ReadMember(Document.path, "meta.xml", content).status);
        benchmark::DoNotOptimize(content.data());
    }
}

void CoreParse(benchmark::State& State, const Document& Document) {
    std::string meta;
    tesvarn::ReadMember(Document.path, "meta.xml", meta);
    for (auto _ : State) tesvarn::ParseMetaXml(meta);
}

// The corpus: every document in turn, so each request is a first one.
void RegisterCorpus(const std::string& Name, const std::vector<Document>& Documents,
                    int (*Body)(const Document&)) {
    // One iteration is a pass over the whole corpus, so the time shown is per pass and not per
    // document.
    benchmark::RegisterBenchmark(Name.c_str(), [&Documents, Body](benchmark::State& State) {
        for (const Document& document : Documents)
            if (!Agree(document)) {
                State.SkipWithError(document.path.c_str());
                return;
            }
        for (auto _ : State)
            for (const Document& document : Documents) benchmark::DoNotOptimize(Body(document));
        // 100 iterations over 50 documents count as 5000 items, from which the library works out a
        // rate per second that can be compared between corpora of different sizes.
        State.SetItemsProcessed(State.iterations() * std::int64_t(Documents.size()));
        State.counters["documents"] = double(Documents.size());
    })->Unit(benchmark::kMicrosecond);
}

// The corpus bodies are passed as plain function pointers, which only lambdas without captures
// convert to, so their shared buffer has to be at namespace scope.
std::string scratch;

// Other builds of the plugin, measured in the same run beside the built one:
// TESVARN_OTHER_PLUGINS="label=path,label=path". A change to the reader is
// then judged side by side, not across runs of a shared machine.
using GetValueW = decltype(&ContentGetValueW);
// The pointer leads into a library that is never closed, so it stays valid until the process ends.
struct OtherPlugin {
    std::string label;
    GetValueW get_value = nullptr;
};

std::vector<OtherPlugin> OtherPlugins() {
    std::vector<OtherPlugin> plugins;
    const char* list = std::getenv("TESVARN_OTHER_PLUGINS");
    std::string rest = list ? list : "";
    // Each round cuts off the text before the first comma. With "a=/x.so,b=/y.so" the first item
    // is "a=/x.so" and the rest "b=/y.so"; without a comma the item is all that is left and the
    // rest becomes empty, which ends the loop.
    while (!rest.empty()) {
        const std::size_t comma = rest.find(',');
        const std::string item = rest.substr(0, comma);
        rest = comma == std::string::npos ? "" : rest.substr(comma + 1);
        // The split is at the first '=', so a path may contain '=' but not a comma. Items without
        // '=', empty ones included, are passed over silently.
        const std::size_t equals = item.find('=');
        if (equals == std::string::npos) continue;
        const std::string path = item.substr(equals + 1);
        // Every build exports the same function name, so RTLD_LOCAL keeps one build's symbols from
        // serving another's lookups. RTLD_NOW binds functions at load, so that lazy binding does
        // not fall into a timed call.
        void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        void* symbol = handle ? dlsym(handle, "ContentGetValueW") : nullptr;
        if (symbol == nullptr) {
            std::fprintf(stderr, "cannot load %s: %s\n", path.c_str(), dlerror());
            continue;
        }
        // The cast is unchecked: another build must have the same ContentGetValueW signature as
        // the header compiled in here.
        plugins.push_back({item.substr(0, equals), reinterpret_cast<GetValueW>(symbol)});
    }
    return plugins;
}

// A plugin's request function; the built plugin's comes first.
std::vector<OtherPlugin> AllPlugins(const std::vector<OtherPlugin>& Others) {
    std::vector<OtherPlugin> plugins = {{"built", bench::LoadedGetValueW()}};
    plugins.insert(plugins.end(), Others.begin(), Others.end());
    return plugins;
}

// Overwritten by each call of Ask and never read. Its size is passed in bytes, 2048 for 1024
// units.
char16_t pair_buffer[1024];

int Ask(GetValueW GetValue, const std::u16string& Name, int Field) {
    return GetValue(Name.c_str(), Field, 0, pair_buffer, sizeof pair_buffer, 0);
}

using Clock = std::chrono::steady_clock;

// Gives the mean time of one call: 16 calls taking 8 microseconds together give 0.5. Repeating
// spreads the cost of the two clock readings over the calls, which matters for very short ones.
template <typename Body>
double Microseconds(int Repeat, Body&& Run) {
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < Repeat; ++i) Run();
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count() / Repeat;
}

// Every build's first and cached requests, the floor with CRC check and
// stat(), one after another in each iteration (the order turning), so that
// the machine's load weighs on all alike. Medians in microseconds.
void SideBySide(benchmark::State& State, const std::vector<OtherPlugin>& Plugins,
                const std::vector<const Document*>& Documents) {
    constexpr int kCachedRepeat = 16;
    const std::size_t sides = 2 + 2 * Plugins.size();
    std::vector<std::vector<double>> samples(sides);
    unsigned turn = 0;
    std::string content;
    for (auto _ : State) {
        ++turn;
        std::vector<double> sums(sides, 0.0);
        for (const Document* document : Documents) {
            const bool twin = (turn & 1) && !document->twin.empty();
            const std::u16string& name = twin ? document->wide_twin : document->wide_path;
            const std::u16string& other = twin ? document->wide_path : document->wide_twin;
            for (std::size_t k = 0; k < sides; ++k) {
                const std::size_t side = (k + turn) % sides;
                double spent = 0;
                if (side == 0) {
                    spent = Microseconds(1, [&] {
                        benchmark::DoNotOptimize(
                            bench::FloorReadMeta(document->path.c_str(), content, true));
                    });
                } else if (side == 1) {
                    struct stat info;
                    spent = Microseconds(kCachedRepeat, [&] {
                        benchmark::DoNotOptimize(stat(document->path.c_str(), &info));
                    });
                } else {
                    const GetValueW get_value = Plugins[(side - 2) / 2].get_value;
                    if ((side - 2) % 2 == 0) {
                        // Another name first, untimed: this one is then a first request.
                        Ask(get_value, other, tesvarn::kTitle);
                        spent = Microseconds(1, [&] { Ask(get_value, name, tesvarn::kTitle); });
                    } else {
                        Ask(get_value, name, tesvarn::kTitle);
                        spent = Microseconds(kCachedRepeat, [&] {
                            benchmark::DoNotOptimize(Ask(get_value, name, tesvarn::kCreator));
                        });
                    }
                }
                sums[side] += spent;
            }
        }
        for (std::size_t side = 0; side < sides; ++side)
            samples[side].push_back(sums[side] / double(Documents.size()));
    }
    const double floor_crc = Median(samples[0]), stat_us = Median(samples[1]);
    State.counters["floor_crc_us"] = floor_crc;
    State.counters["stat_us"] = stat_us;
    for (std::size_t i = 0; i < Plugins.size(); ++i) {
        const double first = Median(samples[2 + 2 * i]), cached = Median(samples[3 + 2 * i]);
        State.counters[Plugins[i].label + "_first_us"] = first;
        State.counters[Plugins[i].label + "_first/floor_crc"] = first / floor_crc;
        State.counters[Plugins[i].label + "_cached/stat"] = cached / stat_us;
    }
}

void RegisterSideBySide(const std::string& Name, const std::vector<OtherPlugin>& Plugins,
                        std::vector<const Document*> Documents) {
    // The vectors are copied into the lambda, so a caller may pass a temporary list such as
    // {&document}; the documents pointed to must still outlive the run.
    benchmark::RegisterBenchmark(Name.c_str(), [Plugins, Documents](benchmark::State& State) {
        for (const Document* document : Documents)
            if (!Agree(*document)) {
                State.SkipWithError(document->path.c_str());
                return;
            }
        SideBySide(State, Plugins, Documents);
    })->Unit(benchmark::kMicrosecond);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (!bench::LoadPlugin()) return 1;

    static const std::vector<Document> generated = bench::GeneratedDocuments();
    static const std::vector<Document> corpus = bench::CorpusDocuments();
    static const std::vector<OtherPlugin> others = OtherPlugins();
    for (const Document& document : generated) {
        Register("Floor/" + document.label, document, Floor);
        Register("FloorCrc/" + document.label, document, FloorCrc);
        Register("Stock/" + document.label, document, Stock);
        Register("PluginFirst/" + document.label, document, PluginFirst);
        Register("PluginAll/" + document.label, document, PluginAll);
        Register("PluginCached/" + document.label, document, PluginCached);
        Register("Stat/" + document.label, document, Stat);
        Register("Statfs/" + document.label, document, Statfs);
        Register("CoreRead/" + document.label, document, CoreRead);
        Register("CoreParse/" + document.label, document, CoreParse);
    }
    RegisterCorpus("Floor/corpus", corpus, [](const Document& D) {
        return int(bench::FloorReadMeta(D.path.c_str(), scratch));
    });
    RegisterCorpus("FloorCrc/corpus", corpus, [](const Document& D) {
        return int(bench::FloorReadMeta(D.path.c_str(), scratch, true));
    });
    RegisterCorpus("Stock/corpus", corpus, [](const Document& D) {
        return int(bench::StockReadMeta(D.path.c_str(), scratch));
    });
    RegisterCorpus("Stat/corpus", corpus, [](const Document& D) {
        struct stat info;
        return stat(D.path.c_str(), &info);
    });
    RegisterCorpus("PluginFirst/corpus", corpus,
                   [](const Document& D) { return Request(D.wide_path, tesvarn::kTitle); });
    RegisterCorpus("PluginAll/corpus", corpus,
                   [](const Document& D) { return RequestAll(D.wide_path); });
    const std::vector<OtherPlugin> plugins = AllPlugins(others);
    for (const Document& document : generated)
        RegisterSideBySide("SideBySide/" + document.label, plugins, {&document});
    std::vector<const Document*> all;
    for (const Document& document : corpus) all.push_back(&document);
    RegisterSideBySide("SideBySide/corpus", plugins, all);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
