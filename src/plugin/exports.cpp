// The only symbols the plugin exports (see exports.map).
#include "plugin/internal.h"
#include "plugin/plugin.h"

extern "C" {

__attribute__((visibility("default"))) void TESVARN_CALL ContentGetDetectString(char* DetectString,
                                                                                int maxlen) {
    tesvarn::GetDetectString(DetectString, maxlen);
}

__attribute__((visibility("default"))) int TESVARN_CALL ContentGetSupportedField(int FieldIndex,
                                                                                 char* FieldName,
                                                                                 char* Units,
                                                                                 int maxlen) {
    return tesvarn::GetSupportedField(FieldIndex, FieldName, Units, maxlen);
}

__attribute__((visibility("default"))) int TESVARN_CALL ContentGetValue(
    char* FileName, int FieldIndex, int UnitIndex, void* FieldValue, int maxlen, int flags) {
    return tesvarn::GetValueNarrow(FileName, FieldIndex, UnitIndex, FieldValue, maxlen, flags);
}

__attribute__((visibility("default"))) int TESVARN_CALL ContentGetValueW(const char16_t* FileName,
                                                                         int FieldIndex,
                                                                         int UnitIndex,
                                                                         void* FieldValue,
                                                                         int maxlen, int flags) {
    return tesvarn::GetValueW(FileName, FieldIndex, UnitIndex, FieldValue, maxlen, flags);
}

}  // extern "C"
