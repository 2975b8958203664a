// The plugin's self-description: which files it takes and which fields it
// offers, fixed at build time.
#pragma once

#include <array>
#include <string_view>

#include "document/properties.h"

namespace tesvarn {

struct TFieldDef {
    const char* Name;
    const char* Units;  // unit names separated by "|", empty for most fields
    int Type;           // ft_stringw, ft_time or ft_numeric_32
};

extern const std::array<TFieldDef, kFieldCount> FieldCatalogue;

// EXT="ODT" | EXT="ODS" | ... | EXT="STI": the 22 extensions.
extern const std::string_view DetectExpression;

// Copies Source (up to its zero byte) into a host buffer of maxlen bytes,
// cut to maxlen - 1 bytes, always zero-terminated; maxlen <= 0 or a null
// buffer writes nothing.
void CopyToHostBuffer(std::string_view Source, char* Buffer, int maxlen);

}  // namespace tesvarn
