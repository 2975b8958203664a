// Helpers shared by the plugin's own sources, and what the exported entry
// points do as plain functions, so that tests reach the same code without
// loading the plugin. Not part of the plugin's interface.
#pragma once

#include <string>
#include <string_view>

namespace tesvarn {

// Copies Source (up to its zero byte) into a host buffer of maxlen bytes,
// cut to maxlen - 1 bytes, always zero-terminated; maxlen <= 0 or a null
// buffer writes nothing.
void CopyToHostBuffer(std::string_view Source, char* Buffer, int maxlen);

// Conversions between the host's UTF-16 and the plugin's UTF-8.

// A zero-terminated UTF-16 file name (null = empty) as UTF-8. Surrogate
// pairs join into one four-byte sequence; an unpaired surrogate becomes "?",
// except as the very last unit, where it is dropped.
std::string FileNameToUtf8(const char16_t* Name);

// A zero-terminated narrow file name (null = empty) as UTF-8: as it is on
// POSIX, where names are UTF-8 bytes; from the ANSI code page on Windows.
std::string NarrowNameToUtf8(const char* Name);

// A UTF-8 value as UTF-16. Each ill-formed sequence (lone continuation byte,
// 5- to 8-byte form, overlong form, encoded surrogate, U+FFFE, U+FFFF, above
// U+10FFFF, or cut short) becomes one "?"; a sequence cut short by a
// non-continuation byte resumes at that byte. A zero byte ends the text.
std::u16string Utf8ToUtf16(std::string_view Text);

// The UTF-16 units of the UTF-8 sequence at Text[Pos] (Pos < Text.size())
// into Units, Count of them (2 for a surrogate pair), by Utf8ToUtf16's rules
// except that a zero byte is a unit like any other. Returns the position
// after the sequence.
std::size_t DecodeSequence(std::string_view Text, std::size_t Pos, char16_t (&Units)[2],
                           int& Count) noexcept;

// Utf8ToUtf16 written straight into a host buffer of maxlen bytes (which need
// not be aligned): at most maxlen / 2 - 1 code units and a zero unit, never
// half a surrogate pair (a pair that does not fit whole is left out);
// maxlen < 2 or a null buffer writes nothing. Returns the code units written
// before the zero unit.
int CopyUtf16ToHostBuffer(std::string_view Text, void* Buffer, int maxlen) noexcept;

// The block of the document text at UnitIndex for ContentGetValueW (see
// plugin.h), from the text stream kept between calls. Not thread-safe: the
// caller holds the request lock. Never throws.
int GetDocumentText(const std::string& Name, int UnitIndex, void* FieldValue, int maxlen) noexcept;

// The entry points. Contracts: see plugin.h, function by function.

void GetDetectString(char* DetectString, int maxlen) noexcept;
int GetSupportedField(int FieldIndex, char* FieldName, char* Units, int maxlen) noexcept;
int GetValueNarrow(const char* FileName, int FieldIndex, int UnitIndex, void* FieldValue,
                   int maxlen, int flags) noexcept;

// Serialised by one mutex from the load to the copy into FieldValue. A
// request with CONTENT_DELAYIFSLOW never waits for it: when another request
// holds it, the answer is ft_delayed.
int GetValueW(const char16_t* FileName, int FieldIndex, int UnitIndex, void* FieldValue, int maxlen,
              int flags) noexcept;

}  // namespace tesvarn
