// A first request on a cold page cache, beside the floor under the same
// conditions: before each read the document's pages are dropped (fdatasync,
// then posix_fadvise DONTNEED), and mincore must find none of them left.
// And the pread calls of each first request beside the floor's,
// counted by a pread of this executable's own, which the loaded plugin
// calls too (the executable exports it).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "cold_cache.h"
#include "documents.h"
#include "floor.h"

namespace {

using bench::Document;
using bench::Median;
using bench::Request;

using Clock = std::chrono::steady_clock;

std::string scratch;

// The floor and the plugin's first request over the same documents, side by
// side: each iteration reads every document once each way, in turns, each
// read after its file was evicted (the eviction untimed). The counters are
// medians over the iterations, in microseconds per document, and the pread
// calls of one iteration's reads; the benchmark's own time is the plugin's.
void ColdSideBySide(benchmark::State& State, const std::vector<const Document*>& Documents) {
    for (const Document* document : Documents)
        if (!bench::Agree(*document)) {
            State.SkipWithError(("floor, stock and plugin disagree: " + document->path).c_str());
            return;
        }
    Request(u"", tesvarn::kTitle);  // no document of the list is the cached one
    std::vector<double> floor_us, plugin_us;
    double floor_preads = 0, plugin_preads = 0, same_preads = 0;
    unsigned turn = 0;
    for (auto _ : State) {
        ++turn;
        double floor_sum = 0, plugin_sum = 0;
        for (const Document* document : Documents) {
            // Two files with the same bytes alternate, so that every request
            // of the plugin is a first one.
            const bool twin = (turn & 1) && !document->twin.empty();
            const std::string& path = twin ? document->twin : document->path;
            std::uint64_t preads[2] = {0, 0};
            for (int side : {int(turn & 1), int(~turn & 1)}) {
                if (!bench::Evict(path)) {
                    State.SkipWithError("the page cache kept the document");
                    return;
                }
                bench::ResetPreadCalls();
                const Clock::time_point start = Clock::now();
                if (side == 0)
                    benchmark::DoNotOptimize(bench::FloorReadMeta(path.c_str(), scratch, true));
                else
                    benchmark::DoNotOptimize(
                        Request(twin ? document->wide_twin : document->wide_path, tesvarn::kTitle));
                const double spent =
                    std::chrono::duration<double, std::micro>(Clock::now() - start).count();
                preads[side] = bench::PreadCalls();
                (side == 0 ? floor_sum : plugin_sum) += spent;
            }
            if (turn == 1) {
                floor_preads += double(preads[0]);
                plugin_preads += double(preads[1]);
                same_preads += preads[0] == preads[1];
                if (preads[0] != preads[1])
                    std::fprintf(stderr, "%s: %llu preads, the floor %llu\n",
                                 document->path.c_str(), static_cast<unsigned long long>(preads[1]),
                                 static_cast<unsigned long long>(preads[0]));
            }
        }
        floor_us.push_back(floor_sum / double(Documents.size()));
        plugin_us.push_back(plugin_sum / double(Documents.size()));
        State.SetIterationTime(plugin_sum * 1e-6);
    }
    State.counters["documents"] = double(Documents.size());
    State.counters["floor_us"] = Median(floor_us);
    State.counters["plugin_us"] = Median(plugin_us);
    State.counters["floor_preads"] = floor_preads;
    State.counters["plugin_preads"] = plugin_preads;
    State.counters["same_preads"] = same_preads;
}

void Register(const std::string& Name, std::vector<const Document*> Documents) {
    benchmark::RegisterBenchmark(
        Name.c_str(), [Documents](benchmark::State& State) { ColdSideBySide(State, Documents); })
        ->UseManualTime()
        ->Unit(benchmark::kMicrosecond);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (!bench::LoadPlugin()) return 1;

    static const std::vector<Document> generated = bench::GeneratedDocuments();
    static const std::vector<Document> corpus = bench::CorpusDocuments();
    for (const Document& document : generated) Register("Cold/" + document.label, {&document});
    std::vector<const Document*> all;
    for (const Document& document : corpus) all.push_back(&document);
    Register("Cold/corpus", all);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
