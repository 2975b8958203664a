// The plugin's interface: the four functions a WDX content-plugin host
// calls, the host's codes, and the field catalogue they describe.
//
// Every function checks its arguments first, never throws and never blocks
// on anything but the file it is asked about: the only report is the result.
// Buffers belong to the host; the plugin writes into them only within maxlen
// bytes and keeps no pointer to them. All functions may be called from any
// thread; value requests are serialised inside the plugin.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "document/fields.h"

// Field types.
constexpr int ft_nomorefields = 0;
constexpr int ft_numeric_32 = 1;
constexpr int ft_time = 5;
constexpr int ft_stringw = 11;

// Results of a value request besides a field type.
constexpr int ft_delayed = 0;
constexpr int ft_nosuchfield = -1;
constexpr int ft_fileerror = -2;
constexpr int ft_fieldempty = -3;

// Request flag: the host would rather not wait now.
constexpr int CONTENT_DELAYIFSLOW = 1;

namespace tesvarn {

struct TFieldDef {
    const char* name;
    const char* units;  // unit names separated by "|", empty for most fields
    int type;           // ft_stringw, ft_time or ft_numeric_32
};

// One row per FieldIndex (document/fields.h).
extern const std::array<TFieldDef, kFieldCount> FieldCatalogue;

// EXT="ODT" | EXT="ODS" | ... | EXT="FODG": the 26 extensions.
extern const std::string_view DetectExpression;

}  // namespace tesvarn

extern "C" {

// Writes the detection expression (which extensions the plugin takes) into
// DetectString as a zero-terminated string of at most maxlen bytes; a longer
// expression is cut. maxlen <= 0 or a null buffer: nothing written.
void ContentGetDetectString(char* DetectString, int maxlen);

// For FieldIndex 0 to 19: writes the field's name and its unit list
// ("a|b|c", empty for all but field 19) zero-terminated into the two buffers
// of maxlen bytes each (cut to fit) and returns the field type. Any other
// index: writes nothing, returns ft_nomorefields.
int ContentGetSupportedField(int FieldIndex, char* FieldName, char* Units, int maxlen);

// The narrow-name request: always ft_fieldempty, reads and writes nothing.
int ContentGetValue(char* FileName, int FieldIndex, int UnitIndex, void* FieldValue, int maxlen,
                    int flags);

// One field of one document. FileName is a zero-terminated UTF-16 path
// (null counts as empty); FieldValue a buffer of maxlen bytes. Returns:
//   ft_nosuchfield   FieldIndex outside 0 to 19;
//   ft_delayed       flags has CONTENT_DELAYIFSLOW and the read may be slow:
//                    the file lies on a network or FUSE file system (on
//                    Windows a UNC path or a remote, removable or optical
//                    drive) and is not the cached document, or another
//                    request is in progress; nothing written. Any other
//                    flagged request is answered at once, as without the
//                    flag: a local read takes about a tenth of a
//                    millisecond;
//   ft_fileerror     the document cannot be read (not a file, not an
//                    archive, no readable meta.xml...); nothing written;
//   ft_stringw       fields 0 to 16: zero-terminated UTF-16, at most
//                    maxlen / 2 - 1 units and a zero unit, never half a
//                    surrogate pair;
//   ft_fieldempty    fields 0 to 16 when no unit of text fits or the value is
//                    empty; fields 17 to 19 when maxlen is below 6 (17) or 4
//                    (18, 19) or FieldValue is null, nothing written;
//   ft_time          field 17: hour, minute, second as three 16-bit words;
//   ft_numeric_32    field 18 (edition cycles) and field 19 (the statistic
//                    of UnitIndex 0 to 7; any other unit writes nothing).
// Properties of the last document are cached: further fields of an
// unchanged file cost a look at the file's identity, not a read.
int ContentGetValueW(const char16_t* FileName, int FieldIndex, int UnitIndex, void* FieldValue,
                     int maxlen, int flags);

}  // extern "C"
