// Paragraph extraction of the plugin's reader beside expat and pugixml
// parses that collect the same entries from the same generated content.xml,
// at 1, 10 and 50 MB, in one run.
#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "generate.h"
#include "parsers.h"
#include "scan/scan.h"

namespace {

const std::string& Member(std::size_t Megabytes) {
    static std::map<std::size_t, std::string> members;
    std::string& member = members[Megabytes];
    if (member.empty()) member = bench::GenerateContentXml(Megabytes << 20);
    return member;
}

void TesvarnParagraphs(std::string Member, std::vector<std::string>& Entries) {
    tesvarn::LoadXml(std::move(Member));
    tesvarn::EntryList list;
    tesvarn::ExtractParagraphs(&list);
    Entries.assign(list.begin(), list.end());
}

bool Agree(const std::string& Member) {
    std::vector<std::string> expat, pugixml, ours;
    std::string copy = Member;
    TesvarnParagraphs(Member, ours);
    return bench::ExpatParagraphs(Member, expat) && expat == ours &&
           bench::PugixmlParagraphs(copy, pugixml) && pugixml == ours;
}

// ReadDocumentText hands its freshly read member to LoadXml by move, as
// bench_paragraphs does: the copy made here for each round is not timed.
void Tesvarn(benchmark::State& State, const std::string& Member,
             std::vector<std::string>& Entries) {
    State.PauseTiming();
    std::string member = Member;
    State.ResumeTiming();
    TesvarnParagraphs(std::move(member), Entries);
}

// The same with the caches emptied before each round: the member as it comes
// from memory rather than from the copy just made, whatever its size.
void TesvarnCold(benchmark::State& State, const std::string& Member,
                 std::vector<std::string>& Entries) {
    static std::vector<char> evict(128u << 20, 1);
    State.PauseTiming();
    std::string member = Member;
    for (std::size_t i = 0; i < evict.size(); i += 64) ++evict[i];
    benchmark::ClobberMemory();
    State.ResumeTiming();
    TesvarnParagraphs(std::move(member), Entries);
}

void Expat(benchmark::State&, const std::string& Member, std::vector<std::string>& Entries) {
    bench::ExpatParagraphs(Member, Entries);
}

// pugixml parses in place, into the copy made for each round, as the reader
// does with a member it has just inflated.
void Pugixml(benchmark::State& State, const std::string& Member,
             std::vector<std::string>& Entries) {
    State.PauseTiming();
    std::string member = Member;
    State.ResumeTiming();
    bench::PugixmlParagraphs(member, Entries);
}

template <void (*Extract)(benchmark::State&, const std::string&, std::vector<std::string>&)>
void Paragraphs(benchmark::State& State) {
    const std::string& member = Member(std::size_t(State.range(0)));
    if (!Agree(member)) {
        State.SkipWithError("expat, pugixml and ExtractParagraphs disagree");
        return;
    }
    std::vector<std::string> entries;
    for (auto _ : State) {
        Extract(State, member, entries);
        benchmark::DoNotOptimize(entries.data());
    }
    State.SetBytesProcessed(State.iterations() * std::int64_t(member.size()));
    State.counters["member_mb"] = double(member.size()) / (1 << 20);
    State.counters["entries"] = double(entries.size());
}

}  // namespace

BENCHMARK_TEMPLATE(Paragraphs, Tesvarn)
    ->Name("Paragraphs/tesvarn")
    ->Arg(1)
    ->Arg(10)
    ->Arg(50)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(Paragraphs, TesvarnCold)
    ->Name("Paragraphs/tesvarn-cold")
    ->Arg(1)
    ->Arg(10)
    ->Arg(50)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(Paragraphs, Expat)
    ->Name("Paragraphs/expat")
    ->Arg(1)
    ->Arg(10)
    ->Arg(50)
    ->Unit(benchmark::kMillisecond);

BENCHMARK_TEMPLATE(Paragraphs, Pugixml)
    ->Name("Paragraphs/pugixml")
    ->Arg(1)
    ->Arg(10)
    ->Arg(50)
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
