/*
 * Checks how paper colour is computed at a point and how it is written into a pixel buffer. The
 * first tests pin the building blocks: the noise, the texture and image colour at a world point,
 * the pixel-to-world mapping and the split of rows into bands. The later ones paint into a Canvas
 * prefilled with a marker byte, so a stray write shows up as a changed byte. The shaded-pixel test
 * joins the two halves by recomputing each painted pixel from the mapping and the colour function.
 * Where two paints must agree, whole buffers are compared byte for byte.
 */
#include "render/paper_shading.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <vector>

#include "render/pixel_mapping.h"

namespace tarnwick {
namespace {

// Reference value for the noise at an integer corner: the fractional part of a scaled sine, taken
// with floor so that a negative product also lands in 0..1. The noise test compares against it
// with exact equality, so changing the constants or the order of the arithmetic here breaks that
// test even if the result looks the same.
double corner_hash(double i, double j) {
    const double v = std::sin(i * 127.1 + j * 311.7) * 43758.5453123;
    return v - std::floor(v);
}

// An 8 x 8 opaque image whose pixel (x, y) has R = 10 x, G = 10 y, B = 200.
std::shared_ptr<const Document::PaperImage> numbered_image(uint8_t alpha = 255) {
    // Rows are appended from y = 0 downwards, giving 8 x 8 x 4 = 256 bytes. The largest channel
    // value from the pattern is 10 x 7 = 70, so the casts lose nothing and each pixel has a colour
    // of its own.
    auto image = std::make_shared<Document::PaperImage>();
    image->width = 8;
    image->height = 8;
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            image->rgba.insert(image->rgba.end(), {static_cast<uint8_t>(10 * x),
                                                   static_cast<uint8_t>(10 * y), 200, alpha});
        }
    }
    return image;
}

// Expected colour of a numbered_image pixel at full weight. Alpha is left out, so a test with a
// translucent image has to blend this with the paper colour itself.
PaperColor image_color(int x, int y) {
    return {10 * x / 255.0, 10 * y / 255.0, 200 / 255.0};
}

void expect_color(const PaperColor& actual, const PaperColor& expected) {
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(actual[k], expected[k], 1e-12) << "channel " << k;
}

TEST(ValueNoise, CornersContinuityAndRange) {
    // At integer coordinates the interpolation must return the corner value itself, hence the
    // exact comparison. The negative corners catch a cell index that is truncated towards zero
    // instead of floored.
    for (const auto& [i, j] : {std::pair{0, 0}, {1, 0}, {0, 1}, {5, -3}, {-7, -2}, {1000, 77}}) {
        EXPECT_EQ(value_noise(i, j), corner_hash(i, j)) << i << ", " << j;
    }
    // The fixed seed makes the 2000 points the same on each run, so a failure can be repeated.
    std::mt19937 random(3);
    for (int n = 0; n < 2000; ++n) {
        // The remainder is 0..199999, which gives coordinates from -100 to 99.999 in steps of
        // 0.001, on both sides of zero.
        const double x = (random() % 200000) / 1000.0 - 100.0;
        const double y = (random() % 200000) / 1000.0 - 100.0;
        const double v = value_noise(x, y);
        ASSERT_GE(v, 0.0) << x << ", " << y;
        ASSERT_LT(v, 1.0) << x << ", " << y;
    }
    // Both sides of a cell edge meet.
    for (int k = -3; k <= 3; ++k) {
        // The two samples lie 2e-9 apart across the edge x = k, so a continuous function may
        // differ only slightly. If the cells on either side used different corner values, the gap
        // would normally far exceed 1e-7.
        EXPECT_NEAR(value_noise(k - 1e-9, 0.37), value_noise(k + 1e-9, 0.37), 1e-7) << k;
        EXPECT_NEAR(value_noise(0.61, k - 1e-9), value_noise(0.61, k + 1e-9), 1e-7) << k;
    }
}

