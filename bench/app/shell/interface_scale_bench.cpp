// What the interface scale adds to Qt's style, which every layout and paint
// asks: a pixel metric, and a slider drawn whole (its groove and handle), with
// Fusion itself as the floor, at scale 1 (where the program's style must cost
// next to nothing) and at scale 2 by DRAWMERE_DPI_SCALE.

#include "app/shell/interface_scale.h"
#include "bench/app/shell/bench_application.h"
#include "foundation/window_dpi.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QSlider>
#include <QStyleFactory>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

namespace {

// 0: Fusion; 1 and 2: the program's style at that scale.
std::unique_ptr<QStyle> style_at(int which) {
    shell_bench::application();
    setenv("DRAWMERE_DPI_SCALE", which == 2 ? "2" : "1", 1);
    reset_dpi_override_cache();
    apply_interface_scale(nullptr);
    if (which == 0) return std::unique_ptr<QStyle>(QStyleFactory::create(QStringLiteral("Fusion")));
    return std::make_unique<InterfaceScaleStyle>();
}

constexpr QStyle::PixelMetric metrics[] = {
    QStyle::PM_ButtonMargin,      QStyle::PM_DefaultFrameWidth, QStyle::PM_SmallIconSize,
    QStyle::PM_FocusFrameHMargin, QStyle::PM_ScrollBarExtent,   QStyle::PM_LayoutLeftMargin,
};

void BM_PixelMetric(benchmark::State& state) {
    const std::unique_ptr<QStyle> style = style_at(static_cast<int>(state.range(0)));
    QSlider widget;
    for (auto _ : state) {
        int sum = 0;
        for (const QStyle::PixelMetric metric : metrics)
            sum += style->pixelMetric(metric, nullptr, &widget);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(std::size(metrics)));
}
BENCHMARK(BM_PixelMetric)->Arg(0)->Arg(1)->Arg(2);

void BM_DrawSlider(benchmark::State& state) {
    const std::unique_ptr<QStyle> style = style_at(static_cast<int>(state.range(0)));
    QSlider slider(Qt::Horizontal);
    slider.setStyle(style.get());
    slider.resize(220, 40);
    QImage picture(slider.size(), QImage::Format_RGB32);
    for (auto _ : state) {
        slider.render(&picture);
        benchmark::DoNotOptimize(picture.constBits());
    }
    state.SetItemsProcessed(state.iterations());
    slider.setStyle(nullptr);
}
BENCHMARK(BM_DrawSlider)->Arg(0)->Arg(1)->Arg(2);

}  // namespace
