#include "render/tile_rasterizer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "engine/brush_settings.h"
#include "engine/document.h"
#include "render/region_render.h"
#include "render/render_test_support.h"
#include "render/tile_render_internal.h"
#include "render/tile_snapshot.h"

namespace tarnwick {
namespace {

using Bytes = std::vector<uint8_t>;

CanvasView view_at(double x, double y, double zoom, double rotation = 0.0) {
    CanvasView view;
    view.center_x = x;
    view.center_y = y;
    view.zoom = zoom;
    view.rotation_deg = rotation;
    return view;
}

RenderOptions options_for(bool tiles, int32_t threads) {
    RenderOptions options;
    options.use_tile_rasterizer = tiles;
    options.threads = threads;
    options.pixel_footprint = 1.0;
    options.pixels_per_thread = 1024;
    return options;
}

Bytes render(Document& document, const CanvasView& view, int32_t width, int32_t height,
             const FastRenderRect& rect, const RenderOptions& options,
             const PaperSettings& paper = {}, const Bytes& start = {},
             RenderStats* stats = nullptr) {
    Bytes bytes = start;
    if (bytes.empty())
        bytes.assign(static_cast<size_t>(width) * static_cast<size_t>(height) * 4, 0);
    EXPECT_TRUE(render_region(&document, view, width, height, rect, bytes.data(), bytes.size(),
                              paper, options, stats));
    return bytes;
}

// Largest per-channel difference and where it is, for the failure message.
std::string compare(const Bytes& a, const Bytes& b) {
    if (a.size() != b.size()) return "sizes differ";
    size_t count = 0;
    int largest = 0;
    size_t at = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        const int d = std::abs(int{a[i]} - int{b[i]});
        if (d == 0) continue;
        ++count;
        if (d > largest) {
            largest = d;
            at = i;
        }
    }
    if (count == 0) return "";
    return std::to_string(count) + " bytes differ, largest by " + std::to_string(largest) +
           " at byte " + std::to_string(at);
}

// The tile path's bytes at every vector width this processor runs, each required to equal
// `expected` (the banded path's).
void expect_tiles_at_every_width(const Bytes& expected,
                                 const std::function<Bytes()>& render_tiles) {
    for (const SimdLevel level : test::simd_levels()) {
        SCOPED_TRACE(simd_level_name(level));
        const test::SimdLevelScope scope(level);
        EXPECT_EQ(compare(render_tiles(), expected), "");
    }
}

// A selection square: strokes drawn across it are cut at its edge.
void select_square(Document& document, double x0, double y0, double side) {
    SelectionShape shape;
    shape.id = 1;
    shape.group_id = 1;
    shape.points = {{x0, y0}, {x0 + side, y0}, {x0 + side, y0 + side}, {x0, y0 + side}};
    shape.bounds = {x0, y0, x0 + side, y0 + side};
    document.selection.shapes.push_back(shape);
    document.selection.order.push_back(0);
    document.selection.order_cursor = 1;
}

std::vector<PointerSample> wave(double x0, double y0, double length, int count) {
    std::vector<PointerSample> samples;
    for (int i = 0; i < count; ++i) {
        const double t = i / static_cast<double>(count - 1);
        samples.push_back({x0 + length * t, y0 + 9.0 * std::sin(t * 7.0), 0.02 * i,
                           0.3 + 0.7 * std::sin(3.14159 * t), 0.0, 0.0});
    }
    return samples;
}

// The preset scene, plus layers with the screen and add modes, a hidden layer, strokes cut by a
// selection, and a live stroke still being drawn, all moved by `offset`.
Document full_scene(int32_t mixer_mode, double offset) {
    Document document = test::preset_scene(mixer_mode);
    test::add_layer(document, 3, 0.7, BlendMode::screen);
    test::add_layer(document, 4, 1.0, BlendMode::add);
    test::add_layer(document, 5, 1.0, BlendMode::normal);
    document.layers.back().visible = false;
    for (int32_t i = 0; i < 6; ++i) {
        BrushSettings brush = brush_preset(i * 2 % brush_preset_count);
        brush.size = 14.0;
        const int32_t layer = 3 + i % 3;
        EXPECT_GT(Document::add_stroke(&document, wave(10.0 + 20.0 * i, 15.0 + 12.0 * i, 110.0, 30),
                                       {0.9 - 0.1 * i, 0.2 + 0.1 * i, 0.4}, brush, layer),
                  0);
    }
    select_square(document, 40.0, 40.0, 50.0);
    BrushSettings cut = brush_preset(1);
    cut.size = 18.0;
    EXPECT_GT(Document::add_stroke(&document, wave(20.0, 60.0, 100.0, 25), {0.2, 0.5, 0.9}, cut, 0),
              0);
    document.selection.shapes.clear();
    document.selection.order.clear();
    document.selection.order_cursor = 0;

    // The world origin moves before the live stroke starts (it cannot move during one).
    Vec2 moved{0.0, 0.0};
    if (offset != 0.0) {
        EXPECT_TRUE(document.rebase_origin({-offset, offset}, &moved));
    }
    BrushSettings live = brush_preset(4);
    live.size = 12.0;
    std::vector<PointerSample> samples = wave(5.0, 90.0, 120.0, 20);
    for (PointerSample& sample : samples) {
        sample.x += moved.x;
        sample.y += moved.y;
    }
    EXPECT_GT(Document::begin_live_stroke(&document, samples.front(), {0.7, 0.1, 0.1}, live, 0), 0);
    for (size_t i = 1; i < samples.size(); ++i) {
        document.live_stroke.samples.push_back(samples[i]);
        document.live_stroke.builder.add_sample(samples[i]);
        Document::extend_live_stroke(&document, document.live_stroke.builder.dabs,
                                     document.live_stroke.builder.unchanged_prefix);
    }
    refresh_dirty_tiles(document, 0);
    return document;
}

struct FrameCase {
    const char* name;
    double zoom;
    double rotation;
    int32_t width;
    int32_t height;
    FastRenderRect rect;
};

// The tile path and the banded path at supersample 1 write the same bytes, for every render
// mode, tips, both mixer kinds, every blend mode, hidden layers, selections and a live stroke,
// at ordinary zooms, rotated, far in and far out, and over a world origin far from zero.
TEST(TileRasterizer, EqualsTheBandedPathByteForByte) {
    const FrameCase frames[] = {
        {"zoom 1", 1.0, 0.0, 160, 120, {0, 0, 160, 120}},
        {"zoom 2.5 rotated", 2.5, 33.0, 150, 110, {0, 0, 150, 110}},
        {"partial rectangle", 1.7, 0.0, 140, 100, {13, 7, 97, 71}},
        {"a 33 x 1 strip: two tiles, the second one column", 1.0, 0.0, 160, 120, {40, 60, 33, 1}},
        {"zoom 1e-9", 1e-9, 0.0, 48, 40, {0, 0, 48, 40}},
        {"zoom 1e9", 1e9, 0.0, 48, 40, {0, 0, 48, 40}},
        {"zoom 1e9 rotated", 1e9, -120.0, 48, 40, {0, 0, 48, 40}},
    };
    for (const int32_t mixer : {0, 1, 2}) {
        for (const double offset : {0.0, 3.0e7}) {
            Document document = full_scene(mixer, offset);
            const WorldRect b = document.content_bounds();
            for (const FrameCase& f : frames) {
                SCOPED_TRACE(::testing::Message()
                             << "mixer " << mixer << ", offset " << offset << ", " << f.name);
                // At zoom 1e9 the frame sits on the edge of the live stroke's first dab.
                const double cx = f.zoom > 1e6 ? document.strokes.back().spans.front().p0.x +
                                                     document.strokes.back().spans.front().r0
                                               : (b.min_x + b.max_x) / 2;
                const double cy = f.zoom > 1e6 ? document.strokes.back().spans.front().p0.y
                                               : (b.min_y + b.max_y) / 2;
                const CanvasView view = view_at(cx, cy, f.zoom, f.rotation);
                const Bytes bands =
                    render(document, view, f.width, f.height, f.rect, options_for(false, 1));
                expect_tiles_at_every_width(bands, [&] {
                    return render(document, view, f.width, f.height, f.rect, options_for(true, 1));
                });
                EXPECT_NE(std::count(bands.begin(), bands.end(), uint8_t{0}),
                          static_cast<std::ptrdiff_t>(bands.size()));
            }
        }
    }
}

// Output formats and backgrounds: straight and premultiplied, either channel order, bottom-up
// rows, a stride with padding, a textured paper and the buffer's own colours.
TEST(TileRasterizer, EqualsTheBandedPathInEveryOutputFormat) {
    Document document = full_scene(0, 0.0);
    const WorldRect b = document.content_bounds();
    const CanvasView view = view_at((b.min_x + b.max_x) / 2, (b.min_y + b.max_y) / 2, 1.3, 10.0);
    PaperSettings textured;
    textured.color = {0.95, 0.9, 0.8};
    textured.texture_type = 2;
    textured.texture_scale = 3.0;
    textured.texture_strength = 0.8;
    Bytes noise(static_cast<size_t>(130) * 90 * 4 + 64 * 90);
    for (size_t i = 0; i < noise.size(); ++i)
        noise[i] = static_cast<uint8_t>((i * 2654435761u) >> 13);

    struct Case {
        const char* name;
        bool premultiplied;
        int32_t channel_order;
        bool top_down;
        uint64_t stride;
        bool textured;
        bool from_buffer;
    };
    const Case cases[] = {
        {"straight RGBA", false, 0, true, 0, false, false},
        {"premultiplied BGRA", true, 1, true, 0, false, false},
        {"bottom-up, padded stride", false, 1, false, 130 * 4 + 64, false, false},
        {"textured paper", true, 0, false, 0, true, false},
        {"background from the buffer", false, 1, true, 130 * 4 + 64, false, true},
        {"background from the buffer, premultiplied", true, 0, false, 0, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RenderOptions tiles = options_for(true, 3);
        tiles.premultiplied = c.premultiplied;
        tiles.channel_order = c.channel_order;
        tiles.top_down = c.top_down;
        tiles.stride = c.stride;
        tiles.background_from_buffer = c.from_buffer;
        RenderOptions bands = tiles;
        bands.use_tile_rasterizer = false;
        const PaperSettings paper = c.textured ? textured : PaperSettings{};
        const uint64_t stride = c.stride != 0 ? c.stride : 130 * 4;
        const Bytes start(noise.begin(), noise.begin() + static_cast<std::ptrdiff_t>(stride * 90));
        expect_tiles_at_every_width(
            render(document, view, 130, 90, {5, 3, 120, 80}, bands, paper, start), [&] {
                return render(document, view, 130, 90, {5, 3, 120, 80}, tiles, paper, start);
            });
    }
}

TEST(TileRasterizer, BytesDoNotDependOnTheWorkerCount) {
    Document document = full_scene(1, 0.0);
    const WorldRect b = document.content_bounds();
    const CanvasView view = view_at((b.min_x + b.max_x) / 2, (b.min_y + b.max_y) / 2, 1.6);
    RenderStats one_stats;
    RenderStats eight_stats;
    const Bytes one = render(document, view, 256, 200, {0, 0, 256, 200}, options_for(true, 1), {},
                             {}, &one_stats);
    const Bytes eight = render(document, view, 256, 200, {0, 0, 256, 200}, options_for(true, 8), {},
                               {}, &eight_stats);
    EXPECT_EQ(compare(one, eight), "");
    EXPECT_EQ(one_stats.threads, 1u);
    EXPECT_EQ(eight_stats.threads, 8u);
    EXPECT_EQ(eight_stats.snapshots, 1u);
    EXPECT_EQ(eight_stats.layer_pixels_restored, 0u);
    EXPECT_EQ(eight_stats.prefix_cache_bytes, 0u);
}

// Thousands of short spans on two layers, one stroke hidden: every worker count writes the bytes
// of one worker and of the banded path.
TEST(TileRasterizer, ManySpansGiveTheSameBytesOnAnyWorkerCount) {
    Document document;
    test::add_layer(document, 7);
    for (int s = 0; s < 40; ++s) {
        std::vector<StrokeDab> dabs;
        for (int k = 0; k < 240; ++k) {
            StrokeDab dab;
            const double x = 4.0 + k * 1.05;
            const double y = 6.0 + s * 6.3 + 3.0 * std::sin(k * 0.3 + s);
            dab.p0 = {x, y};
            dab.p1 = {x + 1.05, y + 3.0 * (std::sin((k + 1) * 0.3 + s) - std::sin(k * 0.3 + s))};
            dab.r0 = dab.r1 = 1.5 + (s % 4);
            dab.color = {0.02 * s, 0.5, 1.0 - 0.02 * s};
            dab.opacity = 0.6;
            dab.hardness = s % 2 == 0 ? 1.0 : 0.2;
            dabs.push_back(dab);
        }
        ASSERT_GT(Document::add_stroke_dabs(&document, dabs, s % 3 == 0 ? 7 : 0, std::nullopt, 0),
                  0);
    }
    document.strokes[5].visible = false;
    refresh_dirty_tiles(document, 0);
    const WorldRect b = document.content_bounds();
    const CanvasView view = view_at((b.min_x + b.max_x) / 2, (b.min_y + b.max_y) / 2, 0.9);
    RenderOptions options = options_for(true, 1);
    options.use_prefix_cache = false;
    const Bytes one = render(document, view, 240, 240, {0, 0, 240, 240}, options);
    options.use_tile_rasterizer = false;
    EXPECT_EQ(compare(one, render(document, view, 240, 240, {0, 0, 240, 240}, options)), "");
    options.use_tile_rasterizer = true;
    expect_tiles_at_every_width(one, [&] {
        return render(document, view, 240, 240, {0, 0, 240, 240}, options);
    });
    for (const int32_t threads : {3, 8}) {
        SCOPED_TRACE(threads);
        options.threads = threads;
        EXPECT_EQ(compare(one, render(document, view, 240, 240, {0, 0, 240, 240}, options)), "");
    }
}

TEST(TileRasterizer, RefusesSupersamplingAndBadTargetsWithTheBufferUntouched) {
    Document document = full_scene(0, 0.0);
    const WorldRect b = document.content_bounds();
    Bytes bytes(64 * 64 * 4, 0x5A);
    TileRenderRequest request;
    request.view = view_at((b.min_x + b.max_x) / 2, (b.min_y + b.max_y) / 2, 1.0);
    request.width = 64;
    request.height = 64;
    request.x1 = 64;
    request.y1 = 64;
    request.data = bytes.data();
    request.stride = 64 * 4;
    request.options.supersample = 2;
    RenderStats stats;
    stats.threads = 77;
    EXPECT_FALSE(rasterize_tiles(document, request, &stats));
    EXPECT_EQ(stats.threads, 77u);
    request.options.supersample = 1;
    request.width = 0;
    EXPECT_FALSE(rasterize_tiles(document, request, nullptr));
    request.width = 64;
    request.data = nullptr;
    EXPECT_FALSE(rasterize_tiles(document, request, nullptr));
    EXPECT_EQ(bytes, Bytes(bytes.size(), 0x5A));

    // Outside the target: nothing written; elapsed 0, one thread and no snapshot are the only
    // counters written.
    request.data = bytes.data();
    request.x0 = 64;
    request.x1 = 90;
    stats = {55, 66, 77, 88, 99, 111};
    EXPECT_TRUE(rasterize_tiles(document, request, &stats));
    EXPECT_EQ(stats.render_us, 0u);
    EXPECT_EQ(stats.threads, 1u);
    EXPECT_EQ(stats.snapshots, 0u);
    EXPECT_EQ(stats.layer_pixels_restored, 88u);
    EXPECT_EQ(stats.prefix_cache_bytes, 111u);
    EXPECT_EQ(bytes, Bytes(bytes.size(), 0x5A));

    // Through the region render, supersample 2 takes the banded path instead.
    RenderOptions two = options_for(true, 2);
    two.supersample = 2;
    RenderOptions banded_two = two;
    banded_two.use_tile_rasterizer = false;
    EXPECT_EQ(compare(render(document, request.view, 64, 64, {0, 0, 64, 64}, two),
                      render(document, request.view, 64, 64, {0, 0, 64, 64}, banded_two)),
              "");
}

TEST(TileRasterizer, BufferBackgroundWithoutStrokesKeepsItsColourAndWritesAlphaZero) {
    Document document;
    RenderOptions options = options_for(true, 1);
    options.background_from_buffer = true;
    options.channel_order = 1;
    Bytes bytes;
    for (int i = 0; i < 40 * 3; ++i) bytes.insert(bytes.end(), {10, 20, 30, 40});
    const Bytes out = render(document, view_at(0, 0, 1), 40, 3, {0, 0, 40, 3}, options, {}, bytes);
    for (size_t i = 0; i < out.size(); i += 4) {
        ASSERT_EQ((std::array<uint8_t, 4>{out[i], out[i + 1], out[i + 2], out[i + 3]}),
                  (std::array<uint8_t, 4>{10, 20, 30, 0}))
            << "pixel " << i / 4;
    }
}

// Jobs are in pixel space: the row extent of a capsule is its two end discs and the band
// between them.
// A span billions of pixels long that rises a few pixels over its length crosses the rows just
// off its start billions of pixels away: the columns taken from such row extents stay in range
// (converting them unclamped is undefined), and the bytes still equal the banded path's. Turned
// views put the far end on other sides of the frame.
TEST(TileRasterizer, NearlyLevelSpanReachingFarBeyondTheFrameEqualsTheBandedPath) {
    Document document;
    StrokeDab near;
    near.p0 = near.p1 = {16.0, 14.4};
    near.r0 = near.r1 = 0.1;
    near.color = {0.1, 0.2, 0.7};
    StrokeDab far = near;
    far.p1 = {8.2e10, 17.5};
    far.r1 = 0.86;
    ASSERT_GT(
        Document::add_stroke_dabs(&document, std::vector<StrokeDab>{near, far}, 0, std::nullopt, 0),
        0);
    for (const double rotation : {0.0, 180.0, 90.0, -90.0}) {
        SCOPED_TRACE(::testing::Message() << "rotation " << rotation);
        const CanvasView view = view_at(7.5, 7.6, 1.14, rotation);
        const Bytes bands = render(document, view, 48, 48, {0, 0, 48, 48}, options_for(false, 1));
        expect_tiles_at_every_width(bands, [&] {
            return render(document, view, 48, 48, {0, 0, 48, 48}, options_for(true, 1));
        });
    }
}

// Some pixel of RGBA or BGRA bytes has a stroke on it (alpha above 0).
bool any_stroke_alpha(const Bytes& bytes) {
    for (size_t i = 3; i < bytes.size(); i += 4) {
        if (bytes[i] != 0) return true;
    }
    return false;
}

// One opaque, hard stroke of one span from p0 to p1 of world radius r, stamped or not.
Document one_span(Vec2 p0, Vec2 p1, double r, bool stamped) {
    Document document;
    StrokeDab dab;
    dab.p0 = p0;
    dab.p1 = p1;
    dab.r0 = dab.r1 = r;
    dab.color = {1.0, 0.0, 0.0};
    dab.stamped = stamped;
    EXPECT_GT(Document::add_stroke_dabs(&document, std::vector<StrokeDab>{dab}, 0, std::nullopt, 0),
              0);
    refresh_dirty_tiles(document, 0);
    return document;
}

// Spans whose ends lie 1e13 to 1e18 pixels outside a deep-zoom frame. The span's ends in pixels
// are then so large that a last-place unit is a pixel or more, while each pixel's coverage, in
// the tile path as in the banded path, is computed from world coordinates: the tile path must
// still take every pixel decision the banded path takes. Horizontal, slanted and stamped spans
// (a stamped span is one dab at its middle), radii of 1 to 40 pixels. The first case is the
// scene of long-thin-span-tile-vs-banded.dmr in the document fuzz target's corpus.
TEST(TileRasterizer, LongThinSpansFarBeyondADeepZoomFrameEqualTheBandedPath) {
    enum class Kind { horizontal, slanted, stamped };
    struct Case {
        double end;
        double zoom;
        Kind kind;
        double radius;  // pixels
    };
    const Case cases[] = {
        {1e11, 1e6, Kind::horizontal, 6.0},  {3e10, 1e6, Kind::horizontal, 6.0},
        {1e9, 1e8, Kind::horizontal, 6.0},   {1e10, 1e6, Kind::horizontal, 6.0},
        {9e11, 1e4, Kind::horizontal, 40.0}, {9e11, 1e9, Kind::horizontal, 1.0},
        {1e11, 1e6, Kind::slanted, 6.0},     {3e10, 1e7, Kind::slanted, 20.0},
        {1e9, 1e9, Kind::slanted, 3.0},      {9e11, 1e5, Kind::slanted, 40.0},
        {2.58e11, 5e5, Kind::stamped, 16.0}, {1e9, 1e9, Kind::stamped, 1.0},
        {9e11, 1e4, Kind::stamped, 40.0},    {4e10, 1e7, Kind::stamped, 9.0},
    };
    const char* names[] = {"horizontal", "slanted", "stamped"};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << names[static_cast<int>(c.kind)] << " span, ends +-" << c.end << ", zoom "
                     << c.zoom << ", radius " << c.radius << " px");
        const double px = 1.0 / c.zoom;  // one pixel in world units
        Vec2 p0{-c.end, 0.1 * px};
        Vec2 p1{c.end, 0.1 * px};
        if (c.kind == Kind::slanted) {
            p0.y = -0.37 * c.end;
            p1.y = 0.37 * c.end + 2.3 * px;
        } else if (c.kind == Kind::stamped) {
            p0.y = -0.2 * c.end;
            p1 = {c.end + 5.2 * px, 0.2 * c.end + 3.7 * px};
        }
        Document document = one_span(p0, p1, c.radius * px, c.kind == Kind::stamped);
        const CanvasView view = view_at(0.3 * px, 0.0, c.zoom);
        const Bytes bands = render(document, view, 64, 64, {0, 0, 64, 64}, options_for(false, 1));
        EXPECT_TRUE(any_stroke_alpha(bands));
        expect_tiles_at_every_width(bands, [&] {
            return render(document, view, 64, 64, {0, 0, 64, 64}, options_for(true, 1));
        });
    }
}

