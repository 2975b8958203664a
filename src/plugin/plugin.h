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
constexpr int ft_fulltext = 9;
constexpr int ft_stringw = 11;
constexpr int ft_fulltextw = 12;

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
    int type;           // ft_stringw, ft_time, ft_numeric_32 or kDocumentTextType
};

// After the fields of the property record (document/fields.h, one row per
// FieldIndex), the document's body text, which the record does not hold.
constexpr int kDocumentText = kFieldCount;
constexpr int kCatalogueSize = kFieldCount + 1;

// The type of the "Document text" field, and so the form of its text: the
// Linux host's Find Files matches only ft_fulltext (UTF-8), the Windows host
// reads ft_fulltextw (UTF-16).
#ifdef _WIN32
constexpr int kDocumentTextType = ft_fulltextw;
#else
constexpr int kDocumentTextType = ft_fulltext;
#endif

extern const std::array<TFieldDef, kCatalogueSize> FieldCatalogue;

// EXT="ODT" | EXT="ODS" | ... | EXT="FODG": the 26 extensions.
extern const std::string_view DetectExpression;

}  // namespace tesvarn

// The host calls the four functions with __stdcall on 32-bit Windows, where
// a C function's convention is otherwise __cdecl; everywhere else there is
// only one.
#if defined(_WIN32) && !defined(_WIN64)
#define TESVARN_CALL __stdcall
#else
#define TESVARN_CALL
#endif

extern "C" {

// Writes the detection expression (which extensions the plugin takes) into
// DetectString as a zero-terminated string of at most maxlen bytes; a longer
// expression is cut. maxlen <= 0 or a null buffer: nothing written.
void TESVARN_CALL ContentGetDetectString(char* DetectString, int maxlen);

// For FieldIndex 0 to 20: writes the field's name and its unit list
// ("a|b|c", empty for all but field 19) zero-terminated into the two buffers
// of maxlen bytes each (cut to fit) and returns the field type. Any other
// index: writes nothing, returns ft_nomorefields.
int TESVARN_CALL ContentGetSupportedField(int FieldIndex, char* FieldName, char* Units, int maxlen);

// The narrow-name request: field 20 as ContentGetValueW answers it, FileName
// being UTF-8 (on Windows in the ANSI code page); for every other field
// ft_fieldempty, reading and writing nothing.
int TESVARN_CALL ContentGetValue(char* FileName, int FieldIndex, int UnitIndex, void* FieldValue,
                                 int maxlen, int flags);

// One field of one document. FileName is a zero-terminated UTF-16 path
// (null counts as empty); FieldValue a buffer of maxlen bytes. Returns:
//   ft_nosuchfield   FieldIndex outside 0 to 20;
//   ft_delayed       flags has CONTENT_DELAYIFSLOW and the read may be slow:
//                    the file lies on a network or FUSE file system (on
//                    Windows a UNC path or a remote, removable or optical
//                    drive) and is not the cached document (for field 20
//                    whatever is cached), or another
//                    request is in progress; nothing written. Any other
//                    flagged request is answered at once, as without the
//                    flag: a local read takes about a tenth of a
//                    millisecond;
//   ft_fileerror     the document cannot be read (not a file, not an
//                    archive, no readable meta.xml, for field 20 no
//                    readable content.xml...); nothing written;
//   ft_stringw       fields 0 to 16: zero-terminated UTF-16, at most
//                    maxlen / 2 - 1 units and a zero unit, never half a
//                    surrogate pair;
//   ft_fieldempty    fields 0 to 16 when no unit of text fits or the value is
//                    empty; fields 17 to 19 when maxlen is below 6 (17) or 4
//                    (18, 19) or FieldValue is null, nothing written;
//   ft_time          field 17: hour, minute, second as three 16-bit words;
//   ft_numeric_32    field 18 (edition cycles) and field 19 (the statistic
//                    of UnitIndex 0 to 7; any other unit writes nothing);
//   kDocumentTextType  field 20, the document's body text (each paragraph
//                    or heading followed by CR LF) in blocks for a text
//                    search, in UTF-8 (ft_fulltext) or, on Windows, UTF-16
//                    (ft_fulltextw): UnitIndex is a byte offset into that
//                    form; the block from there holds as many whole
//                    characters as fit in maxlen less the terminator (one
//                    zero byte, or one zero unit of UTF-16 in maxlen / 2
//                    units), never half a UTF-8 sequence or surrogate pair;
//                    an ill-formed sequence or a zero byte in the text is
//                    a "?". An offset after the last block's start and at
//                    most maxlen bytes beyond it continues right after that
//                    block, so that a host stepping by the block's length
//                    and one stepping by maxlen - 1 both receive every byte
//                    once; any other offset is a position (in UTF-16 an odd
//                    one rounded down; one inside a character taken from
//                    the character's start). ft_fieldempty, nothing
//                    written, at or past the text's end, for maxlen below
//                    two bytes (four in UTF-16), a null buffer or a
//                    negative UnitIndex, when not even the next character
//                    fits, and for UnitIndex -1, which ends the file's text
//                    stream.
// Properties of the last document are cached: further fields of an
// unchanged file cost a look at the file's identity, not a read. The text
// stream is kept apart: the text is read as far as the blocks asked for so
// far, never held whole, and a block at the next offset costs the work of
// that block. It belongs to one file as it is on disk, by the identity the
// cache keys on: another file's text, -1 or unloading ends it, and so does a
// change to the file, found when the stream next reads from the file or a
// call does not continue the last block; the text then goes on from the
// same position in the file as it is now. Other fields' requests between two
// blocks neither end it nor are disturbed by it. Another file's text between
// two blocks takes the stream, but the place each of the last four searches
// stood at is kept, so that a search goes on after its last block under
// either stepping, reading its file again up to there.
int TESVARN_CALL ContentGetValueW(const char16_t* FileName, int FieldIndex, int UnitIndex,
                                  void* FieldValue, int maxlen, int flags);

}  // extern "C"
