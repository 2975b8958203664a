// A file manager asks from several threads at once: every request must
// receive the values of the document it names, never those of a document
// another thread is loading, and delayed requests must leave the buffer alone.
#include <gtest/gtest.h>
#include <utf8.h>

#include <atomic>
#include <cstdint>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "plugin/plugin.h"
#include "plugin_host.h"
#include "zip_fixture.h"

namespace {

constexpr int kDocuments = 50;
constexpr int kThreads = 8;
// Eight threads make 32000 requests in all, the total the test compares with the correct answers.
constexpr int kRequestsPerThread = 4000;

// The answers one written file must give. The list is complete before the threads start and is
// only read afterwards, so they share it without a lock.
struct Document {
    std::u16string name;
    std::u16string title;
    std::int32_t pages;
    std::int32_t cycles;
};

std::vector<Document> MakeDocuments() {
    std::vector<Document> documents;
    for (int i = 0; i < kDocuments; ++i) {
        const std::string title = "Document number " + std::to_string(i);
        // Document 3 has 103 pages and 1021 cycles. Pages stay below 150 and cycles start at 1000,
        // so a value from another document or from the other numeric field cannot pass as the
        // right one.
        const std::int32_t pages = 100 + i, cycles = 1000 + 7 * i;
        // Sizes differ from one document to the next, so loads take
        // different times and interleave in different ways.
        const std::string padding(static_cast<std::size_t>(64 * i), ' ');
        const std::string path = fixture::WriteTemp(
            "doc_" + std::to_string(i) + ".odt",
            fixture::Document("<dc:title>" + title + "</dc:title>" + padding +
                              "<meta:editing-cycles>" + std::to_string(cycles) +
                              "</meta:editing-cycles><meta:document-statistic meta:page-count=\"" +
                              std::to_string(pages) + "\"/>"));
        documents.push_back({utf8::utf8to16(path), utf8::utf8to16(title), pages, cycles});
    }
    return documents;
}

struct Tally {
    std::atomic<int> correct{0};
    std::atomic<int> wrong{0};
    std::atomic<int> flagged{0};
    std::atomic<int> delayed{0};
};

// One host thread: random documents, random fields, some requests with the
// "do not wait" flag.
void AskRepeatedly(const host::Plugin& Plugin, const std::vector<Document>& Documents,
                   unsigned Seed, Tally& T) {
    std::mt19937 random(Seed);
    for (int i = 0; i < kRequestsPerThread; ++i) {
        const Document& doc = Documents[random() % Documents.size()];
        const int flags = random() % 4 == 0 ? CONTENT_DELAYIFSLOW : 0;
        const auto pick = static_cast<int>(random() % 3);
        bool ok = false;
        // A flagged request for a local file is answered at once, unless
        // another request is in progress: it never waits for one.
        bool delayed = false;
        if (pick == 0) {
            host::Buffer title(128);
            const int result =
                Plugin.get_value_w(doc.name.c_str(), 1, 0, title.Data(), title.maxlen, flags);
            delayed = result == ft_delayed;
            ok = delayed
                     ? flags && title.Untouched()
                     : result == ft_stringw && title.Text() == doc.title && title.GuardsIntact();
        } else {
            host::Buffer number(sizeof(std::int32_t));
            const int field = pick == 1 ? 19 : 18;
            const int result =
                Plugin.get_value_w(doc.name.c_str(), field, 3, number.Data(), number.maxlen, flags);
            const std::int32_t want = pick == 1 ? doc.pages : doc.cycles;
            delayed = result == ft_delayed;
            ok = delayed ? flags && number.Untouched()
                         : result == ft_numeric_32 && number.As<std::int32_t>() == want &&
                               number.GuardsIntact();
        }
        if (flags) ++T.flagged;
        if (delayed) ++T.delayed;
        ++(ok ? T.correct : T.wrong);
        if (i % 64 == 0) {  // the catalogue is read concurrently too
            char name[64], units[128];
            if (Plugin.get_supported_field(19, name, units, sizeof name) != ft_numeric_32)
                ++T.wrong;
        }
    }
}

TEST(Concurrency, EveryThreadReceivesItsOwnDocumentsValues) {
    const std::vector<Document> documents = MakeDocuments();
    host::Plugin plugin = host::Load();
    ASSERT_EQ(plugin.error, "");

    Tally tally;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back(AskRepeatedly, std::cref(plugin), std::cref(documents),
                             1234u + static_cast<unsigned>(t), std::ref(tally));
    for (std::thread& thread : threads) thread.join();

    EXPECT_EQ(tally.wrong.load(), 0);
    EXPECT_EQ(tally.correct.load(), kThreads * kRequestsPerThread);
    std::printf("[ threads  ] %d threads, %d requests, %d flagged, %d delayed, %d wrong\n",
                kThreads, kThreads * kRequestsPerThread, tally.flagged.load(), tally.delayed.load(),
                tally.wrong.load());
    host::Unload(plugin);
}

}  // namespace
