// --text: a document's title, description, subject and paragraphs, read by
// the core library directly (no plugin in between).

#include <unistd.h>

#include <exception>
#include <nlohmann/json.hpp>

#include "document/document.h"
#include "scan/scan.h"
#include "wdx_show.h"

namespace wdx_show {

namespace {

struct DocumentText {
    std::string Error;  // empty when the document was read
    std::string Title, Description, Subject;
    std::vector<std::string> Paragraphs;
};

void ReportPhase(const char* Msg, std::int32_t Perc) {
    ShowPhase(Msg, Perc);
}

DocumentText ReadText(const Item& Source) {
    DocumentText text;
    text.Error = Source.Reason;
    if (!text.Error.empty()) return text;
    bool read = false;
    try {
        read = tesvarn::ReadDocumentText(Source.Path);
    } catch (const std::exception&) {
        read = false;
    }
    if (!read) {
        for (const char* member : {"meta.xml", "content.xml"}) {
            text.Error = MemberFailure(Source.Path, member);
            if (!text.Error.empty()) return text;
        }
        text.Error = "the document text cannot be read";
        return text;
    }
    const tesvarn::TDocProperties& props = tesvarn::DocProperties();
    text.Title = props.texts[tesvarn::fiTitle];
    text.Description = props.texts[tesvarn::fiDescription];
    text.Subject = props.texts[tesvarn::fiSubject];
    text.Paragraphs = std::move(tesvarn::ParagraphList());
    return text;
}

std::string TextBlock(const std::string& Path, const DocumentText& Text) {
    std::string out = "== " + EscapeText(Path) + "\n";
    const std::pair<const char*, const std::string*> lines[] = {
        {"Title", &Text.Title}, {"Description", &Text.Description}, {"Subject", &Text.Subject}};
    for (const auto& [label, value] : lines) {
        out += std::string(label) + ":" + (value->empty() ? "" : " ") + EscapeText(*value) + "\n";
    }
    for (const std::string& paragraph : Text.Paragraphs) out += EscapeText(paragraph) + "\n";
    return out;
}

std::string JsonLine(const std::string& Path, const DocumentText& Text) {
    nlohmann::ordered_json object = {{"file", Path}, {"ok", Text.Error.empty()}};
    if (!Text.Error.empty()) {
        object["error"] = Text.Error;
    } else {
        object["title"] = Text.Title;
        object["description"] = Text.Description;
        object["subject"] = Text.Subject;
        object["paragraphs"] = Text.Paragraphs;
    }
    return object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + '\n';
}

}  // namespace

int RunDocumentText(const std::vector<Item>& Items, bool Json) {
    if (isatty(STDERR_FILENO)) tesvarn::ProgressCallback = ReportPhase;
    int status = kExitOk;
    BeginProgress(Items.size());
    for (const Item& item : Items) {
        DocumentText text = ReadText(item);
        if (Json) {
            Out(JsonLine(item.Path, text));
        } else if (text.Error.empty()) {
            Out(TextBlock(item.Path, text));
        }
        if (!text.Error.empty()) {
            status = kExitFailed;
            Diagnose(EscapeText(item.Path) + ": " + text.Error);
        }
        EndRecord();
        AdvanceProgress();
        if (OutFailed()) break;
    }
    EndProgress();
    tesvarn::ProgressCallback = nullptr;
    return status;
}

}  // namespace wdx_show
