/*
 * Checks the rendering of strokes over paper into a caller's buffer, mostly by rendering the same
 * frame in two ways and comparing bytes. The reference is either a single-threaded whole frame or,
 * in one test, the colour worked out point by point from a snapshot, the paper and the shading
 * function. Further tests read the returned statistics to see how many bands and snapshots a frame
 * used. The last ones cover background, alpha and row order, and the tint beyond the world's edge.
 */
#include "render/region_render.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "engine/document.h"
#include "render/paper_shading.h"
#include "render/pixel_buffer.h"
#include "render/pixel_mapping.h"
#include "render/render_test_support.h"
#include "render/shading.h"
#include "render/tile_snapshot.h"

namespace tarnwick {
namespace {

using Bytes = std::vector<uint8_t>;

// The banded path, as the tests and benchmarks ask for it until the tile rasteriser exists.
RenderOptions banded(int32_t threads = 1) {
    RenderOptions options;
    options.use_tile_rasterizer = false;
    options.threads = threads;
    // Measured in screen pixels: the per-pixel test below divides it by the zoom to get the
    // footprint in world units.
    options.pixel_footprint = 1.0;
    return options;
}

CanvasView view_at(double x, double y, double zoom, double rotation = 0.0) {
    CanvasView view;
    view.center_x = x;
    view.center_y = y;
    view.zoom = zoom;
    view.rotation_deg = rotation;
    return view;
}

// A paper that needs per-pixel work: a texture relative to the world origin.
PaperSettings textured_paper() {
    PaperSettings paper;
    paper.color = {0.95, 0.9, 0.8};
    paper.texture_type = 2;
    paper.texture_scale = 3.0;
    paper.texture_strength = 0.8;
    return paper;
}

// The client size and view that a render and its reference share, so both look at the same pixels.
struct Frame {
    int32_t width = 0;
    int32_t height = 0;
    CanvasView view;
};

// Renders the whole frame (or `rect`) into a fresh buffer filled with `fill`.
Bytes render(Document& document, const Frame& frame, const RenderOptions& options,
             const PaperSettings& paper = {}, uint8_t fill = 0, RenderStats* stats = nullptr) {
    // The buffer has tight rows, so the options passed in must not ask for a wider stride. A
    // failed render is reported but the bytes are still returned, and the calling test goes on.
    Bytes bytes(static_cast<size_t>(frame.width) * static_cast<size_t>(frame.height) * 4, fill);
    EXPECT_TRUE(render_region(&document, frame.view, frame.width, frame.height,
                              {0, 0, frame.width, frame.height}, bytes.data(), bytes.size(), paper,
                              options, stats));
    return bytes;
}

// A frame over the middle of the preset scene.
Frame scene_frame(const Document& document, int32_t width, int32_t height, double zoom,
                  double rotation = 0.0) {
    const WorldRect b = document.content_bounds();
    // Centred on the content, so a small frame still sees strokes whatever the extent of the
    // scene.
    return {width, height,
            view_at((b.min_x + b.max_x) / 2, (b.min_y + b.max_y) / 2, zoom, rotation)};
}

size_t differing_bytes(const Bytes& a, const Bytes& b) {
    size_t count = 0;
    // Counts differing positions in the common part and then adds the difference in length, so 0
    // means the two are identical. A failing test then reports a number and not two long byte
    // lists.
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) count += a[i] != b[i];
    return count + (a.size() > b.size() ? a.size() - b.size() : b.size() - a.size());
}

TEST(RenderRegion, RefusesUnusableBuffersAndAcceptsEmptyRectangles) {
    Document document;
    Bytes bytes(8 * 4 * 4, 0xAB);
    const RenderOptions options = banded();
    const PaperSettings paper;
    struct Case {
        const char* name;
        int32_t width;
        int32_t height;
        uint64_t stride;
        uint64_t size;
        bool null_data;
    };
    // A tight row is 32 bytes, so 31 is too short. The last stride, 2^63 x 4 rows, wraps to 0 in
    // 64 bits and comes with the largest possible size, so a plain comparison of sizes would let
    // it through.
    const Case refused[] = {
        {"stride W x 4 - 1", 8, 4, 31, bytes.size(), false},
        {"zero width", 0, 4, 0, bytes.size(), false},
        {"negative height", 8, -1, 0, bytes.size(), false},
        {"no data", 8, 4, 0, bytes.size(), true},
        {"one byte short", 8, 4, 0, bytes.size() - 1, false},
        {"stride overflows", 8, 4, uint64_t{1} << 63, ~uint64_t{0}, false},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.name);
        RenderOptions strided = options;
        strided.stride = c.stride;
        EXPECT_FALSE(render_region(&document, view_at(0, 0, 1), c.width, c.height, {0, 0, 8, 4},
                                   c.null_data ? nullptr : bytes.data(), c.size, paper, strided,
                                   nullptr));
    }
    EXPECT_FALSE(render_region(nullptr, view_at(0, 0, 1), 8, 4, {0, 0, 8, 4}, bytes.data(),
                               bytes.size(), paper, options, nullptr));
    // One check covers the refusals so far, since they share the buffer: a write by an earlier
    // call would still be visible here.
    EXPECT_EQ(bytes, Bytes(bytes.size(), 0xAB));

