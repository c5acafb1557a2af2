#include "text/text_rasterizer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <iostream>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/text/failing_allocation.h"
#include "tests/text/pixel_dump.h"
#include "text/layout.h"
#include "text/text_engine.h"

namespace tarnwick::text {
namespace {

const FontSpec sans{"DejaVu Sans", 0, 0};
constexpr int32_t scene_width = 640;
constexpr int32_t scene_height = 400;

using Pixels = std::vector<uint8_t>;

// A pale paper with a little variation, so blending is seen against more than one colour.
Pixels paper(int32_t width, int32_t height) {
    Pixels pixels(static_cast<size_t>(width) * height * 4);
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            uint8_t* p = &pixels[(static_cast<size_t>(y) * width + x) * 4];
            p[0] = static_cast<uint8_t>(232 + (x % 7));
            p[1] = static_cast<uint8_t>(236 + (y % 5));
            p[2] = 240;
            p[3] = static_cast<uint8_t>(200 + (x + y) % 56);
        }
    }
    return pixels;
}

TextRenderStats render(TextEngine& engine, const CanvasView& view, Vec2 origin, Pixels& pixels,
                       int32_t width, int32_t height, FastRenderRect rect,
                       TextRenderOptions options = {}) {
    TextRenderStats stats;
    render_text_notes(engine, stats, view, origin, width, height, pixels.data(),
                      static_cast<uint64_t>(width) * 4, rect, options);
    return stats;
}

NoteEntry note_at(TextEngine& engine, uint64_t id, std::u32string text, Vec2 origin, Vec2 client,
                  double size, double wrap = 540, double angle = 0, uint32_t argb = 0xFF24384Au) {
    NoteEntry entry;
    entry.layout = layout_text(engine, std::move(text), wrap, sans);
    entry.id = id;
    // Placed while the origin was `origin`, where the scene's view shows world point
    // origin + c at client point c.
    entry.anchor_origin = origin;
    entry.anchor = {origin.x + client.x, origin.y + client.y};
    entry.size = size;
    entry.angle = angle;
    entry.argb = argb;
    return entry;
}

// The fixed scene of the pixel tests: notes at every automatic level, one rotated and
// translucent, one across the first tile edge, accents reaching above their lines, and two
// dot-sized notes.
const Vec2 scene_origin{1000.5, -2000.25};

CanvasView scene_view(Vec2 origin) {
    return {origin.x + scene_width / 2.0, origin.y + scene_height / 2.0, 1.0, 0.0};
}

void build_scene(TextEngine& engine) {
    const Vec2 o = scene_origin;
    engine.add_note(note_at(engine, 1,
                            U"Drawmere notes: the quick brown fox jumps over the lazy dog.\n"
                            U"Second paragraph,\ttabbed, with \u1EB2 and \u00C5 accents.",
                            o, {20, 24}, 18, 300));
    engine.add_note(note_at(engine, 2,
                            U"\u0391\u03BB\u03C6\u03AC\u03B2\u03B7\u03C4\u03BF "
                            U"\u041A\u0438\u0440\u0438\u043B\u043B\u0438\u0446\u0430 rotated",
                            o, {340, 40}, 24, 250, 23, 0xB0A03020u));
    engine.add_note(note_at(engine, 3, U"Big 256", o, {180, 250}, 60, 540, 0, 0xFF203080u));
    engine.add_note(note_at(engine, 4, U"two pixel words in a row", o, {420, 250}, 2));
    engine.add_note(note_at(engine, 5, U"half pixel note, long enough to show", o, {420, 300}, 0.5,
                            540, -10, 0xFF806020u));
    engine.add_note(note_at(engine, 6, U"dot", o, {600, 360}, 0.05, 540, 0, 0xFFC02020u));
    engine.add_note(note_at(engine, 7, U"dot", o, {600.4, 360.3}, 0.05, 540, 0, 0x802020C0u));
}

const FastRenderRect whole{0, 0, scene_width, scene_height};

TEST(TextRender, RefusesBadSurfacesBeforeDrawing) {
    TextEngine engine;
    build_scene(engine);
    Pixels pixels(64 * 64 * 4, 7);
    const CanvasView view;
    struct Surface {
        int32_t width = 64;
        int32_t height = 64;
        uint8_t* pixels = nullptr;
        uint64_t stride = 256;
        Vec2 origin;
        TextRenderOptions options;
    };
    struct Case {
        const char* name;
        std::function<void(Surface&)> change;
    };
    const double nan_value = std::nan("");
    const double inf = std::numeric_limits<double>::infinity();
    const std::vector<Case> cases = {
        {"width 0", [](Surface& s) { s.width = 0; }},
        {"width 32769", [](Surface& s) { s.width = 32769; }},
        {"height 0", [](Surface& s) { s.height = 0; }},
        {"height 32769", [](Surface& s) { s.height = 32769; }},
        {"null buffer", [](Surface& s) { s.pixels = nullptr; }},
        {"stride below 4 x width", [](Surface& s) { s.stride = 255; }},
        {"height above 0x20000000 / stride", [](Surface& s) { s.stride = 0x20000000u / 63; }},
        {"NaN origin x", [&](Surface& s) { s.origin.x = nan_value; }},
        {"infinite origin y", [&](Surface& s) { s.origin.y = inf; }},
        {"pixel scale 0", [](Surface& s) { s.options.pixel_scale = 0; }},
        {"NaN pixel scale", [&](Surface& s) { s.options.pixel_scale = nan_value; }},
        {"infinite pixel scale", [&](Surface& s) { s.options.pixel_scale = inf; }},
        {"level -2", [](Surface& s) { s.options.level = -2; }},
        {"level 4", [](Surface& s) { s.options.level = 4; }},
        {"negative level zoom", [](Surface& s) { s.options.level_zoom = -1; }},
        {"NaN level zoom", [&](Surface& s) { s.options.level_zoom = nan_value; }},
        {"infinite level zoom", [&](Surface& s) { s.options.level_zoom = inf; }},
    };
    for (const Case& c : cases) {
        Surface surface;
        surface.pixels = pixels.data();
        c.change(surface);
        TextRenderStats stats;
        try {
            render_text_notes(engine, stats, view, surface.origin, surface.width, surface.height,
                              surface.pixels, surface.stride, {0, 0, 64, 64}, surface.options);
            ADD_FAILURE() << c.name << ": accepted";
        } catch (const std::invalid_argument& error) {
            EXPECT_STREQ(error.what(), "Invalid text render surface") << c.name;
        }
        EXPECT_EQ(engine.detail_levels(), std::vector<int32_t>(7, -1)) << c.name;
    }
    EXPECT_EQ(pixels, Pixels(64 * 64 * 4, 7));

    // The largest sides are accepted, each with a stride the 512 MiB bound allows (only the
    // rows of the 64 x 64 corner are touched).
    TextRenderStats stats;
    Pixels wide(32768u * 4 * 64);
    EXPECT_NO_THROW(render_text_notes(engine, stats, view, {}, 32768, 64, wide.data(), 32768u * 4,
                                      {0, 0, 64, 64}, {}));
    Pixels tall(256u * 64);
    EXPECT_NO_THROW(render_text_notes(engine, stats, view, {}, 64, 32768, tall.data(), 256,
                                      {0, 0, 64, 64}, {}));
    EXPECT_NO_THROW(render_text_notes(engine, stats, view, {}, 64, 64, tall.data(),
                                      0x20000000u / 64, {0, 0, 64, 1}, {}));
}