// Each texture scales the colour by 1 + k a with |a| below its bound, and does vary.
TEST(PaperColorAt, TexturesModulateWithinTheirBounds) {
    struct Case {
        int32_t type;
        double strength;
        double bound;  // largest |relative change|
    };
    // Strength scales the bound, as 0.5 x 0.15 = 0.075 for type 1, but a strength of 2 on type 3
    // keeps the bound of strength 1. Type 9 stands for an unknown type, which must leave the
    // colour alone.
    const Case cases[] = {{1, 1.0, 0.15}, {2, 1.0, 0.275}, {3, 1.0, 0.22}, {1, 0.5, 0.075},
                          {3, 2.0, 0.22}, {1, 0.0, 0.0},   {0, 1.0, 0.0},  {9, 1.0, 0.0}};
    // The brightest result is 0.7 x 1.275 = 0.8925, below 1, so the clamp on the final colour
    // never cuts off a channel and the ratios below stay meaningful.
    const PaperColor base = {0.5, 0.6, 0.7};
    Document document;
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "type " << c.type << " strength " << c.strength);
        PaperSettings paper;
        paper.color = base;
        paper.texture_type = c.type;
        paper.texture_strength = c.strength;
        paper.texture_scale = 0.5;
        // Flatness depends on the settings only: type 9 has no visible effect, yet it is not
        // reported as flat.
        EXPECT_EQ(paper_is_flat(paper), c.type == 0 || c.strength == 0.0);
        // Both extremes start at the unmodulated ratio 1, so a texture that only brightens or only
        // darkens can show a spread of at most its bound.
        double lowest = 1.0;
        double highest = 1.0;
        for (int n = 0; n < 400; ++n) {
            // The 400 points run along a slanted line from (-900, 40) to about (2013, 1277), so
            // both coordinates change at each step and x crosses zero.
            const Vec2 world = {n * 7.3 - 900.0, n * 3.1 + 40.0};
            const PaperColor color = paper_color_at(&document, paper, world, {0.0, 0.0});
            const double ratio = color[0] / base[0];
            // One factor must apply to the three channels alike; a texture may change the
            // brightness of the paper but not its hue.
            EXPECT_NEAR(color[1] / base[1], ratio, 1e-12);
            EXPECT_NEAR(color[2] / base[2], ratio, 1e-12);
            lowest = std::min(lowest, ratio);
            highest = std::max(highest, ratio);
        }
        EXPECT_GE(lowest, 1.0 - c.bound - 1e-12);
        EXPECT_LE(highest, 1.0 + c.bound + 1e-12);
        if (c.bound > 0.0) {
            // The possible spread is twice the bound, and more than half of it must be seen. For
            // type 1 at full strength that means over 0.15 out of 0.30, which also forces the
            // ratio to go both above and below 1.
            EXPECT_GT(highest - lowest, c.bound) << "the texture hardly varies";
        }
    }
}

TEST(PaperColorAt, ColourIsClampedAndNullDocumentHasNoImage) {
    PaperSettings paper;
    // One channel is too large, one negative and one not a number; they must come out as 1, 0 and
    // 0. NaN needs its own case because ordinary comparisons with it are false.
    paper.color = {2.0, -1.0, std::nan("")};
    expect_color(paper_color_at(nullptr, paper, {3.0, 4.0}, {0.0, 0.0}), {1.0, 0.0, 0.0});

    paper.color = {0.25, 0.5, 0.75};
    // Asking for an image without a document to hold one must fall back to the plain colour and
    // not dereference the null pointer.
    paper.use_image = true;
    expect_color(paper_color_at(nullptr, paper, {3.0, 4.0}, {3.0, 4.0}), paper.color);
}

