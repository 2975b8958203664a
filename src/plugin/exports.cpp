// The only symbols the plugin exports (see exports.map).
#include "document/guard.h"
#include "plugin/internal.h"
#include "plugin/plugin.h"

extern "C" {

__attribute__((visibility("default"))) void TESVARN_CALL ContentGetDetectString(char* DetectString,
                                                                                int maxlen) {
    tesvarn::Guard([&] { tesvarn::GetDetectString(DetectString, maxlen); },
                   [](tesvarn::MemberStatus) {});
}

__attribute__((visibility("default"))) int TESVARN_CALL ContentGetSupportedField(int FieldIndex,
                                                                                 char* FieldName,
                                                                                 char* Units,
                                                                                 int maxlen) {
    return tesvarn::Guard(
        [&] { return tesvarn::GetSupportedField(FieldIndex, FieldName, Units, maxlen); },
        [](tesvarn::MemberStatus) { return ft_nomorefields; });
}

__attribute__((visibility("default"))) int TESVARN_CALL ContentGetValue(
    char* FileName, int FieldIndex, int UnitIndex, void* FieldValue, int maxlen, int flags) {
    return tesvarn::Guard(
        [&] {
            return tesvarn::GetValueNarrow(FileName, FieldIndex, UnitIndex, FieldValue, maxlen,
                                           flags);
        },
        [](tesvarn::MemberStatus) { return ft_fileerror; });
}

__attribute__((visibility("default"))) int TESVARN_CALL ContentGetValueW(const char16_t* FileName,
                                                                         int FieldIndex,
                                                                         int UnitIndex,
                                                                         void* FieldValue,
                                                                         int maxlen, int flags) {
    return tesvarn::Guard(
        [&] {
            return tesvarn::GetValueW(FileName, FieldIndex, UnitIndex, FieldValue, maxlen, flags);
        },
        [](tesvarn::MemberStatus) { return ft_fileerror; });
}

}  // extern "C"
