#include "parsers.h"

#include <expat.h>

#include <algorithm>
#include <cstring>
#include <pugixml.hpp>
#include <string_view>

namespace bench {

namespace {

bool Collected(std::string_view Name) {
    // Only the first six characters are compared, so the test is on a prefix and not on the full
    // name.
    return Name.compare(0, 6, "text:p") == 0 || Name.compare(0, 6, "text:h") == 0;
}

// A space element's text:c value as a count of spaces.
std::size_t SpaceCount(std::string_view Value) {
    // A missing, zero or non-numeric value counts as one space: "" and "0" and "2x" all give 1,
    // while "12" gives 12.
    std::size_t count = 0;
    for (const char c : Value) {
        if (c < '0' || c > '9') return 1;
        // The cap is applied at every digit, so a long number can neither overflow nor ask for a
        // huge string: "99999" goes 9, 99, 999, 1024, 1024.
        count = std::min<std::size_t>(1024, count * 10 + std::size_t(c - '0'));
    }
    return count == 0 ? 1 : count;
}

// An entry as its text and explicit characters come: raw white space
// collapsed to one space, none at the start or end or right after an
// explicit space, tab or line break.
struct Collapsed {
    std::string* out;
    enum { kDrop, kText, kPending } state = kDrop;

    void Text(std::string_view Bytes) {
        for (const char c : Bytes) {
            if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
                if (state == kText) state = kPending;
                continue;
            }
            if (state == kPending) *out += ' ';
            *out += c;
            state = kText;
        }
    }
    void Explicit(std::string_view Bytes) {
        if (state == kPending) *out += ' ';
        *out += Bytes;
        state = kDrop;
    }
};

// ---- expat -------------------------------------------------------------------

struct Collector {
    std::vector<std::string>* entries;
    Collapsed entry{nullptr};
    int depth = 0;    // inside a collected element, counting its own nesting
    int dropped = 0;  // inside a space element, whose content is not text
};

void XMLCALL Start(void* Data, const XML_Char* Name, const XML_Char** Attributes) {
    Collector& collector = *static_cast<Collector*>(Data);
    if (collector.depth == 0) {
        if (Collected(Name)) {
            collector.depth = 1;
            collector.entries->emplace_back();
            collector.entry = Collapsed{&collector.entries->back()};
        }
        return;
    }
    ++collector.depth;
    if (collector.dropped > 0) {
        ++collector.dropped;
        return;
    }
    Collapsed& entry = collector.entry;
    const std::string_view name = Name;
    if (name == "text:line-break") {
        entry.Explicit("\r\n");
    } else if (name == "text:tab") {
        entry.Explicit("\t");
        collector.dropped = 1;
    } else if (name == "text:s") {
        std::string_view count;
        for (const XML_Char** a = Attributes; *a != nullptr; a += 2)
            if (std::string_view(a[0]) == "text:c") count = a[1];
        entry.Explicit(std::string(SpaceCount(count), ' '));
        collector.dropped = 1;
    }
}

void XMLCALL End(void* Data, const XML_Char*) {
    Collector& collector = *static_cast<Collector*>(Data);
    // End also runs for elements outside any paragraph, where Start counted nothing; the tests
    // keep both counters from going negative.
    if (collector.depth > 0) --collector.depth;
    if (collector.dropped > 0) --collector.dropped;
}

void XMLCALL Characters(void* Data, const XML_Char* Text, int Length) {
    Collector& collector = *static_cast<Collector*>(Data);
    if (collector.depth > 0 && collector.dropped == 0)
        collector.entry.Text({Text, std::size_t(Length)});
}

template <typename Setup>
bool ExpatParse(const std::string& Member, void* Data, Setup&& Handlers) {
    XML_Parser parser = XML_ParserCreate("UTF-8");
    XML_SetUserData(parser, Data);
    Handlers(parser);
    // The final 1 marks this as the whole document, so input that stops early is an error.
    // Whatever the callbacks stored before an error stays with the caller.
    const bool ok = XML_Parse(parser, Member.data(), int(Member.size()), 1) == XML_STATUS_OK;
    XML_ParserFree(parser);
    return ok;
}

// The text of the first element of each name, up to its first child.
struct SummaryCollector {
    // Borrowed from the caller. active points to one of its strings while text is wanted and is
    // null otherwise; seen makes later elements of the same name count for nothing.
    Summary* fields;
    std::string* active = nullptr;
    bool seen[3] = {};
};

void XMLCALL SummaryStart(void* Data, const XML_Char* Name, const XML_Char**) {
    SummaryCollector& collector = *static_cast<SummaryCollector*>(Data);
    // Any start tag ends the current capture, and it is not resumed when the child closes: a title
    // holding "a", a child element and then "d" yields "a".
    collector.active = nullptr;
    // This array, names and seen share one index, so their order must stay the same.
    std::string* targets[] = {&collector.fields->title, &collector.fields->description,
                              &collector.fields->subject};
    const char* names[] = {"dc:title", "dc:description", "dc:subject"};
    for (int i = 0; i < 3; ++i)
        if (!collector.seen[i] && std::strcmp(Name, names[i]) == 0) {
            collector.seen[i] = true;
            collector.active = targets[i];
        }
}

void XMLCALL SummaryEnd(void* Data, const XML_Char*) {
    static_cast<SummaryCollector*>(Data)->active = nullptr;
}

void XMLCALL SummaryCharacters(void* Data, const XML_Char* Text, int Length) {
    SummaryCollector& collector = *static_cast<SummaryCollector*>(Data);
    if (collector.active) collector.active->append(Text, std::size_t(Length));
}

// ---- pugixml -----------------------------------------------------------------

// Line ends read as XML reads them, as the plugin's reader does.
constexpr unsigned kPugiOptions =
    pugi::parse_escapes | pugi::parse_ws_pcdata | pugi::parse_cdata | pugi::parse_eol;

void AppendText(pugi::xml_node Node, Collapsed& Out) {
    for (pugi::xml_node child = Node.first_child(); child; child = child.next_sibling()) {
        if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) {
            Out.Text(child.value());
        } else if (child.type() == pugi::node_element) {
            const std::string_view name = child.name();
            if (name == "text:line-break") {
                Out.Explicit("\r\n");
            } else if (name == "text:tab") {
                Out.Explicit("\t");
            } else if (name == "text:s") {
                Out.Explicit(std::string(SpaceCount(child.attribute("text:c").value()), ' '));
            } else {
                AppendText(child, Out);
            }
        }
    }
}