    const FastRenderRect empty[] = {
        {0, 0, 0, 4}, {2, 1, 3, -1}, {8, 0, 4, 4}, {-10, 0, 10, 4}, {0, 4, 8, 1}};
    for (const FastRenderRect& rect : empty) {
        SCOPED_TRACE(::testing::Message()
                     << rect.x << ", " << rect.y << ", " << rect.width << ", " << rect.height);
        RenderStats stats;
        // A wrong starting value proves that the statistics are filled in even when there is
        // nothing to draw. Such a call reports one thread and no snapshots.
        stats.snapshots = 99;
        EXPECT_TRUE(render_region(&document, view_at(0, 0, 1), 8, 4, rect, bytes.data(),
                                  bytes.size(), paper, options, &stats));
        EXPECT_EQ(stats.threads, 1u);
        EXPECT_EQ(stats.snapshots, 0u);
    }
    EXPECT_EQ(bytes, Bytes(bytes.size(), 0xAB));

    // A stride of 0 means W x 4; a wider stride leaves the padding alone.
    RenderOptions wide = options;
    wide.stride = 40;
    Bytes padded(40 * 4, 0xAB);
    ASSERT_TRUE(render_region(&document, view_at(0, 0, 1), 8, 4, {0, 0, 8, 4}, padded.data(),
                              padded.size(), paper, wide, nullptr));
    for (size_t row = 0; row < 4; ++row) {
        // Pixels fill bytes 0 to 31 of each 40-byte row; the other 8 belong to the caller.
        for (size_t i = 32; i < 40; ++i) EXPECT_EQ(padded[row * 40 + i], 0xAB);
        EXPECT_EQ(padded[row * 40], 255);  // white paper
    }
}

