/*
 * Builds a fixed view, paper and document so that separate benchmarks time identical work. Strokes
 * are laid out in frame pixels, which the view matches with zoom 1 and its centre at (960, 540).
 */
#pragma once

// The 1920 x 1080 frame the render benchmarks share: 300 wavy strokes across the frame, cycling
// through the brush presets (fixed, no randomness).

#include <cmath>
#include <cstdint>
#include <vector>

#include "engine/brush_settings.h"
#include "engine/canvas_view.h"
#include "engine/document.h"
#include "engine/paper_settings.h"
#include "render/tile_snapshot.h"

namespace tarnwick::bench {

inline constexpr int32_t kFrameWidth = 1920;
inline constexpr int32_t kFrameHeight = 1080;

inline CanvasView frame_view() {
    CanvasView view;
    view.center_x = kFrameWidth / 2.0;
    view.center_y = kFrameHeight / 2.0;
    view.zoom = 1.0;
    return view;
}

inline PaperSettings frame_paper(bool textured) {
    PaperSettings paper;
    paper.color = {0.96, 0.94, 0.9};
    if (textured) {
        paper.texture_type = 1;
        paper.texture_strength = 0.6;
        paper.texture_scale = 2.0;
    }
    return paper;
}

inline Document stroke_frame_document() {
    Document document;
    for (int s = 0; s < 300; ++s) {
        std::vector<PointerSample> samples;
        // The remainders scatter the starts yet keep strokes inside the frame: x0 is at most 1559,
        // ending at 1879, and y0 stays within 40 to 1039, with 24 of wave either side.
        const double x0 = 40.0 + (s * 97) % (kFrameWidth - 400);
        const double y0 = 40.0 + (s * 61) % (kFrameHeight - 80);
        for (int i = 0; i < 40; ++i) {
            const double t = i / 39.0;
            samples.push_back({x0 + 320.0 * t, y0 + 24.0 * std::sin(t * 9.0 + s), 0.5 * t,
                               0.4 + 0.6 * std::sin(3.14159 * t), 0.0, 0.0});
        }
        BrushSettings brush = brush_preset(s % brush_preset_count);
        // Set after the preset, which would otherwise overwrite it; sizes cycle through 6, 10, 14,
        // 18 and 22.
        brush.size = 6.0 + s % 5 * 4.0;
        Document::add_stroke(&document, samples, {0.1 + 0.002 * s, 0.3, 0.6 - 0.001 * s}, brush, 0);
    }
    refresh_dirty_tiles(document, 0);
    return document;
}

}  // namespace tarnwick::bench
