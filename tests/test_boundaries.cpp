// The contract at every boundary no exception may cross: an exception of
// any type, thrown by a sink or by any allocation, ends as a status (or the
// boundary's failure value), never as an abort of the process; a caller's
// mistake has a status of its own, apart from the file's faults.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "allocations.h"
#include "document/metadata.h"
#include "document/read.h"
#include "document/record.h"
#include "document/text.h"
#include "document/zip.h"
#include "plugin/plugin.h"
#include "plugin_host.h"
#include "scan/scan.h"
#include "zip_fixture.h"

namespace {

using fixture::BuildZip;
using fixture::WriteTemp;
using tesvarn::MemberStatus;

constexpr std::string_view kFlat =
    "<office:document><office:meta><dc:title>Flat</dc:title></office:meta>"
    "<office:body><office:text><text:p>One</text:p><text:p>Two</text:p></office:text>"
    "</office:body></office:document>";

std::string ZipDocument() {
    return BuildZip({{"mimetype", "application/vnd.oasis.opendocument.text"},
                     {"meta.xml", fixture::MetaXml("<dc:title>Zipped</dc:title>")},
                     {"content.xml", "<office:body><text:p>One</text:p></office:body>"}});
}

struct Foreign {
    int code;
};

// Of a ZIP archive's members through ReadMembersStreamed, the sink's
// exceptions are in test_zip_member.cpp; here through the entry point, in
// both forms.
TEST(Boundaries, AnExceptionOfAnyTypeFromASinkIsAStatus) {
    const std::string zip = WriteTemp("sink.odt", ZipDocument());
    const std::string flat = WriteTemp("sink.fodt", std::string(kFlat));
    const std::vector<std::pair<std::function<void()>, MemberStatus>> throws = {
        {[] { throw 42; }, MemberStatus::kException},
        {[] { throw Foreign{7}; }, MemberStatus::kException},
        {[] { throw std::runtime_error("sink"); }, MemberStatus::kException},
        {[] { throw std::bad_alloc(); }, MemberStatus::kNoMemory},
    };
    for (const std::string& path : {zip, flat}) {
        for (std::size_t i = 0; i < throws.size(); ++i) {
            SCOPED_TRACE(path + " throw " + std::to_string(i));
            const auto& thrower = throws[i].first;
            const tesvarn::PartSink sink = [&](std::string_view) {
                thrower();
                return true;
            };
            const tesvarn::ReadResult result =
                tesvarn::ReadDocumentParts(path, {"meta.xml", "content.xml"}, {sink, sink});
            EXPECT_EQ(result.status, throws[i].second) << tesvarn::Describe(result.status);
        }
    }
}

// The host's progress callback is called inside ReadDocumentText, outside
// any sink too: of a document with an empty content.xml, only there. What it
// throws ends the read as a failure.
TEST(Boundaries, AnExceptionFromTheProgressCallbackEndsTheTextRead) {
    const std::string zip = WriteTemp(
        "progress.odt", BuildZip({{"meta.xml", fixture::MetaXml("")}, {"content.xml", ""}}));
    const tesvarn::TXmlProgress saved = tesvarn::ProgressCallback;
    tesvarn::ProgressCallback = [](const char*, std::int32_t) { throw Foreign{1}; };
    EXPECT_FALSE(tesvarn::ReadDocumentText(zip));
    tesvarn::ProgressCallback = saved;
    EXPECT_TRUE(tesvarn::ReadDocumentText(zip));
}

TEST(Boundaries, ACallersMistakeIsKeptApartFromTheFilesFaults) {
    const auto keep = [](std::string_view) { return true; };
    // A path that does not exist: had anything been opened, the status would
    // be kOpenFailed.
    const std::string missing = fixture::TempDir() + "/missing.odt";
    std::vector<std::uint64_t> one_size(1), two_sizes(2);
    struct Case {
        std::string name;
        std::vector<std::string_view> names;
        std::vector<tesvarn::PartSink> sinks;
        std::vector<std::uint64_t>* sizes;
    };
    const std::vector<Case> cases = {
        {"fewer sinks than names", {"meta.xml", "content.xml"}, {keep}, nullptr},
        {"more sinks than names", {"meta.xml"}, {keep, keep}, nullptr},
        {"an empty sink", {"meta.xml"}, {tesvarn::PartSink()}, nullptr},
        {"sizes of another count", {"meta.xml"}, {keep}, &two_sizes},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tesvarn::FileIdentity identity;
        identity.exists = true;
        EXPECT_EQ(tesvarn::ReadDocumentParts(missing, c.names, c.sinks, &identity, c.sizes).status,
                  MemberStatus::kBadArgument);
        EXPECT_FALSE(identity.exists);
        EXPECT_EQ(tesvarn::ReadMembersStreamed(missing, c.names, c.sinks, nullptr, c.sizes).status,
                  MemberStatus::kBadArgument);
    }
    EXPECT_EQ(tesvarn::ReadDocumentParts(missing, {"meta.xml"}, {keep}, nullptr, &one_size).status,
              MemberStatus::kOpenFailed);
}

// Runs Call with the allocation numbered k made to throw an int, for k = 0,
// 1, ... until Call makes no more allocations than k; Prepare, when given,
// runs before each round without any throw. Call returns whether it
// succeeded: it must fail whenever the throw happened, and succeed in the
// last round.
void ThrowFromEveryAllocation(const std::string& Name, const std::function<bool()>& Call,
                              const std::function<void()>& Prepare = {}) {
    SCOPED_TRACE(Name);
    for (long k = 0; k < 100000; ++k) {
        if (Prepare) Prepare();
        allocations::hooks.throw_foreign = true;
        allocations::hooks.fail_countdown = k;
        const bool ok = Call();
        const bool thrown = allocations::hooks.fail_countdown.load() < 0;
        allocations::hooks.fail_countdown = -1;
        allocations::hooks.throw_foreign = false;
        if (!thrown) {
            EXPECT_TRUE(ok) << "without a throw, at " << k;
            EXPECT_GT(k, 0) << "the call allocates nothing";
            return;
        }
        EXPECT_FALSE(ok) << "allocation " << k;
        if (::testing::Test::HasFailure()) return;
    }
    ADD_FAILURE() << "more than 100000 allocations";
}

// Whether Status is kOk; any other must be the one a foreign exception
// stands for, or kNoMemory where the reader asked for memory without
// exceptions (a nothrow new turns any exception into no memory), or
// kOpenFailed where the file layer failed to convert the name (Windows).
bool OkOrException(MemberStatus Status) {
    if (Status != MemberStatus::kOk && Status != MemberStatus::kNoMemory &&
        Status != MemberStatus::kOpenFailed) {
        EXPECT_EQ(Status, MemberStatus::kException);
    }
    return Status == MemberStatus::kOk;
}

TEST(Boundaries, AnExceptionOfNoStandardTypeFromAnyAllocationIsAFailure) {
    const std::string zip = WriteTemp("allocations.odt", ZipDocument());
    const std::string flat = WriteTemp("allocations.fodt", std::string(kFlat));
    // The arguments are made before each round: only the call is under test.
    const std::vector<std::string_view> both = {"meta.xml", "content.xml"};
    for (const std::string& path : {zip, flat}) {
        ThrowFromEveryAllocation("ReadDocumentPart " + path, [&] {
            std::string content;
            return OkOrException(tesvarn::ReadDocumentPart(path, "content.xml", content).status);
        });
        ThrowFromEveryAllocation("ReadDocumentParts " + path, [&] {
            std::vector<std::string> contents;
            return OkOrException(tesvarn::ReadDocumentParts(path, both, contents).status);
        });
        ThrowFromEveryAllocation("PartStream " + path, [&] {
            tesvarn::PartStreamPtr stream;
            if (!OkOrException(tesvarn::OpenPartStream(path, "content.xml", stream).status))
                return false;
            std::string_view step;
            do {
                if (!OkOrException(tesvarn::ReadPartStep(*stream, step).status)) return false;
            } while (!step.empty());
            return true;
        });
        ThrowFromEveryAllocation("LoadDocument " + path, [&] {
            tesvarn::ResetDocumentCache();
            return tesvarn::LoadDocument(path);
        });
        ThrowFromEveryAllocation("ReadDocumentText " + path,
                                 [&] { return tesvarn::ReadDocumentText(path); });
    }
    ThrowFromEveryAllocation("ReadMember", [&] {
        std::string content;
        return OkOrException(tesvarn::ReadMember(zip, "meta.xml", content).status);
    });
    ThrowFromEveryAllocation("ReadMembers", [&] {
        std::vector<std::string> contents;
        return OkOrException(tesvarn::ReadMembers(zip, both, contents).status);
    });
}

#ifndef _WIN32
// The exported entry points of the loaded plugin, whose allocations this
// executable's operator new serves (it exports it). The other document is
// asked for between rounds, so that each round reads the file.
TEST(Boundaries, TheExportedEntryPointsTurnAnyExceptionIntoAFileError) {
    const host::Plugin& plugin = host::Shared();
    ASSERT_EQ(plugin.error, "");
    const std::u16string zip = host::Wide(WriteTemp("exports.odt", ZipDocument()));
    const std::u16string flat = host::Wide(WriteTemp("exports.fodt", std::string(kFlat)));
    for (const std::u16string* name : {&zip, &flat}) {
        const std::u16string& other = name == &zip ? flat : zip;
        host::Buffer buffer(1024);
        ThrowFromEveryAllocation(
            name == &zip ? "ContentGetValueW zip" : "ContentGetValueW flat",
            [&] {
                return plugin.get_value_w(name->c_str(), tesvarn::kTitle, 0, buffer.Data(), 1024,
                                          0) == ft_stringw;
            },
            [&] {
                plugin.get_value_w(other.c_str(), tesvarn::kSubject, 0, buffer.Data(), 1024, 0);
            });
    }
}
#endif

}  // namespace