// Image pixel (3, 5) at scale 2 covers world (6..8, 10..12) relative to the origin, whatever the
// origin is; without wrapping nothing shows left of it.
TEST(PaperColorAt, WorldAnchoredImage) {
    Document document;
    document.paper_image = numbered_image();
    // A nonzero origin with a different sign on each axis shows whether the lookup subtracts it:
    // the expected pixels depend only on the distance from the origin.
    document.world_origin = {1024.0, -512.0};
    PaperSettings paper;
    paper.color = {0.1, 0.1, 0.1};
    paper.use_image = true;
    paper.image_scale = 2.0;
    struct Case {
        const char* name;
        bool wrap;
        Vec2 relative;  // world point minus the origin
        int x;          // expected image pixel, -1 for none
        int y;
    };
    // The pixel index is floor(relative / 2). Without wrapping, -0.01 gives row -1 and thus bare
    // paper, where truncation would wrongly give row 0. With wrapping, -0.5 gives column -1, which
    // becomes 7. The far case gives 86 / 2 = 43 and -38 / 2 = -19, which wrap modulo 8 to column 3
    // and row 5.
    const Case cases[] = {
        {"first corner", false, {6.0, 10.0}, 3, 5},
        {"inside", false, {7.99, 11.99}, 3, 5},
        {"next column", false, {8.0, 10.0}, 4, 5},
        {"left of the image", false, {-0.5, 3.0}, -1, -1},
        {"above the image", false, {3.0, -0.01}, -1, -1},
        {"beyond the image", false, {16.0, 3.0}, -1, -1},
        {"left, wrapped", true, {-0.5, 3.0}, 7, 1},
        {"far, wrapped", true, {16.0 * 5 + 6.0, -16.0 * 3 + 10.0}, 3, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        paper.image_wrap = c.wrap;
        const Vec2 world = {document.world_origin.x + c.relative.x,
                            document.world_origin.y + c.relative.y};
        const PaperColor color = paper_color_at(&document, paper, world, {0.0, 0.0});
        // The bare paper has blue 0.1 while the image has blue 200 / 255, so a hit and a miss
        // cannot be confused.
        expect_color(color, c.x < 0 ? paper.color : image_color(c.x, c.y));
    }

    // Offsets are added in image pixels after scaling.
    paper.image_wrap = false;
    // The point (6, 10) gives 6 / 2 + 1 = 4 and 10 / 2 - 2 = 3. Adding the offset before scaling
    // would give column 3 and row 4 instead.
    paper.image_offset_x = 1.0;
    paper.image_offset_y = -2.0;
    expect_color(paper_color_at(&document, paper, {1024.0 + 6.0, -512.0 + 10.0}, {0.0, 0.0}),
                 image_color(4, 3));
}

TEST(PaperColorAt, ClientAnchoredImageAndAlpha) {
    Document document;
    document.paper_image = numbered_image();
    PaperSettings paper;
    paper.color = {0.2, 0.4, 0.6};
    paper.use_image = true;
    // With client anchoring the lookup uses the last argument: 4.5 + 1 = 5.5 falls in column 5 and
    // 2.5 in row 2. The world point is far from the image, so using it by mistake would show.
    paper.image_world_anchored = false;
    paper.image_offset_x = 1.0;
    // The client point picks the pixel; the world point plays no part.
    expect_color(paper_color_at(&document, paper, {500.0, -70.0}, {4.5, 2.5}), image_color(5, 2));

    paper.image_world_anchored = true;
    paper.image_offset_x = 0.0;
    struct Case {
        uint8_t alpha;
        // The weight is alpha / 255, so 51 gives 0.2. Red at pixel (2, 3) is then 0.2 x 0.8 + 20 /
        // 255 x 0.2, about 0.176.
        double weight;  // of the image colour
    };
    for (const Case& c : {Case{0, 0.0}, Case{255, 1.0}, Case{51, 0.2}}) {
        SCOPED_TRACE(static_cast<int>(c.alpha));
        document.paper_image = numbered_image(c.alpha);
        const PaperColor color = paper_color_at(&document, paper, {2.5, 3.5}, {0.0, 0.0});
        const PaperColor pixel = image_color(2, 3);
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(color[k], paper.color[k] * (1.0 - c.weight) + pixel[k] * c.weight, 1e-12);
        }
    }
    // An image whose bytes do not match its size is not drawn.
    auto broken = std::make_shared<Document::PaperImage>(*numbered_image());
    // One byte short of the 256 that 8 x 8 pixels need. The whole image must be ignored, even
    // though pixel (2, 3) itself is still present in the data.
    broken->rgba.resize(8 * 8 * 4 - 1);
    document.paper_image = broken;
    expect_color(paper_color_at(&document, paper, {2.5, 3.5}, {0.0, 0.0}), paper.color);
}