TEST(RenderRegion, APixelIsTheShadedColourAtItsCentre) {
    Document document = test::preset_scene(0);
    const Frame frame = scene_frame(document, 48, 32, 0.7, 30.0);
    const PaperSettings paper = textured_paper();
    RenderOptions options = banded();
    options.channel_order = 1;
    const Bytes bytes = render(document, frame, options, paper);

    const PixelMapping mapping(sanitize_canvas_view(frame.view), frame.width, frame.height);
    // One screen pixel at zoom 0.7 spans about 1.43 world units.
    const double footprint = 1.0 / 0.7;
    // This snapshot covers the whole content, whereas the renderer may gather strokes for the area
    // on screen only. Equal bytes then show that no stroke reaching a pixel was missed.
    const auto snapshot = snapshot_region(document, document.content_bounds(), footprint / 2, 0);
    const VisibleLayers visible = visible_layers(document);
    int stroked = 0;
    // The steps of 3 and 5 pick 11 rows of 10 pixels, 110 samples spread over the frame.
    for (int32_t y = 0; y < frame.height; y += 3) {
        for (int32_t x = 0; x < frame.width; x += 5) {
            const Vec2 q = mapping.world_at(x + 0.5, y + 0.5);
            const PaperColor under = paper_color_at(&document, paper, q, {x + 0.5, y + 0.5});
            const std::array<double, 4> shaded =
                shade_point(document, q, *snapshot, under, footprint, visible);
            const uint8_t* pixel = bytes.data() + (static_cast<size_t>(y) * 48 + x) * 4;
            SCOPED_TRACE(::testing::Message() << "pixel " << x << ", " << y);
            // Channel order 1 stores blue first, so red is found at index 2. The fourth value is
            // the alpha of the strokes, not of the paper, which is why the count below treats a
            // value above 0 as a stroke hit.
            EXPECT_EQ(pixel[2], channel_byte(shaded[0]));
            EXPECT_EQ(pixel[1], channel_byte(shaded[1]));
            EXPECT_EQ(pixel[0], channel_byte(shaded[2]));
            EXPECT_EQ(pixel[3], channel_byte(shaded[3]));
            if (shaded[3] > 0) ++stroked;
        }
    }
    // Guards against a scene that misses the frame, where the test would compare nothing but
    // paper.
    EXPECT_GT(stroked, 10);
}

TEST(RenderRegion, SameBytesForAnyThreadCountAndAnyCutOfTheFrame) {
    Document document = test::preset_scene(1);
    const PaperSettings paper = textured_paper();
    for (const int32_t supersample : {1, 2}) {
        SCOPED_TRACE(supersample);
        const Frame frame = scene_frame(document, 96, 64, 0.8, -20.0);
        RenderOptions one = banded(1);
        one.supersample = supersample;
        RenderStats stats;
        const Bytes reference = render(document, frame, one, paper, 0, &stats);
        EXPECT_EQ(stats.threads, 1u);

        RenderOptions eight = one;
        eight.threads = 8;
        // Far below the minimum of 1024 pixels per band, so the minimum decides the split.
        eight.pixels_per_thread = 1;
        EXPECT_EQ(render(document, frame, eight, paper, 0, &stats), reference);
        // The same 6 bands are expected with supersampling 2, so the split counts output pixels
        // and not samples.
        EXPECT_EQ(stats.threads, 6u);  // 96 x 64 pixels, one band per 1024

        // Four quarters, each with its own snapshots, into one buffer.
        Bytes quarters(reference.size(), 0);
        for (const FastRenderRect& rect :
             {FastRenderRect{0, 0, 48, 32}, FastRenderRect{48, 0, 48, 32},
              FastRenderRect{0, 32, 48, 32}, FastRenderRect{48, 32, 48, 32}}) {
            ASSERT_TRUE(render_region(&document, frame.view, frame.width, frame.height, rect,
                                      quarters.data(), quarters.size(), paper, eight, nullptr));
        }
        EXPECT_EQ(differing_bytes(quarters, reference), 0u);
    }
}

TEST(RenderRegion, SameBytesAfterTheOriginMovedFarAwayAndBack) {
    Document document = test::preset_scene(0);
    PaperSettings paper = textured_paper();
    const Frame frame = scene_frame(document, 64, 48, 1.3);
    const Bytes before = render(document, frame, banded(4), paper);

    Vec2 away;
    // The call stores in away the shift applied to the content, so a point p now lies at p + away.
    ASSERT_TRUE(document.rebase_origin({6.0e11, 3.0e11}, &away));
    ASSERT_NE(away.x, 0.0);
    Vec2 back;
    // The old origin, once at 0, now lies at away, so rebasing to that point undoes the first
    // move. The original frame is then valid again without any change to its view.
    ASSERT_TRUE(document.rebase_origin(away, &back));
    EXPECT_EQ(differing_bytes(render(document, frame, banded(4), paper), before), 0u);
}

