// The field indexes: the rows of the property record the reader fills, and
// of the field catalogue the plugin offers its host, in the same order.
#pragma once

namespace tesvarn {

enum FieldIndex : int {
    kGenerator,
    kTitle,
    kDescription,
    kSubject,
    kInitialCreator,
    kCreator,
    kCreationDate,
    kModificationDate,
    kKeywords,
    kLanguage,
    kUserInfo1,
    kUserInfo2,
    kUserInfo3,
    kUserInfo4,
    kUrl,
    kPrintDate,
    kPrintedBy,
    kEditionTime,
    kEditionCycles,
    kStatistics,
    kFieldCount
};

}  // namespace tesvarn