TEST(PixelMapping, MatchesTheViewTransform) {
    for (const double rotation : {0.0, 30.0, -90.0, 179.0}) {
        SCOPED_TRACE(rotation);
        const CanvasView view = sanitize_canvas_view({12.5, -40.25, 3.0, rotation});
        // The odd width puts the frame's middle at x = 100.5, exactly on a pixel centre, while the
        // even height puts it at y = 60, between two rows.
        const PixelMapping mapping(view, 201, 120);
        for (const Vec2 client : {Vec2{0.5, 0.5}, Vec2{100.5, 60.5}, Vec2{200.5, 3.5}}) {
            const Vec2 expected = client_to_world(view, client, 201, 120);
            const Vec2 world = mapping.world_at(client.x, client.y);
            EXPECT_NEAR(world.x, expected.x, 1e-12);
            EXPECT_NEAR(world.y, expected.y, 1e-12);
        }
    }
    // Unrotated, the centre plus the offset over the zoom.
    const PixelMapping plain({10.0, 20.0, 4.0, 0.0}, 100, 50);
    // Exact equality works because the zoom is a power of two: 10 - 49.5 / 4 = -2.375 and 20 +
    // 24.5 / 4 = 26.125 have no rounding error.
    EXPECT_EQ(plain.world_at(0.5, 49.5).x, 10.0 + (0.5 - 50.0) / 4.0);
    EXPECT_EQ(plain.world_at(0.5, 49.5).y, 20.0 + (49.5 - 25.0) / 4.0);
}

TEST(PaperFillBands, WholeBandsOfAtLeast64Rows) {
    struct Case {
        int64_t rows;
        int32_t threads;
        int32_t bands;
    };
    // The count is rows / 64 rounded down, limited by the threads and never below 1: 127 rows give
    // 1 band, 128 give 2, and 640 rows give 10 even with 100 threads. Zero rows still count as one
    // band.
    const Case cases[] = {{100, 8, 1}, {640, 8, 8},    {127, 8, 1}, {128, 8, 2},
                          {640, 1, 1}, {640, 100, 10}, {0, 8, 1},   {1 << 20, 8, 8}};
    for (const Case& c : cases) {
        EXPECT_EQ(paper_fill_band_count(c.rows, c.threads), c.bands)
            << c.rows << " rows, " << c.threads << " threads";
    }
    // A thread count of 0 names no definite number of workers, so only the lower limit can be
    // checked.
    EXPECT_GE(paper_fill_band_count(640, 0), 1);
}

// ---- paint_paper_region ----

constexpr uint8_t untouched = 0xAB;

// A pixel buffer with its own render options, filled with the marker byte. Tests adjust the
// options between construction and paint; the stride is the exception, because the constructor
// sizes the buffer from it.
struct Canvas {
    int32_t width = 0;
    int32_t height = 0;
    RenderOptions options;
    std::vector<uint8_t> bytes;

    Canvas(int32_t w, int32_t h, uint64_t stride = 0) : width(w), height(h) {
        options.stride = stride;
        // A stride of 0 stays 0 in the options, so the code under test has to work out the tight
        // row length itself; only the allocation here uses width x 4.
        bytes.assign((stride != 0 ? stride : static_cast<uint64_t>(w) * 4) * h, untouched);
    }

    uint64_t stride() const { return options.stride != 0 ? options.stride : width * 4u; }

