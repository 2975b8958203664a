// A flat document's first request on a cold page cache beside the same
// document's as a ZIP archive: the four kinds LibreOffice writes
// (tests/data/flat) and a text document with a 1 MB picture, built here in
// both forms. Before each request the file's pages are dropped, and the
// pread calls of each are counted by a pread of this executable's own, which
// the loaded plugin calls too.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "cold_cache.h"
#include "documents.h"
#include "plugin_host.h"
#include "zip_fixture.h"

namespace {

std::string Slurp(const std::string& Path) {
    std::ifstream in(Path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// One document in both forms, each under two names that alternate, so that
// every request is a first one.
struct Pair {
    std::string label;
    std::string flat[2], zip[2];
};

std::string Copy(const std::string& Bytes, const std::string& Name) {
    return fixture::WriteTemp(Name, Bytes);
}

Pair MakePair(const std::string& Label, const std::string& Flat, const std::string& Zip,
              const std::string& FlatExtension, const std::string& ZipExtension) {
    Pair pair;
    pair.label = Label;
    for (int i = 0; i < 2; ++i) {
        pair.flat[i] = Copy(Flat, Label + std::to_string(i) + FlatExtension);
        pair.zip[i] = Copy(Zip, Label + std::to_string(i) + ZipExtension);
    }
    return pair;
}

// A flat text document with a picture of 1 MB of random bytes (base64 in
// the body), and the same document as an archive with the picture stored.
Pair PicturePair() {
    const std::string flat = Slurp(TESVARN_FLAT_DATA "/picture.fodt");
    const std::size_t meta_begin = flat.find("<office:meta>");
    const std::size_t meta_end = flat.find("</office:meta>") + 14;
    std::mt19937 random(7);
    std::string picture(1u << 20, '\0');
    for (char& byte : picture) byte = static_cast<char>(random());
    static const char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string base64;
    for (std::size_t i = 0; i + 3 <= picture.size(); i += 3) {
        const unsigned group = unsigned(std::uint8_t(picture[i])) << 16 |
                               unsigned(std::uint8_t(picture[i + 1])) << 8 |
                               unsigned(std::uint8_t(picture[i + 2]));
        for (int shift : {18, 12, 6, 0}) base64 += kAlphabet[(group >> shift) & 63];
        if (i % 57 == 54) base64 += '\n';
    }
    std::string big = flat;
    const std::string tag = "<office:binary-data>";
    big.insert(big.find(tag) + tag.size(), base64);
    // The archive's members hold what the flat file holds, in LibreOffice's order.
    const std::size_t body = flat.find("<office:body>");
    const std::size_t body_end = flat.find("</office:body>") + 14;
    const std::string prolog = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    const std::string zip = fixture::BuildZip({
        {"mimetype", "application/vnd.oasis.opendocument.text", 0},
        {"content.xml", prolog + "<office:document-content>" + flat.substr(body, body_end - body) +
                            "</office:document-content>"},
        {"Pictures/picture.png", picture, 0},
        {"styles.xml", prolog + "<office:document-styles>" +
                           flat.substr(meta_end, body - meta_end) + "</office:document-styles>"},
        {"meta.xml",
         fixture::MetaXml(flat.substr(meta_begin + 13, meta_end - 14 - meta_begin - 13))},
    });
    return MakePair("picture-1mb", big, zip, ".fodt", ".odt");
}

using Clock = std::chrono::steady_clock;

// Each iteration asks for the title of both forms once, in turns, each
// after its file was evicted (untimed). Counters: medians in microseconds
// and the pread calls of one request of each form.
void ColdFlatBesideZip(benchmark::State& State, const Pair& Document) {
    bench::Request(u"", tesvarn::kTitle);
    std::vector<double> flat_us, zip_us;
    double flat_preads = 0, zip_preads = 0;
    unsigned turn = 0;
    for (auto _ : State) {
        ++turn;
        const int name = int(turn & 1);
        for (int side : {name, 1 - name}) {
            const std::string& path = side == 0 ? Document.flat[name] : Document.zip[name];
            if (!bench::Evict(path)) {
                State.SkipWithError("the page cache kept the document");
                return;
            }
            const std::u16string wide = host::Wide(path);
            bench::ResetPreadCalls();
            const Clock::time_point start = Clock::now();
            const int result = bench::Request(wide, tesvarn::kTitle);
            const double spent =
                std::chrono::duration<double, std::micro>(Clock::now() - start).count();
            if (result != ft_stringw) {
                State.SkipWithError(("no title read from " + path).c_str());
                return;
            }
            (side == 0 ? flat_us : zip_us).push_back(spent);
            if (turn == 1) (side == 0 ? flat_preads : zip_preads) = double(bench::PreadCalls());
        }
        State.SetIterationTime(flat_us.back() * 1e-6);
    }
    State.counters["flat_us"] = bench::Median(flat_us);
    State.counters["zip_us"] = bench::Median(zip_us);
    State.counters["flat_per_zip"] = bench::Median(flat_us) / bench::Median(zip_us);
    State.counters["flat_preads"] = flat_preads;
    State.counters["zip_preads"] = zip_preads;
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (!bench::LoadPlugin()) return 1;
    static std::vector<Pair> pairs;
    for (const char* kind : {"t", "s", "p", "g"}) {
        const std::string base = std::string(TESVARN_FLAT_DATA "/office.");
        pairs.push_back(MakePair(std::string("office-") + kind, Slurp(base + "fod" + kind),
                                 Slurp(base + "od" + kind), std::string(".fod") + kind,
                                 std::string(".od") + kind));
    }
    pairs.push_back(PicturePair());
    for (const Pair& pair : pairs)
        benchmark::RegisterBenchmark(
            ("ColdFlat/" + pair.label).c_str(),
            [&pair](benchmark::State& State) { ColdFlatBesideZip(State, pair); })
            ->UseManualTime()
            ->Unit(benchmark::kMicrosecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
