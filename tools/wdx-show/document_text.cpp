// --text: a document's title, description, subject and paragraphs, read by
// the core library directly (no plugin in between).

#include "document/document.h"
#include "scan/scan.h"
#include "system.h"
#include "wdx_show.h"

namespace wdx_show {

namespace {

void ReportPhase(const char* Msg, std::int32_t Perc) {
    ShowPhase(Msg, Perc);
}

// Reads Source's text into the core library's state; how it went.
Outcome ReadText(const Item& Source) {
    Outcome outcome{Source.reason, ""};
    if (!outcome.error.empty()) return outcome;
    if (tesvarn::ReadDocumentText(Source.path)) {
        const tesvarn::TDocProperties& properties = tesvarn::DocProperties();
        if (properties.texts[tesvarn::kTitle].empty() &&
            properties.texts[tesvarn::kDescription].empty() &&
            properties.texts[tesvarn::kSubject].empty()) {
            outcome.note = NoFieldNote(Source.path, false);
        }
        return outcome;
    }
    if (LacksMember(Source.path, "meta.xml")) {
        outcome.note = NoFieldNote(Source.path, true);
        return outcome;
    }
    for (const char* member : {"meta.xml", "content.xml"}) {
        outcome.error = MemberFailure(Source.path, member);
        if (!outcome.error.empty()) return outcome;
    }
    outcome.error = "the document text cannot be read";
    return outcome;
}

// The record of the text just read, written as it is made: the paragraphs
// and the values are escaped piece by piece into the output, never copied.
void WriteTextBlock(const std::string& Path, const std::string& Title,
                    const std::string& Description, const std::string& Subject) {
    Out("== ");
    OutText(Path);
    Out("\n");
    const std::pair<const char*, const std::string*> lines[] = {
        {"Title", &Title}, {"Description", &Description}, {"Subject", &Subject}};
    for (const auto& [label, value] : lines) {
        Out(label);
        Out(value->empty() ? ":" : ": ");
        OutText(*value);
        Out("\n");
    }
    for (const auto& paragraph : tesvarn::ParagraphList()) {
        OutText(paragraph);
        Out("\n");
    }
}

void WriteJsonLine(const std::string& Path, const Outcome& Result, const std::string& Title,
                   const std::string& Description, const std::string& Subject) {
    Out("{\"file\":");
    OutJsonString(Path);
    if (!Result.error.empty()) {
        Out(",\"ok\":false,\"error\":" + JsonString(Result.error) + "}\n");
        return;
    }
    if (!Result.note.empty()) {
        Out(",\"ok\":true,\"note\":" + JsonString(Result.note) + "}\n");
        return;
    }
    const std::pair<const char*, const std::string*> values[] = {
        {",\"ok\":true,\"title\":", &Title},
        {",\"description\":", &Description},
        {",\"subject\":", &Subject}};
    for (const auto& [key, value] : values) {
        Out(key);
        OutJsonString(*value);
    }
    Out(",\"paragraphs\":[");
    bool first = true;
    for (const auto& paragraph : tesvarn::ParagraphList()) {
        if (!first) Out(",");
        OutJsonString(paragraph);
        first = false;
    }
    Out("]}\n");
}

}  // namespace

int RunDocumentText(const std::vector<Item>& Items, bool Json) {
    if (IsTerminal(kStandardError)) tesvarn::ProgressCallback = ReportPhase;
    const int status = ForEachFile(Items, [Json](const Item& Source) {
        const Outcome outcome = ReadText(Source);
        const bool read = outcome.error.empty() && outcome.note.empty();
        const tesvarn::TDocProperties& properties = tesvarn::DocProperties();
        const std::string empty;
        const std::string& title = read ? properties.texts[tesvarn::kTitle] : empty;
        const std::string& description = read ? properties.texts[tesvarn::kDescription] : empty;
        const std::string& subject = read ? properties.texts[tesvarn::kSubject] : empty;
        if (Json) {
            WriteJsonLine(Source.path, outcome, title, description, subject);
        } else if (read) {
            WriteTextBlock(Source.path, title, description, subject);
        }
        return outcome;
    });
    tesvarn::ProgressCallback = nullptr;
    return status;
}

}  // namespace wdx_show
