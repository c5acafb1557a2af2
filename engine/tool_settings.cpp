#include "engine/tool_settings.h"

#include <cmath>

#include "engine/canvas_view.h"

namespace {

// Preset types with a special hardness range.
constexpr std::int32_t preset_soft_cell = 3;
constexpr std::int32_t preset_build_up = 4;
constexpr std::int32_t preset_soft_accumulated = 12;
constexpr std::int32_t preset_soft_wash = 13;

// Hard presets offer "sharpness" over the upper quarter of the hardness range; the build-up brush
// stays below it.
constexpr double sharp_hardness_floor = 0.75;

// min(value, high) first and then max(that, low): a NaN becomes `high`.
double clamp_upper_first(double value, double low, double high) {
    const double upper = value < high ? value : high;
    return upper > low ? upper : low;
}

// max(value, low) in which a NaN becomes `low`.
double at_least(double value, double low) {
    return value > low ? value : low;
}

bool is_soft_preset(std::int32_t preset) {
    return preset == preset_soft_cell || preset == preset_soft_accumulated ||
           preset == preset_soft_wash;
}

}  // namespace

void ToolSettings::normalize() {
    size_px = clamp_upper_first(size_px, 1, 300);
    opacity = clamp_upper_first(opacity, 0.01, 1);
    hardness = clamp_upper_first(hardness, 0, 1);
    smoothing = clamp_upper_first(smoothing, 0, 1);
    const auto mode = static_cast<std::int32_t>(stabiliser_mode);
    if (mode < static_cast<std::int32_t>(StabiliserMode::off)) {
        stabiliser_mode = StabiliserMode::off;
    } else if (mode > static_cast<std::int32_t>(StabiliserMode::inertia)) {
        stabiliser_mode = StabiliserMode::inertia;
    }
    stabiliser = clamp_upper_first(stabiliser, 0, 1);
    line_width = std::isfinite(line_width) ? at_least(line_width, 1e-9) : 4;
    shape_opacity = clamp_upper_first(shape_opacity, 0.01, 1);
    text_size = std::isfinite(text_size) ? clamp_upper_first(text_size, 1, 300) : 18;

    if (!custom) {
        if (preset == preset_build_up) {
            if (hardness > sharp_hardness_floor) {
                hardness = sharp_hardness_floor;
            }
        } else if (!is_soft_preset(preset)) {
            hardness = at_least(hardness, sharp_hardness_floor);
        }
    }
}

void ToolSettings::set_sharpness(double sharpness) {
    const double s =
        std::isnan(sharpness) ? 1 : (sharpness < 0 ? 0 : (sharpness > 1 ? 1 : sharpness));
    hardness = sharp_hardness_floor + (1 - sharp_hardness_floor) * s;
}

double ToolSettings::current_size() const {
    switch (tool) {
        case ToolKind::text:
            return text_size;
        case ToolKind::arrow:
        case ToolKind::rect:
            return line_width;
        default:
            return size_px;
    }
}

double ToolSettings::current_opacity() const {
    return tool == ToolKind::arrow || tool == ToolKind::rect ? shape_opacity : opacity;
}

std::array<double, 3>& ToolSettings::current_color() {
    return tool == ToolKind::arrow || tool == ToolKind::rect ? shape_color : color;
}

const std::array<double, 3>& ToolSettings::current_color() const {
    return tool == ToolKind::arrow || tool == ToolKind::rect ? shape_color : color;
}

tarnwick::BrushSettings ToolSettings::make_brush_settings(double zoom, double dpi_scale) const {
    tarnwick::BrushSettings b = tarnwick::brush_preset(preset);
    // The preset's spacing is kept as a ratio of its size so that it scales with the pen size.
    const double spacing_ratio = b.spacing > 0 && b.size > 0 ? b.spacing / b.size : 0.5;

    b.mixer = false;
    // The build-up preset stamps round dabs and so never uses a tip.
    b.tip_id = custom || preset != preset_build_up ? tip_id : 0;

    zoom = at_least(zoom, tarnwick::kMinViewZoom);
    if (!std::isfinite(dpi_scale) || !(dpi_scale > 0)) {
        dpi_scale = 1;
    }
    // Screen pixels per world unit at the window's density.
    const double pixel_scale = at_least(zoom / dpi_scale, tarnwick::kMinViewZoom);

    b.size = size_px / pixel_scale;
    b.opacity = opacity;
    if (b.render_mode == 1 || b.render_mode == 3) {
        b.accumulation_cap = opacity;
    }
    b.hardness = hardness;
    // Never closer than one screen pixel, whatever the brush size.
    b.spacing = at_least(b.size * spacing_ratio, 1 / zoom);

    if (!custom && (preset == preset_soft_accumulated || preset == preset_soft_wash)) {
        b.tip_id = 0;
    }

    b.smoothing = smoothing;
    b.smoothing_tolerance = smoothing > 0 ? (1.5 + 10.5 * smoothing) / pixel_scale : 0;
    b.stabiliser_mode = stabiliser > 0 ? static_cast<std::int32_t>(stabiliser_mode) : 0;
    b.stabiliser_distance = 60 * stabiliser / pixel_scale;
    b.stabiliser_time = 0.2 * stabiliser;
    b.sharp_corners = sharp_corners;

    if (custom) {
        tarnwick::apply_brush_dynamics(dynamics, b.size, b);
        b.accumulation_cap = b.opacity;
        b.render_mode = 0;
        b.falloff_exponent = 1;
        b.tip_id = tip_id;
        b.spacing = at_least(b.spacing, 1 / zoom);
    }

    if (tool == ToolKind::eraser) {
        b.erase = 1;
        b.hardness = 1;
        b.scatter = 0;
        b.strand_count = 1;
        b.taper = 0;
        b.pressure_flow = 1;
        b.pressure_hardness = 1;
    } else {
        // The eraser presets erase only with the eraser tool.
        b.erase = 0;
    }
    return b;
}
