// What the plugin's reader gives, from real XML parsers: the baselines the
// benchmarks time it against, and the check that both give the same.
#pragma once

#include <string>
#include <vector>

namespace bench {

// The entries ExtractParagraphs gives: the character data of each outermost
// element whose name begins with text:p or text:h, inner markup dropped, a
// line-break element as CR LF, a space element as its text:c spaces (1 to
// 1024, content dropped), a tab element as a TAB.
bool ExpatParagraphs(const std::string& Member, std::vector<std::string>& Entries);

// The same with pugixml, which parses Member in place (its bytes are
// overwritten), with line ends left as they are.
bool PugixmlParagraphs(std::string& Member, std::vector<std::string>& Entries);

// The fields ReadDocumentText takes from meta.xml.
struct Summary {
    std::string title, description, subject;
    bool operator==(const Summary& Other) const {
        return title == Other.title && description == Other.description && subject == Other.subject;
    }
};

// The text of the first dc:title, dc:description and dc:subject, with
// pugixml (in place, like PugixmlParagraphs).
bool PugixmlSummary(std::string& Meta, Summary& Fields);

// The same with expat.
bool ExpatSummary(const std::string& Meta, Summary& Fields);

}  // namespace bench