bool all_zero(const TextRenderStats& s) {
    return s.notes_visited == 0 && s.notes_drawn == 0 && s.lines_visited == 0 &&
           s.glyphs_drawn == 0 && s.word_bars_drawn == 0 && s.ink_boxes_drawn == 0 &&
           s.dots_drawn == 0 && s.tiles == 0 && s.glyph_cache_hits == 0 &&
           s.glyph_cache_misses == 0 && s.mask_bytes == 0 && s.curve_subdivisions == 0 &&
           s.largest_contour == 0 && s.notes_per_level[0] == 0 && s.notes_per_level[1] == 0 &&
           s.notes_per_level[2] == 0 && s.notes_per_level[3] == 0 && s.elapsed_ms == 0;
}

TEST(TextRender, RectanglesOutsideTheSurfaceDrawNothingAndHugeOnesAreClipped) {
    TextEngine engine;
    build_scene(engine);
    const CanvasView view = scene_view(scene_origin);
    const std::vector<FastRenderRect> outside = {
        {scene_width, 0, 10, 10},
        {0, scene_height, 10, 10},
        {-10, 0, 10, 10},
        {0, 0, 0, 10},
        {0, 0, 10, -5},
        {INT32_MAX - 5, INT32_MAX - 5, 100, 100},
        {INT32_MIN, INT32_MIN, 100, 100},
    };
    for (const FastRenderRect& rect : outside) {
        Pixels pixels = paper(scene_width, scene_height);
        const TextRenderStats stats =
            render(engine, view, scene_origin, pixels, scene_width, scene_height, rect);
        EXPECT_TRUE(all_zero(stats)) << rect.x << " " << rect.y;
        EXPECT_EQ(pixels, paper(scene_width, scene_height));
    }
    EXPECT_EQ(engine.detail_levels(), std::vector<int32_t>(7, -1));

    // A width near INT32_MAX reaches the surface's right side instead of wrapping around.
    TextRenderOptions level0;
    level0.level = 0;
    Pixels clipped = paper(scene_width, scene_height);
    render(engine, view, scene_origin, clipped, scene_width, scene_height,
           {5, 3, scene_width - 5, scene_height - 3}, level0);
    Pixels huge = paper(scene_width, scene_height);
    render(engine, view, scene_origin, huge, scene_width, scene_height,
           {5, 3, INT32_MAX, INT32_MAX}, level0);
    EXPECT_EQ(huge, clipped);
    EXPECT_NE(huge, paper(scene_width, scene_height));
}

// The pixel at a note-local point.
uint8_t* pixel_at(Pixels& pixels, int32_t width, Vec2 client) {
    const auto x = static_cast<int32_t>(std::floor(client.x));
    const auto y = static_cast<int32_t>(std::floor(client.y));
    return &pixels[(static_cast<size_t>(y) * width + x) * 4];
}