TEST(RenderRegion, SupersamplingIsClampedToFourByFour) {
    Document document = test::preset_scene(0);
    const Frame frame = scene_frame(document, 40, 30, 0.9);
    auto with = [&](int32_t supersample, bool tile_rasterizer) {
        RenderOptions options = banded(2);
        options.supersample = supersample;
        options.use_tile_rasterizer = tile_rasterizer;
        return render(document, frame, options);
    };
    // The largest setting that still has an effect. 7 must match it and 3 must not, which shows
    // that the limit is 4 and not lower; at the other end, 0 acts like 1.
    const Bytes four = with(4, false);
    EXPECT_EQ(with(7, false), four);
    EXPECT_GT(differing_bytes(with(3, false), four), 0u);
    EXPECT_EQ(with(0, false), with(1, false));
    // Supersampling always takes the banded path.
    EXPECT_EQ(with(2, true), with(2, false));
}

TEST(RenderRegion, BandsFollowRowsThreadsAndPixelsPerThread) {
    Document document;
    struct Case {
        const char* name;
        int32_t width;
        int32_t height;
        int32_t threads;
        uint64_t pixels_per_thread;
        uint64_t bands;
    };
    // The smallest of three limits wins. 64 x 64 = 4096 pixels give 4096 / 1024 = 4 bands. 2048 x
    // 3 pixels would allow 6, but there are only 3 rows. 256 x 256 pixels would allow 64, but the
    // setting permits 2 threads. A rectangle of 900 pixels stays in one band.
    const Case cases[] = {
        {"64 x 64, 8 threads, 100 per thread (raised to 1024)", 64, 64, 8, 100, 4},
        {"small rectangle stays on the caller", 30, 30, 8, 16384, 1},
        {"rows limit the bands", 2048, 3, 8, 1024, 3},
        {"thread setting limits the bands", 256, 256, 2, 1024, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RenderOptions options = banded(c.threads);
        options.pixels_per_thread = c.pixels_per_thread;
        RenderStats stats;
        render(document, {c.width, c.height, view_at(0, 0, 1)}, options, {}, 0, &stats);
        EXPECT_EQ(stats.threads, c.bands);
    }
}

TEST(RenderRegion, SnapshotKindFollowsTheCellsOnScreen) {
    Document document = test::preset_scene(0);
    struct Case {
        const char* name;
        double zoom;
        // Either 1 or the marker 0, which stands for the case checked separately below; it is not
        // an expected count of zero.
        uint64_t snapshots;
    };
    // 64 x 48 pixels over cells of 128 units.
    const Case cases[] = {
        {"a cell 2000 pixels wide", 2000.0 / 128.0, 1},
        {"40 x 40 cells", 64.0 / (40 * 128.0), 1},
        {"zoom 1: the box's 1 x 1 or 2 x 1 cells and the ring", 1.0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RenderStats stats;
        // The centre (64, 64) is the middle of cell (0, 0), so at zoom 1 the frame spans x from 32
        // to 96 and y from 40 to 88 and keeps clear of the cell's edges.
        const Frame frame{64, 48, view_at(64, 64, c.zoom)};
        render(document, frame, banded(), {}, 0, &stats);
        if (c.snapshots == 1) {
            EXPECT_EQ(stats.snapshots, 1u);
        } else {
            // The world box (the frame plus two pixels) lies in cell (0, 0): 3 x 3 with the ring.
            EXPECT_EQ(stats.snapshots, 9u);
        }
    }
}

TEST(RenderRegion, WidePixelsReachAsFarInASmallRectangleAsInALargeOne) {
    // At this zoom a pixel covers three cells, more than a cell snapshot can reach: a small
    // rectangle must still draw what the same pixels show in a frame-sized render.
    Document document = test::preset_scene(0);
    const Frame frame = scene_frame(document, 12, 12, 1.0 / 384.0);
    RenderOptions options = banded();
    // A pixel spans 384 units here, so this footprint is 576 units, or 4.5 cells of 128.
    options.pixel_footprint = 1.5;
    const Bytes whole = render(document, frame, options);
    Bytes part(whole.size(), 0);
    for (int32_t y = 0; y < 12; ++y) {
        for (int32_t x = 0; x < 12; ++x) {
            // Each of the 144 pixels is rendered by a call of its own, the smallest rectangle
            // possible. Had the reach of the stroke search depended on the rectangle's size, these
            // calls would miss strokes that the full frame shows.
            ASSERT_TRUE(render_region(&document, frame.view, 12, 12, {x, y, 1, 1}, part.data(),
                                      part.size(), {}, options, nullptr));
        }
    }
    EXPECT_EQ(differing_bytes(part, whole), 0u);
}

TEST(RenderRegion, BackgroundFromTheBufferAndPremultipliedOutput) {
    Document document;
    // A stroke over the left half of a 4 x 1 frame.
    Stroke stroke = test::stroke_through(document, {{-2, 0}, {-1, 0}}, 1.2, {0.0, 0.0, 1.0});
    ASSERT_GT(document.commit_stroke(stroke), 0);
    // The pixel centres lie at x = -1.5, -0.5, 0.5 and 1.5. The first is on the stroke itself and
    // the last is clear of it, so the tests below use those two.
    const Frame frame{4, 1, view_at(0, 0, 1)};

    // Straight output over the buffer's colour: uncovered pixels keep it, with alpha 0.
    RenderOptions straight = banded();
    straight.background_from_buffer = true;
    straight.channel_order = 1;
    // The fourth byte, 40, is input that must not survive: uncovered pixels keep their three
    // colour bytes but get alpha 0.
    Bytes bytes = {10, 20, 30, 40, 10, 20, 30, 40, 10, 20, 30, 40, 10, 20, 30, 40};
    ASSERT_TRUE(render_region(&document, frame.view, 4, 1, {0, 0, 4, 1}, bytes.data(), bytes.size(),
                              {}, straight, nullptr));
    EXPECT_EQ(Bytes(bytes.begin() + 12, bytes.end()), (Bytes{10, 20, 30, 0}));
    EXPECT_EQ(bytes[3], 255);  // the stroke covers pixel 0 fully
    EXPECT_EQ(bytes[0], 255);  // blue, stored first in B, G, R, A order

    // Premultiplied: bare paper gives 0, 0, 0, 0; a fully covered pixel keeps its colour.
    RenderOptions premultiplied = banded();
    premultiplied.premultiplied = true;
    const Bytes over_paper = render(document, frame, premultiplied);
    // Premultiplied output leaves the paper out altogether, so the caller can lay the strokes over
    // a background of its own.
    EXPECT_EQ(Bytes(over_paper.begin() + 12, over_paper.end()), (Bytes{0, 0, 0, 0}));
    EXPECT_EQ(Bytes(over_paper.begin(), over_paper.begin() + 4), (Bytes{0, 0, 255, 255}));

    // Bottom-up rows: client row 0 lands in the last buffer row.
    RenderOptions bottom_up = banded();
    bottom_up.top_down = false;
    // The three rows have their centres at y = 0.5, 1.5 and 2.5. Client row 0 ends up at byte 8,
    // and byte 3 is the alpha of client row 2, beyond the stroke's reach.
    const Frame tall{1, 3, view_at(-1.5, 1.5, 1)};  // the stroke lies in client row 0 only
    const Bytes rows = render(document, tall, bottom_up);
    EXPECT_EQ(rows[8 + 3], 255);
    EXPECT_EQ(rows[3], 0);
}

TEST(TintOutsideWorld, EdgeAndOutsideBytes) {
    // Pixel j's centre lies at x = 1e12 + j - 4: pixel 4 on the box's edge, 5 one pixel outside,
    // 6 and 7 two and three pixels outside.
    const CanvasView view = view_at(1e12 - 0.5, 0.0, 1.0);
    const WorldRect world{-1e12, -1e12, 1e12, 1e12};
    Bytes bytes(8 * 4);
    // Bright and dark pixels alternate, so both ends of the value range are tested outside the
    // world. The three colour bytes of a pixel are equal, which makes the result independent of
    // channel order, and the alpha of 77 must come through unchanged.
    for (size_t j = 0; j < 8; ++j) {
        const uint8_t value = j % 2 == 0 ? 255 : 0;
        bytes[j * 4] = value;
        bytes[j * 4 + 1] = value;
        bytes[j * 4 + 2] = value;
        bytes[j * 4 + 3] = 77;
    }
    const Bytes before = bytes;
    tint_outside_world(world, view, 8, 1, {0, 0, 8, 1}, bytes.data(), 0, true);
    // The first 20 bytes are pixels 0 to 4. Pixel 4 has its centre exactly on the boundary and
    // still counts as inside.
    EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 20), Bytes(before.begin(), before.begin() + 20));
    // The first pixel outside gets the edge line, where 0 becomes 48. From the second one on the
    // plain tint applies, where 0 becomes 38 and 255 becomes 222.
    EXPECT_EQ(Bytes(bytes.begin() + 20, bytes.begin() + 24), (Bytes{48, 48, 48, 77}));  // 0, edge
    EXPECT_EQ(Bytes(bytes.begin() + 24, bytes.begin() + 28), (Bytes{222, 222, 222, 77}));  // 255
    EXPECT_EQ(Bytes(bytes.begin() + 28, bytes.begin() + 32), (Bytes{38, 38, 38, 77}));     // 0

    // 255 on the edge line becomes 124.
    Bytes white(8 * 4, 255);
    tint_outside_world(world, view, 8, 1, {0, 0, 8, 1}, white.data(), 0, true);
    EXPECT_EQ(white[20], 124);
    EXPECT_EQ(white[24], 222);

    // Inside the world nothing changes.
    Bytes inside(8 * 4, 255);
    tint_outside_world(world, view_at(0, 0, 1), 8, 1, {0, 0, 8, 1}, inside.data(), 0, true);
    EXPECT_EQ(inside, Bytes(8 * 4, 255));
}

