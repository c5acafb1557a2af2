#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace tarnwick {

struct Stroke;

// Number of built-in brush presets; valid preset types are 0 .. brush_preset_count - 1.
inline constexpr std::int32_t brush_preset_count = 14;

// The complete parameter block of a brush stroke. Lengths are world units, angles degrees,
// fractions in [0, 1] once sanitised. The default member values are those of a fresh brush and of
// every field that a preset leaves alone.
struct BrushSettings {
    double size = 8;      // brush diameter
    double opacity = 1;   // stroke opacity
    double hardness = 1;  // edge hardness
    double smoothing = 0;
    double smoothing_tolerance = 0;    // curve-fit tolerance of the stabiliser
    std::int32_t stabiliser_mode = 0;  // StabiliserMode; 0 when the stabiliser amount is 0
    double stabiliser_distance = 0;    // string length of the string stabiliser
    double stabiliser_time = 0;        // seconds, for the average, ema and inertia stabilisers
    bool sharp_corners = false;
    double spacing = 0;            // distance between dab centres
    double flow = 1;               // paint laid down per dab
    double scatter = 0;            // sideways jitter of dab centres
    double taper = 0;              // amount of start and end taper
    bool taper_by_length = false;  // taper lengths follow the path length, not the pen speed
    double pressure_size = 1;      // size at zero pressure as a fraction of full size
    double pressure_flow = 1;      // opacity at zero pressure as a fraction of full opacity
    double pressure_hardness = 1;  // hardness at zero pressure as a fraction of full hardness
    bool angle_from_tilt = false;
    double speed_fade = 0;   // dab opacity is divided by 1 + speed * speed_fade
    std::int32_t erase = 0;  // 1: the stroke erases
    bool oriented = false;   // dabs are ellipses turned by `angle`
    double angle = 0;        // dab angle, degrees
    double aspect = 0.35;    // width-to-length ratio of oriented dabs
    bool mixer = false;
    double mixer_param1 = 0.35;
    double mixer_param2 = 0.75;
    std::int32_t strand_count = 1;
    double strand_spread = 0;  // width of the strand band as a fraction of the brush
    double strand_jitter = 0;
    double strand_clump = 0;
    double strand_size_jitter = 0;
    double strand_dropout = 0;
    std::int32_t tip_id = 0;       // signed-distance-field tip; 0 is the plain circular brush
    bool stamped = false;          // each span is one circular stamp
    std::int32_t render_mode = 0;  // StrokeRenderMode: 0 plain, 1 build_up, 2 accumulated, 3 wash
    double accumulation_cap = 1;   // highest opacity that accumulation reaches
    double falloff_exponent = 1;   // shape of the soft edge in build-up mode
};

// The stroke engine's form of a brush together with its colour. Fields mean what the like-named
// BrushSettings fields mean; the defaults are those of a fresh brush painting black.
struct StrokeStyle {
    std::array<double, 3> color = {0, 0, 0};  // r, g, b
    std::int32_t erase = 0;
    double size = 8;
    double opacity = 1;
    double hardness = 1;
    double angle = 0;
    bool oriented = false;
    double aspect = 0.35;
    double smoothing = 0;
    double smoothing_tolerance = 0;
    std::int32_t stabiliser_mode = 0;
    double stabiliser_distance = 0;
    double stabiliser_time = 0;
    bool sharp_corners = false;
    double spacing = 0;
    double flow = 1;
    double scatter = 0;
    double taper = 0;
    bool taper_by_length = false;
    double pressure_size = 1;
    double pressure_flow = 1;
    double pressure_hardness = 1;
    bool angle_from_tilt = false;
    double speed_fade = 0;
    bool mixer = false;
    double mixer_param1 = 0.35;
    double mixer_param2 = 0.75;
    std::int32_t strand_count = 1;
    double strand_spread = 0;
    double strand_jitter = 0;
    double strand_clump = 0;
    double strand_size_jitter = 0;
    double strand_dropout = 0;
    std::int32_t tip_id = 0;
    bool stamped = false;
    std::int32_t render_mode = 0;
    double accumulation_cap = 1;
    double falloff_exponent = 1;
};

// The behaviour block of a custom brush. `spacing` is a fraction of the brush size; the other
// doubles are fractions in [0, 1].
struct BrushDynamics {
    std::int32_t stamped = 0;  // non-zero: each span is one round stamp
    double spacing = 0.5;
    double flow = 1;
    double scatter = 0;
    double taper = 0;
    double hardness = 1;
    double pressure_size = 1;
    double pressure_flow = 1;
    double pressure_hardness = 1;
};

// The built-in preset `type` (0 to 13); any other type gives the default brush.
BrushSettings brush_preset(std::int32_t type);

// The name under which the user interface shows preset `type`; "Brush" for any other type.
std::string_view brush_preset_name(std::int32_t type);

// A copy with every field in range: a non-finite field takes its default, then each field is
// clamped (the size to [0, kWorldExtent], engine/numeric.h), then the render-mode rules are
// applied (wash and accumulated brushes lose tip, scatter, strands, orientation and mixing;
// build-up and wash brushes cap accumulation at their opacity).
BrushSettings sanitize_brush_settings(const BrushSettings& brush);

// The style of a stroke painted with `brush` in `color`. Fields are copied as they are, except that
// `erase` is 1 only when the brush's is exactly 1 and an unknown render mode becomes 0.
StrokeStyle stroke_style_from_brush(const std::array<double, 3>& color, const BrushSettings& brush);

// The brush of `style` (the colour is dropped), sanitised.
BrushSettings brush_from_stroke_style(const StrokeStyle& style);

// A copy sanitised by the stroke engine's rules: a non-finite value becomes 0 (not the field's
// default) before clamping, the size is kept in [0, kWorldExtent] (a NaN becomes 0) and the
// angle is wrapped into [-180, 180).
StrokeStyle sanitize_stroke_style(const StrokeStyle& style);

// Writes a custom brush's behaviour into `brush`. Spacing is `dynamics.spacing` times `base_size`,
// or times the brush's own size when `base_size` is not a finite positive number. Strands are
// switched off; fields the dynamics do not describe are left as they are.
void apply_brush_dynamics(const BrushDynamics& dynamics, double base_size, BrushSettings& brush);

// Copies the sanitised brush into the brush fields a stroke keeps for rendering and for the file.
// Size, opacity, hardness, angle, colour and erase reach a stroke through its spans and its own
// `erase` field instead.
void apply_brush_to_stroke(Stroke& stroke, const BrushSettings& brush);

}  // namespace tarnwick