// Seeded scenes of three long thin spans each through a deep-zoom frame: ends 1e9 to 9e11 world
// units from it in any direction, zooms 1e4 to 1e9, radii 1 to 40 pixels, hard and soft, some
// stamped, some through a rotated view. The tile path writes the banded path's bytes at every
// vector width and on several workers, also after the world origin has moved far from zero, where a
// pixel's world point rounds by a pixel or more at the deepest zooms and short spans are at stake
// as well.
TEST(TileRasterizer, SeededLongSpansEqualTheBandedPathOnAnyWorkerCountAndOrigin) {
    std::mt19937 random(68);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    constexpr int32_t side = 48;
    int inked_scenes = 0;
    constexpr int scenes = 48;
    for (int scene = 0; scene < scenes; ++scene) {
        const double zoom = std::pow(10.0, 4.0 + 5.0 * unit(random));
        const double px = 1.0 / zoom;
        const double offset = scene % 3 == 2 ? 3e7 * (1.0 + unit(random)) : 0.0;
        SCOPED_TRACE(::testing::Message()
                     << "scene " << scene << ", zoom " << zoom << ", origin moved by " << offset);
        Document document;
        for (int k = 0; k < 3; ++k) {
            const double angle = k == 0 ? 1e-3 * (unit(random) - 0.5) : 6.283185307 * unit(random);
            const Vec2 dir{std::cos(angle), std::sin(angle)};
            // A point of the frame, and each end 1e9 to 9e11 from it.
            const Vec2 at{(unit(random) - 0.5) * 40.0 * px, (unit(random) - 0.5) * 40.0 * px};
            // Away from the world origin one span is short, 1 to 1e4 pixels: there a pixel's
            // world point alone rounds by more than a pixel at the deepest zooms.
            const bool short_span = offset != 0.0 && k == 1;
            const auto distance = [&] {
                return short_span ? std::pow(10.0, 4.0 * unit(random)) * px
                                  : 1e9 * std::pow(900.0, unit(random));
            };
            const double back = distance();
            const bool stamped = k == 2 && scene % 2 == 0;
            const double ahead = stamped ? back : distance();
            StrokeDab dab;
            dab.p0 = {at.x - back * dir.x, at.y - back * dir.y};
            dab.p1 = {at.x + ahead * dir.x, at.y + ahead * dir.y};
            dab.r0 = (1.0 + 39.0 * unit(random)) * px;
            dab.r1 = stamped ? dab.r0 : (1.0 + 39.0 * unit(random)) * px;
            dab.color = {unit(random), unit(random), unit(random)};
            dab.opacity = 0.5 + 0.5 * unit(random);
            dab.hardness = unit(random) < 0.5 ? 1.0 : unit(random);
            dab.stamped = stamped;
            ASSERT_GT(Document::add_stroke_dabs(&document, std::vector<StrokeDab>{dab}, 0,
                                                std::nullopt, 0),
                      0);
        }
        Vec2 moved{0.0, 0.0};
        if (offset != 0.0) {
            ASSERT_TRUE(document.rebase_origin({-offset, offset}, &moved));
        }
        refresh_dirty_tiles(document, 0);
        // One scene in four is seen through a rotated view.
        const double rotation = scene % 4 == 1 ? 360.0 * unit(random) - 180.0 : 0.0;
        const CanvasView view =
            view_at(moved.x + unit(random) * px, moved.y + unit(random) * px, zoom, rotation);
        const FastRenderRect rect{0, 0, side, side};
        const Bytes bands = render(document, view, side, side, rect, options_for(false, 1));
        inked_scenes += any_stroke_alpha(bands) ? 1 : 0;
        expect_tiles_at_every_width(
            bands, [&] { return render(document, view, side, side, rect, options_for(true, 1)); });
        EXPECT_EQ(compare(render(document, view, side, side, rect, options_for(true, 3)), bands),
                  "");
    }
    EXPECT_GT(inked_scenes, scenes * 3 / 4);
}

