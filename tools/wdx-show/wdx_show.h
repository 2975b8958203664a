// wdx-show's modules, one job each: the command line (arguments.cpp), the
// list of files to answer (inputs.cpp), the per-file loop (each_file.cpp),
// why a file fails or gives no fields (diagnosis.cpp), loading and asking
// the plugin (plugin_host.cpp), the modes that ask it about fields
// (fields.cpp), the document text (document_text.cpp), standard output and
// the terminal (console.cpp), and one output form each (output_text.cpp,
// output_json.cpp, output_csv.cpp). main.cpp runs the one command parsed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "document/read.h"
#include "plugin/plugin.h"
#include "scan/scan.h"

namespace wdx_show {

constexpr const char* kProgramName = "wdx-show";

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

// ---- arguments.cpp --------------------------------------------------------

enum class Command {
    kFields,     // the fields of each file, through the plugin
    kCatalogue,  // --fields
    kDetect,     // --detect
    kText,       // --text: the document text, through the reader
    kContains,   // --contains: the documents whose text holds a text, through the plugin
    kPrint,      // --help or --version: message is the text to print
    kUsageError  // message is the reason
};

enum class Format { kText, kJson, kCsv };

// The command line, parsed: what to do and everything it needs.
struct Args {
    Command command = Command::kFields;
    Format format = Format::kText;
    std::vector<std::string> names;  // files, or folders with recursive
    std::string files_from;          // a list of names; "-" for standard input
    bool nul_separated = false;
    bool recursive = false;
    bool force = false;
    std::vector<std::string> field_names;  // -f, in the order given
    std::string plugin_path;               // empty: the built-in plugin
    std::string pattern;                   // --contains, UTF-8, never empty
    bool ignore_case = false;              // -i
    std::string message;
};

// Argv as UTF-8, program name first. Never throws a parse error: a bad
// command line is a kUsageError.
Args ParseArguments(int Argc, char** Argv);

// ---- inputs.cpp -----------------------------------------------------------

// A file to answer, with the reason it fails when that is known before the
// plugin is asked.
struct Item {
    std::string path;
    std::string reason;
};

struct InputRules {
    bool recursive = false;
    bool force = false;
    std::set<std::string> claimed;  // lower-case extensions
};

// The extensions of the detect string's EXT="..." terms, lower case.
std::set<std::string> ClaimedExtensions(std::string_view Detect);

// A name given by the user: a file (asked when its extension is claimed or
// --force is given), or a folder (walked with --recursive; a walk that finds
// no file to ask about says so on standard error).
void AddNamed(const std::string& Name, const InputRules& Rules, std::vector<Item>& Items);

// The names of a list file ("-" for standard input), one per line (a CR
// before the line end is no part of the name) or NUL-separated; empty names
// are skipped. Empty on success, else the reason.
std::string ReadNameList(const std::string& ListPath, bool NulSeparated,
                         std::vector<std::string>& Names);

// Every name Given has, in order, the command line's, then the list's, as
// items. Empty on success, else the reason the list cannot be read.
std::string GatherItems(const Args& Given, const std::set<std::string>& Claimed,
                        std::vector<Item>& Items);

// ---- each_file.cpp --------------------------------------------------------

// How answering one file went: the reason it failed, or a note on why it
// gives no fields although it did not fail; both empty for a file read.
struct Outcome {
    std::string error;
    std::string note;
};

// The per-file loop of every mode: WriteRecord writes one file's record to
// standard output and says how it went; a reason or a note goes to standard
// error. Progress is shown, and a failed write stops the run. Returns the
// exit status: kExitFailed when some file failed.
int ForEachFile(const std::vector<Item>& Items,
                const std::function<Outcome(const Item&)>& WriteRecord);

// ---- diagnosis.cpp --------------------------------------------------------

extern const char* const kNameNotUtf8;
extern const char* const kFolderNotWalked;

// Why the reader could not read Member, from its Result; empty for ok.
std::string MemberFailure(const tesvarn::ReadResult& Result, std::string_view Member);
// The same from a read of the file at Path of its own.
std::string MemberFailure(const std::string& Path, std::string_view Member);

// Whether the file at Path is a document the reader can open that has no
// Member (a database document has no meta.xml, by design).
bool LacksMember(const std::string& Path, std::string_view Member);

// Why a document the reader opens gives no field although it is not broken.
enum class NoFields { kNone, kNoMetaXml, kPasswordProtected };

// The note a record and standard error show; empty for kNone.
const char* NoteText(NoFields Why);

// A document without meta.xml: password-protected when its manifest declares
// encryption, else one that simply has none.
NoFields WithoutMetaXml(const std::string& Path);

// A document whose meta.xml was read but whose fields asked for are empty:
// password-protected when its manifest declares encryption and Meta (its
// meta.xml text) gives no field at all, else kNone. The manifest is read
// only here, so ordinary documents cost nothing more.
NoFields WithEmptyFields(const std::string& Path, std::string Meta);
// The same, meta.xml read with the manifest.
NoFields WithEmptyFields(const std::string& Path);

// ---- plugin_host.cpp ------------------------------------------------------

struct Plugin {
    void* handle = nullptr;
    decltype(&ContentGetDetectString) get_detect_string = nullptr;
    decltype(&ContentGetSupportedField) get_supported_field = nullptr;
    decltype(&ContentGetValue) get_value = nullptr;
    decltype(&ContentGetValueW) get_value_w = nullptr;
};

struct FieldDef {
    int index = 0;
    std::string name;
    std::string unit_list;  // as the plugin wrote it
    std::vector<std::string> units;
    int type = ft_nomorefields;
};

// One value of a file: a field without units, or one unit of a field.
struct Column {
    int field = 0;  // the catalogue index
    int unit = 0;
    std::string name;       // the field's name
    std::string unit_name;  // empty for a field without units
};

// "Name", or "Name.Unit" for a unit.
std::string Label(const Column& Value);

struct Answer {
    enum Kind { kEmpty, kText, kNumber, kTime } kind = kEmpty;
    std::string text;  // kText (UTF-8), and kTime as H:MM:SS
    std::int32_t number = 0;
};

// Whether the plugin gave no value: every text empty, every number and time 0.
bool AllEmpty(const std::vector<Answer>& Answers);

// tesvarn.wdx beside the program (the build tree), else where an install
// puts it relative to the program.
std::string DefaultPluginPath();

// Empty on success, else the one-line reason.
std::string LoadPlugin(const std::string& Path, Plugin& Loaded);
void UnloadPlugin(Plugin& Loaded);

// Whether two paths name the same file (device and inode).
bool SameFile(const std::string& A, const std::string& B);

std::string ReadDetectString(const Plugin& Loaded);

// The plugin's whole catalogue, full-text fields included.
std::vector<FieldDef> ReadCatalogue(const Plugin& Loaded);

// Whether this host shows the field's values: not a full-text field.
bool Shows(const FieldDef& Def);
// The fields of Catalogue this host shows, in catalogue order.
std::vector<FieldDef> ShownFields(const std::vector<FieldDef>& Catalogue);

// The plugin Given names (--plugin, else the built-in one) into Loaded;
// empty on success, else the one-line reason, with nothing left loaded.
std::string LoadGivenPlugin(const Args& Given, Plugin& Loaded);
// Whether Given names the built-in plugin, whose reader can say why a file
// fails; another plugin has no way to.
bool IsCoreReader(const Args& Given);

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

// The maxlen of each block a search asks for: bytes of the text with its zero.
constexpr int kSearchMaxLen = 16384;

enum class Found { kYes, kNo, kFileError };

// Whether the text of File's full-text field Field holds Pattern, asked as a
// file manager's find dialog asks: block after block of at most
// kSearchMaxLen bytes, UnitIndex the byte offset of the next one, stepping
// by the length in bytes of the block got, until the plugin answers
// ft_fieldempty. The blocks are read as the field's type says: UTF-8 for
// ft_fulltext (each block whole sequences; an ill-formed one as U+FFFD),
// UTF-16 for ft_fulltextw.
// A match across two blocks is found. After a match one more call, with
// UnitIndex -1, lets the plugin drop the text it holds. With IgnoreCase the
// text is compared in LowerCase, and Pattern is lowered already.
Found SearchText(const Plugin& Loaded, const std::u16string& File, const FieldDef& Field,
                 std::u16string_view Pattern, bool IgnoreCase);

// ---- lower_case.cpp -------------------------------------------------------

// Text with each character lowered by Unicode's simple mapping (one
// character to one, never changing the number of UTF-16 units); unpaired
// surrogates as they are.
std::u16string LowerCase(std::u16string_view Text);

// ---- fields.cpp -----------------------------------------------------------

// The modes that ask the loaded plugin: its detect string, its catalogue, the
// fields of each file. Each returns the exit status.
int RunDetect(const Args& Given);
int RunCatalogue(const Args& Given);
int RunFields(const Args& Given);

// ---- contains.cpp ---------------------------------------------------------

// --contains: which documents' text holds the pattern, through the plugin's
// full-text field. kExitOk when some document did, else kExitFailed.
int RunContains(const Args& Given);

// ---- document_text.cpp ----------------------------------------------------

// --text: title, description, subject and the body text's entries of each
// item, through the reader (no plugin); text blocks or JSON lines. Returns
// the exit status.
int RunDocumentText(const Args& Given);

// ---- console.cpp ----------------------------------------------------------

// Standard output, buffered; a write error stops further writes and is kept.
void Out(std::string_view Text);
// Writes Text through Escape, a piece at a time, each piece cut where the
// escaping of the two sides is that of the whole: never inside a UTF-8
// sequence, nor between CR and LF. Only the pieces are ever held escaped.
void OutEscaped(std::string_view Text, void (*Escape)(std::string& Out, std::string_view Piece));
// Ends a record: written at once when standard output is a terminal.
void EndRecord();
// Writes what is buffered; false once any write has failed.
bool FlushOut();
bool OutFailed();
// The write error, as strerror gives it.
std::string OutError();

// One line on standard error, "wdx-show: " in front; clears the progress line.
void Diagnose(std::string_view Message);
// Diagnoses Message, escaped as text, and returns kExitUsage.
int UsageError(std::string_view Message);

// A progress line on standard error, only when it is a terminal and the run
// has more than one file; redrawn at most ten times a second.
void BeginProgress(std::size_t Total);
void AdvanceProgress();
// Inside the current file: a phase and its percentage (document text).
void ShowPhase(const char* Phase, int Percent);
void EndProgress();

// ---- output formats -------------------------------------------------------

// What one file gave: its values in column order, or the reason it failed,
// or the note on why it gives none.
struct FileReport {
    std::string path;
    Outcome outcome;
    std::vector<Answer> values;  // empty unless the file was read without a note
};

// What --text shows of one document.
struct DocumentText {
    std::string title;
    std::string description;
    std::string subject;
    tesvarn::EntryList entries;  // one per paragraph or heading
};

// Text: control characters shown as \t, \r, \e or \xNN (C1 by code point,
// bytes that are not UTF-8 by value), a backslash as \\, a line break (LF or
// CR LF) as \n, and the characters that break or reorder lines (U+0085,
// U+2028, U+2029, the bidirectional embeddings, overrides and isolates
// U+202A-U+202E and U+2066-U+2069) as \u{XXXX}; so one value, label or name
// always stays on one line, in its order.
std::string EscapeText(std::string_view Text);
void AppendEscapedText(std::string& Out, std::string_view Text);
// Writes EscapeText(Text) without making it.
void OutText(std::string_view Text);
// "== PATH", then "Label: value" per column; nothing for a failed file or a
// file with a note, which goes to standard error.
std::string TextRecord(const FileReport& Report, const std::vector<Column>& Columns);
// Index, name, type and unit list per field, tab-separated.
std::string TextCatalogue(const std::vector<FieldDef>& Catalogue);
// --contains: the name of a document whose text holds the pattern, on a
// line of its own; nothing for any other.
std::string TextFound(const std::string& Path, bool Found);
// "== PATH", "Title: ", "Description: ", "Subject: " and one line per entry,
// written as it is made: values and entries are escaped piece by piece into
// the output, never copied.
void OutTextDocument(const std::string& Path, const DocumentText& Text);

// JSON lines: {"file", "ok", "fields"}, {"file", "ok": true, "note"} or
// {"file", "ok": false, "error"}; empty values null, the units of a field as
// an object.
std::string JsonRecord(const FileReport& Report, const std::vector<Column>& Columns);
std::string JsonCatalogue(const std::vector<FieldDef>& Catalogue);
// --contains: {"file", "ok": true, "contains"}, or the failure's record.
std::string JsonFound(const std::string& Path, const Outcome& Result, bool Found);
// {"file", "ok", "title", "description", "subject", "paragraphs"}, a note
// after "ok" when Result has one; written as OutTextDocument writes.
void OutJsonDocument(const std::string& Path, const Outcome& Result, const DocumentText& Text);
// The record of a file that failed ({"file", "ok": false, "error"}) or gives
// only a note ({"file", "ok": true, "note"}).
std::string JsonOutcome(const std::string& Path, const Outcome& Result);
// Writes a JSON string of any bytes, piece by piece: bytes that are not
// UTF-8 become U+FFFD, and U+2028, U+2029 and the C1 controls are written
// as \uXXXX, so that no consumer that splits lines at them breaks a record.
void OutJsonString(std::string_view Text);

// RFC 4180: CRLF line ends; a field with a comma, quote, CR or LF quoted.
// Values as they are. A file with a note has empty values and no error.
std::string CsvHeader(const std::vector<Column>& Columns);
std::string CsvRecord(const FileReport& Report, const std::vector<Column>& Columns);
std::string CsvCatalogue(const std::vector<FieldDef>& Catalogue);
// --contains: the header "file,contains,error", then per file its name,
// true or false (empty for a failed file) and the reason.
std::string CsvFoundHeader();
std::string CsvFound(const std::string& Path, const Outcome& Result, bool Found);

const char* TypeName(int Type);

}  // namespace wdx_show
