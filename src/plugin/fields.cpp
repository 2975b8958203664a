#include <algorithm>
#include <cstring>

#include "plugin/internal.h"
#include "plugin/plugin.h"

namespace tesvarn {

const std::array<TFieldDef, kCatalogueSize> FieldCatalogue = {{
    {"Generator", "", ft_stringw},
    {"Title", "", ft_stringw},
    {"Description", "", ft_stringw},
    {"Subject", "", ft_stringw},
    {"Initial creator", "", ft_stringw},
    {"Creator", "", ft_stringw},
    {"Creation date", "", ft_stringw},
    {"Modification date", "", ft_stringw},
    {"Keywords", "", ft_stringw},
    {"Language", "", ft_stringw},
    {"User info 1", "", ft_stringw},
    {"User info 2", "", ft_stringw},
    {"User info 3", "", ft_stringw},
    {"User info 4", "", ft_stringw},
    {"URL", "", ft_stringw},
    {"Print date", "", ft_stringw},
    {"Printed by", "", ft_stringw},
    {"Edition time", "", ft_time},
    {"Edition cycles", "", ft_numeric_32},
    {"Statistics", "Tables|Images|Objects|Pages|Paragraphs|Words|Characters|Cells", ft_numeric_32},
    {"Document text", "", kDocumentTextType},
}};

namespace {
constexpr std::string_view kDetectExpression =
    R"(EXT="ODT" | EXT="ODS" | EXT="ODP" | EXT="ODG" | EXT="ODF" | EXT="ODB" | )"
    R"(EXT="ODM" | EXT="OTT" | EXT="OTH" | EXT="OTS" | EXT="OTG" | EXT="OTP" | )"
    R"(EXT="SXW" | EXT="SXC" | EXT="SXG" | EXT="SXI" | EXT="SXD" | EXT="SXM" | )"
    R"(EXT="STW" | EXT="STC" | EXT="STD" | EXT="STI" | )"
    R"(EXT="FODT" | EXT="FODS" | EXT="FODP" | EXT="FODG")";
// Stops the build when a term or separator is lost: 198 + 40 + 75 = 313 characters.
static_assert(kDetectExpression.size() == 22 * 9 + 4 * 10 + 25 * 3, "26 terms joined by \" | \"");
}  // namespace

const std::string_view DetectExpression = kDetectExpression;

void CopyToHostBuffer(std::string_view Source, char* Buffer, int maxlen) {
    if (Buffer == nullptr || maxlen <= 0) return;
    const std::size_t zero = Source.find('\0');
    if (zero != std::string_view::npos) Source = Source.substr(0, zero);
    // maxlen is at least 1 here, so the subtraction cannot wrap; with maxlen 5, "Title" becomes
    // "Titl" and a zero byte.
    const std::size_t count = std::min(Source.size(), static_cast<std::size_t>(maxlen) - 1);
    std::memcpy(Buffer, Source.data(), count);
    Buffer[count] = '\0';
}

void GetDetectString(char* DetectString, int maxlen) noexcept {
    CopyToHostBuffer(DetectExpression, DetectString, maxlen);
}

int GetSupportedField(int FieldIndex, char* FieldName, char* Units, int maxlen) noexcept {
    if (FieldIndex < 0 || FieldIndex >= kCatalogueSize) return ft_nomorefields;
    const TFieldDef& field = FieldCatalogue[static_cast<std::size_t>(FieldIndex)];
    CopyToHostBuffer(field.name, FieldName, maxlen);
    CopyToHostBuffer(field.units, Units, maxlen);
    return field.type;
}

}  // namespace tesvarn
