// Loading a WDX content plugin with dlopen and asking it, as a file manager
// does: detect string, catalogue, then each value with CONTENT_DELAYIFSLOW
// first.

#include <utf8.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <utility>

#include "scan/scan.h"
#include "system.h"
#include "wdx_show.h"

namespace wdx_show {

namespace {

// Set by the build from the install directories: the plugin's installed
// place relative to the installed program's folder.
constexpr const char* kInstalledPluginRelative = TESVARN_PLUGIN_RELATIVE;
// Length given to the plugin for the name buffer and for the unit buffer of a field. ReadCatalogue
// makes both buffers exactly this long and overwrites the last byte, so at most 255 bytes of
// either survive.
constexpr int kCatalogueMaxLen = 256;
// Passed to ContentGetValueW as a length in bytes. ValueBuffer holds 2049 / 2 + 1 = 1025 units,
// which is 2050 bytes, so a plugin that uses the whole length stays inside the buffer.
constexpr int kValueMaxLen = 2049;
constexpr int kDetectMaxLen = 4096;
// A plugin that never answers ft_nomorefields must not hang the host.
constexpr int kMaxFields = 1000;

using ValueBuffer = std::array<char16_t, kValueMaxLen / 2 + 1>;

// Function is deduced from the Plugin member passed in, so the cast takes the type declared there.
// Target is left as it was when the symbol is missing.
template <typename Function>
bool Resolve(void* Handle, const char* Name, Function& Target) {
    void* symbol = FindSymbol(Handle, Name);
    if (symbol == nullptr) return false;
    Target = reinterpret_cast<Function>(symbol);
    return true;
}

// Splits at each bar and keeps empty parts, because a part's position is the unit number later
// sent to the plugin: "A||B" gives "A", "" and "B", so B stays unit 2. An empty list gives no
// units, not one empty unit, and AllColumns relies on that difference.
std::vector<std::string> SplitUnits(const std::string& UnitList) {
    std::vector<std::string> units;
    if (UnitList.empty()) return units;
    std::size_t start = 0;
    for (std::size_t bar; (bar = UnitList.find('|', start)) != std::string::npos; start = bar + 1) {
        units.push_back(UnitList.substr(start, bar - start));
    }
    units.push_back(UnitList.substr(start));
    return units;
}

// Another plugin may hand back unpaired surrogates: each becomes U+FFFD.
std::string WideToUtf8(std::u16string_view Text) {
    // Well-formed text takes this single conversion. The library throws at an unpaired surrogate,
    // and only then is the text copied and repaired below.
    try {
        return utf8::utf16to8(Text);
    } catch (const utf8::invalid_utf16&) {
    }
    auto high = [](char16_t Unit) { return Unit >= 0xD800 && Unit <= 0xDBFF; };
    auto low = [](char16_t Unit) { return Unit >= 0xDC00 && Unit <= 0xDFFF; };
    std::u16string paired(Text);
    // A high surrogate followed by a low one is stepped over as a pair. D83D DE00 stays as it is,
    // while D800 0041 becomes FFFD 0041, so the second conversion meets no unpaired surrogate.
    for (std::size_t i = 0; i < paired.size(); ++i) {
        if (high(paired[i]) && i + 1 < paired.size() && low(paired[i + 1])) {
            ++i;
        } else if (high(paired[i]) || low(paired[i])) {
            paired[i] = 0xFFFD;
        }
    }
    return utf8::utf16to8(paired);
}

// Hours are not padded: 1, 2, 3 gives "1:02:03". Three 16-bit values take at most 17 characters,
// well within the 32.
std::string FormatTime(std::uint16_t Hour, std::uint16_t Minute, std::uint16_t Second) {
    std::array<char, 32> text{};
    std::snprintf(text.data(), text.size(), "%u:%02u:%02u", unsigned{Hour}, unsigned{Minute},
                  unsigned{Second});
    return text.data();
}

// Turns the plugin's return code and raw buffer into an Answer. The code decides how the bytes are
// read, and the kind stays kEmpty unless a case sets it.
Answer Decode(int Result, const ValueBuffer& Buffer) {
    Answer answer;
    switch (Result) {
        case ft_stringw:
            // Reads up to the first zero unit, so AskColumns must terminate the buffer beforehand.
            // Empty text keeps kEmpty, hence a kText answer is never blank.
            answer.text = WideToUtf8(Buffer.data());
            if (!answer.text.empty()) answer.kind = Answer::kText;
            break;
        case ft_numeric_32:
            answer.kind = Answer::kNumber;
            // Copied bytewise, since the storage is an array of char16_t and not an int32_t
            // object.
            std::memcpy(&answer.number, Buffer.data(), sizeof answer.number);
            break;
        case ft_time: {
            // The plugin writes hour, minute and second as three consecutive 16-bit words.
            std::array<std::uint16_t, 3> words{};
            std::memcpy(words.data(), Buffer.data(), sizeof words);
            answer.kind = Answer::kTime;
            answer.text = FormatTime(words[0], words[1], words[2]);
            break;
        }
        default:  // ft_fieldempty, ft_nosuchfield, a type this host does not show
            break;
    }
    return answer;
}

}  // namespace

bool AllEmpty(const std::vector<Answer>& Answers) {
    for (const Answer& answer : Answers) {
        if (answer.kind == Answer::kText ||
            (answer.kind == Answer::kNumber && answer.number != 0) ||
            (answer.kind == Answer::kTime && answer.text != FormatTime(0, 0, 0)))
            return false;
    }
    return true;
}

std::string Label(const Column& Value) {
    return Value.unit_name.empty() ? Value.name : Value.name + "." + Value.unit_name;
}

std::string LoadGivenPlugin(const Args& Given, Plugin& Loaded) {
    const std::string path = Given.plugin_path.empty() ? DefaultPluginPath() : Given.plugin_path;
    std::string problem = LoadPlugin(path, Loaded);
    if (!problem.empty()) UnloadPlugin(Loaded);
    return problem;
}

bool IsCoreReader(const Args& Given) {
    return Given.plugin_path.empty() || SameFile(Given.plugin_path, DefaultPluginPath());
}

// Only the first candidate is tested. The installed path is returned untested, and LoadPlugin
// reports it if no file is there.
std::string DefaultPluginPath() {
    std::string dir = ProgramFolder();
    std::string beside = dir + "/" + kPluginFileName;
    if (IsRegularFile(beside)) return beside;
    return dir + "/" + kInstalledPluginRelative;
}

// Once the library is open its handle stays in Loaded, even when an export is missing and a reason
// is returned; UnloadPlugin is what closes it.
std::string LoadPlugin(const std::string& Path, Plugin& Loaded) {
    if (!IsRegularFile(Path)) return "cannot load plugin " + Path + ": no such file";
    std::string reason;
    Loaded.handle = OpenLibrary(Path, reason);
    if (Loaded.handle == nullptr) return "cannot load plugin " + Path + ": " + reason;
    // Each export is looked up while this table is built, so the loop below only reports the first
    // one not found, in this order.
    const std::pair<const char*, bool> exports[] = {
        {"ContentGetDetectString",
         Resolve(Loaded.handle, "ContentGetDetectString", Loaded.get_detect_string)},
        {"ContentGetSupportedField",
         Resolve(Loaded.handle, "ContentGetSupportedField", Loaded.get_supported_field)},
        {"ContentGetValue", Resolve(Loaded.handle, "ContentGetValue", Loaded.get_value)},
        {"ContentGetValueW", Resolve(Loaded.handle, "ContentGetValueW", Loaded.get_value_w)},
    };
    for (const auto& [name, found] : exports) {
        if (!found) return "plugin " + Path + " lacks the export " + name;
    }
    return "";
}

// The reset also clears the function pointers, which lead into the closed library, and makes a
// second call do nothing.
void UnloadPlugin(Plugin& Loaded) {
    if (Loaded.handle != nullptr) CloseLibrary(Loaded.handle);
    Loaded = Plugin{};
}

std::string ReadDetectString(const Plugin& Loaded) {
    std::array<char, kDetectMaxLen> buffer{};
    Loaded.get_detect_string(buffer.data(), kDetectMaxLen);
    buffer.back() = '\0';
    return buffer.data();
}

// Fields are asked for by rising index until ft_nomorefields. None is skipped, so a FieldDef's
// index equals its position in the result.
std::vector<FieldDef> ReadCatalogue(const Plugin& Loaded) {
    std::vector<FieldDef> catalogue;
    for (int index = 0; index < kMaxFields; ++index) {
        std::array<char, kCatalogueMaxLen> name{};
        std::array<char, kCatalogueMaxLen> units{};
        int type = Loaded.get_supported_field(index, name.data(), units.data(), kCatalogueMaxLen);
        if (type == ft_nomorefields) break;
        // Ends both strings even if the plugin filled its buffers to the last byte.
        name.back() = units.back() = '\0';
        FieldDef def;
        def.index = index;
        def.name = name.data();
        def.unit_list = units.data();
        def.units = SplitUnits(def.unit_list);
        def.type = type;
        catalogue.push_back(std::move(def));
    }
    return catalogue;
}

bool Shows(const FieldDef& Def) {
    return Def.type != ft_fulltext && Def.type != ft_fulltextw;
}

std::vector<FieldDef> ShownFields(const std::vector<FieldDef>& Catalogue) {
    std::vector<FieldDef> shown;
    for (const FieldDef& def : Catalogue) {
        if (Shows(def)) shown.push_back(def);
    }
    return shown;
}

std::vector<Column> AllColumns(const std::vector<FieldDef>& Catalogue) {
    std::vector<Column> columns;
    for (const FieldDef& def : Catalogue) {
        // A field without units still needs one column, with unit 0 and an empty unit name.
        if (def.units.empty()) columns.push_back({def.index, 0, def.name, ""});
        for (std::size_t unit = 0; unit < def.units.size(); ++unit) {
            columns.push_back({def.index, static_cast<int>(unit), def.name, def.units[unit]});
        }
    }
    return columns;
}

bool SelectColumns(const std::vector<FieldDef>& Catalogue, const std::vector<std::string>& Names,
                   std::vector<Column>& Selected, std::string& Unknown) {
    const std::vector<Column> all = AllColumns(Catalogue);
    Selected.clear();
    // Keeps the first occurrence of a field and unit pair. Asking for "Statistics.Words" and then
    // "Statistics" puts Words first, followed by the field's other units.
    auto add = [&](const Column& Candidate) {
        for (const Column& taken : Selected) {
            if (taken.field == Candidate.field && taken.unit == Candidate.unit) return;
        }
        Selected.push_back(Candidate);
    };
    for (const std::string& name : Names) {
        bool found = false;
        for (const Column& column : all) {
            // "Statistics" alone stands for every unit of the field.
            if (tesvarn::EqualsNoCase(name, Label(column)) ||
                (!column.unit_name.empty() && tesvarn::EqualsNoCase(name, column.name))) {
                add(column);
                found = true;
            }
        }
        if (!found) {
            Unknown = name;
            return false;
        }
    }
    return true;
}

std::optional<std::vector<Answer>> AskColumns(const Plugin& Loaded, const std::u16string& File,
                                              const std::vector<Column>& Columns) {
    std::vector<Answer> answers;
    answers.reserve(Columns.size());
    ValueBuffer buffer{};
    for (const Column& column : Columns) {
        // If the plugin reports a string but writes nothing, this makes it read as empty, not as
        // the previous column's text.
        buffer[0] = 0;
        int result = Loaded.get_value_w(File.c_str(), column.field, column.unit, buffer.data(),
                                        kValueMaxLen, CONTENT_DELAYIFSLOW);
        if (result == ft_delayed) {
            // The second call passes no flag, so the plugin may take its time. Whatever the first
            // call left in the buffer is wiped before it.
            buffer.fill(0);
            result = Loaded.get_value_w(File.c_str(), column.field, column.unit, buffer.data(),
                                        kValueMaxLen, 0);
        }
        // One file error drops the answers already collected, so a caller gets either an answer
        // for each column or nothing.
        if (result == ft_fileerror) return std::nullopt;
        buffer.back() = 0;
        answers.push_back(Decode(result, buffer));
    }
    return answers;
}

Found SearchText(const Plugin& Loaded, const std::u16string& File, const FieldDef& Field,
                 std::u16string_view Pattern, bool IgnoreCase) {
    const bool wide = Field.type == ft_fulltextw;
    // Room for kSearchMaxLen bytes and a zero unit after them in either form.
    std::vector<char16_t> buffer(kSearchMaxLen / 2 + 1, 0);
    // The end of the text before this block in which a match may still
    // begin, then the block.
    std::u16string window;
    std::int64_t offset = 0;
    while (offset <= std::numeric_limits<int>::max()) {
        buffer[0] = 0;
        const int result = Loaded.get_value_w(File.c_str(), Field.index, static_cast<int>(offset),
                                              buffer.data(), kSearchMaxLen, 0);
        if (result == ft_fileerror) return Found::kFileError;
        // ft_fieldempty: the text has ended. An empty block could only repeat.
        if (result != Field.type || buffer[0] == 0) return Found::kNo;
        buffer.back() = 0;
        std::size_t bytes = 0;
        if (wide) {
            const std::u16string_view block(buffer.data());
            window += block;
            bytes = block.size() * sizeof(char16_t);
        } else {
            const char* text = reinterpret_cast<const char*>(buffer.data());
            const std::string_view block(text, std::strlen(text));
            // The plugin cuts no sequence: an ill-formed one is U+FFFD.
            window += utf8::utf8to16(utf8::replace_invalid(block));
            bytes = block.size();
        }
        const bool found = IgnoreCase ? LowerCase(window).find(Pattern) != std::u16string::npos
                                      : window.find(Pattern) != std::u16string::npos;
        if (found) {
            buffer[0] = 0;
            Loaded.get_value_w(File.c_str(), Field.index, -1, buffer.data(), kSearchMaxLen, 0);
            return Found::kYes;
        }
        const std::size_t keep = Pattern.empty() ? 0 : Pattern.size() - 1;
        window.erase(0, window.size() - std::min(window.size(), keep));
        offset += static_cast<std::int64_t>(bytes);
    }
    return Found::kNo;
}

}  // namespace wdx_show