// Plain dab strokes from 2 to 128 pixels across, hard to fully soft, with the radius changing
// along each span and an opacity above 1: soft spans take their ring's coverage a row run at a
// time, hard and small ones pixel by pixel, and both must give the banded path's bytes.
TEST(TileRasterizer, DabStrokesOfEveryRadiusAndHardnessEqualTheBandedPath) {
    Document document;
    const double radii[] = {2.0, 8.0, 32.0, 128.0};
    const double hardness[] = {1.0, 0.5, 0.1, 0.0};
    for (size_t i = 0; i < std::size(radii); ++i) {
        for (size_t j = 0; j < std::size(hardness); ++j) {
            std::vector<StrokeDab> dabs;
            const double r = radii[i];
            const double y = 40.0 + 300.0 * static_cast<double>(i) + 60.0 * static_cast<double>(j);
            for (int k = 0; k < 12; ++k) {
                StrokeDab dab;
                dab.p0 = {20.0 + r * 0.5 * k + 0.37, y + 6.0 * std::sin(k * 0.9)};
                dab.p1 = {20.0 + r * 0.5 * (k + 1) + 0.37, y + 6.0 * std::sin((k + 1) * 0.9)};
                dab.r0 = r * (0.8 + 0.02 * k);
                dab.r1 = r * (0.82 + 0.02 * k);
                dab.color = {0.1 + 0.05 * k, 0.4, 0.8 - 0.05 * k};
                dab.opacity = k == 5 ? 1.4 : 0.75;
                dab.hardness = hardness[j];
                dabs.push_back(dab);
            }
            ASSERT_GT(Document::add_stroke_dabs(&document, dabs, 0, std::nullopt, 0), 0);
        }
    }
    // Hard strokes that jump ahead, come back over their own path and cross it, with the
    // opacity falling and rising: the columns a plain stroke's cores have brought to full meet,
    // part and hold different values along one row.
    for (int turn = 0; turn < 2; ++turn) {
        const double xs[] = {30.0, 90.0, 50.0, 120.0, 60.0, 20.0, 100.0, 40.0};
        std::vector<StrokeDab> dabs;
        for (size_t k = 0; k + 1 < std::size(xs); ++k) {
            StrokeDab dab;
            const double y = 1000.0 + 7.0 * turn;
            dab.p0 = {xs[k] + 0.3 * turn, y + (k % 3 == 0 ? 0.0 : 5.5)};
            dab.p1 = {xs[k + 1], y + (k % 2 == 0 ? 2.0 : -3.5)};
            dab.r0 = 9.0 + k;
            dab.r1 = 12.0 - 0.5 * k;
            dab.color = {0.9, 0.1 + 0.1 * k, 0.2};
            dab.opacity = k % 2 == 0 ? 0.5 + 0.05 * k : 0.95 - 0.1 * k;
            dab.hardness = turn == 0 ? 1.0 : 0.9;
            dabs.push_back(dab);
        }
        ASSERT_GT(Document::add_stroke_dabs(&document, dabs, 0, std::nullopt, 0), 0);
    }
    refresh_dirty_tiles(document, 0);
    const WorldRect b = document.content_bounds();
    const FrameCase frames[] = {
        {"zoom 1", 1.0, 0.0, 256, 200, {0, 0, 256, 200}},
        {"zoom 0.3", 0.3, 0.0, 220, 400, {0, 0, 220, 400}},
        {"zoom 2.3 rotated", 2.3, 21.0, 200, 160, {0, 0, 200, 160}},
    };
    for (const FrameCase& f : frames) {
        SCOPED_TRACE(f.name);
        const CanvasView view =
            view_at(f.zoom < 1.0 ? (b.min_x + b.max_x) / 2 : 110.0,
                    f.zoom < 1.0 ? (b.min_y + b.max_y) / 2 : 1000.0, f.zoom, f.rotation);
        const Bytes bands =
            render(document, view, f.width, f.height, f.rect, options_for(false, 1));
        expect_tiles_at_every_width(bands, [&] {
            return render(document, view, f.width, f.height, f.rect, options_for(true, 1));
        });
    }
}

