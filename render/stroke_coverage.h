#pragma once

#include <array>
#include <cstdint>

#include "engine/brush_tips.h"
#include "engine/color_mixer.h"
#include "engine/document.h"
#include "engine/geometry.h"
#include "engine/numeric.h"
#include "engine/stroke.h"

namespace tarnwick {

// Point functions of the renderer: how much one span covers a world point, and how the spans of
// one stroke combine into one stroke coverage. Coordinates are world units relative to the
// document's world origin. Everything here reads shared data only and keeps its state in the
// caller's records, so any number of render workers may call it at once on one document that
// nothing changes meanwhile. Coverage and colours clamp with clamp_unit_nan_to_one (a NaN counts
// as 1), never clamp01, so that every render path computes the same numbers.

// The tip a pass over spans found last, so that consecutive spans of one tipped stroke look the
// tip up once. Starts as (0, null); it points into the document's tip map.
struct TipMemo {
    int32_t tip_id = 0;
    const SdfBrushTip* tip = nullptr;
};

// Signed distance (negative inside) from `q` to the span's shape: an ellipse swept along the
// span for an oriented stroke, the tapered capsule for a plain or tipped stroke, and the disc at
// the midpoint for a stamped stroke without a tip.
double span_distance(const Stroke& stroke, const StrokeSpan& span, Vec2 q);

// The smooth edge at signed distance `d`: 1 inside the hard core, falling to 0 half a footprint
// `footprint` (world units) outside the span's radius.
double edge_falloff(const StrokeSpan& span, double d, double footprint);

// The soft round edge of a build-up span without a tip at signed distance `d`: 1 inside the hard
// core, then exp(-ln 2 x^k) over 0.8 of the soft part of the radius, 0 below 1/4096.
double build_up_edge(const Stroke& stroke, const StrokeSpan& span, double d);

// The brush tip's coverage at `q` in the span's frame, in [0, 1]; 0 without a document, without a
// valid tip, or outside the tip's window. `footprint` widens the tip's edge filter when finite
// and positive. `memo` may be null.
double span_tip_coverage(const Document* document, const Stroke& stroke, const StrokeSpan& span,
                         Vec2 q, TipMemo* memo, double footprint);

// Coverage of `q` by one span, in [0, 1], including the span's opacity. A footprint that is not
// finite and positive is replaced by the document's min_radius. `memo` may be null.
double span_coverage(const Document* document, const Stroke& stroke, const StrokeSpan& span, Vec2 q,
                     TipMemo* memo, double footprint);

// Flow of a span for the density render modes (accumulated and wash).
double sample_flow(const Stroke& stroke, const StrokeSpan& span);

// norm (G(b) - G(a)) with G(t) = c^2 t - (2/3) c t^3 + t^5 / 5, or 0 when a >= b: the integral of
// norm (c - t^2)^2 from a to b.
double density_integral(double c, double norm, double a, double b);

// Density (>= 0) that a span deposits at `q`: its dab profile integrated along the span, scaled
// so that one dab width of path at flow F gives opacity F. Closed form.
double segment_density(const StrokeSpan& span, Vec2 q, double flow);

// Stroke coverage from a density sum; a wash stroke is held below its accumulation cap.
double density_to_opacity(const Stroke& stroke, double density);

// New stroke coverage after a span of coverage `span_coverage` for the plain and build-up modes:
// the larger of the two, or a build-up towards the stroke's accumulation cap.
double combine_opacity_flow(const Stroke& stroke, double coverage, double span_coverage);

// The pigment record of span `span_index`: the stroke's stored one when it holds it, else made
// from the span's colour.
PigmentLatent span_pigment(const Stroke& stroke, uint64_t span_index, const StrokeSpan& span);

// Per-point state of the stroke being accumulated in one layer pass.
struct StrokeCoverageState {
    int64_t stroke_index = -1;  // current stroke; -1 at the start of each layer
    bool erase = false;         // the current stroke erases
    double coverage = 0.0;      // stroke coverage so far
    double density_sum = 0.0;   // for the density modes
    uint64_t last_span = 0;     // span whose density was added last
    bool last_span_valid = false;
    double best_coverage = 0.0;  // highest single-span coverage of the stroke
    std::array<double, 3> best_color{};
    PigmentLatent best_latent;  // kept only when the layer mixes pigments
};

// Per-point state of one layer: colour premultiplied by the layer alpha, or in pigment mode the
// layer's pigment record.
struct LayerCoverageState {
    std::array<double, 3> color{};
    double alpha = 0.0;
    PigmentLatent latent;
    bool has_latent = false;
};

// Adds span `span_index` of coverage `span_value` (> 1e-12) at `q` to the current stroke's
// coverage under its render mode; a span is never counted twice in a row by the density modes.
// `pigment` keeps the best span's pigment record.
void accumulate_span(const Stroke& stroke, uint64_t span_index, const StrokeSpan& span, Vec2 q,
                     double span_value, bool pigment, StrokeCoverageState& state);

// Composites the current stroke into the layer (erasing, pigment mixing, or mixing colour through
// `mixer`) and clears the stroke's coverage; nothing more when its coverage is at most 1e-12.
void flush_stroke(StrokeCoverageState& stroke, LayerCoverageState& layer, const IColorMixer& mixer,
                  bool pigment);

}  // namespace tarnwick
