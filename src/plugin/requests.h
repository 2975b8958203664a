// What the exported entry points do, as plain functions of the core library,
// so that tests and tools reach the same code without loading the plugin.
// Contracts: see wdx.h, function by function.
#pragma once

namespace tesvarn {

void GetDetectString(char* DetectString, int maxlen) noexcept;
int GetSupportedField(int FieldIndex, char* FieldName, char* Units, int maxlen) noexcept;
int GetValueNarrow(const char* FileName, int FieldIndex, int UnitIndex, void* FieldValue,
                   int maxlen, int flags) noexcept;

// Serialised by one mutex from the load to the copy into FieldValue;
// a delayed request returns before taking it.
int GetValueW(const char16_t* FileName, int FieldIndex, int UnitIndex, void* FieldValue, int maxlen,
              int flags) noexcept;

}  // namespace tesvarn
