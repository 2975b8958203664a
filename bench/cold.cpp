// A first request on a cold page cache, beside the floor under the same
// conditions: before each request the document's pages are dropped
// (fdatasync, then posix_fadvise DONTNEED), and mincore must find none of
// them left. And the pread calls of one first request beside the floor's,
// counted by a pread of this executable's own, which the loaded plugin
// calls too (the executable exports it).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "document/document.h"
#include "documents.h"
#include "floor.h"

namespace {
std::uint64_t pread_calls = 0;
}  // namespace

extern "C" __attribute__((visibility("default"))) ssize_t pread(int fd, void* buf, size_t count,
                                                                off_t offset) {
    ++pread_calls;
    return syscall(SYS_pread64, fd, buf, count, offset);
}

extern "C" __attribute__((visibility("default"))) ssize_t pread64(int fd, void* buf, size_t count,
                                                                  off64_t offset) {
    ++pread_calls;
    return syscall(SYS_pread64, fd, buf, count, offset);
}

namespace {

using bench::Document;
using bench::Request;

bool NoPageResident(int fd, std::size_t size) {
    if (size == 0) return true;
    void* map = mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
    if (map == MAP_FAILED) return false;
    const std::size_t page = std::size_t(sysconf(_SC_PAGESIZE));
    std::vector<unsigned char> resident((size + page - 1) / page);
    const bool none = mincore(map, size, resident.data()) == 0 &&
                      std::none_of(resident.begin(), resident.end(),
                                   [](unsigned char state) { return state & 1; });
    munmap(map, size);
    return none;
}

// Drops the file's pages from the page cache; false when some stay.
bool Evict(const std::string& Path) {
    const int fd = open(Path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat info;
    bool gone = fstat(fd, &info) == 0 && fdatasync(fd) == 0;
    for (int attempt = 0; gone && attempt < 3; ++attempt) {
        gone = posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED) == 0;
        if (gone && NoPageResident(fd, std::size_t(info.st_size))) break;
        gone = gone && attempt < 2;
    }
    close(fd);
    return gone;
}

using Clock = std::chrono::steady_clock;

// Times Body over the documents, each evicted first, the eviction untimed.
template <typename Body>
void TimeCold(benchmark::State& State, const std::vector<const Document*>& Documents, Body body) {
    for (const Document* document : Documents)
        if (!bench::Agree(*document)) {
            State.SkipWithError(("floor, stock and plugin disagree: " + document->path).c_str());
            return;
        }
    unsigned turn = 0;
    for (auto _ : State) {
        Clock::duration spent{};
        ++turn;
        for (const Document* document : Documents) {
            // Two files with the same bytes alternate, so that every request
            // of the plugin is a first one.
            const bool twin = (turn & 1) && !document->twin.empty();
            if (!Evict(twin ? document->twin : document->path)) {
                State.SkipWithError("the page cache kept the document");
                return;
            }
            const Clock::time_point start = Clock::now();
            benchmark::DoNotOptimize(body(*document, twin));
            spent += Clock::now() - start;
        }
        State.SetIterationTime(std::chrono::duration<double>(spent).count());
    }
    State.counters["documents"] = double(Documents.size());
}

std::string scratch;

int ColdFloor(const Document& document, bool twin) {
    return bench::FloorReadMeta((twin ? document.twin : document.path).c_str(), scratch, true);
}

int ColdPlugin(const Document& document, bool twin) {
    return Request(twin ? document.wide_twin : document.wide_path, tesvarn::fiTitle);
}

struct ReadCounts {
    std::uint64_t floor = 0;
    std::uint64_t plugin = 0;
};

// The pread calls of the floor and of the plugin's first request.
ReadCounts CountReads(const Document& document) {
    ReadCounts counts;
    pread_calls = 0;
    bench::FloorReadMeta(document.path.c_str(), scratch, true);
    counts.floor = pread_calls;
    Request(u"", tesvarn::fiTitle);  // the document is not the cached one
    pread_calls = 0;
    Request(document.wide_path, tesvarn::fiTitle);
    counts.plugin = pread_calls;
    return counts;
}

void RegisterReads(const std::string& Name, const std::vector<const Document*>& Documents) {
    benchmark::RegisterBenchmark(Name.c_str(), [Documents](benchmark::State& state) {
        double floor = 0, plugin = 0, same = 0, most = 0;
        for (const Document* document : Documents) {
            const ReadCounts counts = CountReads(*document);
            floor += double(counts.floor);
            plugin += double(counts.plugin);
            same += counts.floor == counts.plugin;
            most = std::max(most, double(counts.plugin));
            if (counts.floor != counts.plugin)
                std::fprintf(stderr, "%s: %llu preads, the floor %llu\n", document->path.c_str(),
                             static_cast<unsigned long long>(counts.plugin),
                             static_cast<unsigned long long>(counts.floor));
        }
        for (auto _ : state) benchmark::DoNotOptimize(same);
        state.counters["documents"] = double(Documents.size());
        state.counters["floor_preads"] = floor;
        state.counters["plugin_preads"] = plugin;
        state.counters["plugin_preads_max"] = most;
        state.counters["same_preads"] = same;
    })->Iterations(1);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (!bench::LoadPlugin()) return 1;

    static const std::vector<Document> generated = bench::GeneratedDocuments();
    static const std::vector<Document> corpus = bench::CorpusDocuments();
    std::vector<const Document*> all_corpus;
    for (const Document& document : corpus) all_corpus.push_back(&document);
    for (const Document& document : generated) {
        const std::vector<const Document*> one = {&document};
        benchmark::RegisterBenchmark(
            ("ColdFloor/" + document.label).c_str(),
            [one](benchmark::State& state) { TimeCold(state, one, ColdFloor); })
            ->UseManualTime()
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(
            ("ColdPluginFirst/" + document.label).c_str(),
            [one](benchmark::State& state) { TimeCold(state, one, ColdPlugin); })
            ->UseManualTime()
            ->Unit(benchmark::kMicrosecond);
        RegisterReads("Reads/" + document.label, one);
    }
    benchmark::RegisterBenchmark(
        "ColdFloor/corpus",
        [all_corpus](benchmark::State& state) { TimeCold(state, all_corpus, ColdFloor); })
        ->UseManualTime()
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(
        "ColdPluginFirst/corpus",
        [all_corpus](benchmark::State& state) { TimeCold(state, all_corpus, ColdPlugin); })
        ->UseManualTime()
        ->Unit(benchmark::kMicrosecond);
    RegisterReads("Reads/corpus", all_corpus);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
