// The field indexes: the rows of the property record the reader fills, and
// of the field catalogue the plugin offers its host, in the same order.
#pragma once

namespace tesvarn {

enum FieldIndex : int {
    fiGenerator,
    fiTitle,
    fiDescription,
    fiSubject,
    fiInitialCreator,
    fiCreator,
    fiCreationDate,
    fiModificationDate,
    fiKeywords,
    fiLanguage,
    fiUserInfo1,
    fiUserInfo2,
    fiUserInfo3,
    fiUserInfo4,
    fiUrl,
    fiPrintDate,
    fiPrintedBy,
    fiEditionTime,
    fiEditionCycles,
    fiStatistics,
    kFieldCount
};

}  // namespace tesvarn
