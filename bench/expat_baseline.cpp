// Paragraph extraction of the plugin's reader beside an expat parse that
// collects the same entries from the same generated content.xml, at 1, 10
// and 50 MB, in one run.
#include <benchmark/benchmark.h>
#include <expat.h>

#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "generate.h"
#include "scan/scan.h"

namespace {

const std::string& Member(std::size_t Megabytes) {
    static std::map<std::size_t, std::string> members;
    std::string& member = members[Megabytes];
    if (member.empty()) member = bench::GenerateContentXml(Megabytes << 20);
    return member;
}

// The entries ExtractParagraphs gives, from a real parser: the character data
// of each outermost element whose name begins with text:p or text:h, inner
// markup dropped, a line-break element as CR LF.
struct Collector {
    std::vector<std::string>* entries;
    int depth = 0;  // inside a collected element, counting its own nesting
};

bool Collected(std::string_view Name) {
    return Name.compare(0, 6, "text:p") == 0 || Name.compare(0, 6, "text:h") == 0;
}

void XMLCALL Start(void* Data, const XML_Char* Name, const XML_Char**) {
    Collector& collector = *static_cast<Collector*>(Data);
    if (collector.depth > 0) {
        ++collector.depth;
        if (std::string_view(Name) == "text:line-break") collector.entries->back() += "\r\n";
    } else if (Collected(Name)) {
        collector.depth = 1;
        collector.entries->emplace_back();
    }
}

void XMLCALL End(void* Data, const XML_Char*) {
    Collector& collector = *static_cast<Collector*>(Data);
    if (collector.depth > 0) --collector.depth;
}

void XMLCALL Characters(void* Data, const XML_Char* Text, int Length) {
    Collector& collector = *static_cast<Collector*>(Data);
    if (collector.depth > 0) collector.entries->back().append(Text, std::size_t(Length));
}

bool ExpatParagraphs(const std::string& Member, std::vector<std::string>& Entries) {
    Entries.clear();
    Collector collector{&Entries};
    XML_Parser parser = XML_ParserCreate("UTF-8");
    XML_SetUserData(parser, &collector);
    XML_SetElementHandler(parser, Start, End);
    XML_SetCharacterDataHandler(parser, Characters);
    const bool ok = XML_Parse(parser, Member.data(), int(Member.size()), 1) == XML_STATUS_OK;
    XML_ParserFree(parser);
    return ok;
}

void TesvarnParagraphs(std::string Member, std::vector<std::string>& Entries) {
    tesvarn::LoadXml(std::move(Member));
    tesvarn::ExtractParagraphs(&Entries);
}

bool Agree(const std::string& Member) {
    std::vector<std::string> expat, ours;
    return ExpatParagraphs(Member, expat) && (TesvarnParagraphs(Member, ours), expat == ours);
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
    ExpatParagraphs(Member, Entries);
}

template <void (*Extract)(benchmark::State&, const std::string&, std::vector<std::string>&)>
void Paragraphs(benchmark::State& State) {
    const std::string& member = Member(std::size_t(State.range(0)));
    if (!Agree(member)) {
        State.SkipWithError("expat and ExtractParagraphs disagree");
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

BENCHMARK_MAIN();
