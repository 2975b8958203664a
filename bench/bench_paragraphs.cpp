// Paragraph extraction over generated content members of 1, 10 and 50 MB:
// the time per byte should not grow with the size of the member.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "scan/elements.h"
#include "scan/paragraphs.h"

namespace {

const char* const kWords[] = {"report", "quarter", "numbers", "the", "of", "and",
                              "budget", "team",    "review",  "a",   "in", "plan"};

// A body shaped like what Writer saves: headings, paragraphs with spans,
// escaped characters, tabs, spaces and line breaks, footnotes holding their
// own paragraphs, frames, and empty paragraphs.
std::string GenerateContent(std::size_t Bytes) {
    std::string text =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<office:document-content "
        "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\"><office:body>"
        "<office:text>";
    unsigned seed = 12345;
    const auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) & 0x7fff;
    };
    const auto words = [&](int Count) {
        std::string run;
        for (int i = 0; i < Count; ++i) {
            if (i > 0) run += ' ';
            run += kWords[next() % (sizeof kWords / sizeof *kWords)];
        }
        return run;
    };
    for (std::size_t n = 0; text.size() < Bytes; ++n) {
        switch (n % 8) {
            case 0:
                text += "<text:h text:style-name=\"Heading_20_1\" text:outline-level=\"1\">" +
                        words(4) + "</text:h>";
                break;
            case 1:
                text += "<text:p text:style-name=\"Standard\">" + words(12) +
                        " <text:span text:style-name=\"T1\">" + words(3) + "</text:span> " +
                        words(10) + " &amp; &lt;" + words(1) + "&gt; &quot;" + words(2) +
                        "&quot;.</text:p>";
                break;
            case 2:
                text += "<text:p text:style-name=\"Standard\">" + words(6) + "<text:tab/>" +
                        words(3) + "<text:s text:c=\"3\"/>" + words(5) + "<text:line-break/>" +
                        words(8) + "</text:p>";
                break;
            case 3:
                text += "<text:p text:style-name=\"Standard\">" + words(9) +
                        "<text:note text:id=\"ftn" + std::to_string(n) +
                        "\" text:note-class=\"footnote\"><text:note-citation>" + std::to_string(n) +
                        "</text:note-citation><text:note-body><text:p "
                        "text:style-name=\"Footnote\">" +
                        words(7) + "&apos;s note.</text:p></text:note-body></text:note> " +
                        words(6) + ".</text:p>";
                break;
            case 4:
                text += "<text:p text:style-name=\"P2\"/>";
                break;
            case 5:
                text += "<text:p text:style-name=\"Standard\">" + words(3) +
                        "<draw:frame draw:name=\"Frame" + std::to_string(n) +
                        "\"><draw:text-box><text:p text:style-name=\"Frame_20_contents\">" +
                        words(4) + "</text:p></draw:text-box></draw:frame>" + words(3) +
                        "</text:p>";
                break;
            default:
                text += "<text:p text:style-name=\"Standard\">" + words(20) + "</text:p>";
                break;
        }
    }
    text += "</office:text></office:body></office:document-content>";
    return text;
}

void BM_ExtractParagraphs(benchmark::State& State) {
    const std::string content = GenerateContent(static_cast<std::size_t>(State.range(0)) << 20);
    std::vector<std::string> list;
    for (auto _ : State) {
        // ReadDocumentText hands its member over without a copy; so does this.
        State.PauseTiming();
        std::string member = content;
        State.ResumeTiming();
        tesvarn::LoadXml(std::move(member));
        tesvarn::ExtractParagraphs(&list);
        benchmark::DoNotOptimize(list.data());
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