    // Takes a row of the buffer, not of the client area. For bottom-up output the caller must flip
    // the row first.
    const uint8_t* pixel(int32_t x, int32_t buffer_row) const {
        return &bytes[buffer_row * stride() + x * 4u];
    }

    bool paint(const Document& document, const CanvasView& view, FastRenderRect rect,
               const PaperSettings& paper) {
        return paint_paper_region(&document, view, width, height, rect, bytes.data(), bytes.size(),
                                  paper, options);
    }
};

PaperSettings flat_paper(double r, double g, double b) {
    PaperSettings paper;
    paper.color = {r, g, b};
    return paper;
}

// Reads the document at the time of the call: the image is switched on only if paper_image has
// already been set.
PaperSettings textured_paper_with_image(const Document& document) {
    PaperSettings paper;
    paper.color = {0.8, 0.75, 0.6};
    paper.texture_type = 2;
    paper.texture_strength = 0.9;
    paper.texture_scale = 0.25;
    paper.use_image = document.paper_image != nullptr;
    paper.image_scale = 3.0;
    return paper;
}

TEST(PaintPaperRegion, UnusableBuffersAreRefusedUntouched) {
    Document document;
    const PaperSettings paper = flat_paper(0.5, 0.5, 0.5);
    // The rectangle matches a good 10 x 4 buffer, so a refusal below comes from the changed
    // argument and not from an empty rectangle.
    const FastRenderRect all = {0, 0, 10, 4};
    std::vector<uint8_t> bytes(10 * 4 * 4, untouched);
    const std::vector<uint8_t> original = bytes;
    struct Case {
        const char* name;
        const Document* document;
        int32_t width;
        int32_t height;
        bool null_data;
        uint64_t size;
        uint64_t stride;
    };
    const uint64_t size = bytes.size();
    // A tight row needs 40 bytes and the buffer holds 160. A stride of 44 would need more than
    // that, and 2^62 x 4 wraps to 0 in 64 bits, which a plain size comparison would accept.
    const Case cases[] = {
        {"null document", nullptr, 10, 4, false, size, 0},
        {"zero width", &document, 0, 4, false, size, 0},
        {"negative height", &document, 10, -4, false, size, 0},
        {"null data", &document, 10, 4, true, size, 0},
        {"stride one byte short", &document, 10, 4, false, size, 39},
        {"size one byte short", &document, 10, 4, false, size - 1, 0},
        {"stride too long for the size", &document, 10, 4, false, size, 44},
        {"stride times height overflows", &document, 10, 4, false, size, 1ull << 62},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RenderOptions options;
        options.stride = c.stride;
        EXPECT_FALSE(paint_paper_region(c.document, CanvasView{}, c.width, c.height, all,
                                        c.null_data ? nullptr : bytes.data(), c.size, paper,
                                        options));
        EXPECT_EQ(bytes, original);
    }
}

TEST(PaintPaperRegion, EmptyRectanglesWriteNothing) {
    Document document;
    const PaperSettings paper = flat_paper(0.5, 0.5, 0.5);
    // An empty result counts as success, unlike an unusable buffer. The rectangles at x = 10 and y
    // = 4 start just past the frame, and those at -5 and -9 end exactly at its edge. In the last
    // one, x + width overflows 32 bits, so clipping needs wider arithmetic.
    const FastRenderRect rects[] = {{0, 0, 0, 4},
                                    {0, 0, 10, -1},
                                    {10, 0, 5, 4},
                                    {-5, 0, 5, 4},
                                    {0, 4, 10, 4},
                                    {3, -9, 2, 9},
                                    {INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX}};
    for (const FastRenderRect& rect : rects) {
        SCOPED_TRACE(::testing::Message()
                     << rect.x << ", " << rect.y << ", " << rect.width << ", " << rect.height);
        Canvas canvas(10, 4);
        EXPECT_TRUE(canvas.paint(document, CanvasView{}, rect, paper));
        EXPECT_EQ(canvas.bytes, std::vector<uint8_t>(canvas.bytes.size(), untouched));
    }
}

