// --contains: the documents whose body text holds a text, found through the
// plugin's full-text field with a file manager's search protocol, so that
// the field is also tested end to end.

#include <utf8.h>

#include <string>
#include <vector>

#include "wdx_show.h"

namespace wdx_show {

namespace {

// The field to search: the first full-text one, of either type; none has
// the type ft_nomorefields.
FieldDef TextField(const std::vector<FieldDef>& Catalogue) {
    for (const FieldDef& def : Catalogue) {
        if (def.type == ft_fulltext || def.type == ft_fulltextw) return def;
    }
    return {};
}

}  // namespace

int RunContains(const Args& Given) {
    Plugin loaded;
    if (std::string problem = LoadGivenPlugin(Given, loaded); !problem.empty())
        return UsageError(problem);
    const FieldDef field = TextField(ReadCatalogue(loaded));
    std::vector<Item> items;
    int status = kExitOk;
    if (field.type == ft_nomorefields) {
        status = UsageError(
            "the plugin has no field of a document's text (ft_fulltext or ft_fulltextw) to search");
    } else if (std::string problem =
                   GatherItems(Given, ClaimedExtensions(ReadDetectString(loaded)), items);
               !problem.empty()) {
        status = UsageError(problem);
    } else {
        const std::u16string pattern = Given.ignore_case ? LowerCase(utf8::utf8to16(Given.pattern))
                                                         : utf8::utf8to16(Given.pattern);
        const bool core_reader = IsCoreReader(Given);
        bool any = false;
        if (Given.format == Format::kCsv) Out(CsvFoundHeader());
        ForEachFile(items, [&](const Item& Source) {
            Outcome outcome{Source.reason, ""};
            if (outcome.error.empty() && !utf8::is_valid(Source.path)) outcome.error = kNameNotUtf8;
            bool found = false;
            if (outcome.error.empty()) {
                switch (SearchText(loaded, utf8::utf8to16(Source.path), field, pattern,
                                   Given.ignore_case)) {
                    case Found::kYes:
                        found = true;
                        break;
                    case Found::kNo:
                        break;
                    case Found::kFileError:
                        if (core_reader) outcome.error = MemberFailure(Source.path, "content.xml");
                        if (outcome.error.empty())
                            outcome.error = "the plugin reports a file error";
                        break;
                }
            }
            any = any || found;
            switch (Given.format) {
                case Format::kText:
                    Out(TextFound(Source.path, found));
                    break;
                case Format::kJson:
                    Out(JsonFound(Source.path, outcome, found));
                    break;
                case Format::kCsv:
                    Out(CsvFound(Source.path, outcome, found));
                    break;
            }
            return outcome;
        });
        // Like grep: whether anything matched; a file that fails matches nothing.
        status = any ? kExitOk : kExitFailed;
    }
    UnloadPlugin(loaded);
    return status;
}

}  // namespace wdx_show
