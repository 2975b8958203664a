// wdx-show: a command-line WDX host. It loads a content plugin with dlopen
// and asks it for the fields of the given files exactly as a file manager
// does; with --text it shows a document's body text through the core library.

#include <utf8.h>

#include <CLI/CLI.hpp>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "plugin/plugin.h"
#include "scan/scan.h"
#include "system.h"
#include "wdx_show.h"

namespace wdx_show {

int ForEachFile(const std::vector<Item>& Items,
                const std::function<Outcome(const Item&)>& WriteRecord) {
    int status = kExitOk;
    BeginProgress(Items.size());
    for (const Item& item : Items) {
        const Outcome outcome = WriteRecord(item);
        if (!outcome.error.empty()) status = kExitFailed;
        const std::string& message = outcome.error.empty() ? outcome.note : outcome.error;
        // A reason may quote a part of the name, which must not reach the terminal raw either.
        if (!message.empty()) Diagnose(EscapeText(item.path) + ": " + EscapeText(message));
        EndRecord();
        AdvanceProgress();
        if (OutFailed()) break;
    }
    EndProgress();
    return status;
}

namespace {

enum class Format { kText, kJson, kCsv };

struct Options {
    std::vector<std::string> files;
    std::vector<std::string> field_names;
    std::string plugin_path;
    std::string files_from;
    bool json = false;
    bool csv = false;
    bool null = false;
    bool recursive = false;
    bool force = false;
    bool text = false;
    bool catalogue = false;
    bool detect = false;
};

Format FormatOf(const Options& Given) {
    return Given.json ? Format::kJson : Given.csv ? Format::kCsv : Format::kText;
}

int UsageError(const std::string& Message) {
    Diagnose(EscapeText(Message));
    return kExitUsage;
}

// The exit status once everything is written: a failed write makes it 1.
int Finish(int Status) {
    if (FlushOut()) return Status;
    Diagnose("cannot write the output: " + OutError());
    return kExitFailed;
}

// Every name given, in order: the command line's, then the list's.
int GatherItems(const Options& Given, const InputRules& Rules, std::vector<Item>& Items) {
    std::vector<std::string> names = Given.files;
    if (!Given.files_from.empty()) {
        std::string problem = ReadNameList(Given.files_from, Given.null, names);
        if (!problem.empty()) return UsageError(problem);
    }
    for (const std::string& name : names) AddNamed(name, Rules, Items);
    return kExitOk;
}

std::string ValidNames(const std::vector<FieldDef>& Catalogue) {
    std::string list;
    bool units = false;
    for (const Column& column : AllColumns(Catalogue)) {
        list += (list.empty() ? "" : ", ") + Label(column);
        units = units || !column.unit_name.empty();
    }
    if (units) list += " (a field with units also by its name alone, for all of them)";
    return list;
}

// Why a name given with -f selects nothing.
std::string UnknownField(const std::vector<FieldDef>& Whole, const std::string& Name) {
    for (const FieldDef& def : Whole) {
        if (!Shows(def) && tesvarn::EqualsNoCase(Name, def.name)) {
            return "field \"" + Name + "\" is the document's whole text, which -f does not show " +
                   "(--text shows it)";
        }
    }
    return "unknown field \"" + Name + "\"";
}

// What the plugin gives for one item. Only the core reader can say why a
// file gives nothing; another plugin has no way to.
FileReport AskAbout(const Plugin& Loaded, const Item& Source, const std::vector<Column>& Columns,
                    bool CoreReader) {
    FileReport report{Source.path, {Source.reason, ""}, {}};
    std::string& error = report.outcome.error;
    std::string& note = report.outcome.note;
    if (error.empty() && !utf8::is_valid(Source.path)) error = kNameNotUtf8;
    if (!error.empty()) return report;
    std::optional<std::vector<Answer>> answers =
        AskColumns(Loaded, utf8::utf8to16(Source.path), Columns);
    if (!answers) {
        if (CoreReader && LacksMember(Source.path, "meta.xml")) {
            note = NoFieldNote(Source.path, true);
        } else if (CoreReader) {
            error = MemberFailure(Source.path, "meta.xml");
        }
        if (error.empty() && note.empty()) error = "the plugin reports a file error";
        return report;
    }
    if (CoreReader && NothingIn(*answers)) note = NoFieldNote(Source.path, false);
    if (note.empty()) report.values = std::move(*answers);
    return report;
}

int AnswerItems(const Plugin& Loaded, const std::vector<Item>& Items,
                const std::vector<Column>& Columns, Format Shape, bool CoreReader) {
    if (Shape == Format::kCsv) Out(CsvHeader(Columns));
    return ForEachFile(Items, [&](const Item& Source) {
        FileReport report = AskAbout(Loaded, Source, Columns, CoreReader);
        switch (Shape) {
            case Format::kText:
                Out(TextRecord(report, Columns));
                break;
            case Format::kJson:
                Out(JsonRecord(report, Columns));
                break;
            case Format::kCsv:
                Out(CsvRecord(report, Columns));
                break;
        }
        return report.outcome;
    });
}

int RunWithPlugin(const Options& Given) {
    Plugin loaded;
    std::string path = Given.plugin_path.empty() ? DefaultPluginPath() : Given.plugin_path;
    std::string problem = LoadPlugin(path, loaded);
    if (!problem.empty()) {
        UnloadPlugin(loaded);
        return UsageError(problem);
    }
    std::string detect = ReadDetectString(loaded);
    const std::vector<FieldDef> whole = ReadCatalogue(loaded);
    const std::vector<FieldDef> catalogue = ShownFields(whole);
    int status = kExitOk;
    if (Given.detect) {
        Out(detect + "\n");
    } else if (Given.catalogue) {
        switch (FormatOf(Given)) {
            case Format::kText:
                Out(TextCatalogue(catalogue));
                break;
            case Format::kJson:
                Out(JsonCatalogue(catalogue));
                break;
            case Format::kCsv:
                Out(CsvCatalogue(catalogue));
                break;
        }
    } else {
        std::vector<Column> columns = AllColumns(catalogue);
        std::string unknown;
        std::vector<Item> items;
        InputRules rules{Given.recursive, Given.force, ClaimedExtensions(detect)};
        if (!Given.field_names.empty() &&
            !SelectColumns(catalogue, Given.field_names, columns, unknown)) {
            status = UsageError(UnknownField(whole, unknown) + "; the fields are " +
                                ValidNames(catalogue));
        } else if ((status = GatherItems(Given, rules, items)) == kExitOk) {
            bool core_reader = Given.plugin_path.empty() || SameFile(path, DefaultPluginPath());
            status = AnswerItems(loaded, items, columns, FormatOf(Given), core_reader);
        }
    }
    UnloadPlugin(loaded);
    return status == kExitUsage ? status : Finish(status);
}

int RunText(const Options& Given) {
    std::vector<Item> items;
    InputRules rules{Given.recursive, Given.force, ClaimedExtensions(tesvarn::DetectExpression)};
    if (int status = GatherItems(Given, rules, items); status != kExitOk) return status;
    return Finish(RunDocumentText(items, Given.json));
}

constexpr const char* kFooter = R"(Output (stdout holds data only; every message goes to stderr):
  text    per file "== FILE", then "Name: value" per field (a field with
          units: "Name.Unit: value" per unit); control characters show as
          \t, \r, \e or \xNN, a backslash as \\, a line break as \n, line
          separators and bidirectional controls as \u{XXXX}.
  --json  one object per file and line: {"file", "ok": true, "fields"}, or
          {"file", "ok": false, "error"}; empty fields are null.
  --csv   RFC 4180: a header row "file,<fields>,error", then one row per file;
          values as they are.
  --text  title, description, subject and one paragraph per line, or with
          --json {"file", "ok", "title", "description", "subject", "paragraphs"}.
Every named file is answered; a failed one gets its reason on stderr (and in
its JSON line or CSV row). A document that gives no fields without being
broken (no meta.xml, as in database documents, or password-protected) is no
failure: its note goes to stderr, and with --json into {"file", "ok": true,
"note"}. A named file whose extension the plugin does not claim is not asked
about unless --force is given. With -r, folders are walked in sorted order and
only files with a claimed extension are taken (every file with --force).
Exit status: 0 every file read, 1 some file failed or the output could not be
written, 2 usage error (bad options, plugin not loadable, unknown field).
See wdx-show(1).)";

// Options that do not go together: the first with any of the others.
struct Conflict {
    const CLI::Option* option;
    std::vector<const CLI::Option*> others;
};

// An option by its long name ("--field" for -f, --field), a positional by its own.
std::string Named(const CLI::Option* Option) {
    return Option->get_name();
}

int Main(int argc, char** argv) {
    Options given;
    CLI::App app{
        "Shows what a WDX content plugin reports for documents, as a file manager asks it.",
        kProgramName};
    const CLI::Option* files =
        app.add_option("FILE", given.files, "Documents (or folders, with -r)")->type_name("");
    const CLI::Option* plugin = app.add_option("--plugin", given.plugin_path,
                                               "The plugin to load (default: tesvarn.wdx beside "
                                               "this program, else the installed one)")
                                    ->type_name("PATH");
    const CLI::Option* json =
        app.add_flag("--json", given.json, "One JSON object per file and line");
    const CLI::Option* csv = app.add_flag("--csv", given.csv, "CSV (RFC 4180) with a header row");
    const CLI::Option* field = app.add_option("-f,--field", given.field_names,
                                              "Show only this field (Title, Statistics.Words...); "
                                              "may be repeated")
                                   ->allow_extra_args(false)
                                   ->type_name("NAME");
    const CLI::Option* recursive =
        app.add_flag("-r,--recursive", given.recursive, "Go through folders, in sorted order");
    const CLI::Option* force = app.add_flag("--force", given.force,
                                            "Ask also about files the detect string does not take");
    const CLI::Option* files_from =
        app.add_option("--files-from", given.files_from,
                       "Read file names from the file LIST, one per line (- for stdin)")
            ->type_name("LIST");
    const CLI::Option* null = app.add_flag("-0,--null", given.null,
                                           "With --files-from: names are separated by NUL bytes");
    const CLI::Option* text = app.add_flag(
        "--text", given.text, "Show the document text (title, paragraphs) instead of the fields");
    const CLI::Option* catalogue = app.add_flag(
        "--fields", given.catalogue, "Print the field catalogue (also with --json or --csv)");
    const CLI::Option* detect = app.add_flag("--detect", given.detect, "Print the detect string");
    app.set_version_flag("--version", std::string(kProgramName) + " " + TESVARN_VERSION);
    app.footer(kFooter);
    // CLI11 reads "/name" as an option on Windows; paths start that way too.
    app.allow_windows_style_options(false);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        if (error.get_exit_code() == 0) return app.exit(error);
        return UsageError(std::string(error.what()) + " (see --help)");
    }

