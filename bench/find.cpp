// The substring search under the scanner, in the forms it could take, over
// the texts the plugin searches: a meta.xml searched for every field from
// its start, and a content.xml walked from match to match. Side by side in
// one run; the scanner's own Find is the last of each group.
#include <benchmark/benchmark.h>
#include <string.h>  // memmem, a glibc extension: here only as the reference

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "generate.h"
#include "scan/internal.h"

namespace {

constexpr std::size_t npos = std::string_view::npos;

// The earlier form: memchr to the first byte, then memmem in windows that
// double from 1 KiB.
std::size_t MemmemWindows(std::string_view Text, std::string_view Pattern, std::size_t From) {
    // The order of the tests matters: the subtraction is unsigned and would wrap if From were past
    // the end.
    if (From > Text.size() || Pattern.size() > Text.size() - From) return npos;
    // Pattern.front() below needs at least one byte.
    if (Pattern.empty()) return From;
    // At least twice the pattern's length, so that stepping back by the length less one after a
    // miss still moves forward.
    std::size_t window = std::max<std::size_t>(1024, 2 * Pattern.size());
    for (std::size_t at = From;;) {
        const void* first = std::memchr(Text.data() + at, Pattern.front(), Text.size() - at);
        if (first == nullptr) return npos;
        at = static_cast<std::size_t>(static_cast<const char*>(first) - Text.data());
        // Leaves at least one whole pattern's length for the window that follows.
        if (Text.size() - at < Pattern.size()) return npos;
        const std::size_t end = std::min(Text.size(), at + window);
        const void* hit = memmem(Text.data() + at, end - at, Pattern.data(), Pattern.size());
        if (hit) return static_cast<std::size_t>(static_cast<const char*>(hit) - Text.data());
        if (end == Text.size()) return npos;
        // Keeps the last bytes that could begin a match across the window's end. With 10 bytes of
        // pattern and a window from 0 to 1024, the search resumes at 1015; a match at 1014 would
        // have ended inside the window.
        at = end - (Pattern.size() - 1);
        // Doubling keeps the number of windows small when the first byte is common but the pattern
        // is far away or absent.
        window *= 2;
    }
}

std::size_t ViewFind(std::string_view Text, std::string_view Pattern, std::size_t From) {
    return Text.find(Pattern, From);
}

std::size_t Horspool(std::string_view Text, std::string_view Pattern, std::size_t From) {
    // Checked before the iterator is formed, since one past the end of the text would be
    // undefined; find on a string_view makes this check itself.
    if (From > Text.size()) return npos;
    // The searcher is built anew on each call, so its skip table is part of the measured cost.
    const auto hit =
        std::search(Text.begin() + static_cast<std::ptrdiff_t>(From), Text.end(),
                    std::boyer_moore_horspool_searcher(Pattern.begin(), Pattern.end()));
    // An empty pattern matches where the search starts, even at the end: in a text of 3 bytes with
    // From 3 the result is 3, not npos, as in MemmemWindows.
    return hit == Text.end() && !Pattern.empty() ? npos
                                                 : static_cast<std::size_t>(hit - Text.begin());
}

std::size_t Scanner(std::string_view Text, std::string_view Pattern, std::size_t From) {
    return tesvarn::detail::Find(Text, Pattern, From);
}

using FindFunction = std::size_t (*)(std::string_view, std::string_view, std::size_t);

// Patterns without a closing bracket also match elements that carry attributes. One that does not
// occur in the text costs a scan to its end.
const char* const kMetaPatterns[] = {"<meta:generator>",        "<dc:title>",
                                     "<dc:description>",        "<dc:subject>",
                                     "<meta:initial-creator>",  "<dc:creator>",
                                     "<meta:creation-date>",    "<dc:date>",
                                     "<meta:keyword>",          "<dc:language>",
                                     "<meta:user-defined",      "<meta:auto-reload",
                                     "<meta:print-date>",       "<meta:printed-by>",
                                     "<meta:editing-cycles>",   "<meta:editing-duration>",
                                     "<meta:document-statistic"};

void Meta(benchmark::State& State, const std::string& Text, FindFunction Find) {
    // Each round makes 17 searches, all from offset 0, so text ahead of a late field is scanned
    // again for each pattern that lies behind it.
    for (auto _ : State)
        for (const char* pattern : kMetaPatterns) benchmark::DoNotOptimize(Find(Text, pattern, 0));
}

void Walk(benchmark::State& State, const std::string& Text, const char* Pattern,
          FindFunction Find) {
    for (auto _ : State) {
        std::size_t count = 0;
        // Resuming one byte after the match finds the next one without skipping any. A match has
        // at least one byte, so at + 1 is at most the text's size.
        for (std::size_t at = Find(Text, Pattern, 0); at != npos; at = Find(Text, Pattern, at + 1))
            ++count;
        benchmark::DoNotOptimize(count);
    }
    // Counts the text once per round, as the walk passes over it once, up to the final search that
    // finds nothing.
    State.SetBytesProcessed(State.iterations() * std::int64_t(Text.size()));
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // Static, so the lambdas below can use the texts without capturing them when the benchmarks
    // run later.
    static const std::string small_meta = bench::GenerateMetaXml(4 * 1024);
    static const std::string long_meta = bench::LongDescriptionMetaXml(200 * 1024);
    static const std::string content = bench::GenerateContentXml(4 << 20);
    const std::pair<const char*, FindFunction> forms[] = {
        {"memmem_windows", MemmemWindows},
        {"string_view_find", ViewFind},
        {"horspool", Horspool},
        {"scanner", Scanner},
    };
    for (const auto& [name, find] : forms) {
        // A plain copy, because lambdas cannot capture a structured binding before C++20.
        const FindFunction f = find;
        benchmark::RegisterBenchmark((std::string("MetaSmall/") + name).c_str(),
                                     [f](benchmark::State& S) { Meta(S, small_meta, f); });
        benchmark::RegisterBenchmark((std::string("MetaLongDescription/") + name).c_str(),
                                     [f](benchmark::State& S) { Meta(S, long_meta, f); });
        benchmark::RegisterBenchmark((std::string("ContentParagraphs/") + name).c_str(),
                                     [f](benchmark::State& S) { Walk(S, content, "<text:p", f); });
        // A single byte that matches at every tag: the walk becomes many short searches, which
        // brings out the cost of starting one.
        benchmark::RegisterBenchmark((std::string("ContentMarkup/") + name).c_str(),
                                     [f](benchmark::State& S) { Walk(S, content, "<", f); });
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
