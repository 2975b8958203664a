// wdx-show: a command-line WDX host. It loads a content plugin with dlopen and
// asks it for every field of the given files exactly as a file manager does:
// detect string, catalogue, then each value with CONTENT_DELAYIFSLOW first.
// With --text it shows a document's body text through the core library.

#include <dlfcn.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <array>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "document/document.h"
#include "plugin/plugin.h"
#include "scan/scan.h"

namespace {

using Json = nlohmann::ordered_json;

constexpr const char* kProgramName = "wdx-show";
constexpr const char* kPluginFileName = "tesvarn.wdx";
// Set by the build from the install directories: the plugin's installed
// place relative to the installed program's folder.
constexpr const char* kInstalledPluginRelative = TESVARN_PLUGIN_RELATIVE;
// Passed to the plugin as the size of both the name and the unit buffer, so it has to match the
// arrays in ReadCatalogue.
constexpr int kCatalogueMaxLen = 256;
// The length told to the plugin for a value. Ask and Decode size their UTF-16 buffer from it: 2049
// / 2 + 1 = 1025 units, or 2050 bytes, which covers 2049 counted as bytes.
constexpr int kValueMaxLen = 2049;
constexpr int kDetectMaxLen = 4096;
// A plugin that never answers ft_nomorefields must not hang the host.
constexpr int kMaxFields = 1000;

// RunText and RunFields start from kExitOk and only ever move to kExitUnreadable, so one
// unreadable file marks the whole run even if later files succeed.
constexpr int kExitOk = 0;
constexpr int kExitUnreadable = 1;
constexpr int kExitUsage = 2;

// ---- plugin ---------------------------------------------------------------

struct Plugin {
    // Owned by this struct's user: LoadPlugin fills it and UnloadPlugin closes it. The function
    // pointers below are valid only while it stays open.
    void* Handle = nullptr;
    // The pointer types are taken from the declarations in plugin.h, so a changed signature there
    // changes the calls here too. decltype does not evaluate its operand, so this needs no link to
    // the functions themselves.
    decltype(&ContentGetDetectString) GetDetectString = nullptr;
    decltype(&ContentGetSupportedField) GetSupportedField = nullptr;
    decltype(&ContentGetValue) GetValue = nullptr;
    decltype(&ContentGetValueW) GetValueW = nullptr;
};

// stat follows symbolic links, so a link to a regular file counts, while folders, devices and
// paths that cannot be examined do not.
bool IsFile(const std::string& Path) {
    struct stat info {};
    return stat(Path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

std::string ExecutableDir() {
    std::array<char, PATH_MAX> buffer{};
    // readlink writes no terminating NUL, which is why the string below is built from the returned
    // length. On failure the current folder stands in.
    ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
    if (length <= 0) return ".";
    std::string path(buffer.data(), static_cast<std::size_t>(length));
    std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

// Beside the executable (the build tree), else where an install puts it.
std::string DefaultPluginPath() {
    std::string dir = ExecutableDir();
    std::string beside = dir + "/" + kPluginFileName;
    if (IsFile(beside)) return beside;
    // This path is returned without a check; if nothing is there, LoadPlugin reports it.
    return dir + "/" + kInstalledPluginRelative;
}

// Target is written only when the symbol exists, so a missing export leaves the pointer null. The
// cast takes the type from Target, so the caller's pointer type must match the named export.
template <typename Function>
bool Resolve(void* Handle, const char* Name, Function& Target) {
    void* symbol = dlsym(Handle, Name);
    if (symbol == nullptr) return false;
    Target = reinterpret_cast<Function>(symbol);
    return true;
}

// Empty result on success, else the one-line reason.
std::string LoadPlugin(const std::string& Path, Plugin& Loaded) {
    // Checked ahead of dlopen so that a wrong path gives a short, plain reason.
    if (!IsFile(Path)) return "cannot load plugin " + Path + ": no such file";
    // A name without a slash would send dlopen searching the library path.
    std::string file = Path.find('/') == std::string::npos ? "./" + Path : Path;
    // RTLD_NOW resolves the plugin's undefined functions at once, so a missing one fails here and
    // not in the middle of a query. RTLD_LOCAL keeps its symbols from serving libraries loaded
    // later.
    Loaded.Handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (Loaded.Handle == nullptr) {
        const char* reason = dlerror();
        return "cannot load plugin " + Path + ": " + (reason ? reason : "unknown error");
    }
    // All four lookups run while this array is built; the loop below then names the first one that
    // failed, in this order.
    const std::pair<const char*, bool> exports[] = {
        {"ContentGetDetectString",
         Resolve(Loaded.Handle, "ContentGetDetectString", Loaded.GetDetectString)},
        {"ContentGetSupportedField",
         Resolve(Loaded.Handle, "ContentGetSupportedField", Loaded.GetSupportedField)},
        {"ContentGetValue", Resolve(Loaded.Handle, "ContentGetValue", Loaded.GetValue)},
        {"ContentGetValueW", Resolve(Loaded.Handle, "ContentGetValueW", Loaded.GetValueW)},
    };
    for (const auto& [name, found] : exports) {
        // The handle is still open on this return, so the caller must call UnloadPlugin after a
        // failure as well.
        if (!found) return "plugin " + Path + " lacks the export " + name;
    }
    return "";
}

// Resetting the struct drops the function pointers, which would dangle after dlclose. A null
// handle is skipped, so this also serves after a failed dlopen or a second call.
void UnloadPlugin(Plugin& Loaded) {
    if (Loaded.Handle != nullptr) dlclose(Loaded.Handle);
    Loaded = Plugin{};
}

// ---- text conversion ------------------------------------------------------

void AppendUtf8(std::string& Out, char32_t CodePoint) {
    if (CodePoint < 0x80) {
        Out += static_cast<char>(CodePoint);
    } else if (CodePoint < 0x800) {
        Out += static_cast<char>(0xC0 | (CodePoint >> 6));
        Out += static_cast<char>(0x80 | (CodePoint & 0x3F));
    } else if (CodePoint < 0x10000) {
        Out += static_cast<char>(0xE0 | (CodePoint >> 12));
        Out += static_cast<char>(0x80 | ((CodePoint >> 6) & 0x3F));
        Out += static_cast<char>(0x80 | (CodePoint & 0x3F));
    } else {
        Out += static_cast<char>(0xF0 | (CodePoint >> 18));
        Out += static_cast<char>(0x80 | ((CodePoint >> 12) & 0x3F));
        Out += static_cast<char>(0x80 | ((CodePoint >> 6) & 0x3F));
        Out += static_cast<char>(0x80 | (CodePoint & 0x3F));
    }
}

constexpr char32_t kReplacement = 0xFFFD;

bool IsHighSurrogate(char32_t Unit) {
    return Unit >= 0xD800 && Unit <= 0xDBFF;
}
bool IsLowSurrogate(char32_t Unit) {
    return Unit >= 0xDC00 && Unit <= 0xDFFF;
}

// Unpaired surrogates become U+FFFD.
std::string Utf16ToUtf8(std::u16string_view Text) {
    std::string out;
    for (std::size_t i = 0; i < Text.size(); ++i) {
        char32_t unit = Text[i];
        // The size test comes before Text[i + 1] is read, so a high surrogate at the very end
        // falls through to the replacement branch.
        if (IsHighSurrogate(unit) && i + 1 < Text.size() && IsLowSurrogate(Text[i + 1])) {
            // The increment consumes the low half, so the loop does not meet it again as an
            // unpaired one.
            char32_t low = Text[++i];
            // Each half carries ten bits above the 0x10000 base. D83D DE00 gives 0x10000 + (0x3D
            // << 10) + 0x200 = U+1F600.
            AppendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
        } else if (IsHighSurrogate(unit) || IsLowSurrogate(unit)) {
            AppendUtf8(out, kReplacement);
        } else {
            AppendUtf8(out, unit);
        }
    }
    return out;
}

// Decodes one UTF-8 sequence at Text[At]; 0 when it is ill-formed.
std::size_t DecodeUtf8(std::string_view Text, std::size_t At, char32_t& CodePoint) {
    // Where char is signed, bytes from 0x80 up would be negative and the comparisons below would
    // go wrong, hence the cast.
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(Text[i]); };
    unsigned char lead = byte(At);
    if (lead < 0x80) {
        CodePoint = lead;
        return 1;
    }
    // The lead byte alone fixes the length. 0x80 to 0xBF are continuation bytes and cannot start a
    // sequence, so they give 0.
    std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
    // Leads above 0xF4 could only encode values past U+10FFFF. The size test rejects a sequence
    // cut off by the end of the text before its bytes are read.
    if (length == 0 || lead > 0xF4 || At + length > Text.size()) return 0;
    // Strips the length marker from the lead: the mask is 0x1F for two bytes, 0x0F for three and
    // 0x07 for four.
    char32_t value = lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(At + i) & 0xC0) != 0x80) return 0;
        value = (value << 6) | (byte(At + i) & 0x3F);
    }
    // Indexed by sequence length: the smallest value that really needs that many bytes. Anything
    // lower is an overlong form, such as C0 AF, which decodes to 0x2F and is refused.
    constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (value < kSmallest[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        return 0;
    }
    // CodePoint is written only on success; Utf8ToUtf16 relies on this to keep its replacement
    // character after a failure.
    CodePoint = value;
    return length;
}

// File names travel to the plugin as UTF-16; a byte that is not UTF-8
// cannot, and becomes U+FFFD.
std::u16string Utf8ToUtf16(std::string_view Text) {
    std::u16string out;
    for (std::size_t i = 0; i < Text.size();) {
        char32_t code_point = kReplacement;
        std::size_t length = DecodeUtf8(Text, i, code_point);
        // An ill-formed sequence advances by one byte only, so decoding picks up again at the next
        // valid lead. A lone E2 82 at the end therefore yields two U+FFFD.
        i += length == 0 ? 1 : length;
        if (code_point >= 0x10000) {
            // The inverse of the pairing in Utf16ToUtf8: U+1F600 less 0x10000 is 0xF600, whose top
            // ten bits 0x3D give D83D and whose low ten bits 0x200 give DE00.
            out += static_cast<char16_t>(0xD800 + ((code_point - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 + ((code_point - 0x10000) & 0x3FF));
        } else {
            out += static_cast<char16_t>(code_point);
        }
    }
    return out;
}

// Changes ASCII letters only, whatever the locale, so the bytes of longer UTF-8 sequences pass
// through untouched.
std::string Upper(std::string Text) {
    for (char& c : Text) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return Text;
}

// Text output keeps one value per line: line breaks inside show as "\n".
std::string OneLine(std::string_view Text) {
    std::string out;
    for (std::size_t i = 0; i < Text.size(); ++i) {
        if (Text[i] == '\r' || Text[i] == '\n') {
            // CR LF counts as one break, so "a\r\nb" shows a single "\n" between the letters.
            if (Text[i] == '\r' && i + 1 < Text.size() && Text[i + 1] == '\n') ++i;
            out += "\\n";
        } else {
            out += Text[i];
        }
    }
    return out;
}

// Indent -1 keeps the object on one line, and JSON escapes any breaks inside strings. The replace
// handler matters because a path may hold bytes that are not UTF-8, on which the default handler
// throws.
std::string DumpLine(const Json& Object) {
    return Object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// ---- catalogue and detection ----------------------------------------------

struct FieldDef {
    int Index = 0;
    std::string Name;
    std::string UnitList;  // as the plugin wrote it
    // The position in this list is the unit number passed to the plugin. Empty means the field has
    // no units.
    std::vector<std::string> Units;
    int Type = ft_nomorefields;
};

// Empty parts are kept so that positions still match the plugin's unit numbers: "a||b" gives "a",
// "" and "b". An empty list gives no units at all, not one empty unit.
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

std::vector<FieldDef> ReadCatalogue(const Plugin& Loaded) {
    std::vector<FieldDef> catalogue;
    for (int index = 0; index < kMaxFields; ++index) {
        // Fresh zeroed buffers each round, so nothing from the previous field shows if the plugin
        // leaves one unwritten.
        std::array<char, kCatalogueMaxLen> name{};
        std::array<char, kCatalogueMaxLen> units{};
        int type = Loaded.GetSupportedField(index, name.data(), units.data(), kCatalogueMaxLen);
        if (type == ft_nomorefields) break;
        // Forces an end on both strings before they are read as C strings, even if the plugin
        // filled the buffers to the brim.
        name.back() = units.back() = '\0';
        FieldDef def;
        def.Index = index;
        def.Name = name.data();
        def.UnitList = units.data();
        def.Units = SplitUnits(def.UnitList);
        def.Type = type;
        catalogue.push_back(std::move(def));
    }
    return catalogue;
}

// The plugin's return value is not used. Since the buffer starts zeroed, a plugin that writes
// nothing yields an empty string, which RunFields treats as no restriction on extensions.
std::string ReadDetectString(const Plugin& Loaded) {
    std::array<char, kDetectMaxLen> buffer{};
    Loaded.GetDetectString(buffer.data(), kDetectMaxLen);
    buffer.back() = '\0';
    return buffer.data();
}

// The extensions of the EXT="..." terms, upper case.
std::set<std::string> AcceptedExtensions(std::string_view Detect) {
    std::set<std::string> extensions;
    // A plain text search, not an evaluation of the detect expression: operators and other terms
    // are ignored. EXT="DOCX" | EXT="odt" gives DOCX and ODT, while EXT!="TXT" does not match the
    // term.
    constexpr std::string_view kTerm = "EXT=\"";
    for (std::size_t at = Detect.find(kTerm); at != std::string_view::npos;
         at = Detect.find(kTerm, at)) {
        at += kTerm.size();
        std::size_t quote = Detect.find('"', at);
        // A term without its closing quote ends the scan; extensions found before it are kept.
        if (quote == std::string_view::npos) break;
        extensions.insert(Upper(std::string(Detect.substr(at, quote - at))));
        at = quote + 1;
    }
    return extensions;
}

// The folder part is cut off first, so a dot in it does not count: "a.b/readme" has no extension.
// Only the last dot matters, so "x.tar.gz" gives GZ, and ".profile" gives PROFILE. Upper case
// matches the form AcceptedExtensions stores.
std::string ExtensionOf(const std::string& Path) {
    std::size_t slash = Path.rfind('/');
    std::string base = slash == std::string::npos ? Path : Path.substr(slash + 1);
    std::size_t dot = base.rfind('.');
    return dot == std::string::npos ? "" : Upper(base.substr(dot + 1));
}

// ---- values ---------------------------------------------------------------

struct Answer {
    // Tells which member below holds the value. kFileError concerns the whole file and makes
    // AskAll give up, whereas kEmpty is an ordinary result for a single field.
    enum Kind { kEmpty, kText, kNumber, kTime, kFileError } kind = kEmpty;
    std::string Text;  // kText, and kTime as H:MM:SS
    std::int32_t Number = 0;
};

// Minutes and seconds are padded and hours are not: 1, 5, 9 gives "1:05:09". Three 16-bit numbers
// take at most 17 characters here, so the buffer cannot cut them off.
std::string FormatTime(std::uint16_t Hour, std::uint16_t Minute, std::uint16_t Second) {
    std::array<char, 32> text{};
    std::snprintf(text.data(), text.size(), "%u:%02u:%02u", unsigned{Hour}, unsigned{Minute},
                  unsigned{Second});
    return text.data();
}

// Result tells how to read the same raw buffer: as UTF-16 text, one 32-bit number or three 16-bit
// words. Text is read up to its first NUL, so the caller must make sure there is one.
Answer Decode(int Result, const std::array<char16_t, kValueMaxLen / 2 + 1>& Buffer) {
    Answer answer;
    switch (Result) {
        case ft_stringw: {
            std::u16string_view units(Buffer.data());
            answer.kind = Answer::kText;
            answer.Text = Utf16ToUtf8(units);
            // An empty string counts as an empty field, so JSON shows null for it and not "".
            if (answer.Text.empty()) answer.kind = Answer::kEmpty;
            break;
        }
        case ft_numeric_32:
            answer.kind = Answer::kNumber;
            // The buffer is an array of char16_t, so its first four bytes are copied out; reading
            // them through an int32_t pointer would break the aliasing rules.
            std::memcpy(&answer.Number, Buffer.data(), sizeof answer.Number);
            break;
        case ft_time: {
            std::array<std::uint16_t, 3> words{};
            // Hour, minute and second, in that order, from the first six bytes.
            std::memcpy(words.data(), Buffer.data(), sizeof words);
            answer.kind = Answer::kTime;
            answer.Text = FormatTime(words[0], words[1], words[2]);
            break;
        }
        case ft_fileerror:
            answer.kind = Answer::kFileError;
            break;
        default:  // ft_fieldempty, ft_nosuchfield, a type this host does not show
            break;
    }
    return answer;
}

// As a file manager asks: may it wait? If the plugin says it would be slow,
// ask again, willing to wait.
Answer Ask(const Plugin& Loaded, const std::u16string& File, int Field, int Unit) {
    std::array<char16_t, kValueMaxLen / 2 + 1> buffer{};
    int result = Loaded.GetValueW(File.c_str(), Field, Unit, buffer.data(), kValueMaxLen,
                                  CONTENT_DELAYIFSLOW);
    if (result == ft_delayed) {
        // Clears whatever the first call may have left, so that the second answer starts from
        // zeros.
        buffer.fill(0);
        // Flags of 0 drop the request to be put off. Should the plugin still answer ft_delayed,
        // Decode turns it into an empty answer and there is no third try.
        result = Loaded.GetValueW(File.c_str(), Field, Unit, buffer.data(), kValueMaxLen, 0);
    }
    // Guarantees the NUL that Decode's text branch needs to stop inside the buffer.
    buffer.back() = 0;
    return Decode(result, buffer);
}

// One answer per unit of each field (one for a field without units), in
// catalogue order; nothing when the plugin cannot read the file.
using FileAnswers = std::vector<std::vector<Answer>>;

// The result runs parallel to Catalogue, and each inner list to that field's Units; both field
// printers index by position and depend on this. An empty catalogue gives an empty but present
// result, so the file is shown as read although the plugin was not asked about it.
std::optional<FileAnswers> AskAll(const Plugin& Loaded, const std::vector<FieldDef>& Catalogue,
                                  const std::string& Path) {
    std::u16string file = Utf8ToUtf16(Path);
    FileAnswers answers;
    for (const FieldDef& def : Catalogue) {
        std::vector<Answer> field;
        // A field without units is still asked once, with unit 0, so each inner list has at least
        // one entry.
        std::size_t unit_count = def.Units.empty() ? 1 : def.Units.size();
        for (std::size_t unit = 0; unit < unit_count; ++unit) {
            field.push_back(Ask(Loaded, file, def.Index, static_cast<int>(unit)));
            // One file error discards the answers collected so far, so a file is reported either
            // whole or as unreadable.
            if (field.back().kind == Answer::kFileError) return std::nullopt;
        }
        answers.push_back(std::move(field));
    }
    return answers;
}

// ---- output ---------------------------------------------------------------

std::string AsText(const Answer& Value) {
    switch (Value.kind) {
        case Answer::kText:
        case Answer::kTime:
            return OneLine(Value.Text);
        case Answer::kNumber:
            return std::to_string(Value.Number);
        // Reached for kEmpty; a kFileError answer does not get this far, because AskAll returns no
        // answers then.
        default:
            return "";
    }
}

// Line breaks stay as they are, since JSON escapes them itself, and numbers remain JSON numbers,
// not strings.
Json AsJson(const Answer& Value) {
    switch (Value.kind) {
        case Answer::kText:
        case Answer::kTime:
            return Value.Text;
        case Answer::kNumber:
            return Value.Number;
        default:
            return nullptr;
    }
}

// The space after the colon appears only before a value, so an empty field prints "Name:" with
// nothing trailing.
void PrintLine(const std::string& Label, const std::string& Value) {
    std::cout << Label << ':' << (Value.empty() ? "" : " ") << Value << '\n';
}

void PrintFieldsText(const std::string& Path, const std::vector<FieldDef>& Catalogue,
                     const std::optional<FileAnswers>& Answers) {
    std::cout << "== " << Path << '\n';
    if (!Answers) {
        // Written to stdout with the other results, so the file keeps its block in the output.
        std::cout << "error: cannot read " << Path << '\n';
        return;
    }
    for (std::size_t i = 0; i < Catalogue.size(); ++i) {
        const FieldDef& def = Catalogue[i];
        const std::vector<Answer>& field = (*Answers)[i];
        if (def.Units.empty()) {
            PrintLine(def.Name, AsText(field[0]));
            continue;
        }
        for (std::size_t unit = 0; unit < def.Units.size(); ++unit) {
            PrintLine(def.Name + "." + def.Units[unit], AsText(field[unit]));
        }
    }
}

void PrintFieldsJson(const std::string& Path, const std::vector<FieldDef>& Catalogue,
                     const std::optional<FileAnswers>& Answers) {
    // A list of pairs that each start with a string becomes a JSON object. The ordered type keeps
    // insertion order, which puts "file" and "ok" first and the fields in catalogue order.
    Json object = {{"file", Path}, {"ok", Answers.has_value()}};
    if (Answers) {
        Json fields = Json::object();
        for (std::size_t i = 0; i < Catalogue.size(); ++i) {
            const FieldDef& def = Catalogue[i];
            const std::vector<Answer>& field = (*Answers)[i];
            if (def.Units.empty()) {
                fields[def.Name] = AsJson(field[0]);
                continue;
            }
            Json units = Json::object();
            for (std::size_t unit = 0; unit < def.Units.size(); ++unit) {
                units[def.Units[unit]] = AsJson(field[unit]);
            }
            fields[def.Name] = units;
        }
        object["fields"] = fields;
    }
    std::cout << DumpLine(object) << '\n';
}

// Types without a name here still show in PrintCatalogue, which prints the number beside the name.
const char* TypeName(int Type) {
    switch (Type) {
        case ft_numeric_32:
            return "ft_numeric_32";
        case ft_time:
            return "ft_time";
        case ft_stringw:
            return "ft_stringw";
        default:
            return "unknown";
    }
}

void PrintCatalogue(const std::vector<FieldDef>& Catalogue) {
    for (const FieldDef& def : Catalogue) {
        std::cout << def.Index << '\t' << def.Name << '\t' << TypeName(def.Type) << " (" << def.Type
                  << ")\t" << def.UnitList << '\n';
    }
}

// ---- document text --------------------------------------------------------

bool g_progress_drawn = false;

// Installed by RunText as the core library's progress callback, so the library decides when it
// runs.
void DrawProgress(const char* Msg, std::int32_t Perc) {
    constexpr int kWidth = 20;
    // The clamp keeps both string lengths below from going negative. 45 percent gives 45 * 20 /
    // 100 = 9 marks and 11 spaces.
    int percent = Perc < 0 ? 0 : Perc > 100 ? 100 : Perc;
    int filled = percent * kWidth / 100;
    // The carriage return redraws over the same line, and the escape sequence erases to its end,
    // so a shorter message leaves no tail of a longer one.
    std::cerr << "\r[" << std::string(filled, '#') << std::string(kWidth - filled, ' ') << "] "
              << percent << "% " << (Msg ? Msg : "") << "\033[K" << std::flush;
    g_progress_drawn = true;
}

void ClearProgress() {
    // Without a drawn bar nothing is written, which keeps escape sequences out of a redirected
    // stderr.
    if (!g_progress_drawn) return;
    std::cerr << "\r\033[K" << std::flush;
    g_progress_drawn = false;
}

struct DocumentText {
    bool Ok = false;
    std::string Title, Description, Subject;
    std::vector<std::string> Paragraphs;
};

DocumentText ReadText(const std::string& Path) {
    DocumentText text;
    try {
        text.Ok = tesvarn::ReadDocumentText(Path);
    } catch (const std::exception&) {
        text.Ok = false;
    }
    // Runs on success and failure alike, before the caller prints, so that results do not land on
    // the progress line.
    ClearProgress();
    if (!text.Ok) return text;
    // These calls take no path, so they must follow the read of this document and come before the
    // next one. The texts and paragraphs are copied into the result for that reason.
    const tesvarn::TDocProperties& props = tesvarn::DocProperties();
    text.Title = props.Texts[tesvarn::fiTitle];
    text.Description = props.Texts[tesvarn::fiDescription];
    text.Subject = props.Texts[tesvarn::fiSubject];
    text.Paragraphs = tesvarn::ParagraphList();
    return text;
}

void PrintDocumentText(const std::string& Path, const DocumentText& Text) {
    std::cout << "== " << Path << '\n';
    if (!Text.Ok) {
        std::cout << "error: cannot read " << Path << '\n';
        return;
    }
    PrintLine("Title", OneLine(Text.Title));
    PrintLine("Description", OneLine(Text.Description));
    PrintLine("Subject", OneLine(Text.Subject));
    for (const std::string& paragraph : Text.Paragraphs) std::cout << OneLine(paragraph) << '\n';
}

void PrintDocumentJson(const std::string& Path, const DocumentText& Text) {
    // Unlike PrintFieldsJson, this writes every key even for an unreadable file; the texts are
    // then "" and the paragraphs an empty list.
    Json object = {{"file", Path},
                   {"ok", Text.Ok},
                   {"title", Text.Title},
                   {"description", Text.Description},
                   {"subject", Text.Subject},
                   {"paragraphs", Text.Paragraphs}};
    std::cout << DumpLine(object) << '\n';
}

int RunText(const std::vector<std::string>& Files, bool AsJsonLines) {
    // The bar is drawn only on a terminal, so logs and pipes receive no control sequences.
    if (isatty(STDERR_FILENO)) tesvarn::ProgressCallback = DrawProgress;
    int status = kExitOk;
    for (const std::string& path : Files) {
        DocumentText text = ReadText(path);
        if (!text.Ok) status = kExitUnreadable;
        if (AsJsonLines) {
            PrintDocumentJson(path, text);
        } else {
            PrintDocumentText(path, text);
        }
    }
    tesvarn::ProgressCallback = nullptr;
    return status;
}

// ---- main -----------------------------------------------------------------

struct Options {
    std::vector<std::string> Files;
    std::string PluginPath;
    bool Json = false;
    bool Force = false;
    bool Text = false;
    // Fields and Detect may be combined with each other and with files; RunFields prints detect
    // string, catalogue and file values in that order.
    bool Fields = false;
    bool Detect = false;
};

// Returns the exit code so that callers can report and leave in one statement. RunFields uses it
// for plugin failures too, which is why those also exit with 2.
int UsageError(const std::string& Message) {
    std::cerr << kProgramName << ": " << OneLine(Message) << '\n';
    return kExitUsage;
}

int RunFields(const Options& Given) {
    Plugin loaded;
    std::string path = Given.PluginPath.empty() ? DefaultPluginPath() : Given.PluginPath;
    std::string problem = LoadPlugin(path, loaded);
    if (!problem.empty()) {
        // Needed even though loading failed, because the library may be open and merely lack an
        // export.
        UnloadPlugin(loaded);
        return UsageError(problem);
    }
    std::string detect = ReadDetectString(loaded);
    std::vector<FieldDef> catalogue = ReadCatalogue(loaded);
    if (Given.Detect) std::cout << detect << '\n';
    if (Given.Fields) PrintCatalogue(catalogue);

    std::set<std::string> accepted = AcceptedExtensions(detect);
    int status = kExitOk;
    for (const std::string& file : Given.Files) {
        // An empty set means the detect string named no extension, and then every file is asked. A
        // skipped file leaves status as it is.
        if (!Given.Force && !accepted.empty() && accepted.count(ExtensionOf(file)) == 0) {
            std::cerr << kProgramName << ": skipping " << file
                      << ": the plugin does not take this extension (--force asks anyway)\n";
            continue;
        }
        std::optional<FileAnswers> answers = AskAll(loaded, catalogue, file);
        if (!answers) status = kExitUnreadable;
        if (Given.Json) {
            PrintFieldsJson(file, catalogue, answers);
        } else {
            PrintFieldsText(file, catalogue, answers);
        }
    }
    std::cout.flush();
    // Must come after the last AskAll, which calls through the plugin's pointers. Catalogue and
    // answers hold their own copies, so they do not depend on the library.
    UnloadPlugin(loaded);
    return status;
}

// Shown by --help as the description of the output formats and exit codes, so a change to the
// print functions or the kExit constants has to be repeated here.
constexpr const char* kFooter = R"(Output:
  Text: per file a line "== FILE", then "Name: value" per field in catalogue
  order (a field with units gives "Name.Unit: value" per unit); an empty field
  shows nothing after the colon; line breaks inside a value show as \n. A
  file the plugin cannot read gives "error: cannot read FILE".
  --json: one object per file and line: {"file", "ok", "fields"}; empty
  fields are null; an unreadable file has "ok": false and no "fields".
  --text: title, description, subject and one paragraph per line, or with
  --json {"file", "ok", "title", "description", "subject", "paragraphs"};
  read by the core library directly, without the plugin or its detect string.
Files whose extension the detect string does not take are skipped with a
message on stderr only, like a file manager that does not offer them; they
print nothing on stdout (with --json neither) and do not change the exit code.
Exit: 0 every file read, 1 some file could not be read, 2 usage error
(unknown option, no file, plugin not loadable or lacking an export).)";

}  // namespace

int main(int argc, char** argv) {
    Options given;
    CLI::App app{
        "Shows what a WDX content plugin reports for documents, as a file manager asks it.",
        kProgramName};
    app.add_option("FILE", given.Files, "Documents to ask about");
    app.add_option("--plugin", given.PluginPath,
                   "The plugin to load (default: tesvarn.wdx beside this program, else the "
                   "installed one)");
    app.add_flag("--json", given.Json, "One JSON object per file and line");
    app.add_flag("--force", given.Force, "Ask also for files the detect string does not take");
    app.add_flag("--text", given.Text, "Show the document text (title, paragraphs) instead");
    CLI::Option* fields = app.add_flag("--fields", given.Fields, "Print the field catalogue");
    CLI::Option* detect = app.add_flag("--detect", given.Detect, "Print the detect string");
    // The text mode runs without the plugin, so options that print plugin data are refused beside
    // it as usage errors.
    fields->excludes("--text");
    detect->excludes("--text");
    app.footer(kFooter);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        // CLI11 signals --help by an exception too, with exit code 0; app.exit prints the help.
        // Real errors go to UsageError, so they exit with 2 and not with the library's own codes.
        if (error.get_exit_code() == 0) return app.exit(error);
        return UsageError(error.what());
    }

    // --fields and --detect are complete requests without a file. As neither can be combined with
    // --text, RunText is reached only with at least one file.
    if (given.Files.empty() && !given.Fields && !given.Detect) {
        return UsageError("no file given (see --help)");
    }
    // In this mode --plugin and --force are accepted but have no effect, since RunText is handed
    // only the files and the JSON flag.
    if (given.Text) return RunText(given.Files, given.Json);
    return RunFields(given);
}
