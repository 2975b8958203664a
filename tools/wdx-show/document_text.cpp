// --text: a document's title, description, subject and body text, read by
// the reader directly (no plugin in between). The body text is taken as the
// plugin's "Document text" field takes it, from content.xml alone, scanned
// in steps as it is inflated.

#include <new>

#include "document/metadata.h"
#include "document/read.h"
#include "document/record.h"
#include "wdx_show.h"

namespace wdx_show {

namespace {

int Percent(std::uint64_t Done, std::uint64_t Total) {
    return Total == 0 ? 100 : static_cast<int>(Done * 100 / Total);
}

// The entries of content.xml of the document at Path into Entries, emptied
// first; on anything but ok they are empty again.
tesvarn::ReadResult ReadBodyText(const std::string& Path, tesvarn::EntryList& Entries) {
    tesvarn::ClearEntries(Entries);
    tesvarn::TextScanPtr scan;
    std::vector<std::uint64_t> sizes(1, 0);
    std::uint64_t done = 0;
    // Begun at the first step, when the part's size is known, or at the end
    // of a part that has none.
    const auto begin = [&] {
        if (!scan) scan = tesvarn::BeginTextScan(Entries, sizes[0]);
    };
    const std::vector<tesvarn::PartSink> sinks = {[&](std::string_view Step) {
        begin();
        tesvarn::ScanTextStep(*scan, Step);
        done += Step.size();
        ShowPhase(tesvarn::kReadingText, Percent(done, sizes[0]));
        return true;
    }};
    tesvarn::ReadResult read =
        tesvarn::ReadDocumentParts(Path, {"content.xml"}, sinks, nullptr, &sizes);
    try {
        if (read.status == tesvarn::MemberStatus::kOk) {
            begin();
            tesvarn::EndTextScan(*scan);
        }
    } catch (const std::bad_alloc&) {
        read = {tesvarn::MemberStatus::kNoMemory};
    }
    if (read.status != tesvarn::MemberStatus::kOk) tesvarn::ClearEntries(Entries);
    return read;
}

// Source's document text into Text; how it went, and whether Text is to be
// shown: when the document was read, or has only a note but its body text.
// meta.xml is read first, so that a file that is no document fails with
// meta.xml's reason, as it does in the field modes.
Outcome ReadDocument(const Item& Source, DocumentText& Text, bool& Shown) {
    Outcome outcome{Source.reason, ""};
    Shown = false;
    Text.title.clear();
    Text.description.clear();
    Text.subject.clear();
    tesvarn::ClearEntries(Text.entries);
    if (!outcome.error.empty()) return outcome;
    ShowPhase(tesvarn::kReadingProperties, 0);
    std::string meta;
    const tesvarn::ReadResult meta_read = tesvarn::ReadDocumentPart(Source.path, "meta.xml", meta);
    if (meta_read.status == tesvarn::MemberStatus::kNoMember) {
        // No fields, but the body text needs content.xml alone. A
        // password-protected document's is scrambled: nothing to show.
        const NoFields why = WithoutMetaXml(Source.path);
        outcome.note = NoteText(why);
        Shown = why == NoFields::kNoMetaXml &&
                ReadBodyText(Source.path, Text.entries).status == tesvarn::MemberStatus::kOk;
        return outcome;
    }
    if (meta_read.status != tesvarn::MemberStatus::kOk) {
        outcome.error = MemberFailure(meta_read, "meta.xml");
        return outcome;
    }
    const tesvarn::ReadResult body = ReadBodyText(Source.path, Text.entries);
    if (body.status != tesvarn::MemberStatus::kOk) {
        outcome.error = MemberFailure(body, "content.xml");
        return outcome;
    }
    tesvarn::TDocProperties fields = tesvarn::MetaXmlProperties(meta);
    Text.title = std::move(fields.texts[tesvarn::kTitle]);
    Text.description = std::move(fields.texts[tesvarn::kDescription]);
    Text.subject = std::move(fields.texts[tesvarn::kSubject]);
    if (Text.title.empty() && Text.description.empty() && Text.subject.empty())
        outcome.note = NoteText(WithEmptyFields(Source.path, std::move(meta)));
    Shown = outcome.note.empty();
    return outcome;
}

}  // namespace

int RunDocumentText(const Args& Given) {
    std::vector<Item> items;
    const std::string problem =
        GatherItems(Given, ClaimedExtensions(tesvarn::DetectExpression), items);
    if (!problem.empty()) return UsageError(problem);
    DocumentText text;
    return ForEachFile(items, [&](const Item& Source) {
        bool shown = false;
        const Outcome outcome = ReadDocument(Source, text, shown);
        if (Given.format == Format::kJson) {
            if (shown) {
                OutJsonDocument(Source.path, outcome, text);
            } else {
                Out(JsonOutcome(Source.path, outcome));
            }
        } else if (shown) {
            OutTextDocument(Source.path, text);
        }
        return outcome;
    });
}

}  // namespace wdx_show
