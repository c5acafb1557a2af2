/*
 * Maps distances to 16-bit levels within a range and back again. The range found for a grid has to
 * be used for both directions, since a level means nothing without it. The grid functions apply
 * the single-value arithmetic to each element and fix the byte order.
 */
#include "persist/tip_quantiser.h"

#include <cmath>

namespace tarnwick {

QuantisationRange quantisation_range(std::span<const float> grid) {
    bool any = false;
    QuantisationRange range;
    for (const float value : grid) {
        if (!std::isfinite(value)) continue;
        // `any` lets the first finite value set both bounds; otherwise a grid of 3 to 5 would keep
        // the default low of 0.
        if (!any || value < range.low) range.low = value;
        if (!any || value > range.high) range.high = value;
        any = true;
    }
    return range;
}

namespace {

// The quantised value once the range is known to be above 0.
inline uint16_t quantise_in_range(float value, double low, double span) {
    // A NaN would pass through the clamp below, and converting it to an integer is undefined.
    if (std::isnan(value)) return 0;
    double t = (static_cast<double>(value) - low) / span;
    t = t < 0.0 ? 0.0 : (t > 1.0 ? 1.0 : t);
    // Halves round away from zero. x lies in [0, 65535], so its integer part converts exactly
    // and x minus it is the exact fraction.
    const double x = t * 65535.0;
    const auto whole = static_cast<uint32_t>(x);
    // For 0.5 in the range 0 to 1, x is 32767.5, so the result is 32768.
    return static_cast<uint16_t>(whole + (x - whole >= 0.5 ? 1u : 0u));
}

}  // namespace

uint16_t quantise_distance(float value, QuantisationRange range) {
    const double low = range.low;
    // Subtracted in double, since two large floats of opposite sign could overflow a float.
    const double span = static_cast<double>(range.high) - low;
    if (!(span > 0.0)) return 0;
    return quantise_in_range(value, low, span);
}

void quantise_distances(std::span<const float> grid, QuantisationRange range, uint8_t* out) {
    const double low = range.low;
    const double span = static_cast<double>(range.high) - low;
    for (const float value : grid) {
        const uint16_t q = span > 0.0 ? quantise_in_range(value, low, span) : 0;
        *out++ = static_cast<uint8_t>(q);
        *out++ = static_cast<uint8_t>(q >> 8);
    }
}

// When low equals high, every level gives low.
float dequantise_distance(uint16_t q, QuantisationRange range) {
    const double low = range.low;
    return static_cast<float>(low + (q / 65535.0) * (static_cast<double>(range.high) - low));
}

void dequantise_distances(const uint8_t* in, QuantisationRange range, std::span<float> out) {
    for (float& distance : out) {
        distance = dequantise_distance(static_cast<uint16_t>(in[0] | in[1] << 8), range);
        in += 2;
    }
}

}  // namespace tarnwick
