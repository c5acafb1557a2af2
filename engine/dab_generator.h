#pragma once

// Dab generation: turns the resampled path of a stroke into StrokeDab records, one per path
// segment (several with strands, circular stamps for build-up brushes), with taper, scatter,
// flow, pressure, speed fade and the dab angle applied. Every random choice comes from a
// counter-based hash keyed by the stroke's seed and the index of the path point, so the same
// samples, style and seed always give the same dabs, whether a stroke is built piece by piece
// while it is drawn or in one go. Everything here is a pure function of its arguments.

#include <cstdint>
#include <span>
#include <vector>

#include "engine/brush_settings.h"
#include "engine/geometry.h"
#include "engine/numeric.h"
#include "engine/stroke.h"
#include "engine/stroke_stabilizer.h"

namespace tarnwick {

// Multiplier that turns a stroke id into its jitter seed (64-bit wrap-around).
inline constexpr std::uint64_t stroke_seed_multiplier = 0x9e3779b97f4a7c15ULL;

// The jitter seed of the stroke with this id: id x stroke_seed_multiplier modulo 2^64. A stroke
// built in one go uses the id it is about to receive, so a rebuild reproduces its dabs exactly.
constexpr std::uint64_t stroke_seed(std::int64_t stroke_id) {
    return static_cast<std::uint64_t>(stroke_id) * stroke_seed_multiplier;
}

// Pieces of a path at most this long are dropped: the minimum length every stroke build uses
// (live strokes, whole strokes, shape strokes), world units.
inline constexpr double kMinPieceLength = 1e-9;

// Running state of whole-stroke builds, owned by the caller of build_stroke_dabs.
struct BuildState {
    bool initialised = false;
    std::uint64_t seed = 0;
    std::uint64_t next_point = 0;  // index of the first path point of the next build
    double length = 0.0;           // path length built so far, world units
};

// The cleaned sample list: samples with a non-finite position are dropped; time rises strictly
// (a non-finite time, or one not after the previous kept sample, becomes that sample's time plus
// 1/120 s; the first kept sample's non-finite time becomes 0); pressure is clamped to [0, 1]
// with a non-finite value becoming 0; each tilt is clamped to [-1, 1] with a NaN becoming 1.
std::vector<PointerSample> condition_samples(std::span<const PointerSample> samples);

// Point i becomes the sample (x, y, i / 120, pressure 1, no tilt).
std::vector<PointerSample> samples_from_points(std::span<const Vec2> points);

// A value in [0, 1] that depends only on its three arguments: the index and salt are mixed with
// the seed through two splitmix64 finalisers.
double hash_unit(std::uint64_t seed, std::uint64_t index, std::uint64_t salt);

// Scatter offset of path point `index` on a piece running along `direction`, for a dab of the
// given radius: up to scatter x radius across the path and 0.35 of that along it. Zero (and no
// hash evaluated) when the scatter or the radius is not above 1e-12.
Vec2 jitter_offset(Vec2 direction, double radius, double scatter, std::uint64_t seed,
                   std::uint64_t index);

// Width factor in [0, 1] at arc length `position` of a path of length `total` that tapers over
// `start_length` at its start and `end_length` at its end (each at most half the path).
double taper_factor(double position, double total, double start_length, double end_length);

// The angle of (x, y) in degrees, wrapped into [-180, 180); `fallback` for a (near) zero vector.
double stroke_direction_deg(double x, double y, double fallback);

// Dabs of `segments` for the sanitised `style`. `min_length` is the length below which a piece
// is dropped; `first_point` is the index of the first segment's start point within the whole
// stroke (it keys all randomness); the first `skip` segments only give join context and emit
// nothing. When `last_count` is given it receives the number of dabs emitted for the last
// segment (0 when it gave none). At most `max_dabs` dabs come out: generation stops once that
// many are made, so the result holds the first `max_dabs` dabs of the whole list.
std::vector<StrokeDab> generate_dabs(std::span<const StrokeSegment> segments,
                                     const StrokeStyle& style, double min_length,
                                     std::uint64_t seed, std::uint64_t first_point,
                                     std::uint64_t skip, std::uint64_t* last_count = nullptr,
                                     std::uint64_t max_dabs = kMaxStrokeSpans);

// The dab of a stroke that has only one point: a circle at the sample with the brush's pressure
// response applied.
StrokeDab single_dab(const PointerSample& sample, const StrokeStyle& style);

// True when a one-point stroke of this (sanitised) style shows its single dab: a strand brush
// draws nothing until the pen moves.
bool shows_single_dab(const StrokeStyle& style);

// Builds the dabs of a whole stroke: sanitises `style`, conditions `samples`, runs them through a
// fresh stabiliser (set up from the style; `settings` gives only what the style does not) and
// generates the dabs of the finished path with `state.seed`, starting at point
// `state.next_point`. Advances `state` past the built path. A single point gives the single dab
// (none for a strand brush); no usable sample gives no dab. Like every stroke, the result is
// bounded: the path stops at StrokeStabilizer::kMaxOutputPoints points and the list at
// kMaxStrokeSpans dabs.
std::vector<StrokeDab> build_stroke_dabs(double min_length, std::span<const PointerSample> samples,
                                         const StrokeStyle& style,
                                         const StabilizerSettings& settings, BuildState& state);

// Stabiliser settings for a stroke of the sanitised `style`: spacing, smoothing, tolerance, mode,
// distance, time, sharp corners and the build-up flag come from the style, anything else from
// `base`.
StabilizerSettings stabilizer_settings_for_style(const StrokeStyle& style,
                                                 const StabilizerSettings& base);

// The stabiliser start of a stroke whose first (conditioned) sample is `sample`.
StabilizerStart stabilizer_start_for(const PointerSample& sample, const StrokeStyle& style);

}  // namespace tarnwick