void Collect(pugi::xml_node Node, std::vector<std::string>& Entries) {
    for (pugi::xml_node child = Node.first_child(); child; child = child.next_sibling()) {
        if (child.type() != pugi::node_element) continue;
        if (Collected(child.name())) {
            Entries.emplace_back();
            Collapsed entry{&Entries.back()};
            AppendText(child, entry);
        } else {
            Collect(child, Entries);
        }
    }
}

// The text before the first child of the first element Name, in document order.
std::string FirstText(const pugi::xml_document& Document, const char* Name) {
    const pugi::xml_node node = Document.find_node(
        [Name](pugi::xml_node Node) { return std::strcmp(Node.name(), Name) == 0; });
    // If nothing matches, pugixml returns a null node whose first child is null too, so the result
    // is empty. It is also empty when a child element or a CDATA section comes first.
    const pugi::xml_node first = node.first_child();
    return first.type() == pugi::node_pcdata ? first.value() : "";
}

}  // namespace

bool ExpatParagraphs(const std::string& Member, std::vector<std::string>& Entries) {
    Entries.clear();
    Collector collector{&Entries};
    return ExpatParse(Member, &collector, [](XML_Parser Parser) {
        XML_SetElementHandler(Parser, Start, End);
        XML_SetCharacterDataHandler(Parser, Characters);
    });
}

bool PugixmlParagraphs(std::string& Member, std::vector<std::string>& Entries) {
    Entries.clear();
    pugi::xml_document document;
    if (!document.load_buffer_inplace(Member.data(), Member.size(), kPugiOptions,
                                      pugi::encoding_utf8))
        return false;
    Collect(document, Entries);
    return true;
}

bool PugixmlSummary(std::string& Meta, Summary& Fields) {
    pugi::xml_document document;
    if (!document.load_buffer_inplace(Meta.data(), Meta.size(), kPugiOptions, pugi::encoding_utf8))
        return false;
    // FirstText returns copies, which matters because the tree's values live in document and Meta.
    // When parsing fails, Fields is left as it was.
    Fields.title = FirstText(document, "dc:title");
    Fields.description = FirstText(document, "dc:description");
    Fields.subject = FirstText(document, "dc:subject");
    return true;
}

bool ExpatSummary(const std::string& Meta, Summary& Fields) {
    // The callbacks only append, so old text must go first; a failed parse leaves the fields empty
    // or partly filled.
    Fields = Summary();
    SummaryCollector collector{&Fields};
    return ExpatParse(Meta, &collector, [](XML_Parser Parser) {
        XML_SetElementHandler(Parser, SummaryStart, SummaryEnd);
        XML_SetCharacterDataHandler(Parser, SummaryCharacters);
    });
}

}  // namespace bench