TEST(TextRender, BlendsTheMaskWithTheNoteColourExactly) {
    TextEngine engine;
    const Vec2 origin{};
    const CanvasView view{64, 64, 1, 0};
    // A full block at size 100 covers its middle pixels wholly: mask 255.
    engine.add_note(note_at(engine, 1, U"\u2588", origin, {10, 10}, 100, 540, 0, 0xFF102030u));
    Pixels pixels(128 * 128 * 4);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i * 37);
    TextRenderOptions options;
    options.level = 0;
    render(engine, view, origin, pixels, 128, 128, {0, 0, 128, 128}, options);
    const NoteEntry& block = engine.notes()[0];
    const InkBounds& ink = block.layout->ink_bounds;
    const Vec2 middle = note_local_to_client(
        block, {(ink.min_x + ink.max_x) / 2, (ink.min_y + ink.max_y) / 2}, view, origin, 128, 128);
    const uint8_t* p = pixel_at(pixels, 128, middle);
    EXPECT_EQ((std::vector<int>{p[0], p[1], p[2], p[3]}),
              (std::vector<int>{0x30, 0x20, 0x10, 255}));

    // A translucent word bar: the bar's mask is trunc(0.65 x 255) = 165 inside it, and each
    // byte follows the blend of the mask times the colour's alpha.
    TextEngine bars;
    bars.add_note(note_at(bars, 1, U"wide", origin, {10, 40}, 40, 540, 0, 0x80C08040u));
    Pixels flat(128 * 128 * 4);
    for (size_t i = 0; i < flat.size(); i += 4) {
        flat[i] = 10;
        flat[i + 1] = 20;
        flat[i + 2] = 30;
        flat[i + 3] = 40;
    }
    options.level = 1;
    const TextRenderStats stats =
        render(bars, view, origin, flat, 128, 128, {0, 0, 128, 128}, options);
    EXPECT_EQ(stats.word_bars_drawn, 1u);
    const NoteEntry& word = bars.notes()[0];
    const InkBounds& w = word.layout->paragraphs[0]->line_inks[0].words[0];
    const uint8_t* q =
        pixel_at(flat, 128,
                 note_local_to_client(word, {(w.min_x + w.max_x) / 2, (w.min_y + w.max_y) / 2},
                                      view, origin, 128, 128));
    const int a = (0x80 * 165 + 127) / 255;
    const int expected[4] = {
        (10 * (255 - a) + 0x40 * a + 127) / 255, (20 * (255 - a) + 0x80 * a + 127) / 255,
        (30 * (255 - a) + 0xC0 * a + 127) / 255, a + (40 * (255 - a) + 127) / 255};
    EXPECT_EQ((std::vector<int>{q[0], q[1], q[2], q[3]}),
              (std::vector<int>{expected[0], expected[1], expected[2], expected[3]}));
}

TEST(TextRender, DotLevelNotesInOneCellMergeIntoTheirAlphaWeightedMean) {
    TextEngine engine;
    const Vec2 origin{};
    const CanvasView view{32, 32, 1, 0};
    engine.add_note(note_at(engine, 1, U"ab", origin, {20.2, 20.1}, 0.05, 540, 0, 0xFFFF0000u));
    engine.add_note(note_at(engine, 2, U"ab", origin, {20.5, 20.6}, 0.05, 540, 0, 0x800000FFu));
    engine.add_note(note_at(engine, 3, U"ab", origin, {40.2, 8.2}, 0.05, 540, 0, 0xFF00FF00u));
    const auto centre = [&](const NoteEntry& note) {
        const InkBounds& ink = note.layout->ink_bounds;
        return note_local_to_client(
            note, {(ink.min_x + ink.max_x) / 2, (ink.min_y + ink.max_y) / 2}, view, origin, 64, 64);
    };
    const Vec2 c1 = centre(engine.notes()[0]);
    const Vec2 c2 = centre(engine.notes()[1]);
    ASSERT_EQ(std::floor(c1.x / 2), std::floor(c2.x / 2));
    ASSERT_EQ(std::floor(c1.y / 2), std::floor(c2.y / 2));
    const int cell_x = static_cast<int>(std::floor(c1.x / 2));
    const int cell_y = static_cast<int>(std::floor(c1.y / 2));

    Pixels pixels(64 * 64 * 4, 100);
    const TextRenderStats stats = render(engine, view, origin, pixels, 64, 64, {0, 0, 64, 64});
    EXPECT_EQ(engine.detail_levels(), (std::vector<int32_t>{3, 3, 3}));
    EXPECT_EQ(stats.notes_drawn, 3u);
    EXPECT_EQ(stats.notes_per_level[3], 3u);
    EXPECT_EQ(stats.dots_drawn, 2u);

    const double alpha = 1.0 + 128.0 / 255.0;
    const double mean[3] = {255 * (128.0 / 255.0) / alpha, 0, 255 / alpha};  // B, G, R
    const double opacity = std::min(std::log(1 + alpha) * 0.12 + 0.35, 0.8);
    const int q = static_cast<int>(opacity * 255);
    for (int y = cell_y * 2; y < cell_y * 2 + 2; ++y) {
        for (int x = cell_x * 2; x < cell_x * 2 + 2; ++x) {
            const uint8_t* p = &pixels[(static_cast<size_t>(y) * 64 + x) * 4];
            for (int k = 0; k < 3; ++k) {
                EXPECT_EQ(p[k], static_cast<int>((mean[k] * q + 100 * (255 - q) + 127) / 255))
                    << x << " " << y << " byte " << k;
            }
            EXPECT_EQ(p[3], q + (100 * (255 - q) + 127) / 255);
        }
    }
    // Two cells of four pixels changed, nothing else.
    size_t changed = 0;
    for (size_t i = 0; i < pixels.size(); i += 4) {
        changed += pixels[i + 3] != 100;
    }
    EXPECT_EQ(changed, 8u);
}

TEST(TextRender, CutsTheRectangleIntoTilesOf256Pixels) {
    TextEngine engine;
    build_scene(engine);
    const CanvasView view = scene_view(scene_origin);
    struct Case {
        FastRenderRect rect;
        uint64_t tiles;
    };
    const std::vector<Case> cases = {
        {{0, 0, 300, 100}, 2},     {{0, 0, 256, 256}, 1}, {{0, 0, 257, 256}, 2},
        {{17, 9, 300, 300}, 4},    {{0, 0, 640, 400}, 6}, {{-50, -50, 306, 306}, 1},
        {{600, 380, 300, 300}, 1},
    };
    for (const Case& c : cases) {
        Pixels pixels = paper(scene_width, scene_height);
        const TextRenderStats stats =
            render(engine, view, scene_origin, pixels, scene_width, scene_height, c.rect);
        EXPECT_EQ(stats.tiles, c.tiles) << c.rect.x << " " << c.rect.width;
        EXPECT_EQ(stats.mask_bytes, 65536u);
    }

    // A 300-pixel rectangle drawn as one equals it drawn as its two tiles, 256 and 44 wide.
    TextRenderOptions level0;
    level0.level = 0;
    Pixels one = paper(scene_width, scene_height);
    render(engine, view, scene_origin, one, scene_width, scene_height, {100, 20, 300, 200}, level0);
    Pixels two = paper(scene_width, scene_height);
    render(engine, view, scene_origin, two, scene_width, scene_height, {100, 20, 256, 200}, level0);
    render(engine, view, scene_origin, two, scene_width, scene_height, {356, 20, 44, 200}, level0);
    EXPECT_EQ(one, two);
}

