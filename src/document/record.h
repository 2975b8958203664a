// The property record: the fields of the last document read, as the plugin
// hands them to its host, with the host's time record and the statistics.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "document/fields.h"

namespace tesvarn {

// The host's time record: hour, minute, second, 6 bytes without gaps.
// The members keep the names of the host's published layout.
struct TTimeFormat {
    std::uint16_t wHour = 0;
    std::uint16_t wMinute = 0;
    std::uint16_t wSecond = 0;
};
static_assert(sizeof(TTimeFormat) == 6, "the host reads exactly three 16-bit words");

// The statistics, one count per unit of the Statistics field, in this order.
enum StatisticIndex : int {
    kTables,
    kImages,
    kObjects,
    kPages,
    kParagraphs,
    kWords,
    kCharacters,
    kCells,
    kStatisticCount
};
using TStatistics = std::array<std::int32_t, kStatisticCount>;

// The properties of the last document read, in the order of the field
// catalogue. Texts are UTF-8 and already entity-decoded; conversion to the
// host's UTF-16 happens on delivery.
constexpr int kTextFieldCount = kEditionTime;  // fields 0 to 16 are texts

struct TDocProperties {
    std::array<std::string, kTextFieldCount> texts;  // indexed by FieldIndex
    TTimeFormat edition_time;
    std::int32_t edition_cycles = 0;
    TStatistics statistics{};
};

// The process-wide record. Not thread-safe: written by loads, read by value
// requests, which the entry points serialise.
TDocProperties& DocProperties();

// All texts empty, the edition time 0:0:0, every number 0. Never throws.
void ClearProperties() noexcept;

}  // namespace tesvarn
