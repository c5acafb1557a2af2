// Drawing text notes into a 1920 x 1080 frame: about 200 notes of 500 characters, of many
// sizes, at each forced detail level and at automatic levels, beside a memset of the frame
// (the least any pass over it costs). The frame at automatic levels drawn again at the same place
// (a refine pass) and panned by whole pixels, each with the engine's glyph fill cache and
// without it (budget 0) in the same run, and as refine tiles after the whole frame. Then
// glyph-cache thrash: one note using more distinct
// characters than the cache's 512 entries, against one that fits, reporting cache misses per
// render. A small rectangle shows the fixed cost of one call, a pan's hole strip that of a
// rectangle cutting through notes.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "text/font_backend.h"
#include "text/font_registry.h"
#include "text/gdi_metrics.h"
#include "text/layout.h"
#include "text/text_engine.h"
#include "text/text_rasterizer.h"

namespace {

using namespace tarnwick;
using namespace tarnwick::text;

constexpr int32_t frame_width = 1920;
constexpr int32_t frame_height = 1080;
const FontSpec sans{"DejaVu Sans", 0, 0};

std::u32string sample_text(size_t length, size_t seed) {
    const std::u32string words =
        U"Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod tempor "
        U"incididunt ut labore et dolore magna aliqua. Ut enim ad minim veniam, quis nostrud "
        U"exercitation ullamco laboris nisi ut aliquip ex ea commodo consequat. ";
    std::u32string text;
    for (size_t i = seed % words.size(); text.size() < length; i = (i + 1) % words.size()) {
        text.push_back(words[i]);
    }
    return text;
}

// 200 notes on a 20 x 10 grid, sizes from 1 to 24 world units, so that automatic levels
// give every level somewhere.
void fill_frame(TextEngine& engine) {
    const double sizes[] = {24, 12, 6, 3, 1.5, 18, 9, 4, 2, 1};
    uint64_t id = 1;
    for (int row = 0; row < 10; ++row) {
        for (int column = 0; column < 20; ++column, ++id) {
            NoteEntry entry;
            entry.layout = layout_text(engine, sample_text(500, id * 37), 540, sans);
            entry.id = id;
            entry.anchor = {column * 96.0 + 4, row * 108.0 + 4};
            entry.size = sizes[(row + column) % 10];
            entry.argb = 0xFF000000u | static_cast<uint32_t>(id * 0x2F1B37u);
            engine.add_note(std::move(entry));
        }
    }
}

const CanvasView frame_view{frame_width / 2.0, frame_height / 2.0, 1.0, 0.0};

void BM_FrameMemset(benchmark::State& state) {
    std::vector<uint8_t> frame(static_cast<size_t>(frame_width) * frame_height * 4);
    for (auto _ : state) {
        std::memset(frame.data(), 0xF0, frame.size());
        benchmark::DoNotOptimize(frame.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_FrameMemset)->Unit(benchmark::kMillisecond);

// Argument: the forced level, or -1 for automatic levels. Every glyph is filled, as in a first
// frame: the glyph fill cache is off.
void BM_RenderFrame(benchmark::State& state) {
    TextEngine engine;
    engine.glyph_fills().set_budget(0);
    fill_frame(engine);
    std::vector<uint8_t> frame(static_cast<size_t>(frame_width) * frame_height * 4, 0xF0);
    TextRenderOptions options;
    options.level = static_cast<int32_t>(state.range(0));
    TextRenderStats stats;
    for (auto _ : state) {
        render_text_notes(engine, stats, frame_view, {}, frame_width, frame_height, frame.data(),
                          static_cast<uint64_t>(frame_width) * 4, {0, 0, frame_width, frame_height},
                          options);
        benchmark::DoNotOptimize(frame.data());
    }
    state.counters["notes_drawn"] = static_cast<double>(stats.notes_drawn);
    state.counters["glyphs"] = static_cast<double>(stats.glyphs_drawn);
    state.counters["bars"] = static_cast<double>(stats.word_bars_drawn);
    state.counters["boxes"] = static_cast<double>(stats.ink_boxes_drawn);
    state.counters["dots"] = static_cast<double>(stats.dots_drawn);
    for (int level = 0; level < 4; ++level) {
        state.counters["at_level_" + std::to_string(level)] =
            static_cast<double>(stats.notes_per_level[level]);
    }
}
BENCHMARK(BM_RenderFrame)->DenseRange(-1, 3)->Unit(benchmark::kMillisecond);

enum class Redraw : int64_t {
    same_place = 0,
    whole_pixel_pan = 1,
};

// The view of the k-th frame: unchanged, or moved by two pixels right and one down from the
// frame before (a 200-frame cycle, far longer than the cache holds, so the notes stay on
// screen and no frame finds the fills of an earlier one).
CanvasView redraw_view(Redraw redraw, int64_t k) {
    CanvasView view = frame_view;
    if (redraw == Redraw::whole_pixel_pan) {
        view.center_x -= static_cast<double>(k % 200) * 2.0;
        view.center_y -= static_cast<double>(k % 200) * 1.0;
    }
    return view;
}

// The 200-note frame's engine with a glyph fill budget, its buffer, and one call drawing a
// rectangle of it at a view.
struct FillCacheFrame {
    TextEngine engine;
    std::vector<uint8_t> frame =
        std::vector<uint8_t>(static_cast<size_t>(frame_width) * frame_height * 4, 0xF0);
    TextRenderStats stats;

    explicit FillCacheFrame(int64_t budget_mib) {
        engine.glyph_fills().set_budget(static_cast<uint64_t>(budget_mib) << 20);
        fill_frame(engine);
    }

    void draw(const CanvasView& view, const FastRenderRect& rect) {
        render_text_notes(engine, stats, view, {}, frame_width, frame_height, frame.data(),
                          static_cast<uint64_t>(frame_width) * 4, rect, TextRenderOptions{});
    }
};

// Arguments: the redraw, and the glyph fill budget in MiB (0: no cache). Automatic levels, one
// frame drawn before the first timed one.
void BM_RenderFrameAgain(benchmark::State& state) {
    const auto redraw = static_cast<Redraw>(state.range(0));
    FillCacheFrame f(state.range(1));
    TextEngine& engine = f.engine;
    const std::vector<uint8_t>& frame = f.frame;
    const TextRenderStats& stats = f.stats;
    int64_t k = 0;
    auto draw = [&] { f.draw(redraw_view(redraw, k++), {0, 0, frame_width, frame_height}); };
    draw();
    uint64_t hits = 0;
    uint64_t misses = 0;
    for (auto _ : state) {
        draw();
        benchmark::DoNotOptimize(frame.data());
        hits += stats.glyph_fill_hits;
        misses += stats.glyph_fill_misses;
    }
    const auto frames = static_cast<double>(state.iterations());
    state.counters["glyphs"] = static_cast<double>(stats.glyphs_drawn);
    state.counters["hits_per_frame"] = static_cast<double>(hits) / frames;
    state.counters["misses_per_frame"] = static_cast<double>(misses) / frames;
    state.counters["cache_MiB"] =
        static_cast<double>(engine.glyph_fills().bytes_held()) / (1 << 20);
    state.counters["cache_entries"] = static_cast<double>(engine.glyph_fills().size());
}
BENCHMARK(BM_RenderFrameAgain)
    ->ArgNames({"redraw", "budget_mib"})
    ->ArgsProduct({{0, 1}, {0, static_cast<int64_t>(default_glyph_fill_budget >> 20)}})
    ->Unit(benchmark::kMillisecond);

// The frame drawn whole, then again at the same view as a refine pass draws it, in square tiles
// of the given side from the top-left corner: only the tiles are timed. A side that is a
// multiple of 256 cuts the notes at the same text tile edges as the whole frame did, so that
// every glyph's sub-rectangle, and so its key, is the same; another side cuts them elsewhere,
// and only notes lying wholly inside a text tile both times are replayed. Arguments: the side
// and the glyph fill budget in MiB (0: no cache).
void BM_RefineTilesAfterFrame(benchmark::State& state) {
    const auto side = static_cast<int32_t>(state.range(0));
    FillCacheFrame f(state.range(1));
    TextEngine& engine = f.engine;
    const std::vector<uint8_t>& frame = f.frame;
    const TextRenderStats& stats = f.stats;
    auto draw = [&](const FastRenderRect& rect) { f.draw(frame_view, rect); };
    uint64_t glyphs = 0;
    uint64_t hits = 0;
    for (auto _ : state) {
        state.PauseTiming();
        engine.glyph_fills().clear();
        draw({0, 0, frame_width, frame_height});
        state.ResumeTiming();
        for (int32_t y = 0; y < frame_height; y += side) {
            for (int32_t x = 0; x < frame_width; x += side) {
                draw({x, y, side, side});
                glyphs += stats.glyphs_drawn;
                hits += stats.glyph_fill_hits;
            }
        }
        benchmark::DoNotOptimize(frame.data());
    }
    state.counters["replayed_share"] =
        glyphs == 0 ? 0.0 : static_cast<double>(hits) / static_cast<double>(glyphs);
}
BENCHMARK(BM_RefineTilesAfterFrame)
    ->ArgNames({"side", "budget_mib"})
    ->ArgsProduct({{256, 384}, {0, static_cast<int64_t>(default_glyph_fill_budget >> 20)}})
    ->Unit(benchmark::kMillisecond);

// A hole of a pan by whole pixels: a strip of the given width through the middle of the notes,
// drawn at a new view every time (the view moves on by two pixels), as the frame cache renders
// holes in blocks of 32 pixels. Argument: the strip's width.
void BM_PanHoleStrip(benchmark::State& state) {
    const auto strip = static_cast<int32_t>(state.range(0));
    FillCacheFrame f(static_cast<int64_t>(default_glyph_fill_budget >> 20));
    int64_t k = 0;
    for (auto _ : state) {
        f.draw(redraw_view(Redraw::whole_pixel_pan, k++),
               {frame_width / 2, 0, strip, frame_height});
        benchmark::DoNotOptimize(f.frame.data());
    }
    state.counters["glyphs"] = static_cast<double>(f.stats.glyphs_drawn);
}
BENCHMARK(BM_PanHoleStrip)->Arg(32)->Arg(64)->Unit(benchmark::kMillisecond);

// Argument: how many distinct characters the note uses (all of them in DejaVu Sans).
void BM_GlyphCacheThrash(benchmark::State& state) {
    GdiMetrics metrics;
    const uint32_t family = static_cast<uint32_t>(FontRegistry::instance().intern("DejaVu Sans"));
    const FontFace& face = metrics.backend().face(family, false, false);
    std::u32string characters;
    for (const auto& [first, last] : {std::pair<char32_t, char32_t>{0x21, 0x7E},
                                      {0xA1, 0x24F},
                                      {0x391, 0x3C9},
                                      {0x400, 0x45F},
                                      {0x1E00, 0x1EFF}}) {
        for (char32_t c = first; c <= last; ++c) {
            if (FontBackend::glyph_index(face, c) != 0) characters.push_back(c);
        }
    }
    const auto distinct = static_cast<size_t>(state.range(0));
    if (characters.size() < distinct) {
        state.SkipWithError("the font lacks the characters");
        return;
    }
    characters.resize(distinct);
    std::u32string text;
    for (size_t i = 0; i < characters.size(); ++i) {
        text.push_back(characters[i]);
        if (i % 8 == 7) text.push_back(U' ');
    }

    TextEngine engine;
    engine.glyph_fills().set_budget(0);  // every glyph filled from its outline
    NoteEntry entry;
    entry.layout = layout_text(engine, text, 1800, sans);
    entry.id = 1;
    entry.anchor = {10, 10};
    engine.add_note(entry);
    std::vector<uint8_t> frame(static_cast<size_t>(frame_width) * frame_height * 4, 0xF0);
    TextRenderOptions options;
    options.level = 0;
    TextRenderStats stats;
    uint64_t misses = 0;
    for (auto _ : state) {
        render_text_notes(engine, stats, frame_view, {}, frame_width, frame_height, frame.data(),
                          static_cast<uint64_t>(frame_width) * 4, {0, 0, frame_width, frame_height},
                          options);
        misses += stats.glyph_cache_misses;
    }
    state.counters["misses_per_render"] =
        static_cast<double>(misses) / static_cast<double>(state.iterations());
    state.counters["glyphs"] = static_cast<double>(stats.glyphs_drawn);
}
BENCHMARK(BM_GlyphCacheThrash)->Arg(500)->Arg(700)->Unit(benchmark::kMillisecond);

// A 64 x 64 rectangle holding one short note: what a call costs beyond its pixels (its glyphs
// filled each time, the glyph fill cache off).
void BM_SmallRectangle(benchmark::State& state) {
    TextEngine engine;
    engine.glyph_fills().set_budget(0);
    NoteEntry entry;
    entry.layout = layout_text(engine, U"Caret", 540, sans);
    entry.id = 1;
    entry.anchor = {4, 4};
    engine.add_note(entry);
    std::vector<uint8_t> frame(64 * 64 * 4, 0xF0);
    TextRenderOptions options;
    options.level = 0;
    TextRenderStats stats;
    for (auto _ : state) {
        render_text_notes(engine, stats, CanvasView{32, 32, 1, 0}, {}, 64, 64, frame.data(), 256,
                          {0, 0, 64, 64}, options);
        benchmark::DoNotOptimize(frame.data());
    }
}
BENCHMARK(BM_SmallRectangle)->Unit(benchmark::kMicrosecond);

}  // namespace