TEST(TextRender, NotesThatShowNothingAreVisitedButNotDrawn) {
    TextEngine engine;
    const Vec2 origin{};
    NoteEntry hidden = note_at(engine, 1, U"hidden", origin, {10, 10}, 18);
    hidden.visible = 0;
    engine.add_note(hidden);
    engine.add_note(note_at(engine, 2, U"clear", origin, {10, 40}, 18, 540, 0, 0x00FF0000u));
    engine.add_note(note_at(engine, 3, U"     ", origin, {10, 70}, 18));
    Pixels pixels = paper(128, 128);
    const TextRenderStats stats =
        render(engine, CanvasView{64, 64, 1, 0}, origin, pixels, 128, 128, {0, 0, 128, 128});
    EXPECT_EQ(stats.notes_visited, 3u);
    EXPECT_EQ(stats.notes_drawn, 0u);
    EXPECT_EQ(pixels, paper(128, 128));
    EXPECT_EQ(engine.detail_levels(), (std::vector<int32_t>{-1, -1, -1}));
}

TEST(TextRender, KeptLevelsChangeOnlyAcrossTheFarSideOfTheHysteresisBand) {
    TextEngine engine;
    const Vec2 origin{};
    engine.add_note(note_at(engine, 1, U"Hello world", origin, {0, 0}, 18));
    const InkBounds ink = engine.notes()[0].layout->ink_bounds;
    const double extent = std::max(ink.max_x - ink.min_x, ink.max_y - ink.min_y);
    Pixels pixels = paper(64, 64);
    auto draw = [&](double zoom, TextRenderOptions options = {}) {
        render(engine, CanvasView{0, 0, zoom, 0}, origin, pixels, 64, 64, {0, 0, 64, 64}, options);
        return engine.detail_levels()[0];
    };
    // By the note's size on screen in pixels: outlines down to 2.4 pixels, back only at 3.2.
    const std::vector<std::pair<double, int32_t>> size_walk = {
        {3.0, 1}, {3.25, 0}, {4.0, 0},  {3.0, 0},  {2.45, 0}, {2.35, 1},
        {2.0, 1}, {2.5, 1},  {3.15, 1}, {3.25, 0}, {2.45, 0}};
    for (const auto& [pixels_tall, level] : size_walk) {
        EXPECT_EQ(draw(pixels_tall / 18), level) << pixels_tall << " pixels";
    }
    // Forced levels leave the kept level alone.
    for (const int32_t forced : {0, 1, 2, 3}) {
        TextRenderOptions options;
        options.level = forced;
        EXPECT_EQ(draw(0.001, options), 0);
    }
    TextRenderOptions full;
    full.full_detail = 1;
    EXPECT_EQ(draw(1e-6, full), 0);

    // By the ink extent in pixels (lines far below a pixel): boxes down to 1.25, back from
    // dots at 1.75. A line of 21.6 units stays under a pixel throughout.
    const auto zoom_for_extent = [&](double pixels_wide) { return pixels_wide / extent; };
    ASSERT_LT(21.6 * zoom_for_extent(2.0), 1.0);
    const std::vector<std::pair<double, int32_t>> extent_walk = {
        {2.0, 2}, {1.3, 2}, {1.2, 3}, {1.5, 3}, {1.7, 3}, {1.8, 2}, {1.3, 2}};
    for (const auto& [pixels_wide, level] : extent_walk) {
        EXPECT_EQ(draw(zoom_for_extent(pixels_wide)), level) << pixels_wide << " pixels";
    }
    // Pixel scale: sizes count in device pixels.
    TextRenderOptions dense;
    dense.pixel_scale = 2;
    EXPECT_EQ(draw(4.0 / 18, dense), 1);
    EXPECT_EQ(draw(7.0 / 18, dense), 0);
}

// A preview is drawn at a smaller zoom than the frame it stands for: with the frame's zoom as
// the level zoom, its notes take the frame's levels, and with keep_levels 0 the kept levels stay
// as they were. Keeping the levels without drawing (what a settled view does before its frame is
// served) keeps what drawing would, along the same walk of sizes through both bands.
TEST(TextRender, LevelZoomAndKeepingFollowTheFrameAPreviewStandsFor) {
    TextEngine engine;
    const Vec2 origin{};
    engine.add_note(note_at(engine, 1, U"Hello world", origin, {0, 0}, 18));
    Pixels pixels = paper(64, 64);
    const auto draw = [&](double zoom, TextRenderOptions options) {
        return render(engine, CanvasView{0, 0, zoom, 0}, origin, pixels, 64, 64, {0, 0, 64, 64},
                      options);
    };
    // Outlines kept; at 2.8 pixels the frame keeps them, at half of that it would not.
    engine.detail_levels()[0] = 0;
    TextRenderOptions preview;
    preview.level_zoom = 2.8 / 18;
    preview.keep_levels = 0;
    EXPECT_EQ(draw(1.4 / 18, preview).notes_per_level[0], 1u) << "the frame's level";
    EXPECT_EQ(engine.detail_levels()[0], 0);
    preview.level_zoom = 0;
    EXPECT_EQ(draw(1.4 / 18, preview).notes_per_level[1], 1u) << "the preview's own level";
    EXPECT_EQ(engine.detail_levels()[0], 0) << "not kept";
    TextRenderOptions kept;
    EXPECT_EQ(draw(1.4 / 18, kept).notes_per_level[1], 1u);
    EXPECT_EQ(engine.detail_levels()[0], 1) << "kept by default";

    TextEngine twin;
    twin.add_note(note_at(twin, 1, U"Hello world", origin, {0, 0}, 18));
    engine.detail_levels()[0] = -1;
    for (const double pixels_tall : {3.0, 3.25, 2.45, 2.35, 0.9, 2.5, 3.15, 3.25, 0.05, 0.2}) {
        draw(pixels_tall / 18, {});
        keep_detail_levels(twin, pixels_tall / 18, 1.0);
        EXPECT_EQ(twin.detail_levels(), engine.detail_levels()) << pixels_tall << " pixels";
    }
    EXPECT_THROW(keep_detail_levels(twin, std::nan(""), 1.0), std::invalid_argument);
    EXPECT_THROW(keep_detail_levels(twin, 1.0, 0.0), std::invalid_argument);
}

