#pragma once

// Scenes shared by the render tests: a document drawn with every brush preset from the engine's
// recorded strokes, and sample points over it.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/brush_settings.h"
#include "engine/document.h"
#include "engine/document_test_support.h"
#include "render/simd_level.h"
#include "render/tile_snapshot.h"

namespace tarnwick::test {

// Every vector width this processor runs, widest first.
inline std::vector<SimdLevel> simd_levels() {
    std::vector<SimdLevel> levels;
    for (int32_t level = static_cast<int32_t>(supported_simd_level()); level >= 0; --level)
        levels.push_back(static_cast<SimdLevel>(level));
    return levels;
}

// The renderer uses `level` while this lives, then the level it used before.
class SimdLevelScope {
public:
    explicit SimdLevelScope(SimdLevel level) : previous_(simd_level()) { set_simd_level(level); }
    ~SimdLevelScope() { set_simd_level(previous_); }
    SimdLevelScope(const SimdLevelScope&) = delete;
    SimdLevelScope& operator=(const SimdLevelScope&) = delete;

private:
    SimdLevel previous_;
};

inline void add_layer(Document& document, int32_t id, double opacity = 1.0,
                      BlendMode mode = BlendMode::normal) {
    document.layers.push_back(
        Layer{id, "Layer " + std::to_string(id), true, opacity, static_cast<int32_t>(mode)});
    document.layer_order.push_back(id);
}

// One of the engine's recorded strokes (tests/engine/data/strokes/<name>.txt).
inline std::vector<PointerSample> recorded_stroke(const std::string& name) {
    const std::filesystem::path folder =
        std::filesystem::path(DRAWMERE_TEST_DATA_DIR).parent_path().parent_path() / "engine" /
        "data" / "strokes";
    return load_recorded_stroke((folder / (name + ".txt")).string());
}

// A document drawn with every preset from recorded strokes on two layers, plus tip strokes in
// plain and build-up mode and a stamped round brush.
inline Document preset_scene(int32_t mixer_mode) {
    Document document;
    document.mixer_mode = mixer_mode;
    add_layer(document, 2, 0.8, BlendMode::multiply);

    SdfBrushTip tip;
    tip.width = 16;
    tip.height = 16;
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            tip.distances.push_back(static_cast<float>(std::hypot(x - 7.5, (y - 7.5) * 1.5) - 6.0));
        }
    }
    tip.min_distance = -2.0f;
    tip.max_distance = 2.0f;
    tip.profile = {1.0f, 0.9f, 0.5f, 0.1f, 0.0f};
    const int32_t tip_id = Document::add_tip(&document, tip);
    EXPECT_GT(tip_id, 0);

    const std::vector<PointerSample> curve = recorded_stroke("curve");
    const std::vector<PointerSample> zigzag = recorded_stroke("zigzag");
    auto moved = [](std::vector<PointerSample> samples, double dx, double dy) {
        for (PointerSample& s : samples) {
            s.x += dx;
            s.y += dy;
        }
        return samples;
    };
    std::vector<BrushSettings> brushes;
    for (int32_t preset = 0; preset < brush_preset_count; ++preset)
        brushes.push_back(brush_preset(preset));
    for (const int32_t mode : {0, 1}) {
        BrushSettings tipped = brush_preset(0);
        tipped.tip_id = tip_id;
        tipped.render_mode = mode;
        brushes.push_back(tipped);
    }
    BrushSettings stamped = brush_preset(3);
    stamped.stamped = true;
    brushes.push_back(stamped);

    for (size_t i = 0; i < brushes.size(); ++i) {
        BrushSettings brush = brushes[i];
        brush.size = 10.0 + 3.0 * static_cast<double>(i % 4);
        const auto& samples = i % 2 == 0 ? curve : zigzag;
        const double dx = 25.0 * static_cast<double>(i % 6);
        const double dy = 20.0 * static_cast<double>(i / 6);
        const std::array<double, 3> color{0.1 + 0.05 * static_cast<double>(i),
                                          0.8 - 0.04 * static_cast<double>(i), 0.5};
        EXPECT_GT(Document::add_stroke(&document, moved(samples, dx, dy), color, brush,
                                       i % 3 == 2 ? 2 : 0),
                  0)
            << "brush " << i;
    }
    refresh_dirty_tiles(document, 0);
    return document;
}

// Sample points on a grid over the drawing.
inline std::vector<Vec2> grid_over(const Document& document, int columns, int rows) {
    const WorldRect b = document.content_bounds();
    std::vector<Vec2> points;
    for (int j = 0; j < rows; ++j) {
        for (int i = 0; i < columns; ++i) {
            points.push_back({b.min_x + (b.max_x - b.min_x) * (i + 0.37) / columns,
                              b.min_y + (b.max_y - b.min_y) * (j + 0.61) / rows});
        }
    }
    return points;
}

}  // namespace tarnwick::test
