// Every field of every real document in tests/data/corpus, asked through the
// loaded plugin as a host asks, against what was typed into the office suite
// (typed.json), with the suite's own rewriting and the plugin's literal rules
// as explicit exceptions.

#include <gtest/gtest.h>
#include <minizip/unzip.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "plugin/plugin.h"
#include "plugin_host.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

const fs::path kCorpus = fs::path(TESVARN_TEST_DATA) / "corpus";

constexpr int kFieldCount = 20;
constexpr int kStatisticsField = 19;
constexpr int kStatisticCount = 8;
constexpr int kValueMaxLen = 2048;

// Documents whose reading fails as a whole.
const std::map<std::string, std::string> kUnreadable = {
    {"generated/base/embedded_hsqldb.odb",
     "LibreOffice writes no meta.xml into a database document"},
};

// Real-world documents whose meta.xml has no meta:generator element: their
// generator is empty although every office suite normally writes one.
const std::map<std::string, std::string> kNoGenerator = {
    {"realworld/libreoffice-common/share/template/common/styles/Default.ott",
     "hand-made template meta.xml: title, dates and editing cycles only"},
    {"realworld/libreoffice-common/share/template/common/styles/Modern.ott",
     "hand-made template meta.xml: title, dates and editing cycles only"},
    {"realworld/libreoffice-common/share/template/common/styles/Simple.ott",
     "hand-made template meta.xml: title, dates and editing cycles only"},
};

// Typed properties that no field shows.
const std::map<std::string, std::string> kNotShown = {
    {"TemplateURL", "written as meta:template xlink:href; field 14 is meta:auto-reload only"},
    {"TemplateName", "meta:template xlink:title has no field"},
    {"TemplateDate", "meta:template meta:date has no field"},
};

// ---- asking the plugin as a host asks ---------------------------------------

// What the plugin answered for one field: the result code and the value, as
// text (strings, the time as H:MM:SS) or as a number.
struct Answer {
    int result = 0;
    std::string text;
    std::int32_t number = 0;
};

Answer Ask(const std::string& Path, int Field, int Unit = 0) {
    host::Buffer buffer(kValueMaxLen);
    std::u16string name = host::Wide(Path);
    Answer answer;
    answer.result =
        host::Shared().get_value_w(name.c_str(), Field, Unit, buffer.Data(), kValueMaxLen, 0);
    EXPECT_TRUE(buffer.GuardsIntact()) << "field " << Field;
    answer.text = host::AnswerText(answer.result, buffer);
    if (answer.result == ft_numeric_32) answer.number = buffer.As<std::int32_t>();
    return answer;
}

// ---- what typed.json says each field should be ------------------------------

const json& Typed() {
    static const json typed = [] {
        std::ifstream in(kCorpus / "typed.json");
        return json::parse(in);
    }();
    return typed;
}

std::string TextOf(const json& Typed, const char* Key) {
    return Typed.contains(Key) ? Typed[Key].get<std::string>() : "";
}

// ["datetime", "2021-07-01T09:00:00"]: the plugin shows the first T as a space.
std::string DateOf(const json& Typed, const char* Key) {
    if (!Typed.contains(Key)) return "";
    std::string date = Typed[Key][1].get<std::string>();
    std::size_t t = date.find('T');
    if (t != std::string::npos) date[t] = ' ';
    return date;
}

// ["locale", "en", "US", ""]: LibreOffice writes the tag en-US.
std::string LanguageOf(const json& Typed) {
    if (!Typed.contains("Language")) return "";
    std::string tag;
    for (std::size_t i = 1; i < Typed["Language"].size(); ++i) {
        std::string part = Typed["Language"][i].get<std::string>();
        if (part.empty()) continue;
        tag += (tag.empty() ? "" : "-") + part;
    }
    return tag;
}

std::string KeywordsOf(const json& Typed) {
    std::string joined;
    if (!Typed.contains("Keywords")) return joined;
    for (const json& keyword : Typed["Keywords"]) {
        joined += (joined.empty() ? "" : ", ") + keyword.get<std::string>();
    }
    return joined;
}

// LibreOffice writes user-defined properties sorted by name; the plugin
// shows the first four in document order.
std::array<std::string, 4> UserInfoOf(const json& UserDefined) {
    std::vector<std::pair<std::string, std::string>> sorted;
    for (const json& property : UserDefined) {
        const json& value = property["value"];
        sorted.emplace_back(property["name"].get<std::string>(),
                            value.is_string() ? value.get<std::string>() : value.dump());
    }
    std::sort(sorted.begin(), sorted.end());
    std::array<std::string, 4> info;
    for (std::size_t i = 0; i < info.size() && i < sorted.size(); ++i) info[i] = sorted[i].second;
    return info;
}

// Editing duration in seconds as the plugin's H:M:S record; LibreOffice
// writes a day or more as days, which the plugin carries into the hours.
std::string DurationOf(const json& Typed) {
    long seconds = Typed.contains("EditingDuration") ? Typed["EditingDuration"].get<long>() : 0;
    return std::to_string(seconds / 3600) + ":" + std::to_string(seconds / 60 % 60) + ":" +
           std::to_string(seconds % 60);
}