// Every byte of a equals b's within `tolerance`; returns how many differ at all.
size_t count_differences(const Pixels& a, const Pixels& b, int tolerance, const char* what) {
    size_t differing = 0;
    int worst = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        const int d = std::abs(static_cast<int>(a[i]) - static_cast<int>(b[i]));
        differing += d != 0;
        worst = std::max(worst, d);
    }
    EXPECT_LE(worst, tolerance) << what;
    return differing;
}

TEST(TextRender, CullingChangesNoByteByMoreThanOneAndSplitRectanglesNone) {
    TextEngine engine;
    build_scene(engine);
    const CanvasView view = scene_view(scene_origin);
    for (const int32_t level : {0, 1, 2, 3}) {
        TextRenderOptions options;
        options.level = level;
        Pixels culled = paper(scene_width, scene_height);
        const TextRenderStats culled_stats =
            render(engine, view, scene_origin, culled, scene_width, scene_height, whole, options);
        options.no_cull = 1;
        Pixels everything = paper(scene_width, scene_height);
        const TextRenderStats all_stats = render(engine, view, scene_origin, everything,
                                                 scene_width, scene_height, whole, options);
        const std::string name = "level " + std::to_string(level);
        const size_t cull_bytes = count_differences(culled, everything, 1, name.c_str());
        if (level == 0) {
            EXPECT_GT(all_stats.glyphs_drawn, culled_stats.glyphs_drawn);
            EXPECT_GT(culled_stats.glyphs_drawn, 0u);
        }

        // The same area as four rectangles whose corners are off the tile grid.
        options.no_cull = 0;
        Pixels split = paper(scene_width, scene_height);
        for (const FastRenderRect rect :
             {FastRenderRect{0, 0, 201, 151}, FastRenderRect{201, 0, scene_width - 201, 151},
              FastRenderRect{0, 151, 201, scene_height - 151},
              FastRenderRect{201, 151, scene_width - 201, scene_height - 151}}) {
            render(engine, view, scene_origin, split, scene_width, scene_height, rect, options);
        }
        EXPECT_EQ(count_differences(culled, split, 0, name.c_str()), 0u) << "four rectangles";
        std::cout << name << ": " << cull_bytes << " bytes differ without culling, of "
                  << culled.size() << "\n";
    }
}

// A frame reaches the screen in pieces cut by what happened before it: changed rectangles,
// the holes of a moved view, refine tiles whose side follows the machine's speed. Every way of
// cutting it gives the bytes of the whole frame, at every level and across tile edges, for a
// rotated view too; automatic levels are the same for every piece.
TEST(TextRender, AnyCutOfTheFrameGivesTheBytesOfTheWholeFrame) {
    const auto squares = [](int32_t side) {
        std::vector<FastRenderRect> rects;
        for (int32_t y = 0; y < scene_height; y += side) {
            for (int32_t x = 0; x < scene_width; x += side) rects.push_back({x, y, side, side});
        }
        return rects;
    };
    const auto columns = [](int32_t width) {
        std::vector<FastRenderRect> rects;
        for (int32_t x = 0; x < scene_width; x += width) {
            rects.push_back({x, 0, width, scene_height});
        }
        return rects;
    };
    struct Cut {
        const char* name;
        std::vector<FastRenderRect> rects;
    };
    const Cut cuts[] = {
        {"refine tiles of 160", squares(160)},
        {"refine tiles of 96", squares(96)},
        {"refine tiles of 384", squares(384)},
        {"strips of 37 pixels", columns(37)},
        {"rows of one pixel",
         [] {
             std::vector<FastRenderRect> rects;
             for (int32_t y = 0; y < scene_height; ++y) rects.push_back({0, y, scene_width, 1});
             return rects;
         }()},
        {"overlapping rectangles off the grid",
         {{-30, -20, 301, 257}, {250, 100, 391, 300}, {0, 200, 640, 200}, {3, 0, 637, 211}}},
    };
    for (const double rotation : {0.0, 23.0}) {
        CanvasView view = scene_view(scene_origin);
        view.rotation_deg = rotation;
        for (const int32_t level : {-1, 0, 1, 2, 3}) {
            TextEngine engine;
            build_scene(engine);
            TextRenderOptions options;
            options.level = level;
            Pixels whole_frame = paper(scene_width, scene_height);
            render(engine, view, scene_origin, whole_frame, scene_width, scene_height, whole,
                   options);
            const std::vector<int32_t> levels = engine.detail_levels();
            for (const Cut& cut : cuts) {
                SCOPED_TRACE(testing::Message()
                             << cut.name << ", level " << level << ", rotation " << rotation);
                const Pixels blank = paper(scene_width, scene_height);
                Pixels pieces = blank;
                for (const FastRenderRect& rect : cut.rects) {
                    // Each piece starts from the paper, as the frame cache paints it first.
                    for (int32_t y = std::max(rect.y, 0);
                         y < std::min(rect.y + rect.height, scene_height); ++y) {
                        for (int32_t x = std::max(rect.x, 0);
                             x < std::min(rect.x + rect.width, scene_width); ++x) {
                            const size_t at = (static_cast<size_t>(y) * scene_width + x) * 4;
                            std::copy_n(blank.begin() + at, 4, pieces.begin() + at);
                        }
                    }
                    render(engine, view, scene_origin, pieces, scene_width, scene_height, rect,
                           options);
                }
                EXPECT_EQ(count_differences(whole_frame, pieces, 0, cut.name), 0u);
                EXPECT_EQ(engine.detail_levels(), levels);
            }
        }
    }
}

