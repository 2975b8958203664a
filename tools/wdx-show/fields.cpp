// The modes that ask the loaded plugin, as a file manager does: its detect
// string, its catalogue, and the fields of each file.

#include <utf8.h>

#include <optional>
#include <string>
#include <vector>

#include "system.h"
#include "wdx_show.h"

namespace wdx_show {

namespace {

// The plugin Given names into Loaded: kExitOk, or the usage error, diagnosed.
int Load(const Args& Given, Plugin& Loaded) {
    const std::string problem = LoadGivenPlugin(Given, Loaded);
    return problem.empty() ? kExitOk : UsageError(problem);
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
                   "(--text shows it, --contains searches it)";
        }
    }
    return "unknown field \"" + Name + "\"";
}

// A name as it is written after -f on a command line.
std::string AsArgument(const std::string& Name) {
    return Name.find_first_of(" \t\"'") == std::string::npos ? Name : "\"" + Name + "\"";
}

// -f takes one name, so "-f Title Creator file" asks about a file "Creator":
// the reason, with the command that was meant, when a name given as a file
// is no file but names a field; else empty.
std::string MisplacedField(const Args& Given, const std::vector<FieldDef>& Catalogue) {
    if (Given.field_names.empty()) return "";
    std::string first;
    std::string meant;
    for (const std::string& name : Given.field_names) meant += " -f " + AsArgument(name);
    for (const std::string& name : Given.names) {
        std::vector<Column> selected;
        std::string unknown;
        if (Exists(name) || !SelectColumns(Catalogue, {name}, selected, unknown)) continue;
        if (first.empty()) first = name;
        meant += " -f " + AsArgument(name);
    }
    if (first.empty()) return "";
    return "\"" + first + "\" is neither a file nor a field given with -f, which takes one name " +
           "each: to show it, write" + meant;
}

// What the plugin gives for one item.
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
            note = NoteText(WithoutMetaXml(Source.path));
        } else if (CoreReader) {
            error = MemberFailure(Source.path, "meta.xml");
        }
        if (error.empty() && note.empty()) error = "the plugin reports a file error";
        return report;
    }
    if (CoreReader && AllEmpty(*answers)) note = NoteText(WithEmptyFields(Source.path));
    if (note.empty()) report.values = std::move(*answers);
    return report;
}

}  // namespace

int RunDetect(const Args& Given) {
    Plugin loaded;
    if (int status = Load(Given, loaded); status != kExitOk) return status;
    Out(ReadDetectString(loaded) + "\n");
    UnloadPlugin(loaded);
    return kExitOk;
}

int RunCatalogue(const Args& Given) {
    Plugin loaded;
    if (int status = Load(Given, loaded); status != kExitOk) return status;
    const std::vector<FieldDef> catalogue = ShownFields(ReadCatalogue(loaded));
    switch (Given.format) {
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
    UnloadPlugin(loaded);
    return kExitOk;
}

int RunFields(const Args& Given) {
    Plugin loaded;
    if (int status = Load(Given, loaded); status != kExitOk) return status;
    const std::string detect = ReadDetectString(loaded);
    const std::vector<FieldDef> whole = ReadCatalogue(loaded);
    const std::vector<FieldDef> catalogue = ShownFields(whole);
    std::vector<Column> columns = AllColumns(catalogue);
    std::string unknown;
    std::vector<Item> items;
    int status = kExitOk;
    if (!Given.field_names.empty() &&
        !SelectColumns(catalogue, Given.field_names, columns, unknown)) {
        status =
            UsageError(UnknownField(whole, unknown) + "; the fields are " + ValidNames(catalogue));
    } else if (std::string misplaced = MisplacedField(Given, catalogue); !misplaced.empty()) {
        status = UsageError(misplaced);
    } else if (std::string problem = GatherItems(Given, ClaimedExtensions(detect), items);
               !problem.empty()) {
        status = UsageError(problem);
    } else {
        const bool core_reader = IsCoreReader(Given);
        if (Given.format == Format::kCsv) Out(CsvHeader(columns));
        status = ForEachFile(items, [&](const Item& Source) {
            const FileReport report = AskAbout(loaded, Source, columns, core_reader);
            switch (Given.format) {
                case Format::kText:
                    Out(TextRecord(report, columns));
                    break;
                case Format::kJson:
                    Out(JsonRecord(report, columns));
                    break;
                case Format::kCsv:
                    Out(CsvRecord(report, columns));
                    break;
            }
            return report.outcome;
        });
    }
    UnloadPlugin(loaded);
    return status;
}

}  // namespace wdx_show
