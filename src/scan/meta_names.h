// The names in a meta.xml that the fields are read from: the one list the
// element lookups of the scanner and the document reader's property record
// share.
#pragma once

#include <array>
#include <string_view>

namespace tesvarn::meta_xml {

constexpr std::string_view kGenerator = "meta:generator";
constexpr std::string_view kTitle = "dc:title";
constexpr std::string_view kDescription = "dc:description";
constexpr std::string_view kSubject = "dc:subject";
constexpr std::string_view kInitialCreator = "meta:initial-creator";
constexpr std::string_view kCreator = "dc:creator";
constexpr std::string_view kCreationDate = "meta:creation-date";
constexpr std::string_view kModificationDate = "dc:date";
constexpr std::string_view kKeyword = "meta:keyword";
constexpr std::string_view kLanguage = "dc:language";
constexpr std::string_view kUserDefined = "meta:user-defined";
constexpr std::string_view kAutoReload = "meta:auto-reload";
constexpr std::string_view kAutoReloadAddress = "xlink:href";  // an attribute of kAutoReload
constexpr std::string_view kPrintDate = "meta:print-date";
constexpr std::string_view kPrintedBy = "meta:printed-by";
constexpr std::string_view kEditingCycles = "meta:editing-cycles";
constexpr std::string_view kEditingDuration = "meta:editing-duration";
constexpr std::string_view kDocumentStatistic = "meta:document-statistic";
// The attributes of kDocumentStatistic, one per unit of the Statistics
// field, in its order.
constexpr std::array<std::string_view, 8> kStatisticNames = {
    "meta:table-count",     "meta:image-count", "meta:object-count",    "meta:page-count",
    "meta:paragraph-count", "meta:word-count",  "meta:character-count", "meta:cell-count",
};

}  // namespace tesvarn::meta_xml
