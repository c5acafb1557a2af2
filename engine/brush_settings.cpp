/*
 * Turns a preset number into a full set of brush settings, forces brushes and stroke styles into
 * their allowed ranges, and moves settings between brushes, styles and strokes. A preset is a
 * table row refined by a switch. It comes back unsanitised, as does a style made from a brush,
 * whereas the way back from a style and the copy onto a stroke sanitise the settings themselves.
 * Both sanitisers clean the single fields first and apply the render mode's rules last, because
 * those rules read the cleaned opacity and hardness and override other fields. Nothing here keeps
 * mutable state between calls.
 */
#include "engine/brush_settings.h"

#include <cmath>

#include "engine/numeric.h"
#include "engine/stroke.h"

namespace tarnwick {
namespace {

// Render modes as stored in brushes and strokes.
constexpr std::int32_t render_plain = static_cast<std::int32_t>(StrokeRenderMode::plain);
constexpr std::int32_t render_build_up = static_cast<std::int32_t>(StrokeRenderMode::build_up);
constexpr std::int32_t render_accumulated =
    static_cast<std::int32_t>(StrokeRenderMode::accumulated);
constexpr std::int32_t render_wash = static_cast<std::int32_t>(StrokeRenderMode::wash);

// Build-up dabs are stamped repeatedly, so a hard edge would show every stamp.
constexpr double build_up_max_hardness = 0.75;

constexpr std::int32_t max_strand_count = 64;

// Zero and negative counts become 1, so there is at least one strand; 100 becomes 64.
std::int32_t clamp_strand_count(std::int32_t count) {
    return count < 1 ? 1 : (count > max_strand_count ? max_strand_count : count);
}

// The check relies on plain having the lowest value and wash the highest, with the other modes
// between them. A mode numbered outside that span would be turned into plain here.
std::int32_t known_render_mode(std::int32_t mode) {
    return mode >= render_plain && mode <= render_wash ? mode : render_plain;
}

// The rules that each render mode imposes on the rest of a brush or style; both records use the
// same field names. Expects opacity and hardness already sanitised.
template <typename Record>
void apply_render_mode_rules(Record& record) {
    // The stored cap is replaced, not merely limited: a wash with opacity 0.35 and cap 0.9 ends
    // with cap 0.35. Accumulated mode shares the resets below but keeps its own cap.
    if (record.render_mode == render_wash) {
        record.accumulation_cap = record.opacity;
    }
    if (record.render_mode == render_accumulated || record.render_mode == render_wash) {
        // Accumulated paint is laid as plain round coverage: tips, scatter, strands, orientation
        // and mixing have no meaning there.
        record.stamped = false;
        record.tip_id = 0;
        record.scatter = 0;
        record.oriented = false;
        record.mixer = false;
        record.strand_count = 1;
    }
    // A build-up brush with hardness 1 and opacity 0.4 ends with hardness 0.75, cap 0.4 and
    // stamping on; tip, scatter and strands stay as they were. A NaN hardness would pass the
    // comparison below unchanged, which is why cleaning has to come first.
    if (record.render_mode == render_build_up) {
        if (record.hardness > build_up_max_hardness) {
            record.hardness = build_up_max_hardness;
        }
        record.accumulation_cap = record.opacity;
        record.stamped = true;
    }
}

// What every preset sets: its display name and the four fields that make its character. The
// further fields of some presets are set in brush_preset.
struct PresetBasics {
    std::string_view name;
    double size;
    double opacity;
    double hardness;
    double smoothing;
};

// The row index is the preset type, and the case numbers in brush_preset refer to the same rows,
// so moving a row means renumbering its case. Row 9, for instance, gets its mixer fields from case
// 9. A row too few would still compile, leaving a last preset with an empty name and zero values.
constexpr PresetBasics preset_basics[brush_preset_count] = {
    {"Pencil", 4, 0.55, 0.82, 0.25},
    {"Paintbrush", 6, 1, 1, 0.35},
    {"Marker", 18, 0.68, 0.7, 0.2},
    {"Soft Cell Brush", 28, 0.35, 0.12, 0.2},
    {"Build-up Brush", 28, 0.35, 0.12, 0.2},
    {"Calligraphy", 16, 0.9, 0.94, 0.3},
    {"Hard brush", 14, 1, 1, 0.15},
    {"Strand brush", 18, 0.88, 0.94, 0.25},
    {"Fude brush", 22, 1, 1, 0.35},
    {"Mixer brush", 18, 0.88, 0.78, 0.3},
    {"Eraser (precise)", 8, 1, 1, 0.2},
    {"Eraser (broad)", 36, 1, 0.85, 0.15},
    {"Soft Brush Accumulated", 28, 0.35, 0.12, 0.2},
    {"Soft Wash", 28, 0.35, 0.12, 0.2},
};

// Guards each index into preset_basics, so negative and too large types never reach the table.
bool is_preset(std::int32_t type) {
    return type >= 0 && type < brush_preset_count;
}

// Copies the fields that a brush and a stroke style share under the same names and meanings;
// the colour, `erase` and `render_mode` are mapped by the callers.
template <typename From, typename To>
void copy_shared_fields(const From& from, To& to) {
    // Values are copied as they are, without range checks, and the same list serves both
    // directions. A field added to both records but not here would silently keep the target's
    // default in either conversion.
    to.size = from.size;
    to.opacity = from.opacity;
    to.hardness = from.hardness;
    to.smoothing = from.smoothing;
    to.smoothing_tolerance = from.smoothing_tolerance;
    to.stabiliser_mode = from.stabiliser_mode;
    to.stabiliser_distance = from.stabiliser_distance;
    to.stabiliser_time = from.stabiliser_time;
    to.sharp_corners = from.sharp_corners;
    to.spacing = from.spacing;
    to.flow = from.flow;
    to.scatter = from.scatter;
    to.taper = from.taper;
    to.taper_by_length = from.taper_by_length;
    to.pressure_size = from.pressure_size;
    to.pressure_flow = from.pressure_flow;
    to.pressure_hardness = from.pressure_hardness;
    to.angle_from_tilt = from.angle_from_tilt;
    to.speed_fade = from.speed_fade;
    to.oriented = from.oriented;
    to.angle = from.angle;
    to.aspect = from.aspect;
    to.mixer = from.mixer;
    to.mixer_param1 = from.mixer_param1;
    to.mixer_param2 = from.mixer_param2;
    to.strand_count = from.strand_count;
    to.strand_spread = from.strand_spread;
    to.strand_jitter = from.strand_jitter;
    to.strand_clump = from.strand_clump;
    to.strand_size_jitter = from.strand_size_jitter;
    to.strand_dropout = from.strand_dropout;
    to.tip_id = from.tip_id;
    to.stamped = from.stamped;
    to.accumulation_cap = from.accumulation_cap;
    to.falloff_exponent = from.falloff_exponent;
}

}  // namespace

// An unknown type yields the default settings. The basics are stored before the switch because
// some cases derive further fields from the size or opacity just set.
BrushSettings brush_preset(std::int32_t type) {
    BrushSettings b;
    if (!is_preset(type)) {
        return b;
    }
    const PresetBasics& basics = preset_basics[type];
    b.size = basics.size;
    b.opacity = basics.opacity;
    b.hardness = basics.hardness;
    b.smoothing = basics.smoothing;
    switch (type) {
        case 0:  // Pencil
            b.pressure_size = 0.35;
            b.pressure_flow = 0.4;
            break;
        case 4:  // Build-up Brush
            // Spacing is an absolute distance, not a fraction: 0.2 * 28 gives 5.6. Changing the
            // size afterwards does not change it.
            b.spacing = 0.2 * b.size;
            b.flow = 0.5;
            b.falloff_exponent = 2.1;
            b.stamped = true;
            b.render_mode = render_build_up;
            // Equals the opacity in this preset's row, which is also what the build-up rule writes
            // when the brush is sanitised.
            b.accumulation_cap = 0.35;
            break;
        case 5:  // Calligraphy
            b.oriented = true;
            b.angle = -35;
            b.aspect = 0.3;
            b.angle_from_tilt = true;
            break;
        case 7:  // Strand brush
            b.strand_count = 10;
            b.strand_spread = 0.92;
            b.strand_jitter = 0.16;
            b.strand_clump = 0.24;
            b.strand_size_jitter = 0.18;
            b.strand_dropout = 0.06;
            break;
        case 8:  // Fude brush
            b.pressure_size = 0.3;
            b.pressure_flow = 0.45;
            b.taper = 0.35;
            b.taper_by_length = true;
            break;
        case 9:  // Mixer brush
            b.mixer = true;
            b.mixer_param1 = 0.38;
            b.mixer_param2 = 0.82;
            break;
        case 10:  // Eraser (precise)
        case 11:  // Eraser (broad)
            // The conversions to and from a stroke style count exactly 1 as erasing; other values
            // become 0.
            b.erase = 1;
            break;
        case 12:  // Soft Brush Accumulated: the soft cell brush, accumulated
            b.render_mode = render_accumulated;
            break;
        case 13:  // Soft Wash: the soft cell brush as a wash capped at its opacity
            b.accumulation_cap = b.opacity;
            b.flow = 0.7;
            b.render_mode = render_wash;
            break;
        default:  // Paintbrush, Marker, Soft Cell Brush, Hard brush: nothing further
            break;
    }
    return b;
}

std::string_view brush_preset_name(std::int32_t type) {
    return is_preset(type) ? preset_basics[type].name : "Brush";
}

// Works on a copy. A non-finite number first takes its field's own fallback, then the result is
// limited to the field's range, so a size of NaN becomes 8 while an opacity of 3 becomes 1. The
// stabiliser fields, smoothing_tolerance, sharp_corners and erase pass through as given.
BrushSettings sanitize_brush_settings(const BrushSettings& brush) {
    BrushSettings b = brush;
    b.size = world_length_nan_to_zero(finite_or(b.size, 8));
    b.opacity = clamp_finite(finite_or(b.opacity, 1), 0, 1);
    b.hardness = clamp_finite(finite_or(b.hardness, 1), 0, 1);
    b.smoothing = clamp_finite(finite_or(b.smoothing, 0), 0, 1);
    b.spacing = non_negative_nan_to_zero(finite_or(b.spacing, 0));
    b.flow = clamp_finite(finite_or(b.flow, 1), 0, 1);
    b.scatter = non_negative_nan_to_zero(finite_or(b.scatter, 0));
    b.taper = clamp_finite(finite_or(b.taper, 0), 0, 1);
    b.pressure_size = clamp_finite(finite_or(b.pressure_size, 1), 0, 1);
    b.pressure_flow = clamp_finite(finite_or(b.pressure_flow, 1), 0, 1);
    b.pressure_hardness = clamp_finite(finite_or(b.pressure_hardness, 1), 0, 1);
    b.speed_fade = clamp_finite(finite_or(b.speed_fade, 0), 0, 1);
    // Only required to be finite here; sanitize_stroke_style also normalises the angle.
    b.angle = finite_or(b.angle, 0);
    b.aspect = clamp_finite(finite_or(b.aspect, 0.35), 0.05, 1);
    b.mixer_param1 = clamp_finite(finite_or(b.mixer_param1, 0.35), 0, 1);
    b.mixer_param2 = clamp_finite(finite_or(b.mixer_param2, 0.75), 0, 1);
    b.strand_count = clamp_strand_count(b.strand_count);
    b.strand_spread = clamp_finite(finite_or(b.strand_spread, 0), 0, 1);
    b.strand_jitter = clamp_finite(finite_or(b.strand_jitter, 0), 0, 1);
    b.strand_clump = clamp_finite(finite_or(b.strand_clump, 0), 0, 1);
    b.strand_size_jitter = clamp_finite(finite_or(b.strand_size_jitter, 0), 0, 1);
    b.strand_dropout = clamp_finite(finite_or(b.strand_dropout, 0), 0, 1);
    if (b.tip_id < 0) {
        b.tip_id = 0;
    }
    b.render_mode = known_render_mode(b.render_mode);
    // The fallback is the opacity cleaned above, so this line has to stay below that one.
    b.accumulation_cap = clamp_finite(finite_or(b.accumulation_cap, b.opacity), 0, 1);
    b.falloff_exponent = clamp_finite(finite_or(b.falloff_exponent, 1), 0.1, 8);
    // Must come last: it needs a known mode and clean opacity and hardness, and it may replace the
    // scatter, tip, strand count and cap set above.
    apply_render_mode_rules(b);
    return b;
}

// The colour comes from the caller and is stored unchecked. Apart from erase and render_mode the
// brush's values are not checked either; sanitize_stroke_style does that.
StrokeStyle stroke_style_from_brush(const std::array<double, 3>& color,
                                    const BrushSettings& brush) {
    StrokeStyle s;
    copy_shared_fields(brush, s);
    s.color = color;
    s.erase = brush.erase == 1 ? 1 : 0;
    s.render_mode = known_render_mode(brush.render_mode);
    return s;
}

// The style's colour is dropped. Since the result follows the brush's narrower ranges, a round
// trip can lose values: a style with flow 1.5 comes back as a brush with flow 1.
BrushSettings brush_from_stroke_style(const StrokeStyle& style) {
    BrushSettings b;
    copy_shared_fields(style, b);
    b.erase = style.erase == 1 ? 1 : 0;
    b.render_mode = known_render_mode(style.render_mode);
    return sanitize_brush_settings(b);
}

// Differs from the brush version in its fallbacks and in some upper limits, so the two cannot
// stand in for each other.
StrokeStyle sanitize_stroke_style(const StrokeStyle& style) {
    StrokeStyle s = style;
    for (double& channel : s.color) {
        channel = clamp_finite(finite_or(channel, 0), 0, 1);
    }
    s.size = world_length_nan_to_zero(s.size);

    // These fields share the range 0 to 1 and the fallback 0. A NaN opacity therefore becomes 0
    // here but 1 in a brush, and a NaN cap becomes 0 instead of following the opacity.
    for (double* fraction : {&s.opacity, &s.hardness, &s.smoothing, &s.taper, &s.pressure_size,
                             &s.pressure_flow, &s.pressure_hardness, &s.mixer_param1,
                             &s.mixer_param2, &s.strand_spread, &s.strand_jitter, &s.strand_clump,
                             &s.strand_size_jitter, &s.strand_dropout, &s.accumulation_cap}) {
        *fraction = clamp_finite(finite_or(*fraction, 0), 0, 1);
    }

    s.angle = normalize_degrees(s.angle);

    // NaN goes to the upper end, so an aspect of NaN becomes 1, not the 0.35 that a brush falls
    // back to.
    s.aspect = clamp_nan_to_high(s.aspect, 0.05, 1);
    s.falloff_exponent = clamp_nan_to_high(s.falloff_exponent, 0.1, 8);

    // Flow above 1 is allowed here: it makes each dab's coverage build faster.
    s.spacing = non_negative_nan_to_zero(s.spacing);
    s.flow = non_negative_nan_to_zero(s.flow);
    s.scatter = non_negative_nan_to_zero(s.scatter);
    // No upper limit here, while a brush's speed_fade stops at 1.
    s.speed_fade = non_negative_nan_to_zero(s.speed_fade);

    s.strand_count = clamp_strand_count(s.strand_count);
    if (s.tip_id < 0) {
        s.tip_id = 0;
    }
    s.render_mode = known_render_mode(s.render_mode);
    apply_render_mode_rules(s);
    return s;
}

// Overwrites the listed fields in place and leaves size, opacity and render mode alone. Mode rules
// are not applied, so a later sanitising can still change the result, such as switching stamping
// off for a wash.
void apply_brush_dynamics(const BrushDynamics& dynamics, double base_size, BrushSettings& brush) {
    const double base = std::isfinite(base_size) && base_size > 0 ? base_size : brush.size;
    brush.stamped = dynamics.stamped != 0;
    // The dynamics give spacing as a fraction of the base size: 0.25 at base 20 is stored as 5. A
    // base size that is zero, negative or not finite is replaced by the brush's own size.
    brush.spacing = non_negative_nan_to_zero(dynamics.spacing) * base;
    brush.flow = clamp01(dynamics.flow);
    brush.scatter = non_negative_nan_to_zero(dynamics.scatter);
    brush.taper = clamp01(dynamics.taper);
    brush.taper_by_length = false;
    brush.hardness = clamp01(dynamics.hardness);
    brush.pressure_size = clamp01(dynamics.pressure_size);
    brush.pressure_flow = clamp01(dynamics.pressure_flow);
    brush.pressure_hardness = clamp01(dynamics.pressure_hardness);
    // The dynamics bring no strand values, so the brush goes back to a single strand without
    // variation.
    brush.strand_spread = 0;
    brush.strand_jitter = 0;
    brush.strand_clump = 0;
    brush.strand_size_jitter = 0;
    brush.strand_dropout = 0;
    brush.strand_count = 1;
}

// The caller's brush stays unchanged. Size, opacity, hardness, angle, erase and the strand fields
// are not transferred, so the stroke keeps its own. In wash and build-up modes the cap written
// here is thus the brush's opacity, whatever opacity the stroke has.
void apply_brush_to_stroke(Stroke& stroke, const BrushSettings& brush) {
    const BrushSettings b = sanitize_brush_settings(brush);
    stroke.oriented = b.oriented;
    stroke.aspect = b.aspect;
    stroke.tip_id = b.tip_id;  // never negative after sanitising
    stroke.stamped = b.stamped;
    stroke.render_mode = b.render_mode;
    stroke.accumulation_cap = b.accumulation_cap;
    stroke.falloff_exponent = b.falloff_exponent;
    stroke.smoothing = b.smoothing;
    stroke.spacing = b.spacing;
    stroke.flow = b.flow;
    stroke.scatter = b.scatter;
    stroke.taper = b.taper;
    stroke.taper_by_length = b.taper_by_length;
    stroke.pressure_size = b.pressure_size;
    stroke.pressure_flow = b.pressure_flow;
    stroke.pressure_hardness = b.pressure_hardness;
    stroke.angle_from_tilt = b.angle_from_tilt;
    stroke.speed_fade = b.speed_fade;
    stroke.mixer = b.mixer;
    stroke.mixer_param1 = b.mixer_param1;
    stroke.mixer_param2 = b.mixer_param2;
}

}  // namespace tarnwick
