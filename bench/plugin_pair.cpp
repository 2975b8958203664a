// The cached request through two builds of the plugin in one run: the one
// just built and another given in TESVARN_OTHER_PLUGIN (an earlier build,
// say), so that a change is measured side by side rather than across runs.
// Without TESVARN_OTHER_PLUGIN, the built plugin's figures alone.
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "documents.h"
#include "plugin/plugin.h"

namespace {

using GetValueW = decltype(&ContentGetValueW);

struct Loaded {
    std::string label;
    GetValueW get_value = nullptr;
};

bool Load(const std::string& Label, const std::string& Path, std::vector<Loaded>& Plugins) {
    void* handle = dlopen(Path.c_str(), RTLD_NOW | RTLD_LOCAL);
    void* symbol = handle ? dlsym(handle, "ContentGetValueW") : nullptr;
    if (symbol == nullptr) {
        std::fprintf(stderr, "cannot load %s: %s\n", Path.c_str(), dlerror());
        return false;
    }
    Plugins.push_back({Label, reinterpret_cast<GetValueW>(symbol)});
    return true;
}

// One text field of a document whose fields the plugin already holds: a
// stat(), the name's conversion and the value's copy.
void Cached(benchmark::State& State, GetValueW GetValue, const bench::Document& Document) {
    char16_t buffer[1024];
    const char16_t* name = Document.wide_path.c_str();
    GetValue(name, tesvarn::kTitle, 0, buffer, sizeof buffer, 0);
    for (auto _ : State) {
        benchmark::DoNotOptimize(GetValue(name, tesvarn::kCreator, 0, buffer, sizeof buffer, 0));
        benchmark::DoNotOptimize(buffer[0]);
    }
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    std::vector<Loaded> plugins;
    if (!Load("built", TESVARN_PLUGIN_PATH, plugins)) return 1;
    // Without another build the figures are the built plugin's alone.
    const char* other = std::getenv("TESVARN_OTHER_PLUGIN");
    if (other != nullptr && !Load("other", other, plugins)) return 1;
    static const std::vector<bench::Document> documents = bench::GeneratedDocuments();
    for (const bench::Document& document : documents) {
        for (const Loaded& plugin : plugins) {
            GetValueW get_value = plugin.get_value;
            benchmark::RegisterBenchmark(("Cached/" + document.label + "/" + plugin.label).c_str(),
                                         [get_value, &document](benchmark::State& State) {
                                             Cached(State, get_value, document);
                                         })
                ->Unit(benchmark::kMicrosecond);
        }
    }
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
