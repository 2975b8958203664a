// ReadDocumentText on generated documents whose content.xml is 1, 10 and
// 50 MB, beside the same job done by pugixml and by expat over the two
// members inflated with zlib (CRC-32 checked), and beside that inflate
// alone: the least any reader of the text has to do, and beside the members
// inflated in ReadDocumentText's own steps and dropped. Every figure comes from
// the same run, and the parsers' results are checked equal to ours first.
#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

#include "document/read.h"
#include "document/record.h"
#include "document/text.h"
#include "floor.h"
#include "generate.h"
#include "parsers.h"
#include "scan/scan.h"
#include "zip_fixture.h"

namespace {

struct Document {
    std::string path;
    std::size_t content_bytes = 0;
};

const Document& Generated(std::size_t Megabytes) {
    static std::map<std::size_t, Document> documents;
    Document& document = documents[Megabytes];
    if (document.path.empty()) {
        std::string content = bench::GenerateContentXml(Megabytes << 20);
        document.content_bytes = content.size();
        document.path = fixture::WriteTemp(
            "text-" + std::to_string(Megabytes) + "m.odt",
            fixture::BuildZip(
                {fixture::ZipEntry{"mimetype", "application/vnd.oasis.opendocument.text", 0},
                 fixture::ZipEntry{"meta.xml", bench::GenerateMetaXml(0)},
                 fixture::ZipEntry{"content.xml", std::move(content)}}));
    }
    return document;
}

// One reading of the document's text the way a program built on an XML
// parser does it. Each round makes a new one, as ReadDocumentText reads each
// member into new memory (and frees the last document's).
struct Reading {
    bench::Summary fields;
    std::vector<std::string> entries;
    std::string meta, content;
};

bool Inflate(const Document& Document, Reading& Out) {
    const char* path = Document.path.c_str();
    return bench::FloorReadMember(path, "meta.xml", true, Out.meta) &&
           bench::FloorReadMember(path, "content.xml", true, Out.content);
}

bool Pugixml(const Document& Document, Reading& Out) {
    return Inflate(Document, Out) && bench::PugixmlSummary(Out.meta, Out.fields) &&
           bench::PugixmlParagraphs(Out.content, Out.entries);
}

bool Expat(const Document& Document, Reading& Out) {
    return Inflate(Document, Out) && bench::ExpatSummary(Out.meta, Out.fields) &&
           bench::ExpatParagraphs(Out.content, Out.entries);
}

bool Tesvarn(const Document& Document, Reading& Out) {
    if (!tesvarn::ReadDocumentText(Document.path)) return false;
    const auto& texts = tesvarn::DocProperties().texts;
    Out.fields = {texts[tesvarn::kTitle], texts[tesvarn::kDescription], texts[tesvarn::kSubject]};
    const tesvarn::EntryList& list = tesvarn::ParagraphList();
    Out.entries.assign(list.begin(), list.end());
    return true;
}

bool Agree(const Document& Document) {
    Reading ours, pugixml, expat;
    return Tesvarn(Document, ours) && Pugixml(Document, pugixml) && Expat(Document, expat) &&
           !ours.entries.empty() && !ours.fields.title.empty() && ours.fields == pugixml.fields &&
           ours.entries == pugixml.entries && ours.fields == expat.fields &&
           ours.entries == expat.entries;
}

template <bool (*Read)(const Document&, Reading&)>
void Run(benchmark::State& State) {
    const Document& document = Generated(std::size_t(State.range(0)));
    if (!Agree(document)) {
        State.SkipWithError("ReadDocumentText, pugixml and expat disagree");
        return;
    }
    for (auto _ : State) {
        Reading reading;
        benchmark::DoNotOptimize(Read(document, reading));
        benchmark::DoNotOptimize(reading.entries.data());
    }
    State.SetBytesProcessed(State.iterations() * std::int64_t(document.content_bytes));
    State.counters["content_mb"] = double(document.content_bytes) / (1 << 20);
}

// ReadDocumentText fills ParagraphList itself; copying it out is not part of
// its cost.
bool TesvarnOnly(const Document& Document, Reading&) {
    return tesvarn::ReadDocumentText(Document.path);
}

// The members inflated in ReadDocumentText's steps and dropped: what the
// reader costs before its scan.
bool Streamed(const Document& Document, Reading&) {
    const auto drop = [](std::string_view) { return true; };
    return tesvarn::ReadDocumentParts(Document.path, {"meta.xml", "content.xml"}, {drop, drop})
               .status == tesvarn::MemberStatus::kOk;
}

}  // namespace

BENCHMARK_TEMPLATE(Run, TesvarnOnly)
    ->Name("DocumentText/tesvarn")
    ->Arg(1)
    ->Arg(10)
    ->Arg(50)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(Run, Pugixml)
    ->Name("DocumentText/pugixml")
    ->Arg(1)
    ->Arg(10)
    ->Arg(50)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(Run, Expat)
    ->Name("DocumentText/expat")
    ->Arg(1)
    ->Arg(10)
    ->Arg(50)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(Run, Inflate)
    ->Name("DocumentText/inflate")
    ->Arg(1)
    ->Arg(10)
    ->Arg(50)
    ->Unit(benchmark::kMillisecond);

BENCHMARK_TEMPLATE(Run, Streamed)
    ->Name("DocumentText/streamed")
    ->Arg(1)
    ->Arg(10)
    ->Arg(50)
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
