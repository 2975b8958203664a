// A first request on a cold page cache, beside the floor under the same
// conditions: before each read the document's pages are dropped (fdatasync,
// then posix_fadvise DONTNEED), and mincore must find none of them left.
// And the pread calls of each first request beside the floor's,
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

std::string scratch;

double Median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::nth_element(values.begin(),
                     values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2), values.end());
    return values[values.size() / 2];
}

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
    Request(u"", tesvarn::fiTitle);  // no document of the list is the cached one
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
                if (!Evict(path)) {
                    State.SkipWithError("the page cache kept the document");
                    return;
                }
                pread_calls = 0;
                const Clock::time_point start = Clock::now();
                if (side == 0)
                    benchmark::DoNotOptimize(bench::FloorReadMeta(path.c_str(), scratch, true));
                else
                    benchmark::DoNotOptimize(Request(
                        twin ? document->wide_twin : document->wide_path, tesvarn::fiTitle));
                const double spent =
                    std::chrono::duration<double, std::micro>(Clock::now() - start).count();
                preads[side] = pread_calls;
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
        Name.c_str(), [Documents](benchmark::State& state) { ColdSideBySide(state, Documents); })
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
