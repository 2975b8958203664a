// Paragraph extraction over generated content members of 1, 10 and 50 MB:
// the time per byte should not grow with the size of the member.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "generate.h"
#include "scan/scan.h"

namespace {

void BM_ExtractParagraphs(benchmark::State& State) {
    const std::string content =
        bench::GenerateContentXml(static_cast<std::size_t>(State.range(0)) << 20);
    tesvarn::EntryList list;
    for (auto _ : State) {
        // ReadDocumentText hands its member over without a copy; so does this.
        State.PauseTiming();
        std::string member = content;
        State.ResumeTiming();
        tesvarn::LoadXml(std::move(member));
        tesvarn::ExtractParagraphs(&list);
        benchmark::DoNotOptimize(list.text.data.get());
    }
    State.SetBytesProcessed(static_cast<std::int64_t>(State.iterations()) *
                            static_cast<std::int64_t>(content.size()));
    State.counters["entries"] = static_cast<double>(list.size());
    State.counters["seconds_per_MB"] = benchmark::Counter(
        static_cast<double>(content.size()) / (1 << 20) * static_cast<double>(State.iterations()),
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ExtractParagraphs)->Arg(1)->Arg(10)->Arg(50)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
