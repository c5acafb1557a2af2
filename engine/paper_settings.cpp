/*
 * Compares paper settings field by field and brings colours and paper settings into usable ranges.
 * Both sanitisers work on a copy and replace non-finite numbers before clamping, so the fallback,
 * not the clamp, decides what a NaN becomes.
 */
#include "engine/paper_settings.h"

#include "engine/numeric.h"

namespace tarnwick {

namespace {

double at_least(double v, double floor) {
    return v > floor ? v : floor;
}

}  // namespace

// Exact, without tolerance: a NaN in a compared number makes settings unequal even to themselves.
bool operator==(const PaperSettings& a, const PaperSettings& b) {
    return a.color[0] == b.color[0] && a.color[1] == b.color[1] && a.color[2] == b.color[2] &&
           a.texture_type == b.texture_type && a.texture_scale == b.texture_scale &&
           a.texture_strength == b.texture_strength && a.use_image == b.use_image &&
           a.image_wrap == b.image_wrap && a.image_world_anchored == b.image_world_anchored &&
           a.image_scale == b.image_scale && a.image_offset_x == b.image_offset_x &&
           a.image_offset_y == b.image_offset_y;
}

StoredColor sanitize_color(const StoredColor& color) {
    StoredColor out = color;
    // NaN and +inf give 0 here; the clamp alone would make them 1.
    out.r = clamp_unit_nan_to_one(finite_or(color.r, 0.0));
    out.g = clamp_unit_nan_to_one(finite_or(color.g, 0.0));
    out.b = clamp_unit_nan_to_one(finite_or(color.b, 0.0));
    return out;
}

PaperSettings sanitize_paper_settings(const PaperSettings& paper) {
    PaperSettings out = paper;
    // Every non-finite channel gives 1, even -inf, which the clamp alone would turn into 0.
    for (double& channel : out.color) channel = clamp_unit_nan_to_one(finite_or(channel, 1.0));
    if (out.texture_type < 0 || out.texture_type > 3) out.texture_type = 0;
    // Keeps the scale positive: 0 or -2 becomes 1e-6, but NaN becomes 1.
    out.texture_scale = at_least(finite_or(out.texture_scale, 1.0), 1e-6);
    out.texture_strength = clamp_unit_nan_to_one(finite_or(out.texture_strength, 0.0));
    out.image_scale = at_least(finite_or(out.image_scale, 1.0), 1e-6);
    // Offsets keep any finite value, negative ones included.
    out.image_offset_x = finite_or(out.image_offset_x, 0.0);
    out.image_offset_y = finite_or(out.image_offset_y, 0.0);
    return out;
}

}  // namespace tarnwick