// A level the processor cannot run falls back to the widest it can; every narrower level is
// taken as asked.
TEST(TileRasterizer, VectorWidthIsNarrowedToWhatTheProcessorRuns) {
    const test::SimdLevelScope scope(simd_level());
    EXPECT_EQ(set_simd_level(SimdLevel::avx2), supported_simd_level());
    EXPECT_EQ(simd_level(), supported_simd_level());
    EXPECT_EQ(set_simd_level(SimdLevel::scalar), SimdLevel::scalar);
    EXPECT_EQ(simd_level(), SimdLevel::scalar);
    if (supported_simd_level() != SimdLevel::scalar) {
        EXPECT_EQ(set_simd_level(SimdLevel::sse2), SimdLevel::sse2);
    }
    EXPECT_STREQ(simd_level_name(SimdLevel::avx2), "avx2");
    EXPECT_STREQ(simd_level_name(SimdLevel::sse2), "sse2");
    EXPECT_STREQ(simd_level_name(SimdLevel::scalar), "scalar");
}

TEST(TileRasterizer, CapsuleRowExtent) {
    struct Case {
        Vec2 p0;
        Vec2 p1;
        double radius;
        double y;
        bool hit;
        double xmin;
        double xmax;
    };
    const Case cases[] = {
        {{0, 0}, {0, 0}, 5, 0, true, -5, 5},    // a disc through its centre
        {{0, 0}, {0, 0}, 5, 3, true, -4, 4},    // 3-4-5
        {{0, 0}, {0, 0}, 5, 5.5, false, 0, 0},  // above the disc
        {{0, 0}, {10, 0}, 2, 1, true, -std::sqrt(3.0), 10 + std::sqrt(3.0)},
        {{0, 0}, {10, 0}, 2, 2, true, 0, 10},  // the flat edge itself
        {{0, 0}, {0, 10}, 1, 5, true, -1, 1},  // between the ends of a vertical span
        {{0, 0}, {10, 10}, 1, 5, true, 5 - std::sqrt(2.0), 5 + std::sqrt(2.0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.p0.x << "," << c.p0.y << " - " << c.p1.x << ","
                                          << c.p1.y << " r " << c.radius << " y " << c.y);
        double xmin = 0.0;
        double xmax = 0.0;
        ASSERT_EQ(capsule_row_extent(c.p0, c.p1, c.radius, c.y, xmin, xmax), c.hit);
        // The per-row form the tile loop uses agrees.
        double row_min = 0.0;
        double row_max = 0.0;
        ASSERT_EQ(CapsuleRows(c.p0, c.p1, c.radius).extent(c.y, row_min, row_max), c.hit);
        if (!c.hit) continue;
        EXPECT_NEAR(xmin, c.xmin, 1e-9);
        EXPECT_NEAR(xmax, c.xmax, 1e-9);
        EXPECT_NEAR(row_min, c.xmin, 1e-9);
        EXPECT_NEAR(row_max, c.xmax, 1e-9);
    }
}

// The truncating forms agree with floor and ceil clamped to the limit, at and around whole
// numbers of both signs, at the limit and beyond it.
TEST(TileRasterizer, PixelFloorAndCeilEqualTheLibraryRounding) {
    const double near_one = std::nextafter(1.0, 0.0);
    const double values[] = {0.0,
                             -0.0,
                             0.5,
                             -0.5,
                             1.0,
                             -1.0,
                             near_one,
                             -near_one,
                             2.5,
                             -2.5,
                             1e-300,
                             -1e-300,
                             1023.999999,
                             -1023.999999,
                             4096.0,
                             -4096.0,
                             999999999.5,
                             -999999999.5,
                             1e9,
                             -1e9,
                             1e9 + 0.5,
                             -1e9 - 0.5,
                             3e12,
                             -3e12,
                             1e300,
                             -1e300,
                             std::numeric_limits<double>::infinity(),
                             -std::numeric_limits<double>::infinity()};
    for (const double v : values) {
        for (const double w :
             {v, std::nextafter(v, 0.0), std::nextafter(v, 1e301), std::nextafter(v, -1e301)}) {
            SCOPED_TRACE(::testing::Message() << std::hexfloat << w);
            EXPECT_EQ(pixel_floor(w),
                      static_cast<int32_t>(std::clamp(std::floor(w), -kPixelLimit, kPixelLimit)));
            EXPECT_EQ(pixel_ceil(w),
                      static_cast<int32_t>(std::clamp(std::ceil(w), -kPixelLimit, kPixelLimit)));
        }
    }
}

}  // namespace
}  // namespace tarnwick
