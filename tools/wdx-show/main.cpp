// wdx-show: a command-line WDX host. It loads a content plugin with dlopen
// and asks it for the fields of the given files exactly as a file manager
// does; with --text it shows a document's body text through the core library.

#include <utf8.h>

#include <CLI/CLI.hpp>
#include <exception>
#include <string>
#include <vector>

#include "plugin/plugin.h"
#include "wdx_show.h"

namespace wdx_show {
namespace {

enum class Format { kText, kJson, kCsv };

struct Options {
    std::vector<std::string> Files;
    std::vector<std::string> FieldNames;
    std::string PluginPath;
    std::string FilesFrom;
    bool Json = false;
    bool Csv = false;
    bool Null = false;
    bool Recursive = false;
    bool Force = false;
    bool Text = false;
    bool Catalogue = false;
    bool Detect = false;
};

Format FormatOf(const Options& Given) {
    return Given.Json ? Format::kJson : Given.Csv ? Format::kCsv : Format::kText;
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
    std::vector<std::string> names = Given.Files;
    if (!Given.FilesFrom.empty()) {
        std::string problem = ReadNameList(Given.FilesFrom, Given.Null, names);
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
        units = units || !column.UnitName.empty();
    }
    if (units) list += " (a field with units also by its name alone, for all of them)";
    return list;
}

// Asks about every item and writes one record each; returns the status.
int AnswerItems(const Plugin& Loaded, const std::vector<Item>& Items,
                const std::vector<Column>& Columns, Format Shape, bool CoreReader) {
    int status = kExitOk;
    if (Shape == Format::kCsv) Out(CsvHeader(Columns));
    BeginProgress(Items.size());
    for (const Item& item : Items) {
        FileReport report{item.Path, item.Reason, {}};
        if (report.Error.empty() && !utf8::is_valid(item.Path)) report.Error = kNameNotUtf8;
        if (report.Error.empty()) {
            std::optional<std::vector<Answer>> answers =
                AskColumns(Loaded, utf8::utf8to16(item.Path), Columns);
            if (answers) {
                report.Values = std::move(*answers);
            } else {
                // Only the core reader can say why; another plugin has no way to.
                if (CoreReader) report.Error = MemberFailure(item.Path, "meta.xml");
                if (report.Error.empty()) report.Error = "the plugin reports a file error";
            }
        }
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
        if (!report.Error.empty()) {
            status = kExitFailed;
            Diagnose(EscapeText(item.Path) + ": " + report.Error);
        }
        EndRecord();
        AdvanceProgress();
        if (OutFailed()) break;
    }
    EndProgress();
    return status;
}

int RunWithPlugin(const Options& Given) {
    Plugin loaded;
    std::string path = Given.PluginPath.empty() ? DefaultPluginPath() : Given.PluginPath;
    std::string problem = LoadPlugin(path, loaded);
    if (!problem.empty()) {
        UnloadPlugin(loaded);
        return UsageError(problem);
    }
    std::string detect = ReadDetectString(loaded);
    std::vector<FieldDef> catalogue = ReadCatalogue(loaded);
    int status = kExitOk;
    if (Given.Detect) {
        Out(detect + "\n");
    } else if (Given.Catalogue) {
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
        InputRules rules{Given.Recursive, Given.Force, ClaimedExtensions(detect)};
        if (!Given.FieldNames.empty() &&
            !SelectColumns(catalogue, Given.FieldNames, columns, unknown)) {
            status = UsageError("unknown field \"" + unknown + "\"; the fields are " +
                                ValidNames(catalogue));
        } else if ((status = GatherItems(Given, rules, items)) == kExitOk) {
            bool core_reader = Given.PluginPath.empty() || SameFile(path, DefaultPluginPath());
            status = AnswerItems(loaded, items, columns, FormatOf(Given), core_reader);
        }
    }
    UnloadPlugin(loaded);
    return status == kExitUsage ? status : Finish(status);
}

int RunText(const Options& Given) {
    std::vector<Item> items;
    InputRules rules{Given.Recursive, Given.Force, ClaimedExtensions(tesvarn::DetectExpression)};
    if (int status = GatherItems(Given, rules, items); status != kExitOk) return status;
    return Finish(RunDocumentText(items, Given.Json));
}

constexpr const char* kFooter = R"(Output (stdout holds data only; every message goes to stderr):
  text    per file "== FILE", then "Name: value" per field (a field with
          units: "Name.Unit: value" per unit); control characters show as
          \t, \r, \e or \xNN, a backslash as \\, a line break as \n.
  --json  one object per file and line: {"file", "ok": true, "fields"}, or
          {"file", "ok": false, "error"}; empty fields are null.
  --csv   RFC 4180: a header row "file,<fields>,error", then one row per file.
  --text  title, description, subject and one paragraph per line, or with
          --json {"file", "ok", "title", "description", "subject", "paragraphs"}.
Every named file is answered; a failed one gets its reason on stderr (and in
its JSON line or CSV row). A named file whose extension the plugin does not
claim is not asked about unless --force is given. With -r, folders are walked
in sorted order and only files with a claimed extension are taken (every file
with --force).
Exit status: 0 every file read, 1 some file failed or the output could not be
written, 2 usage error (bad options, plugin not loadable, unknown field).
See wdx-show(1).)";

int Main(int argc, char** argv) {
    Options given;
    CLI::App app{
        "Shows what a WDX content plugin reports for documents, as a file manager asks it.",
        kProgramName};
    CLI::Option* files =
        app.add_option("FILE", given.Files, "Documents (or folders, with -r)")->type_name("");
    CLI::Option* plugin = app.add_option("--plugin", given.PluginPath,
                                         "The plugin to load (default: tesvarn.wdx beside this "
                                         "program, else the installed one)")
                              ->type_name("PATH");
    CLI::Option* json = app.add_flag("--json", given.Json, "One JSON object per file and line");
    CLI::Option* csv = app.add_flag("--csv", given.Csv, "CSV (RFC 4180) with a header row");
    CLI::Option* field = app.add_option("-f,--field", given.FieldNames,
                                        "Show only this field (Title, Statistics.Words...); "
                                        "may be repeated")
                             ->allow_extra_args(false)
                             ->type_name("NAME");
    CLI::Option* recursive =
        app.add_flag("-r,--recursive", given.Recursive, "Go through folders, in sorted order");
    CLI::Option* force = app.add_flag("--force", given.Force,
                                      "Ask also about files the detect string does not take");
    CLI::Option* files_from =
        app.add_option("--files-from", given.FilesFrom,
                       "Read file names from this file, one per line (- for stdin)");
    CLI::Option* null = app.add_flag("-0,--null", given.Null,
                                     "With --files-from: names are separated by NUL bytes");
    CLI::Option* text = app.add_flag(
        "--text", given.Text, "Show the document text (title, paragraphs) instead of the fields");
    CLI::Option* catalogue = app.add_flag("--fields", given.Catalogue,
                                          "Print the field catalogue (also with --json or --csv)");
    CLI::Option* detect = app.add_flag("--detect", given.Detect, "Print the detect string");
    app.set_version_flag("--version", std::string(kProgramName) + " " + TESVARN_VERSION);
    app.footer(kFooter);

    json->excludes(csv);
    for (CLI::Option* other : {files, field, recursive, force, files_from, null, text, detect}) {
        catalogue->excludes(other);
    }
    for (CLI::Option* other : {files, field, recursive, force, files_from, null, text, json, csv}) {
        detect->excludes(other);
    }
    for (CLI::Option* other : {csv, field, plugin}) text->excludes(other);
    null->needs(files_from);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ExcludesError& error) {
        std::string message = error.what();
        std::size_t at = message.find(" excludes ");
        if (at != std::string::npos) message.replace(at, 10, " and ");
        return UsageError(message + " do not go together");
    } catch (const CLI::ParseError& error) {
        if (error.get_exit_code() == 0) return app.exit(error);
        return UsageError(error.what());
    }

    if (given.Files.empty() && given.FilesFrom.empty() && !given.Catalogue && !given.Detect) {
        return UsageError("no file given (see --help)");
    }
    return given.Text ? RunText(given) : RunWithPlugin(given);
}

}  // namespace
}  // namespace wdx_show

int main(int argc, char** argv) {
    try {
        return wdx_show::Main(argc, argv);
    } catch (const std::exception& error) {
        wdx_show::Diagnose(error.what());
        return wdx_show::kExitFailed;
    }
}
