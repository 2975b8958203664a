// The properties of the last document read: one process-wide record, in the
// order of the plugin's field catalogue. Texts are UTF-8 and already
// entity-decoded; conversion to the host's UTF-16 happens on delivery.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "scan/elements.h"

namespace tesvarn {

// Field indexes, shared by the record and the field catalogue.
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
constexpr int kTextFieldCount = fiEditionTime;  // fields 0 to 16 are texts

struct TDocProperties {
    std::array<std::string, kTextFieldCount> Texts;  // indexed by FieldIndex
    TTimeFormat EditionTime;
    std::int32_t EditionCycles = 0;
    TStatistics Statistics{};
};

// The process-wide record. Not thread-safe: written by loads, read by value
// requests, which the entry points serialise.
TDocProperties& DocProperties();

// All texts empty, the edition time 0:0:0, every number 0. Never throws.
void ClearProperties() noexcept;

}  // namespace tesvarn
