// The per-pixel work of the palette's wheels and the brush editor's preview:
// the hue ring (once per size), the HSL triangle (on every hue change), the
// jog wheel's paint (on every pointer move of a drag) and the preview stroke
// (on every slider move). The floor is writing the same bytes with memset.

#include "app/shell/brush_edit_dialog.h"
#include "app/shell/color_wheel_geometry.h"
#include "app/shell/jog_wheel.h"
#include "persist/brush_identity.h"
#include "render/sdf_tip.h"

#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

constexpr int wheel_width = 216;
constexpr int wheel_height = 360;
// The brush editor's preview area at 96 DPI: 246 x 60 dialog units.
constexpr int preview_width = 369;
constexpr int preview_height = 97;

void BM_ColorWheelMemsetFloor(benchmark::State& state) {
    std::vector<uint32_t> pixels(static_cast<size_t>(wheel_width) * wheel_height);
    for (auto _ : state) {
        std::memset(pixels.data(), 0, pixels.size() * 4);
        benchmark::DoNotOptimize(pixels.data());
    }
    state.SetItemsProcessed(state.iterations() * wheel_width * wheel_height);
}
BENCHMARK(BM_ColorWheelMemsetFloor);

void BM_HueRing(benchmark::State& state) {
    const ColorWheelLayout layout =
        compute_color_wheel_layout(wheel_width, wheel_height, 200.0f, true);
    for (auto _ : state) {
        QImage ring = render_hue_ring(wheel_width, wheel_height, layout);
        benchmark::DoNotOptimize(ring.constBits());
    }
    state.SetItemsProcessed(state.iterations() * wheel_width * wheel_height);
}
BENCHMARK(BM_HueRing);

void BM_HslTriangle(benchmark::State& state) {
    float hue = 0.0f;
    for (auto _ : state) {
        const ColorWheelLayout layout =
            compute_color_wheel_layout(wheel_width, wheel_height, hue, true);
        QImage triangle = render_hsl_triangle(wheel_width, wheel_height, layout, hue);
        benchmark::DoNotOptimize(triangle.constBits());
        hue = std::fmod(hue + 7.0f, 360.0f);
    }
    state.SetItemsProcessed(state.iterations() * wheel_width * wheel_height);
}
BENCHMARK(BM_HslTriangle);

void BM_JogWheelPaint(benchmark::State& state) {
    QImage image(160, 26, QImage::Format_RGB32);
    double position = 0.0;
    for (auto _ : state) {
        QPainter painter(&image);
        paint_jog_wheel(painter, image.rect(), QColor(240, 240, 240), position, true, 1.0);
        painter.end();
        benchmark::DoNotOptimize(image.constBits());
        position += 0.125;
    }
    state.SetItemsProcessed(state.iterations() * image.width() * image.height());
}
BENCHMARK(BM_JogWheelPaint);

void BM_BrushEditorPreview(benchmark::State& state) {
    // A 64 px disc as the tip, as a chosen bitmap gives it.
    std::vector<float> coverage(64 * 64);
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 64; ++x)
            coverage[static_cast<size_t>(y) * 64 + x] =
                std::hypot(x - 31.5, y - 31.5) < 24 ? 1.0f : 0.0f;
    }
    tarnwick::BrushRecord record;
    tarnwick::SdfTipBuildOptions options;
    options.threshold = 0.5;
    if (!tarnwick::build_sdf_tip(64, 64, coverage, options, &record.tip)) {
        state.SkipWithError("tip refused");
        return;
    }
    const tarnwick::BrushPreviewStyle style =
        brush_editor_preview_style(preview_width, preview_height);
    std::vector<uint8_t> pixels;
    for (auto _ : state) {
        if (!tarnwick::render_brush_preview(record, style, &pixels)) {
            state.SkipWithError("render failed");
            return;
        }
        benchmark::DoNotOptimize(pixels.data());
    }
    state.SetItemsProcessed(state.iterations() * preview_width * preview_height);
}
BENCHMARK(BM_BrushEditorPreview)->Unit(benchmark::kMillisecond);

}  // namespace
