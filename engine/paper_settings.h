#pragma once

#include <array>
#include <cstdint>

// The stored view that the document keeps beside its paper settings is sanitised by
// sanitize_canvas_view there.
#include "engine/canvas_view.h"

namespace tarnwick {

// How the background of the canvas is shaded.
struct PaperSettings {
    std::array<double, 3> color{1.0, 1.0, 1.0};  // r, g, b in [0, 1]
    int32_t texture_type = 0;                    // 0 none, 1..3 procedural textures
    double texture_scale = 1.0;                  // world units per texture unit, >= 1e-6
    double texture_strength = 0.0;               // [0, 1]
    bool use_image = false;                      // the paper image is drawn over the colour
    bool image_wrap = true;                      // the image repeats
    bool image_world_anchored = true;            // world placement; false: client pixels
    double image_scale = 1.0;                    // >= 1e-6
    double image_offset_x = 0.0;
    double image_offset_y = 0.0;
};

// Exact comparison of every field (a NaN is never equal).
bool operator==(const PaperSettings& a, const PaperSettings& b);
inline bool operator!=(const PaperSettings& a, const PaperSettings& b) {
    return !(a == b);
}

// Colour kept in the document file; the engine itself neither reads nor changes it.
struct StoredColor {
    double r = 0.0;
    double g = 0.0;
    double b = 0.0;
    bool is_set = false;
};

// Non-finite channels become 0, then each is clamped to [0, 1]; the flag is kept.
StoredColor sanitize_color(const StoredColor& color);

// Field by field: colour (non-finite -> 1), texture type outside 0..3 -> 0, scales
// (non-finite -> 1, then >= 1e-6), strength (non-finite -> 0, [0, 1]), offsets
// (non-finite -> 0); the flags are kept.
PaperSettings sanitize_paper_settings(const PaperSettings& paper);

}  // namespace tarnwick
