#include "document/record.h"

namespace tesvarn {

namespace {
TDocProperties properties;
}  // namespace

TDocProperties& DocProperties() {
    return properties;
}

void ClearProperties() noexcept {
    for (std::string& text : properties.texts) text.clear();
    properties.edition_time = TTimeFormat{};
    properties.edition_cycles = 0;
    properties.statistics.fill(0);
}

}  // namespace tesvarn