TEST(TextRender, SameCallsGiveTheSameBytesAtAnyWorldOrigin) {
    // The same sequence of automatic-level frames, partial rectangles and zooms, on two engines:
    // one whose world origin moved by a large amount (with the view) after the notes were
    // placed. Hysteresis makes each frame depend on the ones before; both must agree anyway.
    TextEngine first;
    TextEngine second;
    build_scene(first);
    build_scene(second);
    const Vec2 moved_origin{scene_origin.x - 1048576.0, scene_origin.y + 2097152.0};
    const std::vector<std::pair<double, FastRenderRect>> frames = {
        {1.0, whole},  {0.5, whole}, {0.2, {0, 0, 320, 400}},
        {0.13, whole}, {0.2, whole}, {0.7, {64, 32, 300, 200}},
        {2.0, whole},  {1.0, whole}};
    for (const auto& [zoom, rect] : frames) {
        CanvasView view = scene_view(scene_origin);
        view.zoom = zoom;
        view.rotation_deg = 11;
        CanvasView moved_view = view;
        moved_view.center_x += moved_origin.x - scene_origin.x;
        moved_view.center_y += moved_origin.y - scene_origin.y;
        Pixels a = paper(scene_width, scene_height);
        Pixels b = paper(scene_width, scene_height);
        render(first, view, scene_origin, a, scene_width, scene_height, rect);
        render(second, moved_view, moved_origin, b, scene_width, scene_height, rect);
        EXPECT_EQ(a, b) << "zoom " << zoom;
        EXPECT_EQ(first.detail_levels(), second.detail_levels());
    }
}

// Every counter but the glyph fill cache's own and the time.
void expect_same_counts(const TextRenderStats& a, const TextRenderStats& b, const char* what) {
    EXPECT_EQ(a.notes_visited, b.notes_visited) << what;
    EXPECT_EQ(a.notes_drawn, b.notes_drawn) << what;
    EXPECT_EQ(a.lines_visited, b.lines_visited) << what;
    EXPECT_EQ(a.glyphs_drawn, b.glyphs_drawn) << what;
    EXPECT_EQ(a.word_bars_drawn, b.word_bars_drawn) << what;
    EXPECT_EQ(a.ink_boxes_drawn, b.ink_boxes_drawn) << what;
    EXPECT_EQ(a.dots_drawn, b.dots_drawn) << what;
    EXPECT_EQ(a.tiles, b.tiles) << what;
    EXPECT_EQ(a.glyph_cache_hits, b.glyph_cache_hits) << what;
    EXPECT_EQ(a.glyph_cache_misses, b.glyph_cache_misses) << what;
    EXPECT_EQ(a.mask_bytes, b.mask_bytes) << what;
    EXPECT_EQ(a.curve_subdivisions, b.curve_subdivisions) << what;
    EXPECT_EQ(a.largest_contour, b.largest_contour) << what;
    for (int level = 0; level < 4; ++level) {
        EXPECT_EQ(a.notes_per_level[level], b.notes_per_level[level]) << what;
    }
}

