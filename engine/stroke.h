#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "engine/color_mixer.h"
#include "engine/geometry.h"
#include "engine/numeric.h"

namespace tarnwick {

// One input sample of a pen or mouse.
struct PointerSample {
    double x = 0.0;  // world units
    double y = 0.0;
    double t = 0.0;         // seconds
    double pressure = 0.0;  // [0, 1]; 1 for samples made from points
    double tilt_x = 0.0;    // [-1, 1]; 0 when the device reports none
    double tilt_y = 0.0;
};

// How the renderer accumulates a stroke's coverage (Stroke::render_mode).
enum class StrokeRenderMode : int32_t {
    plain = 0,
    build_up = 1,
    accumulated = 2,
    wash = 3,
};

// One piece of the path from one dab centre to the next, as dab generation produces it.
struct StrokeDab {
    Vec2 p0;                        // start centre
    Vec2 p1;                        // end centre (equal to p0 for a single dab)
    double r0 = 0.0;                // radius at p0, world units, >= 0
    double r1 = 0.0;                // radius at p1
    std::array<double, 3> color{};  // r, g, b in [0, 1]
    double opacity = 1.0;           // after flow, pressure and speed, [0, 1]
    double hardness = 1.0;          // [0, 1]
    double angle_deg = 0.0;         // orientation of an oriented dab, world frame
    bool oriented = false;          // an ellipse turned by angle_deg
    double aspect = 0.35;           // width-to-length ratio of an oriented dab
    int32_t erase = 0;              // 1: the stroke erases
    int32_t tip_id = 0;             // signed-distance-field tip, 0 for none
    bool stamped = false;           // drawn as one circular stamp at its midpoint
};

// The stored piece of a stroke.
struct StrokeSpan {
    Vec2 p0;  // finite, within the world origin +- 1e12
    Vec2 p1;
    double r0 = 0.0;  // >= 0
    double r1 = 0.0;
    std::array<double, 3> color{};  // each channel in [0, 1]
    double opacity = 0.0;           // (1e-12, 1], dab opacity times selection coverage
    double hardness = 0.0;          // [0, 1]
    double angle_deg = 0.0;         // wrapped to [-180, 180) by update_span_bounds
    WorldRect bounds;               // capsule box padded for antialiasing and soft edges
};

// Oriented frame of one span of a tipped stroke, used to sample the tip.
struct DabFrame {
    Vec2 center;                   // midpoint of p0 and p1
    Vec2 axis_u;                   // (cos a, sin a)
    Vec2 axis_v;                   // (-sin a, cos a)
    double inv_half_length = 0.0;  // 1 / max(1e-6, half length)
    double inv_half_width = 0.0;   // 1 / half width
    double half_width = 0.0;       // >= 1e-6
};

// One run of up to kSpansPerChunk consecutive spans, for quick skipping by the renderer and
// the cell grid.
struct StrokeChunk {
    uint32_t first = 0;  // index of the run's first span
    uint32_t count = 0;  // 1 .. kSpansPerChunk
    WorldRect bounds;    // union of the run's span bounds
};

inline constexpr uint32_t kSpansPerChunk = 32;

// A brush stroke as the document stores it. The brush fields from `oriented` to
// `mixer_param2` are copied from the brush settings.
struct Stroke {
    int32_t id = 0;  // positive once committed
    int32_t layer_id = 0;
    int32_t erase = 0;    // 1 for an erasing stroke
    bool visible = true;  // undo and redo flip it
    bool enabled = true;  // drawn only when both visible and enabled
    bool oriented = false;
    double aspect = 0.35;  // [0.05, 1] after finalisation
    int32_t tip_id = 0;    // >= 0; 0 is the plain circular brush
    bool stamped = false;
    int32_t render_mode = 0;  // a StrokeRenderMode value
    double accumulation_cap = 1.0;
    double falloff_exponent = 1.0;  // [0.1, 8]
    WorldRect bounds;               // union of the span bounds
    double smoothing = 0.0;
    double spacing = 0.0;  // world units
    double flow = 1.0;
    double scatter = 0.0;
    double taper = 0.0;
    bool taper_by_length = false;
    double pressure_size = 1.0;
    double pressure_flow = 1.0;
    double pressure_hardness = 1.0;
    bool angle_from_tilt = false;
    double speed_fade = 0.0;
    bool mixer = false;
    double mixer_param1 = 0.35;
    double mixer_param2 = 0.75;
    std::vector<StrokeSpan> spans;        // path order
    std::vector<StrokeChunk> chunks;      // one per kSpansPerChunk spans
    std::vector<DabFrame> frames;         // one per span when tip_id > 0, else empty
    std::vector<PigmentLatent> pigments;  // one per span under a pigment mixer, else empty
    int32_t shape_id = 0;                 // shape this stroke draws; 0 for a brush stroke
    Vec2 anchor_origin;                   // world origin at which anchor_points were recorded
    std::vector<Vec2> anchor_points;      // p0, p1 of each span at the first origin move
    double commit_zoom = 0.0;             // stored-view zoom when the stroke was committed
};

// The oriented frame of one span of `stroke`, as build_dab_frames stores it for tipped strokes;
// the renderer computes it on the spot for a span without a stored frame.
DabFrame span_dab_frame(const Stroke& stroke, const StrokeSpan& span);

// The pigment record of a span's colour, each channel clamped to [0, 1] (a NaN as 1), as
// build_dab_frames stores it under a pigment mixer.
PigmentLatent span_color_pigment(const StrokeSpan& span);

// Recomputes the derived per-span records from span `first_span` on (entries before it are
// kept): frames (only for a tipped stroke), pigments (only when `pigment_mixer`, else
// emptied) and the chunks from the run that holds `first_span`. A list holding fewer entries
// than that is completed from its end, so the records always cover every span.
void build_dab_frames(Stroke& stroke, uint64_t first_span, bool pigment_mixer);

}  // namespace tarnwick