// The expected text of fields 1 to 16, indexed by field.
std::map<int, std::string> ExpectedTexts(const json& Entry) {
    const json& typed = Entry["typed"];
    std::array<std::string, 4> info = UserInfoOf(Entry["user_defined"]);
    return {
        {1, TextOf(typed, "Title")},
        {2, TextOf(typed, "Description")},
        {3, TextOf(typed, "Subject")},
        {4, TextOf(typed, "Author")},
        {5, TextOf(typed, "ModifiedBy")},
        {6, DateOf(typed, "CreationDate")},
        {7, DateOf(typed, "ModificationDate")},
        {8, KeywordsOf(typed)},
        {9, LanguageOf(typed)},
        {10, info[0]},
        {11, info[1]},
        {12, info[2]},
        {13, info[3]},
        {14, ""},  // see kNotShown: no document here has meta:auto-reload
        {15, DateOf(typed, "PrintDate")},
        {16, TextOf(typed, "PrintedBy")},
    };
}

// ---- what meta.xml says the statistics are ----------------------------------

// A document's meta.xml as stock minizip reads it ("" when it has none).
std::string StockMetaXml(const std::string& Path) {
    std::string meta;
    unzFile zip = unzOpen64(Path.c_str());
    if (zip == nullptr) return meta;
    if (unzLocateFile(zip, "meta.xml", 1) == UNZ_OK && unzOpenCurrentFile(zip) == UNZ_OK) {
        char chunk[65536];
        for (int n; (n = unzReadCurrentFile(zip, chunk, sizeof chunk)) > 0;)
            meta.append(chunk, static_cast<std::size_t>(n));
        unzCloseCurrentFile(zip);
    }
    unzClose(zip);
    return meta;
}

// The count of the Statistics unit named Unit (as the catalogue names it) in
// the first meta:document-statistic element of Meta; 0 where it has none.
std::int32_t CountIn(const std::string& Meta, const std::string& Unit) {
    static const std::map<std::string, std::string> kAttributes = {
        {"Tables", "table-count"},         {"Images", "image-count"},
        {"Objects", "object-count"},       {"Pages", "page-count"},
        {"Paragraphs", "paragraph-count"}, {"Words", "word-count"},
        {"Characters", "character-count"}, {"Cells", "cell-count"},
    };
    const std::size_t start = Meta.find("<meta:document-statistic ");
    if (start == std::string::npos) return 0;
    const std::string element = Meta.substr(start, Meta.find('>', start) - start);
    const std::string key = " meta:" + kAttributes.at(Unit) + "=\"";
    const std::size_t at = element.find(key);
    return at == std::string::npos ? 0 : std::stoi(element.substr(at + key.size()));
}

std::vector<std::string> CorpusDocuments() {
    std::vector<std::string> documents;
    for (const char* top : {"generated", "realworld"}) {
        for (const auto& entry : fs::recursive_directory_iterator(kCorpus / top)) {
            if (entry.is_regular_file()) {
                documents.push_back(fs::relative(entry.path(), kCorpus).generic_string());
            }
        }
    }
    std::sort(documents.begin(), documents.end());
    return documents;
}

std::string FullPath(const std::string& Relative) {
    return (kCorpus / Relative).string();
}

class Corpus : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(host::Shared().error, ""); }
};

TEST_F(Corpus, EveryDocumentIsDescribedInTypedJson) {
    std::vector<std::string> documents = CorpusDocuments();
    EXPECT_GT(documents.size(), 100u);
    for (const std::string& document : documents) {
        EXPECT_TRUE(Typed().contains(document)) << document;
    }
    EXPECT_EQ(documents.size(), Typed().size());
}

// A typed property this test does not map would pass unchecked.
TEST_F(Corpus, EveryTypedPropertyIsMappedOrListedAsNotShown) {
    const std::vector<std::string> mapped = {
        "Title",        "Description",      "Subject",      "Author",   "ModifiedBy",
        "CreationDate", "ModificationDate", "Keywords",     "Language", "PrintDate",
        "PrintedBy",    "EditingDuration",  "EditingCycles"};
    for (const auto& [document, entry] : Typed().items()) {
        if (entry["typed"].is_null()) continue;
        for (const auto& [key, value] : entry["typed"].items()) {
            bool known = std::count(mapped.begin(), mapped.end(), key) > 0 || kNotShown.count(key);
            EXPECT_TRUE(known) << document << ": " << key;
        }
    }
}