// A run of frames (repeats, refine tiles, pans by whole and by fractional pixels, strips, zoom
// steps, rotations, note edits, forced levels, glyphs larger than a tile) drawn by an engine
// without the glyph fill cache, one with the default budget and one whose budget is far too
// small for a frame, so that it evicts while drawing: every frame and every counter but the
// cache's own come out the same. Where a frame draws every glyph with the inputs of a frame
// still kept, every glyph is replayed; where no input can match, none is.
TEST(TextRender, GlyphFillCacheChangesNoByte) {
    enum class Reuse { every_glyph, some_glyphs, none, unchecked };
    struct Step {
        const char* name;
        Vec2 pan;  // client pixels from the scene's view
        double zoom;
        double rotation;
        std::function<void(TextEngine&)> edit;
        std::vector<FastRenderRect> rects;
        int32_t level;
        Reuse reuse;
    };
    auto no_edit = [](TextEngine&) {};
    auto change_note = [](uint64_t id, std::function<void(TextEngine&, NoteEntry&)> change) {
        return [=](TextEngine& engine) {
            NoteEntry entry = *engine.find_note(id);
            change(engine, entry);
            engine.update_note(entry);
        };
    };
    // The frame as the view's refine pass draws it: tiles off the 256-pixel grid.
    std::vector<FastRenderRect> tiles;
    for (int32_t y = 0; y < scene_height; y += 160) {
        for (int32_t x = 0; x < scene_width; x += 192) {
            tiles.push_back(
                {x, y, std::min(192, scene_width - x), std::min(160, scene_height - y)});
        }
    }
    const FastRenderRect strip{scene_width - 40, 0, 40, scene_height};
    const std::vector<Step> steps = {
        {"first frame", {}, 1, 0, no_edit, {whole}, -1, Reuse::none},
        {"the same frame again", {}, 1, 0, no_edit, {whole}, -1, Reuse::every_glyph},
        {"refine tiles", {}, 1, 0, no_edit, tiles, -1, Reuse::unchecked},
        {"refine tiles again", {}, 1, 0, no_edit, tiles, -1, Reuse::every_glyph},
        {"pan by whole pixels", {7, -3}, 1, 0, no_edit, {whole}, -1, Reuse::none},
        {"pan back", {}, 1, 0, no_edit, {whole}, -1, Reuse::every_glyph},
        {"pan by a fraction of a pixel", {0.37, 0.61}, 1, 0, no_edit, {whole}, -1, Reuse::none},
        {"pan a strip into view", {40, 0}, 1, 0, no_edit, {strip}, -1, Reuse::unchecked},
        {"zoom step", {}, 1.25, 0, no_edit, {whole}, -1, Reuse::none},
        {"refine after the zoom step", {}, 1.25, 0, no_edit, tiles, -1, Reuse::unchecked},
        {"refine again", {}, 1.25, 0, no_edit, tiles, -1, Reuse::every_glyph},
        {"view rotated", {}, 1.25, 17, no_edit, {whole}, -1, Reuse::none},
        {"rotated again", {}, 1.25, 17, no_edit, {whole}, -1, Reuse::every_glyph},
        {"back to the first view", {}, 1, 0, no_edit, {whole}, -1, Reuse::every_glyph},
        {"text edited",
         {},
         1,
         0,
         change_note(1,
                     [](TextEngine& engine, NoteEntry& entry) {
                         entry.layout = layout_text(
                             engine, U"Drawmere notes: the quick brown cat naps.", 300, sans);
                     }),
         {whole},
         -1,
         Reuse::some_glyphs},
        {"note moved by whole units",
         {},
         1,
         0,
         change_note(3, [](TextEngine&, NoteEntry& entry) { entry.anchor.x += 5; }),
         {whole},
         -1,
         Reuse::some_glyphs},
        {"note resized and turned",
         {},
         1,
         0,
         change_note(1,
                     [](TextEngine&, NoteEntry& entry) {
                         entry.size = 20;
                         entry.angle = 5;
                     }),
         {whole},
         -1,
         Reuse::some_glyphs},
        {"every note at level 0", {}, 1, 0, no_edit, {whole}, 0, Reuse::unchecked},
        {"level 0 again", {}, 1, 0, no_edit, {whole}, 0, Reuse::every_glyph},
        // On the 60-unit note: its letters are some 270 pixels tall, beyond a tile.
        {"glyphs larger than a tile", {-720, 480}, 6, 0, no_edit, {whole}, -1, Reuse::none},
        {"large glyphs again", {-720, 480}, 6, 0, no_edit, {whole}, -1, Reuse::every_glyph},
        {"zoom out", {}, 0.4, -30, no_edit, {whole}, -1, Reuse::none},
    };

    constexpr uint64_t small_budget = 16 << 10;
    TextEngine uncached;
    TextEngine cached;
    TextEngine evicting;
    uncached.glyph_fills().set_budget(0);
    evicting.glyph_fills().set_budget(small_budget);
    TextEngine* engines[] = {&uncached, &cached, &evicting};
    for (TextEngine* engine : engines) build_scene(*engine);
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        CanvasView view = scene_view(scene_origin);
        view.zoom = step.zoom;
        view.rotation_deg = step.rotation;
        view.center_x += step.pan.x / step.zoom;
        view.center_y += step.pan.y / step.zoom;
        TextRenderOptions options;
        options.level = step.level;
        Pixels pixels[3];
        std::vector<TextRenderStats> calls[3];
        for (int e = 0; e < 3; ++e) {
            step.edit(*engines[e]);
            pixels[e] = paper(scene_width, scene_height);
            for (const FastRenderRect& rect : step.rects) {
                calls[e].push_back(render(*engines[e], view, scene_origin, pixels[e], scene_width,
                                          scene_height, rect, options));
            }
        }
        EXPECT_TRUE(pixels[1] == pixels[0]) << "default budget";
        EXPECT_TRUE(pixels[2] == pixels[0]) << "small budget";
        EXPECT_EQ(cached.detail_levels(), uncached.detail_levels());
        EXPECT_EQ(evicting.detail_levels(), uncached.detail_levels());
        EXPECT_LE(evicting.glyph_fills().bytes_held(), small_budget);
        uint64_t glyphs = 0, hits = 0, misses = 0;
        for (size_t c = 0; c < step.rects.size(); ++c) {
            expect_same_counts(calls[1][c], calls[0][c], "default budget");
            expect_same_counts(calls[2][c], calls[0][c], "small budget");
            EXPECT_EQ(calls[0][c].glyph_fill_hits + calls[0][c].glyph_fill_misses, 0u);
            // Every glyph drawn is either replayed or filled (the scene's fonts have them all).
            EXPECT_EQ(calls[1][c].glyph_fill_hits + calls[1][c].glyph_fill_misses,
                      calls[1][c].glyphs_drawn);
            EXPECT_EQ(calls[2][c].glyph_fill_hits + calls[2][c].glyph_fill_misses,
                      calls[2][c].glyphs_drawn);
            glyphs += calls[1][c].glyphs_drawn;
            hits += calls[1][c].glyph_fill_hits;
            misses += calls[1][c].glyph_fill_misses;
        }
        EXPECT_GT(glyphs, 0u);
        if (step.reuse == Reuse::every_glyph) {
            EXPECT_EQ(hits, glyphs);
        } else if (step.reuse == Reuse::some_glyphs) {
            EXPECT_GT(hits, 0u);
            EXPECT_GT(misses, 0u);
        } else if (step.reuse == Reuse::none) {
            EXPECT_EQ(misses, glyphs);
        }
    }
    EXPECT_GT(evicting.glyph_fills().evictions, 0u);
    EXPECT_EQ(cached.glyph_fills().evictions, 0u);
    EXPECT_EQ(cached.glyph_fills().budget(), default_glyph_fill_budget);
}

