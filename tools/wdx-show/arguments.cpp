// The command line: the options' definitions, their help, the pairs that do
// not go together, and the one value a parse gives.

#include <utf8.h>

#include <CLI/CLI.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "wdx_show.h"

namespace wdx_show {

namespace {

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
  --contains  the name of each document whose body text holds TEXT, one a
          line; with --json {"file", "ok", "contains"} per file, with --csv
          a row "file,contains,error" per file. It searches the body text
          (paragraphs and headings), not the fields: -f shows those.
Every named file is answered; a failed one gets its reason on stderr (and in
its JSON line or CSV row). A document that gives no fields without being
broken (no meta.xml, as in database documents, or password-protected) is no
failure: its note goes to stderr, and with --json into {"file", "ok": true,
"note"}. A named file whose extension the plugin does not claim is not asked
about unless --force is given. With -r, folders are walked in sorted order and
only files with a claimed extension are taken (every file with --force).
Exit status: 0 every file read, 1 some file failed or the output could not be
written, 2 usage error (bad options, plugin not loadable, unknown field).
With --contains, as grep: 0 some document matched, 1 none did (a file that
fails matches nothing), 2 usage error.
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

Args Failed(std::string Message) {
    Args failed;
    failed.command = Command::kUsageError;
    failed.message = std::move(Message);
    return failed;
}

}  // namespace

Args ParseArguments(int Argc, char** Argv) {
    Args given;
    bool json = false, csv = false, text = false, catalogue = false, detect = false;
    CLI::App app{
        "Shows what a WDX content plugin reports for documents, as a file manager asks it.",
        kProgramName};
    const CLI::Option* files =
        app.add_option("FILE", given.names, "Documents (or folders, with -r)")->type_name("");
    const CLI::Option* plugin = app.add_option("--plugin", given.plugin_path,
                                               "The plugin to load (default: tesvarn.wdx beside "
                                               "this program, else the installed one)")
                                    ->type_name("PATH");
    const CLI::Option* json_flag =
        app.add_flag("--json", json, "One JSON object per file and line");
    const CLI::Option* csv_flag = app.add_flag("--csv", csv, "CSV (RFC 4180) with a header row");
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
    const CLI::Option* null = app.add_flag("-0,--null", given.nul_separated,
                                           "With --files-from: names are separated by NUL bytes");
    const CLI::Option* text_flag = app.add_flag(
        "--text", text, "Show the document text (title, paragraphs) instead of the fields");
    const CLI::Option* catalogue_flag = app.add_flag(
        "--fields", catalogue, "Print the field catalogue (also with --json or --csv)");
    const CLI::Option* detect_flag = app.add_flag("--detect", detect, "Print the detect string");
    const CLI::Option* contains =
        app.add_option("--contains", given.pattern,
                       "List the documents whose body text holds TEXT (not the fields)")
            ->type_name("TEXT");
    const CLI::Option* ignore_case =
        app.add_flag("-i,--ignore-case", given.ignore_case,
                     "With --contains: letter case does not matter (Unicode lower case)");
    app.set_version_flag("--version", std::string(kProgramName) + " " + TESVARN_VERSION);
    app.footer(kFooter);
    // CLI11 reads "/name" as an option on Windows; paths start that way too.
    app.allow_windows_style_options(false);
    try {
        app.parse(Argc, Argv);
    } catch (const CLI::ParseError& error) {
        if (error.get_exit_code() != 0) return Failed(std::string(error.what()) + " (see --help)");
        // --help and --version: the text CLI11 would print.
        std::ostringstream out, err;
        app.exit(error, out, err);
        given.command = Command::kPrint;
        given.message = out.str();
        return given;
    }

    // Checked here rather than by the parser, whose help would list every
    // pair beside each option.
    const Conflict conflicts[] = {
        {json_flag, {csv_flag}},
        {catalogue_flag,
         {files, field, recursive, force, files_from, null, text_flag, detect_flag}},
        {detect_flag,
         {files, field, recursive, force, files_from, null, text_flag, json_flag, csv_flag}},
        {text_flag, {csv_flag, field, plugin}},
        {contains, {field, text_flag, catalogue_flag, detect_flag}},
    };
    for (const Conflict& conflict : conflicts) {
        if (conflict.option->count() == 0) continue;
        for (const CLI::Option* other : conflict.others) {
            if (other->count() != 0) {
                return Failed(Named(conflict.option) + " and " + Named(other) +
                              " do not go together (see --help)");
            }
        }
    }
    if (null->count() != 0 && files_from->count() == 0)
        return Failed(Named(null) + " needs --files-from (see --help)");
    if (ignore_case->count() != 0 && contains->count() == 0)
        return Failed(Named(ignore_case) + " needs --contains (see --help)");
    if (contains->count() != 0 && given.pattern.empty())
        return Failed("--contains needs a text to look for (see --help)");
    if (!utf8::is_valid(given.pattern)) return Failed("the text of --contains is not valid UTF-8");

    given.format = json ? Format::kJson : csv ? Format::kCsv : Format::kText;
    given.command = detect                   ? Command::kDetect
                    : catalogue              ? Command::kCatalogue
                    : text                   ? Command::kText
                    : contains->count() != 0 ? Command::kContains
                                             : Command::kFields;
    const bool takes_files = given.command == Command::kFields || given.command == Command::kText ||
                             given.command == Command::kContains;
    if (takes_files && given.names.empty() && given.files_from.empty())
        return Failed("no file given (see --help)");
    return given;
}

}  // namespace wdx_show
