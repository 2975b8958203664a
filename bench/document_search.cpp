// A text search through the plugin's "Document text" field, driven as the
// Linux host drives it: the blocks of one file in 2049-byte buffers, each
// offset the last one plus the block's length in bytes, each block searched
// for a word that is absent (in the text's form, UTF-8 or on Windows
// UTF-16), so that every text is read to its end. Beside it, in
// the same iterations and in turns, ReadDocumentText on the same document
// and the floor: content.xml alone inflated with its CRC checked. Over the
// corpus (all documents per iteration) and the generated 1, 10 and 50 MB
// documents. The counters are medians over the iterations, in microseconds
// per document.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "document/text.h"
#include "documents.h"
#include "floor.h"
#include "generate.h"
#include "plugin/plugin.h"
#include "zip_fixture.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kHostMaxlen = 2049;
constexpr std::string_view kAbsentWord = "Zyxwvutsrq";
constexpr std::u16string_view kAbsentWideWord = u"Zyxwvutsrq";

struct Document {
    std::string path;
    std::u16string wide_path;
};

// The bytes of the block's text, searched for the absent word; 0 when found.
std::size_t LookIn(const char16_t* Block) {
    if constexpr (tesvarn::kDocumentTextType == ft_fulltextw) {
        const std::u16string_view text(Block);
        return text.find(kAbsentWideWord) == std::u16string_view::npos ? 2 * text.size() : 0;
    }
    const std::string_view text(reinterpret_cast<const char*>(Block));
    return text.find(kAbsentWord) == std::string_view::npos ? text.size() : 0;
}

// Blocks until the text ends; the bytes delivered, or -1 on a failure.
long long Search(const Document& Document) {
    static const auto get_value_w = bench::LoadedGetValueW();
    char16_t block[kHostMaxlen / 2 + 1];
    long long offset = 0;
    for (;;) {
        const int result = get_value_w(Document.wide_path.c_str(), tesvarn::kDocumentText,
                                       static_cast<int>(offset), block, kHostMaxlen, 0);
        if (result == ft_fieldempty) return offset;
        if (result != tesvarn::kDocumentTextType) return -1;
        const std::size_t bytes = LookIn(block);
        if (bytes == 0) return -1;
        offset += static_cast<long long>(bytes);
    }
}

bool ReadText(const Document& Document) {
    return tesvarn::ReadDocumentText(Document.path);
}

bool Floor(const Document& Document) {
    static std::string content;
    return bench::FloorReadMember(Document.path.c_str(), "content.xml", true, content);
}

double Seconds(Clock::time_point Start) {
    return std::chrono::duration<double>(Clock::now() - Start).count();
}

void SideBySide(benchmark::State& State, const std::vector<Document>& Documents) {
    for (const Document& document : Documents)
        if (Search(document) < 0 || !ReadText(document) || !Floor(document)) {
            State.SkipWithError(("cannot read " + document.path).c_str());
            return;
        }
    std::vector<double> search_us, text_us, floor_us;
    unsigned turn = 0;
    for (auto _ : State) {
        double sums[3] = {0, 0, 0};
        for (int k = 0; k < 3; ++k) {
            const int which = static_cast<int>((turn + static_cast<unsigned>(k)) % 3);
            const auto start = Clock::now();
            for (const Document& document : Documents) {
                if (which == 0) benchmark::DoNotOptimize(Search(document));
                if (which == 1) benchmark::DoNotOptimize(ReadText(document));
                if (which == 2) benchmark::DoNotOptimize(Floor(document));
            }
            sums[which] = Seconds(start);
        }
        ++turn;
        State.SetIterationTime(sums[0]);
        const double per_document = 1e6 / static_cast<double>(Documents.size());
        search_us.push_back(sums[0] * per_document);
        text_us.push_back(sums[1] * per_document);
        floor_us.push_back(sums[2] * per_document);
    }
    const double search = bench::Median(search_us), text = bench::Median(text_us),
                 floor = bench::Median(floor_us);
    State.counters["documents"] = static_cast<double>(Documents.size());
    State.counters["search_us"] = search;
    State.counters["text_us"] = text;
    State.counters["floor_crc_us"] = floor;
    State.counters["search/text"] = search / text;
    State.counters["search/floor_crc"] = search / floor;
}

Document Generated(std::size_t Megabytes) {
    Document document;
    document.path = fixture::WriteTemp(
        "search-" + std::to_string(Megabytes) + "m.odt",
        fixture::BuildZip(
            {fixture::ZipEntry{"mimetype", "application/vnd.oasis.opendocument.text", 0},
             fixture::ZipEntry{"meta.xml", bench::GenerateMetaXml(0)},
             fixture::ZipEntry{"content.xml", bench::GenerateContentXml(Megabytes << 20)}}));
    document.wide_path = std::u16string(document.path.begin(), document.path.end());
    return document;
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (!bench::LoadPlugin()) return 1;
    static std::vector<Document> corpus;
    for (const bench::Document& document : bench::CorpusDocuments()) {
        // Only documents that all three can read.
        const Document candidate{document.path, document.wide_path};
        if (Search(candidate) >= 0 && ReadText(candidate) && Floor(candidate))
            corpus.push_back(candidate);
    }
    benchmark::RegisterBenchmark("Search/corpus", SideBySide, corpus)
        ->UseManualTime()
        ->Unit(benchmark::kMicrosecond);
    for (const std::size_t megabytes : {std::size_t{1}, std::size_t{10}, std::size_t{50}}) {
        const std::vector<Document> generated = {Generated(megabytes)};
        benchmark::RegisterBenchmark(("Search/" + std::to_string(megabytes) + "MB").c_str(),
                                     SideBySide, generated)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
}
