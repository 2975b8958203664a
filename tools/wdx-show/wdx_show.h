// wdx-show's modules: loading and asking the plugin (plugin_host.cpp), the
// list of files to answer (inputs.cpp), standard output and the terminal
// (console.cpp), one output format each (output_text.cpp, output_json.cpp,
// output_csv.cpp) and the document text mode (document_text.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "plugin/plugin.h"

namespace wdx_show {

constexpr const char* kProgramName = "wdx-show";

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

// ---- plugin_host.cpp ------------------------------------------------------

struct Plugin {
    void* Handle = nullptr;
    decltype(&ContentGetDetectString) GetDetectString = nullptr;
    decltype(&ContentGetSupportedField) GetSupportedField = nullptr;
    decltype(&ContentGetValue) GetValue = nullptr;
    decltype(&ContentGetValueW) GetValueW = nullptr;
};

struct FieldDef {
    int Index = 0;
    std::string Name;
    std::string UnitList;  // as the plugin wrote it
    std::vector<std::string> Units;
    int Type = ft_nomorefields;
};

// One value of a file: a field without units, or one unit of a field.
struct Column {
    int Field = 0;  // the catalogue index
    int Unit = 0;
    std::string Name;      // the field's name
    std::string UnitName;  // empty for a field without units
};

// "Name", or "Name.Unit" for a unit.
std::string Label(const Column& Value);

struct Answer {
    enum Kind { kEmpty, kText, kNumber, kTime } kind = kEmpty;
    std::string Text;  // kText (UTF-8), and kTime as H:MM:SS
    std::int32_t Number = 0;
};

// tesvarn.wdx beside the program (the build tree), else where an install
// puts it relative to the program.
std::string DefaultPluginPath();

// Empty on success, else the one-line reason.
std::string LoadPlugin(const std::string& Path, Plugin& Loaded);
void UnloadPlugin(Plugin& Loaded);

// Whether two paths name the same file (device and inode).
bool SameFile(const std::string& A, const std::string& B);

std::string ReadDetectString(const Plugin& Loaded);
std::vector<FieldDef> ReadCatalogue(const Plugin& Loaded);

// Every field in catalogue order, a field with units once per unit.
std::vector<Column> AllColumns(const std::vector<FieldDef>& Catalogue);

// The columns of the given names ("Title", "Statistics.Words", or
// "Statistics" for all its units; ASCII letter case ignored), in the order
// given, each once. False with Unknown set to the first name that matches
// nothing.
bool SelectColumns(const std::vector<FieldDef>& Catalogue, const std::vector<std::string>& Names,
                   std::vector<Column>& Selected, std::string& Unknown);

// Asks the plugin for exactly these columns of File, as a file manager asks:
// willing to wait only when the plugin says it would be slow. Nothing when
// the plugin reports a file error.
std::optional<std::vector<Answer>> AskColumns(const Plugin& Loaded, const std::u16string& File,
                                              const std::vector<Column>& Columns);

// ---- inputs.cpp -----------------------------------------------------------

// A file to answer, with the reason it fails when that is known before the
// plugin is asked.
struct Item {
    std::string Path;
    std::string Reason;
};

struct InputRules {
    bool Recursive = false;
    bool Force = false;
    std::set<std::string> Claimed;  // upper-case extensions
};

// The extensions of the detect string's EXT="..." terms, upper case.
std::set<std::string> ClaimedExtensions(std::string_view Detect);

// A name given by the user: a file (asked when its extension is claimed or
// --force is given), or a folder (walked with --recursive).
void AddNamed(const std::string& Name, const InputRules& Rules, std::vector<Item>& Items);

// The names of a list file ("-" for standard input), one per line or
// NUL-separated; empty names are skipped. Empty on success, else the reason.
std::string ReadNameList(const std::string& ListPath, bool NulSeparated,
                         std::vector<std::string>& Names);

extern const char* const kNameNotUtf8;

// Why the core reader cannot read Member of the file at Path, from its own
// status and the error of opening the file; empty when it can.
std::string MemberFailure(const std::string& Path, std::string_view Member);

// ---- console.cpp ----------------------------------------------------------

// Standard output, buffered; a write error stops further writes and is kept.
void Out(std::string_view Text);
// Ends a record: written at once when standard output is a terminal.
void EndRecord();
// Writes what is buffered; false once any write has failed.
bool FlushOut();
bool OutFailed();
// The write error, as strerror gives it.
std::string OutError();

// One line on standard error, "wdx-show: " in front; clears the progress line.
void Diagnose(std::string_view Message);

// A progress line on standard error, only when it is a terminal and the run
// has more than one file; redrawn at most ten times a second.
void BeginProgress(std::size_t Total);
void AdvanceProgress();
// Inside the current file: a phase and its percentage (document text).
void ShowPhase(const char* Phase, int Percent);
void EndProgress();

// ---- output formats -------------------------------------------------------

// What one file gave: its values in column order, or the reason it failed
// (Error is empty for a file that was read).
struct FileReport {
    std::string Path;
    std::string Error;
    std::vector<Answer> Values;
};

// Text: control characters shown as \t, \r, \e or \xNN (C1 by code point,
// bytes that are not UTF-8 by value), a backslash as \\, a line break (LF or
// CR LF) as \n; so one value, label or name always stays on one line.
std::string EscapeText(std::string_view Text);
// "== PATH", then "Label: value" per column; nothing for a failed file, whose
// reason goes to standard error.
std::string TextRecord(const FileReport& Report, const std::vector<Column>& Columns);
// Index, name, type and unit list per field, tab-separated.
std::string TextCatalogue(const std::vector<FieldDef>& Catalogue);

// JSON lines: {"file", "ok", "fields"} or {"file", "ok": false, "error"};
// empty values null, the units of a field as an object.
std::string JsonRecord(const FileReport& Report, const std::vector<Column>& Columns);
std::string JsonCatalogue(const std::vector<FieldDef>& Catalogue);
// A JSON string of any bytes: bytes that are not UTF-8 become U+FFFD.
std::string JsonString(std::string_view Text);

// RFC 4180: CRLF line ends; a field with a comma, quote, CR or LF quoted.
std::string CsvHeader(const std::vector<Column>& Columns);
std::string CsvRecord(const FileReport& Report, const std::vector<Column>& Columns);
std::string CsvCatalogue(const std::vector<FieldDef>& Catalogue);

const char* TypeName(int Type);

// ---- document_text.cpp ----------------------------------------------------

// --text: title, description, subject and paragraphs of each item, through
// the core library; text blocks or JSON lines. Returns the exit status.
int RunDocumentText(const std::vector<Item>& Items, bool Json);

}  // namespace wdx_show