// A note changed in place where its tile sub-rectangle stays the same, so that the fills kept
// for it are looked up again: a glyph that moved by a line, a hundredth of a unit or a size
// step differs in its key and is filled anew, one that stayed is replayed, and every byte is
// what a fresh fill gives.
TEST(TextRender, GlyphFillsOfAChangedNoteAreToldApart) {
    struct Case {
        const char* name;
        std::u32string text;
        std::function<void(TextEngine&, NoteEntry&)> change;
        bool some_replayed;
    };
    const std::vector<Case> cases = {
        {"a line moved down by an empty paragraph", U"ab\nab\n\nab",
         [](TextEngine& engine, NoteEntry& entry) {
             entry.layout = layout_text(engine, U"ab\n\nab\nab", 540, sans);
         },
         true},
        {"a word moved left by a narrower letter", U"ab\nmcd\nthe widest line",
         [](TextEngine& engine, NoteEntry& entry) {
             entry.layout = layout_text(engine, U"ab\nicd\nthe widest line", 540, sans);
         },
         true},
        {"a hundredth larger", U"Big note",
         [](TextEngine&, NoteEntry& entry) { entry.size += 0.01; }, false},
        {"a hundredth of a degree turned", U"Big note",
         [](TextEngine&, NoteEntry& entry) { entry.angle += 0.01; }, false},
        {"moved by a hundredth of a unit", U"Big note",
         [](TextEngine&, NoteEntry& entry) { entry.anchor.x += 0.01; }, false},
    };
    const Vec2 origin{};
    const CanvasView view{64, 64, 1, 0};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TextEngine cached;
        TextEngine uncached;
        uncached.glyph_fills().set_budget(0);
        Pixels before;
        Pixels after[2];
        TextRenderStats stats;
        for (TextEngine* engine : {&cached, &uncached}) {
            engine->add_note(note_at(*engine, 1, c.text, origin, {10.3, 20.2}, 30));
            Pixels first = paper(128, 128);
            render(*engine, view, origin, first, 128, 128, {0, 0, 128, 128});
            before = first;
            NoteEntry entry = *engine->find_note(1);
            c.change(*engine, entry);
            engine->update_note(entry);
            Pixels& second = after[engine == &cached ? 0 : 1];
            second = paper(128, 128);
            stats = render(*engine, view, origin, second, 128, 128, {0, 0, 128, 128});
            if (engine == &cached) {
                EXPECT_GT(stats.glyphs_drawn, 0u);
                EXPECT_EQ(stats.glyph_fill_hits > 0, c.some_replayed);
                EXPECT_GT(stats.glyph_fill_misses, 0u);
            }
        }
        EXPECT_TRUE(after[0] == after[1]);
        EXPECT_FALSE(after[1] == before) << "the change shows";
    }
}

// Without the memory to record a tile's fills, its glyphs are filled as without the cache and
// not kept; the frame is the same, and later frames keep and replay as usual.
TEST(TextRender, GlyphFillsWithoutMemoryAreDrawnAndNotKept) {
    const Vec2 origin{};
    const CanvasView view{128, 64, 1, 0};
    TextEngine cached;
    TextEngine uncached;
    uncached.glyph_fills().set_budget(0);
    Pixels expected = paper(256, 128);
    for (TextEngine* engine : {&cached, &uncached}) {
        engine->add_note(note_at(*engine, 1, U"Big note", origin, {8.3, 10.2}, 60));
    }
    const TextRenderStats plain =
        render(uncached, view, origin, expected, 256, 128, {0, 0, 256, 128});
    ASSERT_GT(plain.glyphs_drawn, 0u);
    // The record's room for the first glyph (8 bytes a pixel of the note's sub-rectangle, some
    // 240 x 100 pixels) is the first allocation of this size in the call.
    Pixels pixels = paper(256, 128);
    text_test::fail_next_allocation_of(100000);
    TextRenderStats stats = render(cached, view, origin, pixels, 256, 128, {0, 0, 256, 128});
    EXPECT_TRUE(pixels == expected);
    EXPECT_EQ(stats.glyph_fill_misses, plain.glyphs_drawn);
    EXPECT_EQ(cached.glyph_fills().size(), 0u);
    for (const uint64_t hits : {uint64_t{0}, plain.glyphs_drawn}) {
        pixels = paper(256, 128);
        stats = render(cached, view, origin, pixels, 256, 128, {0, 0, 256, 128});
        EXPECT_TRUE(pixels == expected);
        EXPECT_EQ(stats.glyph_fill_hits, hits);
    }
}

// Hashes of the fixed scene (build_scene, scene_view, paper) drawn as a whole at each forced
// level, and at automatic levels (the first frame of a fresh engine), from this build. To
// regenerate after an intended change: run `text_tests --gtest_filter=TextRender.Golden*` from
// the build's tests folder, look at the PNGs it writes into text_test_output/ for every
// mismatch, and when they are right copy the printed hashes here.
TEST(TextRender, GoldenScenePerLevel) {
    struct Golden {
        int32_t level;
        uint64_t hash;
    };
    const std::vector<Golden> goldens = {
        {-1, 0xdeb50d6c2a42d483u}, {0, 0x378fb116cf047b0cu}, {1, 0x580ecec70dec495fu},
        {2, 0x45aeba5322f27f92u},  {3, 0xa82e49634dd2a7fbu},
    };
    for (const Golden& golden : goldens) {
        TextEngine engine;
        build_scene(engine);
        TextRenderOptions options;
        options.level = golden.level;
        Pixels pixels = paper(scene_width, scene_height);
        render(engine, scene_view(scene_origin), scene_origin, pixels, scene_width, scene_height,
               whole, options);
        const uint64_t hash = text_test::fnv1a64(pixels);
        if (hash != golden.hash) {
            const std::string name = golden.level < 0
                                         ? std::string("golden_automatic")
                                         : "golden_level_" + std::to_string(golden.level);
            const auto path = text_test::write_bgra_png(name, pixels, scene_width, scene_height);
            char text[32];
            std::snprintf(text, sizeof text, "0x%016llxu", static_cast<unsigned long long>(hash));
            ADD_FAILURE() << "level " << golden.level << " hashes to " << text << "; picture in "
                          << path;
        }
    }
}

}  // namespace
}  // namespace tarnwick::text
