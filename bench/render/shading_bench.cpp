// shade_point at a point covered by 1, 10 and 100 spans, per render mode (and a tipped brush),
// over a 16 x 16 block of sample points. The peer is cairo stroking the same number of
// antialiased round-capped lines over a 16 x 16 ARGB surface, so both report composited
// span-pixels per second; it is loaded at run time and skips itself when the library is missing.

#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "engine/document.h"
#include "render/shading.h"
#include "render/tile_snapshot.h"

#if __has_include(<cairo/cairo.h>)
#include <cairo/cairo.h>
#define DRAWMERE_HAVE_CAIRO_HEADER 1
#endif

namespace {

using tarnwick::Document;
using tarnwick::StrokeRenderMode;
using tarnwick::StrokeSpan;
using tarnwick::Vec2;

constexpr int kBlock = 16;  // sample points per side, one world unit apart

// A tip of `side` x side pixels: a disc of radius side / 2 - 2 with a soft profile.
tarnwick::SdfBrushTip disc_tip(int side) {
    tarnwick::SdfBrushTip tip;
    tip.width = side;
    tip.height = side;
    const double centre = (side - 1) / 2.0;
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            tip.distances.push_back(
                static_cast<float>(std::hypot(x - centre, y - centre) - (side / 2.0 - 2.0)));
        }
    }
    tip.min_distance = -2.0f;
    tip.max_distance = 2.0f;
    tip.profile = {1.0f, 0.9f, 0.5f, 0.1f, 0.0f};
    return tip;
}

// One stroke of `spans` spans of radius 30, all crossing the block's centre at spread angles, so
// that every sample point lies inside each of them.
Document star_document(int spans, StrokeRenderMode mode, bool tipped) {
    Document document;
    tarnwick::Stroke stroke;
    stroke.render_mode = static_cast<int32_t>(mode);
    stroke.accumulation_cap = 0.8;
    if (tipped) stroke.tip_id = Document::add_tip(&document, disc_tip(64));
    for (int i = 0; i < spans; ++i) {
        const double angle = std::numbers::pi * i / spans;
        const Vec2 d{60.0 * std::cos(angle), 60.0 * std::sin(angle)};
        StrokeSpan span;
        Document::build_span(&document, {8 - d.x, 8 - d.y}, {8 + d.x, 8 + d.y}, 30.0, 30.0,
                             {0.2, 0.3 + 0.004 * i, 0.6}, 0.3, 0.6, 0.0, &span);
        stroke.spans.push_back(span);
    }
    document.finalize_stroke(stroke);
    document.commit_stroke(std::move(stroke));
    return document;
}

void BM_ShadePoint(benchmark::State& state) {
    const int spans = static_cast<int>(state.range(0));
    const auto mode = static_cast<StrokeRenderMode>(state.range(1));
    const bool tipped = state.range(2) != 0;
    const Document document = star_document(spans, mode, tipped);
    const auto snapshot = tarnwick::snapshot_region(document, {0, 0, kBlock, kBlock}, 0.5, 16);
    const tarnwick::VisibleLayers visible = tarnwick::visible_layers(document);
    double sum = 0.0;
    for (auto _ : state) {
        for (int y = 0; y < kBlock; ++y) {
            for (int x = 0; x < kBlock; ++x) {
                const Vec2 q{x + 0.5, y + 0.5};
                sum += tarnwick::shade_point(document, q, *snapshot, {1, 1, 1}, 1.0, visible)[3];
            }
        }
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations() * kBlock * kBlock * spans);
    state.counters["points_per_second"] = benchmark::Counter(
        static_cast<double>(state.iterations() * kBlock * kBlock), benchmark::Counter::kIsRate);
}
// Arguments: spans covering the point, render mode, tipped.
BENCHMARK(BM_ShadePoint)
    ->ArgNames({"spans", "mode", "tip"})
    ->ArgsProduct({{1, 10, 100}, {0, 1, 2, 3}, {0}})
    ->ArgsProduct({{1, 10, 100}, {0, 1}, {1}});

#ifdef DRAWMERE_HAVE_CAIRO_HEADER
// The few cairo entry points the peer uses, loaded from the shared library.
struct Cairo {
    void* library = nullptr;
    decltype(&cairo_image_surface_create) image_surface_create = nullptr;
    decltype(&cairo_create) create = nullptr;
    decltype(&cairo_set_source_rgba) set_source_rgba = nullptr;
    decltype(&cairo_set_line_width) set_line_width = nullptr;
    decltype(&cairo_set_line_cap) set_line_cap = nullptr;
    decltype(&cairo_move_to) move_to = nullptr;
    decltype(&cairo_line_to) line_to = nullptr;
    decltype(&cairo_stroke) stroke = nullptr;
    decltype(&cairo_paint) paint = nullptr;
    decltype(&cairo_surface_flush) surface_flush = nullptr;
    decltype(&cairo_destroy) destroy = nullptr;
    decltype(&cairo_surface_destroy) surface_destroy = nullptr;

    bool load() {
        library = dlopen("libcairo.so.2", RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) return false;
        auto get = [&](auto& function, const char* name) {
            function =
                reinterpret_cast<std::remove_reference_t<decltype(function)>>(dlsym(library, name));
            return function != nullptr;
        };
        return get(image_surface_create, "cairo_image_surface_create") &&
               get(create, "cairo_create") && get(set_source_rgba, "cairo_set_source_rgba") &&
               get(set_line_width, "cairo_set_line_width") &&
               get(set_line_cap, "cairo_set_line_cap") && get(move_to, "cairo_move_to") &&
               get(line_to, "cairo_line_to") && get(stroke, "cairo_stroke") &&
               get(paint, "cairo_paint") && get(surface_flush, "cairo_surface_flush") &&
               get(destroy, "cairo_destroy") && get(surface_destroy, "cairo_surface_destroy");
    }
};
#endif

void BM_CairoStrokesPeer(benchmark::State& state) {
#ifdef DRAWMERE_HAVE_CAIRO_HEADER
    static Cairo cairo;
    static const bool loaded = cairo.load();
    if (!loaded) {
        state.SkipWithError("cairo is not installed");
        return;
    }
    const int spans = static_cast<int>(state.range(0));
    cairo_surface_t* surface = cairo.image_surface_create(CAIRO_FORMAT_ARGB32, kBlock, kBlock);
    cairo_t* context = cairo.create(surface);
    cairo.set_line_width(context, 60.0);
    cairo.set_line_cap(context, CAIRO_LINE_CAP_ROUND);
    for (auto _ : state) {
        cairo.set_source_rgba(context, 1, 1, 1, 1);
        cairo.paint(context);
        for (int i = 0; i < spans; ++i) {
            const double angle = std::numbers::pi * i / spans;
            const double dx = 60.0 * std::cos(angle);
            const double dy = 60.0 * std::sin(angle);
            cairo.set_source_rgba(context, 0.2, 0.3 + 0.004 * i, 0.6, 0.3);
            cairo.move_to(context, 8 - dx, 8 - dy);
            cairo.line_to(context, 8 + dx, 8 + dy);
            cairo.stroke(context);
        }
        cairo.surface_flush(surface);
    }
    cairo.destroy(context);
    cairo.surface_destroy(surface);
    state.SetItemsProcessed(state.iterations() * kBlock * kBlock * spans);
#else
    state.SkipWithError("cairo headers are not installed");
#endif
}
BENCHMARK(BM_CairoStrokesPeer)->ArgName("spans")->Arg(1)->Arg(10)->Arg(100);

}  // namespace