// Clipping, row order, channel order, stride padding, alpha 255 and rounding ties to even.
TEST(PaintPaperRegion, WritesTheClippedRectangleInTheBufferLayout) {
    Document document;
    // 126.5 and 2.5 round to the even 126 and 2; 0.5 x 255 = 127.5 rounds to 128.
    const PaperSettings paper = flat_paper(126.5 / 255.0, 2.5 / 255.0, 0.5);
    struct Case {
        const char* name;
        bool top_down;
        int32_t channel_order;
        uint64_t stride;
    };
    // A tight row takes 28 bytes. The padded strides are 33 and 36, the first of which is not a
    // multiple of four, so rows may start at any byte address.
    const Case cases[] = {{"top-down RGBA", true, 0, 0},
                          {"bottom-up RGBA", false, 0, 0},
                          {"top-down BGRA, padded rows", true, 1, 7 * 4 + 5},
                          {"bottom-up BGRA, padded rows", false, 1, 7 * 4 + 8}};
    const FastRenderRect rect = {-2, 1, 5, 10};  // clipped to columns 0..2, rows 1..4
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Canvas canvas(7, 5, c.stride);
        canvas.options.top_down = c.top_down;
        canvas.options.channel_order = c.channel_order;
        ASSERT_TRUE(canvas.paint(document, CanvasView{}, rect, paper));
        const std::vector<uint8_t> rgba = {126, 2, 128, 255};
        const std::vector<uint8_t> bgra = {128, 2, 126, 255};
        for (int32_t row = 0; row < 5; ++row) {
            const int32_t buffer_row = c.top_down ? row : 4 - row;
            for (int32_t x = 0; x < 7; ++x) {
                const uint8_t* p = canvas.pixel(x, buffer_row);
                const std::vector<uint8_t> got(p, p + 4);
                // Columns -2 and -1 and the rows from 5 on are clipped away, which leaves x below
                // 3 and rows from 1 down.
                const bool inside = x < 3 && row >= 1;
                const std::vector<uint8_t> expected = !inside
                                                          ? std::vector<uint8_t>(4, untouched)
                                                          : (c.channel_order == 1 ? bgra : rgba);
                EXPECT_EQ(got, expected) << "client " << x << ", " << row;
            }
            // Padding after the row is never written.
            for (uint64_t b = 28; b < canvas.stride(); ++b) {
                EXPECT_EQ(canvas.bytes[buffer_row * canvas.stride() + b], untouched);
            }
        }
    }
}

// Textured and image papers are evaluated at each pixel centre through the view.
TEST(PaintPaperRegion, ShadedPaperFollowsThePixelCentres) {
    Document document;
    document.paper_image = numbered_image(160);
    const PaperSettings paper = textured_paper_with_image(document);
    // Rotation and a zoom other than 1 make the world point depend on both pixel coordinates, so a
    // swapped axis or a missing half-pixel offset changes the colours.
    const CanvasView view = {3.25, -7.5, 1.5, 20.0};
    Canvas canvas(23, 17);
    ASSERT_TRUE(canvas.paint(document, view, {0, 0, 23, 17}, paper));
    const PixelMapping mapping(view, 23, 17);
    for (int32_t y = 0; y < 17; ++y) {
        for (int32_t x = 0; x < 23; ++x) {
            const Vec2 centre = {x + 0.5, y + 0.5};
            const PaperColor color =
                paper_color_at(&document, paper, mapping.world_at(centre.x, centre.y), centre);
            const uint8_t* p = canvas.pixel(x, y);
            for (int k = 0; k < 3; ++k) {
                // nearbyint follows the current rounding mode, by default ties to even, which is
                // the rule the painter has to match.
                EXPECT_EQ(p[k], static_cast<uint8_t>(std::nearbyint(color[k] * 255.0)))
                    << x << ", " << y;
            }
            EXPECT_EQ(p[3], 255);
        }
    }
}