TEST(TintOutsideWorld, RenderRegionTintsBeyondTheOriginsReach) {
    Document document;
    RenderOptions options = banded();
    options.tint_outside_world = true;
    const Frame frame{8, 1, view_at(1e12 - 0.5, 0.0, 1.0)};
    const Bytes bytes = render(document, frame, options);
    // White paper goes through the same steps as the white buffer above: unchanged on the
    // boundary, 124 on the edge line and 222 beyond.
    EXPECT_EQ(bytes[4 * 4], 255);
    EXPECT_EQ(bytes[5 * 4], 124);
    EXPECT_EQ(bytes[6 * 4], 222);
    EXPECT_EQ(bytes[6 * 4 + 3], 0);  // stroke alpha stays
    // Turned half way round, the frame shows the edge in the mirrored pixels (x = centre - (j -
    // 3.5)); a rotated view takes the per-pixel path.
    Frame turned = frame;
    turned.view.rotation_deg = 180.0;
    const Bytes rotated = render(document, turned, options);
    // Pixel 2 has its centre at 1e12 - 0.5 + 1.5 = 1e12 + 1, one pixel outside, so it carries the
    // edge line. Pixel 1 lies one further out and gets the plain tint.
    EXPECT_EQ(rotated[2 * 4], 124);
    EXPECT_EQ(rotated[1 * 4], 222);
}

}  // namespace
}  // namespace tarnwick
