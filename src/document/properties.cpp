#include "document/document.h"

namespace tesvarn {

namespace {
TDocProperties properties;
}  // namespace

TDocProperties& DocProperties() {
    return properties;
}

void ClearProperties() noexcept {
    for (std::string& text : properties.Texts) text.clear();
    properties.EditionTime = TTimeFormat{};
    properties.EditionCycles = 0;
    properties.Statistics.fill(0);
}

}  // namespace tesvarn