    // Checked here rather than by the parser, whose help would list every
    // pair beside each option.
    const Conflict conflicts[] = {
        {json, {csv}},
        {catalogue, {files, field, recursive, force, files_from, null, text, detect}},
        {detect, {files, field, recursive, force, files_from, null, text, json, csv}},
        {text, {csv, field, plugin}},
    };
    for (const Conflict& conflict : conflicts) {
        if (conflict.option->count() == 0) continue;
        for (const CLI::Option* other : conflict.others) {
            if (other->count() != 0) {
                return UsageError(Named(conflict.option) + " and " + Named(other) +
                                  " do not go together (see --help)");
            }
        }
    }
    if (null->count() != 0 && files_from->count() == 0) {
        return UsageError(Named(null) + " needs --files-from (see --help)");
    }
    if (given.files.empty() && given.files_from.empty() && !given.catalogue && !given.detect) {
        return UsageError("no file given (see --help)");
    }
    return given.text ? RunText(given) : RunWithPlugin(given);
}

}  // namespace
}  // namespace wdx_show

int main(int argc, char** argv) {
    try {
        wdx_show::PrepareStreams();
        std::vector<std::string> arguments = wdx_show::Arguments(argc, argv);
        std::vector<char*> pointers;
        for (std::string& argument : arguments) pointers.push_back(argument.data());
        pointers.push_back(nullptr);
        return wdx_show::Main(static_cast<int>(arguments.size()), pointers.data());
    } catch (const std::exception& error) {
        wdx_show::Diagnose(error.what());
        return wdx_show::kExitFailed;
    }
}
