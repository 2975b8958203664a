// What the hardening flags cost a first request: the plugin as built here
// (hardened: stack protector, FORTIFY, stack clash protection, RELRO and
// immediate binding) beside the same sources built without them, both loaded
// in this one process and asked in turns, on a warm and on a cold page cache.
// The counters are medians over the iterations, in microseconds per request;
// the benchmark's own time is the hardened plugin's.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

#include "document/fields.h"
#include "documents.h"
#include "plugin/plugin.h"

namespace {

using bench::Document;
using bench::Median;
using Clock = std::chrono::steady_clock;

struct Loaded {
    const char* path;
    decltype(&ContentGetValueW) get_value = nullptr;
};

// Both plugins, each on its own handle: their symbols stay apart.
Loaded plugins[2] = {{TESVARN_PLUGIN_PATH}, {TESVARN_PLAIN_PLUGIN_PATH}};

bool Load(Loaded& Plugin) {
    void* handle = dlopen(Plugin.path, RTLD_NOW | RTLD_LOCAL);
    if (handle != nullptr)
        Plugin.get_value =
            reinterpret_cast<decltype(&ContentGetValueW)>(dlsym(handle, "ContentGetValueW"));
    if (Plugin.get_value == nullptr) std::fprintf(stderr, "cannot load %s\n", Plugin.path);
    return Plugin.get_value != nullptr;
}

char host_buffer[2048];

int Request(const Loaded& Plugin, const std::u16string& Name) {
    return Plugin.get_value(Name.c_str(), tesvarn::kTitle, 0, host_buffer, sizeof host_buffer, 0);
}

// Drops the file's pages from the page cache; false when it cannot.
bool Evict(const std::string& Path) {
    const int fd = open(Path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool dropped = fdatasync(fd) == 0 && posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED) == 0;
    close(fd);
    return dropped;
}

// Each iteration asks both plugins about every document, in turns that
// change sides each time. The two files with the same bytes alternate, so
// that every request of either plugin is a first one.
void SideBySide(benchmark::State& State, const std::vector<const Document*>& Documents, bool Cold) {
    std::vector<double> spent_us[2];
    unsigned turn = 0;
    for (auto _ : State) {
        ++turn;
        double sums[2] = {0, 0};
        for (const Document* document : Documents) {
            const bool twin = (turn & 1) != 0;
            const std::string& path = twin ? document->twin : document->path;
            const std::u16string& name = twin ? document->wide_twin : document->wide_path;
            for (unsigned side : {turn & 1, ~turn & 1}) {
                if (Cold && !Evict(path)) {
                    State.SkipWithError("the page cache kept the document");
                    return;
                }
                const Clock::time_point start = Clock::now();
                benchmark::DoNotOptimize(Request(plugins[side], name));
                sums[side] +=
                    std::chrono::duration<double, std::micro>(Clock::now() - start).count();
            }
        }
        for (int side : {0, 1}) spent_us[side].push_back(sums[side] / double(Documents.size()));
        State.SetIterationTime(sums[0] * 1e-6);
    }
    const double hardened = Median(spent_us[0]), plain = Median(spent_us[1]);
    State.counters["hardened_us"] = hardened;
    State.counters["plain_us"] = plain;
    State.counters["ratio"] = plain > 0 ? hardened / plain : 0;
}

void Register(const std::string& Name, std::vector<const Document*> Documents, bool Cold) {
    benchmark::RegisterBenchmark(
        Name.c_str(),
        [Documents, Cold](benchmark::State& State) { SideBySide(State, Documents, Cold); })
        ->UseManualTime()
        ->Unit(benchmark::kMicrosecond);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (!Load(plugins[0]) || !Load(plugins[1])) return 1;
    static const std::vector<Document> generated = bench::GeneratedDocuments();
    std::vector<const Document*> all;
    for (const Document& document : generated) {
        Register("HardeningWarm/" + document.label, {&document}, false);
        all.push_back(&document);
    }
    Register("HardeningCold/generated", all, true);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
