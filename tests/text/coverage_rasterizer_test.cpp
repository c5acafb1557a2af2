/*
 * Checks filled polygon masks against separate area calculations. Helpers build contours, fill
 * them into a zeroed mask and measure the same contours again by clipping them to each pixel
 * square, so a byte should be the covered area times 255. Later tests fill over masks that already
 * hold bytes, replay recorded runs, and reuse one rasterizer so that leftovers of an earlier fill
 * would show. Winding matters throughout: signed areas are summed before the absolute value is
 * taken, so a contour that winds against its outline cuts a hole.
 */
#include "text/coverage_rasterizer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <new>
#include <numbers>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "tests/text/failing_allocation.h"

namespace tarnwick::text {
namespace {

using Contour = std::vector<Vec2>;

// Packs the contours end to end. Each end is the index just past a contour's last point, so two
// rectangles give 4 and 8.
FlatPolygons polygons_of(const std::vector<Contour>& contours) {
    FlatPolygons polygons;
    for (const auto& contour : contours) {
        polygons.points.insert(polygons.points.end(), contour.begin(), contour.end());
        polygons.contour_ends.push_back(polygons.points.size());
    }
    return polygons;
}

// This corner order gives a positive signed area when x0 < x1 and y0 < y1. Passing the result
// through `reversed` makes it negative, which is how the tests cut holes.
Contour rectangle(double x0, double y0, double x1, double y1) {
    return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
}

Contour reversed(Contour contour) {
    std::reverse(contour.begin(), contour.end());
    return contour;
}

// Each call takes a new rasterizer and a zeroed mask. At alpha 255 a byte is then the coverage
// itself, with nothing blended in and no state from another fill.
std::vector<uint8_t> rasterize(const std::vector<Contour>& contours, int width, int height,
                               uint8_t alpha = 255) {
    CoverageRasterizer rasterizer;
    std::vector<uint8_t> mask(static_cast<size_t>(width * height), 0);
    rasterizer.fill(polygons_of(contours), mask.data(), static_cast<size_t>(width), width, height,
                    alpha);
    return mask;
}

// The oracle: each contour clipped to the pixel square (Sutherland-Hodgman, written here
// again) and measured by the shoelace formula; signed areas of all contours summed.
double signed_area(const Contour& polygon) {
    double twice = 0;
    // The last point is joined to the first. An empty polygon, which clipping leaves for pixels
    // outside the shape, skips the loop and has area 0, so no remainder by zero is taken.
    for (size_t i = 0; i < polygon.size(); ++i) {
        const Vec2& a = polygon[i];
        const Vec2& b = polygon[(i + 1) % polygon.size()];
        twice += a.x * b.y - b.x * a.y;
    }
    return twice / 2;
}

// Walks the edges from a to b, beginning with the one that closes the contour; points on the limit
// are kept. A concave contour may come out with edges that run back along the limit, but they
// enclose nothing and add no area.
Contour clip_half_plane(const Contour& in, int axis, double limit, bool keep_above) {
    Contour out;
    auto coordinate = [axis](const Vec2& p) { return axis == 0 ? p.x : p.y; };
    auto keep = [&](const Vec2& p) {
        return keep_above ? coordinate(p) >= limit : coordinate(p) <= limit;
    };
    for (size_t i = 0; i < in.size(); ++i) {
        const Vec2& a = in[(i + in.size() - 1) % in.size()];
        const Vec2& b = in[i];
        if (keep(a) != keep(b)) {
            // The two ends lie on different sides of the limit, so their coordinates differ and
            // the divisor is not zero. An edge from x = 2.3 to 9.6 cut at 3 gives t = 0.7 / 7.3,
            // about 0.096.
            const double t = (limit - coordinate(a)) / (coordinate(b) - coordinate(a));
            out.push_back({a.x + t * (b.x - a.x), a.y + t * (b.y - a.y)});
        }
        if (keep(b)) out.push_back(b);
    }
    return out;
}

double pixel_area(const std::vector<Contour>& contours, int x, int y) {
    double sum = 0;
    for (const auto& contour : contours) {
        Contour clipped = clip_half_plane(contour, 0, x, true);
        clipped = clip_half_plane(clipped, 0, x + 1, false);
        clipped = clip_half_plane(clipped, 1, y, true);
        clipped = clip_half_plane(clipped, 1, y + 1, false);
        sum += signed_area(clipped);
    }
    // The order is sum, absolute value, cap. A pixel inside a hole gives 1 - 1 = 0, and one under
    // two contours of the same direction gives 2, which is capped at 1.
    return std::min(1.0, std::abs(sum));
}

void expect_exact_areas(const std::vector<Contour>& contours, int width, int height) {
    const auto mask = rasterize(contours, width, height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const double scaled = pixel_area(contours, x, y) * 255;
            const int expected = static_cast<int>(std::nearbyint(scaled));
            const int actual = mask[static_cast<size_t>(y * width + x)];
            // Close to a half, such as 127.5, a tiny error in either calculation decides the
            // rounding, so the neighbouring level passes too. Other pixels must match exactly: a
            // corner pixel covered 0.7 x 0.3 = 0.21 gives 53.55 and must hold 54.
            const bool tie = std::abs(scaled - std::floor(scaled) - 0.5) < 1e-6;
            if (actual != expected && !(tie && std::abs(actual - expected) == 1)) {
                ADD_FAILURE() << "pixel (" << x << ", " << y << "): " << actual << ", area gives "
                              << scaled / 255;
                return;
            }
        }
    }
}

TEST(CoverageRasterizer, CoverageIsTheExactAreaInEveryPixel) {
    constexpr int w = 16;
    constexpr int h = 12;
    struct Case {
        const char* name;
        std::vector<Contour> contours;
    };
    const Contour outer = rectangle(2.25, 1.5, 13.75, 10.5);
    const Contour inner = rectangle(5.5, 4.25, 9.75, 7.5);
    // The shapes include some smaller or thinner than a pixel and some that reach past the mask:
    // the one within a pixel covers 0.7 x 0.7 = 0.49 and gives 125. The two ring cases differ only
    // in the direction of the inner contour, which cuts a hole when reversed and otherwise leaves
    // the pixels full.
    const std::vector<Case> cases = {
        {"fractional rectangle", {rectangle(2.3, 1.7, 9.6, 8.25)}},
        {"rectangle within one pixel", {rectangle(3.2, 4.1, 3.9, 4.8)}},
        {"vertical sliver", {rectangle(3.1, 2, 3.15, 10)}},
        {"horizontal sliver", {rectangle(1, 5.02, 14, 5.07)}},
        {"edges on pixel lines", {rectangle(2, 3, 7, 9)}},
        {"past every side", {rectangle(-1, -1, w + 1, h + 1)}},
        {"past the left, top and bottom", {rectangle(-1, -0.5, 5.5, h + 0.75)}},
        {"past the right", {rectangle(9.3, 2.2, w + 1, 6.6)}},
        {"reversed rectangle", {reversed(rectangle(2.3, 1.7, 9.6, 8.25))}},
        {"triangle", {{{1.1, 1.3}, {14.2, 3.7}, {5.4, 11.2}}}},
        {"thin triangle", {{{0.5, 0.5}, {15.5, 1.25}, {0.5, 1.0}}}},
        {"triangle from left of 0", {{{-1, 0.5}, {8.3, 6.1}, {-1, 11.5}}}},
        {"diamond", {{{8, 0.4}, {15.3, 6}, {8, 11.6}, {0.7, 6}}}},
        {"ring with a hole", {outer, reversed(inner)}},
        {"ring filled", {outer, inner}},
        {"nested squares are their union",
         {rectangle(1.3, 1.3, 14.6, 10.8), rectangle(4.2, 3.7, 9.9, 7.1)}},
        {"two disjoint squares", {rectangle(1.2, 1.2, 6.4, 5.6), rectangle(8.7, 6.3, 14.1, 11.9)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expect_exact_areas(c.contours, w, h);
    }
}

// Non-zero coverage of a self-crossing polygon, integrated along 256 scanlines per pixel row
// with exact spans in x: an independent estimate within a fraction of a level.
double sampled_coverage(const Contour& polygon, int x, int y) {
    constexpr int lines = 256;
    double covered = 0;
    for (int line = 0; line < lines; ++line) {
        const double sy = y + (line + 0.5) / lines;
        std::vector<std::pair<double, int>> crossings;
        for (size_t i = 0; i < polygon.size(); ++i) {
            const Vec2& a = polygon[i];
            const Vec2& b = polygon[(i + 1) % polygon.size()];
            // An end that lies on the line counts with the smaller y values, so a vertex where the
            // outline passes through is counted once, not twice. Horizontal edges are skipped as
            // well, which keeps b.y - a.y from being zero below.
            if ((a.y <= sy) == (b.y <= sy)) continue;
            const double t = (sy - a.y) / (b.y - a.y);
            crossings.push_back({a.x + t * (b.x - a.x), b.y > a.y ? 1 : -1});
        }
        std::sort(crossings.begin(), crossings.end());
        int winding = 0;
        // A span runs from one crossing to the next and takes the winding reached after the first
        // of them. The last crossing starts no span, because the polygon is closed and the winding
        // is back at 0.
        for (size_t i = 0; i + 1 < crossings.size(); ++i) {
            winding += crossings[i].second;
            if (winding == 0) continue;
            const double from = std::max<double>(crossings[i].first, x);
            const double to = std::min<double>(crossings[i + 1].first, x + 1);
            if (to > from) covered += to - from;
        }
    }
    return covered / lines;
}

TEST(CoverageRasterizer, FigureEightMatchesNonZeroFillAwayFromItsCrossing) {
    constexpr int w = 16;
    constexpr int h = 12;
    // The lobes wind in opposite directions and cross at (7.7, 5.9).
    const Contour eight = {{2.3, 2.1}, {13.1, 9.7}, {13.1, 2.1}, {2.3, 9.7}};
    const Contour left_lobe = {{2.3, 2.1}, {7.7, 5.9}, {2.3, 9.7}};
    const Contour right_lobe = {{7.7, 5.9}, {13.1, 2.1}, {13.1, 9.7}};
    const auto mask = rasterize({eight}, w, h);
    int crossing_pixels = 0;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const int actual = mask[static_cast<size_t>(y * w + x)];
            const double a = pixel_area({left_lobe}, x, y);
            const double b = pixel_area({right_lobe}, x, y);
            if (a > 0 && b > 0) {
                // Where both windings meet in one pixel, accumulated signed area gives
                // |a - b|, not a + b: a known limit of the method. Pixel (7, 5) measures
                // 0.180 against a true 0.290; only such crossing pixels come out too light.
                ++crossing_pixels;
                EXPECT_EQ(actual, static_cast<int>(std::nearbyint(std::abs(a - b) * 255)));
                // The loss is more than rounding: the byte lies over one full level below the true
                // area.
                EXPECT_LT(actual, (a + b) * 255 - 1);
                continue;
            }
            const double expected = sampled_coverage(eight, x, y) * 255;
            EXPECT_NEAR(actual, expected, 1.0) << "pixel (" << x << ", " << y << ")";
        }
    }
    EXPECT_EQ(crossing_pixels, 2);  // (7, 5) and (7, 6)
}

TEST(CoverageRasterizer, ContourDirectionStartAndOrderChangeNoByteByMoreThanOne) {
    constexpr int w = 24;
    constexpr int h = 20;
    const Contour outer = {{2.3, 1.1}, {21.7, 3.4}, {19.2, 18.6}, {8.8, 15.1}, {1.4, 17.9}};
    Contour hole = {{6.6, 6.2}, {10.1, 12.7}, {15.5, 7.3}};
    Contour island = {{10.2, 8.6}, {11.9, 8.9}, {11.1, 10.8}};
    // A hole winds against the outline, an island inside it with it.
    if (signed_area(hole) * signed_area(outer) > 0) hole = reversed(hole);
    if (signed_area(island) * signed_area(outer) < 0) island = reversed(island);
    const std::vector<Contour> base = {outer, hole, island};
    const auto expected = rasterize(base, w, h);
    // Rotation moves the starting point but keeps the cyclic order, so shape and direction stay
    // the same. The remainder keeps the offset inside a contour of any size but zero.
    auto rotated = [](Contour c, size_t by) {
        std::rotate(c.begin(), c.begin() + static_cast<std::ptrdiff_t>(by % c.size()), c.end());
        return c;
    };
    // Where a variant reverses, it reverses all three contours, so the hole still winds against
    // the outline. Reversing one alone would describe a different shape.
    const std::vector<std::vector<Contour>> variants = {
        {reversed(outer), reversed(hole), reversed(island)},
        {rotated(outer, 2), rotated(hole, 1), rotated(island, 2)},
        {island, hole, outer},
        {reversed(rotated(island, 1)), reversed(rotated(outer, 3)), reversed(rotated(hole, 1))},
    };
    for (size_t v = 0; v < variants.size(); ++v) {
        const auto mask = rasterize(variants[v], w, h);
        for (size_t i = 0; i < mask.size(); ++i) {
            // One level is allowed because the same edges added in another order can round
            // differently and tip a value over a rounding boundary.
            ASSERT_LE(std::abs(mask[i] - expected[i]), 1) << "variant " << v << " byte " << i;
        }
    }
}

TEST(CoverageRasterizer, CompositesIntoASubRectangleOfTheMask) {
    // A 256-stride mask; the fill targets the 20 x 10 rectangle at (30, 40).
    std::vector<uint8_t> mask(256 * 64, 100);
    CoverageRasterizer rasterizer;
    // Starts at byte 40 x 256 + 30 = 10270. The fill is given only this pointer and the stride, so
    // its coordinates count from here and not from the corner of the mask.
    uint8_t* target = mask.data() + 40 * 256 + 30;
    // Full coverage of the left half, half coverage of column 15.
    rasterizer.fill(polygons_of({rectangle(-1, -1, 15.5, 11)}), target, 256, 20, 10, 128);
    // s = (128 x 255 + 127) / 255 = 128; m = 128 + (100 x 127 + 127) / 255 = 178.
    EXPECT_EQ(target[0], 178);
    EXPECT_EQ(target[9 * 256 + 14], 178);
    // c = nearbyint(0.5 x 255) = 128 (ties to even); s = (128 x 128 + 127) / 255 = 64;
    // m = 64 + (100 x 191 + 127) / 255 = 139.
    EXPECT_EQ(target[15], 139);
    EXPECT_EQ(target[16], 100);
    for (size_t i = 0; i < mask.size(); ++i) {
        const size_t row = i / 256;
        const size_t column = i % 256;
        if (row < 40 || row >= 50 || column < 30 || column >= 50) {
            ASSERT_EQ(mask[i], 100) << "outside the rectangle: " << i;
        }
    }
    // Bytes of 255 stay 255 under any alpha; alpha 0 changes nothing.
    std::vector<uint8_t> full(16, 255);
    // Here s = 77 and m = 77 + (255 x 178 + 127) / 255 = 77 + 178 = 255.
    rasterizer.fill(polygons_of({rectangle(0, 0, 4, 4)}), full.data(), 4, 4, 4, 77);
    EXPECT_EQ(full, std::vector<uint8_t>(16, 255));
    std::vector<uint8_t> untouched(16, 9);
    // With alpha 0, s = 127 / 255 = 0 and m = (9 x 255 + 127) / 255 = 9; integer division drops
    // the 127 both times.
    rasterizer.fill(polygons_of({rectangle(0, 0, 4, 4)}), untouched.data(), 4, 4, 4, 0);
    EXPECT_EQ(untouched, std::vector<uint8_t>(16, 9));
}

TEST(CoverageRasterizer, NonFiniteAndDegenerateInputPlacesNothing) {
    const double nan = std::nan("");
    const double inf = HUGE_VAL;
    // A NaN or infinite vertex spoils the two edges that meet there, but the third edge, such as
    // (5, 5) to (1, 7), is still finite. That is why the loop below only bounds the touched
    // pixels.
    const std::vector<std::vector<Contour>> inputs = {
        {{{nan, 1}, {5, 5}, {1, 7}}},
        {{{1, 1}, {inf, 5}, {1, 7}}},
        {{{1, 1}, {5, 1}, {9, 1}}},  // no height
        {{{3, 3}}},
        {},
    };
    for (size_t i = 0; i < inputs.size(); ++i) {
        const auto mask = rasterize(inputs[i], 12, 12);
        // An edge that is ignored leaves a contour open; what the rest adds must still stay
        // within the rows it spans and never reach the whole mask.
        size_t touched = 0;
        for (const uint8_t m : mask) touched += m != 0;
        EXPECT_LT(touched, mask.size()) << i;
    }
    // All three points have y = 1, so the contour encloses nothing and here the mask must be
    // exactly zero.
    EXPECT_EQ(rasterize({{{1, 1}, {5, 1}, {9, 1}}}, 12, 12), std::vector<uint8_t>(144, 0));
}

TEST(CoverageRasterizer, AMillionPointCircleFills) {
    constexpr int size = 256;
    constexpr double radius = 100.3;
    auto circle = [&](size_t points) {
        Contour contour(points);
        for (size_t i = 0; i < points; ++i) {
            const double angle = 2 * std::numbers::pi * static_cast<double>(i) / points;
            contour[i] = {128.2 + radius * std::cos(angle), 127.9 + radius * std::sin(angle)};
        }
        return contour;
    };
    // An edge is about 0.00063 pixels long, so more than a thousand can fall in one pixel, and
    // small errors in adding them would pile up. The circle spans 27.9 to 228.5 across and 27.6 to
    // 228.2 down, so the mask cuts none of it off.
    const Contour fine = circle(1000000);
    const auto mask = rasterize({fine}, size, size);
    uint64_t sum = 0;
    for (const uint8_t m : mask) sum += m;
    // The bytes divided by 255 add up to an area in pixels, about 31605 here. The next line
    // compares the polygon's own area with that of the true circle, so the measure used as
    // reference is checked too.
    EXPECT_NEAR(static_cast<double>(sum) / 255, std::abs(signed_area(fine)), 1.0);
    EXPECT_NEAR(std::abs(signed_area(fine)), std::numbers::pi * radius * radius, 0.01);
    EXPECT_EQ(mask[128 * size + 128], 255);
    EXPECT_EQ(mask[5 * size + 5], 0);
    // The same circle with fewer points differs only along its edge, by little.
    const auto coarse = rasterize({circle(20000)}, size, size);
    for (size_t i = 0; i < mask.size(); ++i) ASSERT_LE(std::abs(mask[i] - coarse[i]), 1) << i;
}

// Random polygons (overlapping, crossing, reaching past every side) over random masks: the
// recorded runs of a fill, replayed over another mask, give that mask exactly what the fill
// itself gives it, and recording changes nothing the fill does.
TEST(CoverageRasterizer, RecordedRunsReplayTheFillOverAnyMask) {
    std::mt19937 random(20260613);
    std::uniform_int_distribution<int> side(1, max_recorded_side);
    std::uniform_int_distribution<int> byte(0, 255);
    constexpr size_t stride = 300;
    CoverageRasterizer recording;
    CoverageRasterizer plain;
    std::vector<CoverageRun> runs;
    for (int round = 0; round < 200; ++round) {
        SCOPED_TRACE(round);
        // The first two rounds use the largest side that may be recorded, for both width and
        // height, which random sizes would seldom do.
        const int width = round < 2 ? max_recorded_side : side(random);
        const int height = round < 2 ? max_recorded_side : side(random);
        std::uniform_real_distribution<double> x(-3.0, width + 3.0);
        std::uniform_real_distribution<double> y(-3.0, height + 3.0);
        std::vector<Contour> contours(1 + random() % 3);
        for (Contour& contour : contours) {
            contour.resize(3 + random() % 8);
            for (Vec2& point : contour) point = {x(random), y(random)};
        }
        if (round % 5 == 0) contours.push_back(rectangle(-2, 1.5, width * 0.5, height - 0.25));
        const FlatPolygons polygons = polygons_of(contours);
        const auto alpha = static_cast<uint8_t>(round % 4 == 0 ? 255 : byte(random));
        std::vector<uint8_t> first(stride * static_cast<size_t>(height));
        std::vector<uint8_t> second(first.size());
        for (uint8_t& m : first) m = static_cast<uint8_t>(byte(random));
        // The second mask starts from other bytes than the first, and from zeros in every third
        // round. Runs that depended on what the recording fill found in its mask would fail here.
        for (uint8_t& m : second) m = static_cast<uint8_t>(round % 3 == 0 ? 0 : byte(random));
        std::vector<uint8_t> first_plain = first;
        std::vector<uint8_t> second_plain = second;

        runs.clear();
        recording.fill(polygons, first.data(), stride, width, height, alpha, &runs);
        plain.fill(polygons, first_plain.data(), stride, width, height, alpha);
        ASSERT_EQ(first, first_plain);
        // The replay is told neither the size nor the alpha, so the runs must already account for
        // both. Whole buffers are compared, so a write between the width and the stride of 300
        // would also be noticed.
        apply_coverage_runs(runs.data(), runs.size(), second.data(), stride);
        plain.fill(polygons, second_plain.data(), stride, width, height, alpha);
        ASSERT_EQ(second, second_plain);
    }
}

TEST(CoverageRasterizer, RecordingRefusesLargeMasksAndSurvivesAFailedRecord) {
    CoverageRasterizer rasterizer;
    std::vector<CoverageRun> runs;
    std::vector<uint8_t> mask(300 * 300, 7);
    const FlatPolygons square = polygons_of({rectangle(1, 1, 290, 290)});
    // 257 is tried once as the width and once as the height, with the other side small, so each
    // limit is tested alone. The refusal must come before any work: the mask keeps its 7s and no
    // run is added.
    for (const auto& [width, height] : {std::pair{257, 10}, std::pair{10, 257}}) {
        EXPECT_THROW(rasterizer.fill(square, mask.data(), 300, width, height, 255, &runs),
                     std::invalid_argument)
            << width << " x " << height;
    }
    EXPECT_EQ(mask, std::vector<uint8_t>(300 * 300, 7));
    EXPECT_TRUE(runs.empty());

    // A record that cannot grow leaves the fill half done; the next fill starts from clear
    // cells all the same.
    auto circle = [](double cx, double cy, double radius) {
        Contour contour(400);
        for (size_t i = 0; i < contour.size(); ++i) {
            const double angle = 2 * std::numbers::pi * static_cast<double>(i) / 400;
            contour[i] = {cx + radius * std::cos(angle), cy + radius * std::sin(angle)};
        }
        return contour;
    };
    const FlatPolygons big = polygons_of({circle(100.3, 99.8, 90)});
    const FlatPolygons small = polygons_of({circle(60.2, 150.1, 30.7)});
    rasterizer.fill(small, mask.data(), 300, 200, 200, 255);  // cells and rows allocated
    runs.clear();
    // Growing past 100 reserved runs takes more than 100 x sizeof(CoverageRun) bytes, which is the
    // size armed on the next line. The small fill has to come first: otherwise the rasterizer
    // would also be allocating its own cells and rows in the call that is meant to fail while
    // recording.
    runs.reserve(100);
    text_test::fail_next_allocation_of(100 * sizeof(CoverageRun) + 1);
    EXPECT_THROW(rasterizer.fill(big, mask.data(), 300, 200, 200, 255, &runs), std::bad_alloc);
    std::vector<uint8_t> after(300 * 300, 0);
    rasterizer.fill(small, after.data(), 300, 200, 200, 255);
    std::vector<uint8_t> fresh(300 * 300, 0);
    // An unused rasterizer gives the reference. Cells left over from the broken fill would make
    // the reused one differ from it.
    CoverageRasterizer{}.fill(small, fresh.data(), 300, 200, 200, 255);
    EXPECT_EQ(after, fresh);
}

TEST(CoverageRasterizer, BarAlphaTruncatesClampedCoverage) {
    struct Case {
        double coverage;
        uint8_t alpha;
    };
    // The product is cut, not rounded: 0.65 x 255 = 165.75 gives 165, and 0.999 x 255 = 254.745
    // gives 254. Values outside 0 to 1, infinities included, go to the nearer end and NaN goes to
    // 0; converting them to an integer as they are would be undefined or out of range. The last
    // case needs 1.0 / 255 to come back as a whole 1.
    const std::vector<Case> cases = {
        {0.65, 165},       {1.0, 255},      {1.5, 255},     {0.0, 0},     {-0.2, 0},
        {std::nan(""), 0}, {HUGE_VAL, 255}, {-HUGE_VAL, 0}, {0.999, 254}, {1.0 / 255, 1}};
    for (const auto& c : cases) EXPECT_EQ(coverage_alpha(c.coverage), c.alpha) << c.coverage;
}

}  // namespace
}  // namespace tarnwick::text
