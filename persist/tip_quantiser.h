#pragma once

// The 16-bit form in which files store a signed-distance-field tip's distance grid: each value
// as a fraction of the range between the grid's smallest and largest finite values. Shared by
// the document file's tip chunk and the brush file's tip chunk.

#include <cstdint>
#include <span>

namespace tarnwick {

struct QuantisationRange {
    float low = 0.0f;   // smallest finite grid value; 0 when there is none
    float high = 0.0f;  // largest finite grid value; 0 when there is none
};

// The range of the finite values only, so that a NaN or an infinity in the grid can neither make
// the range non-finite (which the reader refuses) nor depend on where it stands.
QuantisationRange quantisation_range(std::span<const float> grid);

// round(clamp((value - low) / (high - low), 0, 1) x 65535), computed in double with halves
// rounded away from zero. A NaN gives 0, infinities clamp; every value gives 0 when the range
// is not above 0.
uint16_t quantise_distance(float value, QuantisationRange range);

// quantise_distance for every value of `grid`, written to `out` as little-endian 16-bit values
// (2 x grid.size() bytes).
void quantise_distances(std::span<const float> grid, QuantisationRange range, uint8_t* out);

// low + (q / 65535) x (high - low), computed in double and stored as float.
float dequantise_distance(uint16_t q, QuantisationRange range);

// dequantise_distance for each of the out.size() little-endian 16-bit values at `in`
// (2 x out.size() bytes, which the caller has checked are present).
void dequantise_distances(const uint8_t* in, QuantisationRange range, std::span<float> out);

}  // namespace tarnwick