// The bytes depend neither on the worker count nor on how a frame is cut into rectangles.
TEST(PaintPaperRegion, SameBytesForAnyThreadsAndAnySplit) {
    Document document;
    document.paper_image = numbered_image(200);
    const PaperSettings paper = textured_paper_with_image(document);
    const CanvasView view = {-40.0, 12.0, 0.75, -35.0};
    const int32_t width = 96;
    // With 300 rows there is room for 300 / 64 = 4 bands, so 2, 3 and 8 threads lead to 2, 3 and 4
    // bands.
    const int32_t height = 300;
    const FastRenderRect all = {0, 0, width, height};

    Canvas reference(width, height);
    reference.options.threads = 1;
    ASSERT_TRUE(reference.paint(document, view, all, paper));
    for (const int32_t threads : {2, 3, 8, 0}) {
        SCOPED_TRACE(threads);
        Canvas canvas(width, height);
        canvas.options.threads = threads;
        ASSERT_TRUE(canvas.paint(document, view, all, paper));
        EXPECT_EQ(canvas.bytes, reference.bytes);
    }
    Canvas quarters(width, height);
    quarters.options.threads = 8;
    // The four rectangles tile the frame without gap or overlap: 40 + 56 = 96 columns and 130 +
    // 170 = 300 rows. A pixel left out would keep the marker byte, also in its alpha, and fail the
    // comparison.
    for (const FastRenderRect& rect :
         {FastRenderRect{0, 0, 40, 130}, FastRenderRect{40, 0, 56, 130},
          FastRenderRect{0, 130, 40, 170}, FastRenderRect{40, 130, 56, 170}}) {
        ASSERT_TRUE(quarters.paint(document, view, rect, paper));
    }
    EXPECT_EQ(quarters.bytes, reference.bytes);
}

// Moving the world origin moves the content and the view by the same shift; the paper under
// them stays the same, byte for byte.
TEST(PaintPaperRegion, PaperStaysPutWhenTheOriginMoves) {
    Document document;
    document.paper_image = numbered_image(120);
    const PaperSettings paper = textured_paper_with_image(document);
    // With zoom 2 and no rotation the pixel centres are exact in binary, for example 70000.5 +
    // (0.5 - 32) / 2 = 69984.75, so the view itself brings in no rounding before the shift.
    CanvasView view = {70000.5, -30000.25, 2.0, 0.0};
    Canvas before(64, 48);
    ASSERT_TRUE(before.paint(document, view, {0, 0, 64, 48}, paper));

    Vec2 translation;
    ASSERT_TRUE(document.rebase_origin({view.center_x, view.center_y}, &translation));
    // If the origin had not moved, both paints would be the same call and the comparison would
    // prove nothing.
    ASSERT_NE(translation.x, 0.0);
    view.center_x += translation.x;
    view.center_y += translation.y;
    Canvas after(64, 48);
    ASSERT_TRUE(after.paint(document, view, {0, 0, 64, 48}, paper));
    EXPECT_EQ(after.bytes, before.bytes);

    // A client-anchored image follows the pixels, not the content.
    PaperSettings client = paper;
    // The texture follows the world, so it would differ between the two views below. Without it
    // the image is the only thing that varies from pixel to pixel.
    client.texture_type = 0;
    client.image_world_anchored = false;
    Canvas moved(64, 48);
    ASSERT_TRUE(moved.paint(document, {9.0, 9.0, 2.0, 0.0}, {0, 0, 64, 48}, client));
    Canvas still(64, 48);
    // Centre, zoom and rotation all differ from the previous paint, yet the bytes must match: none
    // of them may affect a client-anchored image, not even its size.
    ASSERT_TRUE(still.paint(document, {-500.0, 3.0, 1.0, 45.0}, {0, 0, 64, 48}, client));
    EXPECT_EQ(moved.bytes, still.bytes);
}

}  // namespace
}  // namespace tarnwick
