#include "persist/tip_quantiser.h"

#include <cmath>

namespace tarnwick {

QuantisationRange quantisation_range(std::span<const float> grid) {
    bool any = false;
    QuantisationRange range;
    for (const float value : grid) {
        if (!std::isfinite(value)) continue;
        if (!any || value < range.low) range.low = value;
        if (!any || value > range.high) range.high = value;
        any = true;
    }
    return range;
}

uint16_t quantise_distance(float value, QuantisationRange range) {
    const double low = range.low;
    const double span = static_cast<double>(range.high) - low;
    if (!(span > 0.0) || std::isnan(value)) return 0;
    double t = (static_cast<double>(value) - low) / span;
    t = t < 0.0 ? 0.0 : (t > 1.0 ? 1.0 : t);
    // std::round rounds halves away from zero; t x 65535 lies in [0, 65535].
    return static_cast<uint16_t>(std::round(t * 65535.0));
}

float dequantise_distance(uint16_t q, QuantisationRange range) {
    const double low = range.low;
    return static_cast<float>(low + (q / 65535.0) * (static_cast<double>(range.high) - low));
}

}  // namespace tarnwick