TEST_F(Corpus, GeneratedDocumentsShowWhatWasTyped) {
    int checked = 0;
    for (const std::string& document : CorpusDocuments()) {
        const json& entry = Typed()[document];
        if (entry["typed"].is_null() || kUnreadable.count(document)) continue;
        SCOPED_TRACE(document);
        std::string path = FullPath(document);
        ++checked;

        Answer generator = Ask(path, 0);
        EXPECT_EQ(generator.result, ft_stringw) << "LibreOffice writes its own generator";
        EXPECT_FALSE(generator.text.empty());

        for (const auto& [field, expected] : ExpectedTexts(entry)) {
            Answer answer = Ask(path, field);
            EXPECT_EQ(answer.result, expected.empty() ? ft_fieldempty : ft_stringw)
                << "field " << field;
            EXPECT_EQ(answer.text, expected) << "field " << field;
        }

        Answer duration = Ask(path, 17);
        EXPECT_EQ(duration.result, ft_time);
        EXPECT_EQ(duration.text, DurationOf(entry["typed"]));

        Answer cycles = Ask(path, 18);
        EXPECT_EQ(cycles.result, ft_numeric_32);
        EXPECT_EQ(cycles.number, entry["typed"].value("EditingCycles", 0));
    }
    EXPECT_GT(checked, 40);
}

// Each unit of the Statistics field, taken by the name the catalogue gives
// it, holds the count meta.xml gives that unit, in every document.
TEST_F(Corpus, StatisticsAreTheCountsOfMetaXml) {
    char name[kValueMaxLen], units[kValueMaxLen];
    ASSERT_EQ(host::Shared().get_supported_field(kStatisticsField, name, units, kValueMaxLen),
              ft_numeric_32);
    std::vector<std::string> unit_names;
    std::istringstream split(units);
    for (std::string unit; std::getline(split, unit, '|');) unit_names.push_back(unit);
    ASSERT_EQ(unit_names.size(), static_cast<std::size_t>(kStatisticCount)) << units;
    int counted = 0;
    for (const std::string& document : CorpusDocuments()) {
        if (kUnreadable.count(document)) continue;
        SCOPED_TRACE(document);
        const std::string path = FullPath(document);
        const std::string meta = StockMetaXml(path);
        ASSERT_FALSE(meta.empty());
        for (int unit = 0; unit < kStatisticCount; ++unit) {
            const std::string& unit_name = unit_names[static_cast<std::size_t>(unit)];
            const std::int32_t expected = CountIn(meta, unit_name);
            const Answer statistic = Ask(path, kStatisticsField, unit);
            EXPECT_EQ(statistic.result, ft_numeric_32) << unit_name;
            EXPECT_EQ(statistic.number, expected) << unit_name;
            if (expected != 0) ++counted;
        }
    }
    EXPECT_GT(counted, 100) << "counts found in meta.xml";
}

TEST_F(Corpus, RealWorldDocumentsLoadWithGeneratorAndTitle) {
    int checked = 0;
    for (const std::string& document : CorpusDocuments()) {
        if (!Typed()[document]["typed"].is_null()) continue;
        SCOPED_TRACE(document);
        std::string path = FullPath(document);
        ++checked;
        Answer generator = Ask(path, 0);
        if (kNoGenerator.count(document)) {
            EXPECT_EQ(generator.result, ft_fieldempty) << kNoGenerator.at(document);
        } else {
            EXPECT_EQ(generator.result, ft_stringw);
            EXPECT_FALSE(generator.text.empty());
        }
        Answer title = Ask(path, 1);
        EXPECT_EQ(title.result, ft_stringw) << "every template here has a title";
        EXPECT_FALSE(title.text.empty());
        EXPECT_EQ(Ask(path, 17).result, ft_time);
        EXPECT_EQ(Ask(path, 18).result, ft_numeric_32);
    }
    EXPECT_GT(checked, 50);
}

// Documents of other programs, which store characters as references and
// escape "&" in attributes: each kind of field shows what the document means.
TEST_F(Corpus, OtherProducersShowTheCharactersTheDocumentMeans) {
    const std::string producers = std::string(TESVARN_TEST_DATA) + "/producers/";
    const struct {
        const char* file;
        int field;
        const char* expected;
    } cases[] = {
        {"odfdom-full.odt", 1, "Ünïcødé & <Title> \"q\" 'a' — Привет 你好 🎉"},
        {"odfdom-full.odt", 2,
         "Line one & <b>\nLine two \"quoted\" 'apos'\r\nLine three\tafter a tab — 日本語 😀"},
        {"odfdom-full.odt", 8, "alpha, beta gamma, δέλτα, キーワード, a&b <c>, emoji 🚀"},
        {"odfdom-full.odt", 12, "Tesvarn & <P> \"1\""},
        {"odfpy-full.odt", 13, "Клиент 客户 🚀"},
        {"odfpy-full.odt", 14, "http://example.org/reload?a=1&b=2"},
        {"calligra-from-ppt.odp", 1, "Ünïcødé & <Title> \"q\" 'a' — Привет 你好 🎉"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " field " + std::to_string(c.field));
        const Answer answer = Ask(producers + c.file, c.field);
        EXPECT_EQ(answer.result, ft_stringw);
        EXPECT_EQ(answer.text, c.expected);
    }
}

TEST_F(Corpus, DocumentsWithoutMetaXmlAreFileErrorsForEveryField) {
    for (const auto& [document, reason] : kUnreadable) {
        SCOPED_TRACE(document + ": " + reason);
        std::string path = FullPath(document);
        for (int field = 0; field < kFieldCount; ++field) {
            EXPECT_EQ(Ask(path, field).result, ft_fileerror) << "field " << field;
        }
    }
}

}  // namespace
