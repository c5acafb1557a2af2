#pragma once

// Numeric rules and limits shared by the engine and the modules that read its records.
//
// Two clamping conventions meet here on purpose, and each helper's name says which one it
// follows: sanitisers and dab generation turn a NaN (or any non-finite value) into 0, while
// colours, span opacity, coverage and the colour mixers take the minimum with the upper end
// first, so that a NaN becomes the upper end. Shading and compositing must keep whichever rule
// their stored data was made with, so pick the helper by its name, not by habit.

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "engine/geometry.h"

namespace tarnwick {

// Stored coordinates lie within the world origin plus or minus this many world units.
inline constexpr double kWorldReach = 1e12;
// The width of the world, world units. No length that describes content (a brush size, a span
// radius) is larger: nobody can draw such a thing, and the renderer turns these values into
// pixel positions, which must stay finite.
inline constexpr double kWorldExtent = 2.0 * kWorldReach;

// Most spans a stroke holds (2^20), whichever way it is made: drawn live, added whole, drawn
// by a shape or put back by the history. A longer stroke keeps its first kMaxStrokeSpans
// spans, and the path that feeds it stops being resampled once it has that many pieces, so
// the memory a stroke build takes is bounded by this count. Document files hold no longer
// stroke either.
inline constexpr std::uint64_t kMaxStrokeSpans = std::uint64_t{1} << 20;

// Makes room for `needed` elements, growing by doubling as push_back would, but never
// reserving beyond `limit` (at least `needed`): a list that is cut at a limit never needs
// more, and doubling past it would take up to twice the memory the limit allows.
template <typename Vector>
void reserve_within(Vector& list, std::size_t needed, std::size_t limit) {
    if (needed <= list.capacity()) return;
    std::size_t grown = 2 * list.capacity();
    if (grown > limit) grown = limit;
    list.reserve(needed > grown ? needed : grown);
}

// True when `v` is finite and lies within origin +- kWorldReach (ends included).
inline bool within_world(double v, double origin) {
    return std::isfinite(v) && v >= origin - kWorldReach && v <= origin + kWorldReach;
}

// Both coordinates within the world around `origin`.
inline bool within_world(Vec2 point, Vec2 origin) {
    return within_world(point.x, origin.x) && within_world(point.y, origin.y);
}

// `fallback` for a non-finite value, else the value.
inline double finite_or(double value, double fallback) {
    return std::isfinite(value) ? value : fallback;
}

// Clamps a value the caller knows to be finite (a NaN would come back unchanged).
inline double clamp_finite(double value, double low, double high) {
    return value < low ? low : (value > high ? high : value);
}

// 0 for a non-finite x (NaN and both infinities), else x clamped to [0, 1].
inline double clamp01(double x) {
    if (!std::isfinite(x)) return 0.0;
    return x < 0.0 ? 0.0 : (x > 1.0 ? 1.0 : x);
}

// min(x, 1) first, then max(that, 0): a NaN becomes 1, +inf 1 and -inf 0. For floats and
// doubles alike.
template <typename T>
inline T clamp_unit_nan_to_one(T x) {
    const T upper = x < T(1) ? x : T(1);
    return upper > T(0) ? upper : T(0);
}

// min(x, high) first, then max(that, low): a NaN becomes `high`.
inline double clamp_nan_to_high(double x, double low, double high) {
    const double upper = x < high ? x : high;
    return upper > low ? upper : low;
}

// max(x, 0) in which a NaN becomes 0; +inf stays +inf.
inline double non_negative_nan_to_zero(double x) {
    return x > 0.0 ? x : 0.0;
}

// A length (a brush size, a radius) in [0, kWorldExtent]: a NaN becomes 0, +inf the extent.
inline double world_length_nan_to_zero(double x) {
    return x > 0.0 ? (x < kWorldExtent ? x : kWorldExtent) : 0.0;
}

// Wraps an angle in degrees into [-180, 180); a NaN or infinite angle yields 0.
inline double normalize_degrees(double degrees) {
    if (!std::isfinite(degrees)) return 0.0;
    // fmod keeps the sign of the dividend (truncated division).
    const double r = std::fmod(degrees, 360.0);
    if (r < -180.0) return r + 360.0;
    if (r >= 180.0) return r - 360.0;
    return r;
}

}  // namespace tarnwick
