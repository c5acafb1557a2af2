/*
 * Checks glyph outlines, and the steps that turn them into pixels, against FreeType reading the
 * same DejaVu Sans file. The provider works on the backend of a GdiMetrics and turns a key into
 * commands and points, in units of a 2048 em with y growing downwards. Later tests pass outlines
 * through trace_glyph_path into a ContourBuilder and on to CoverageRasterizer, or drive
 * flatten_curve and emit_clipped_polygon directly with small hand-made curves and polygons.
 * Synthetic bold is tested in a child process, since it needs a font set without a bold face.
 */
#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_BBOX_H

#include <cmath>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/text/private_fonts.h"
#include "text/contour_builder.h"
#include "text/coverage_rasterizer.h"
#include "text/font_catalog.h"
#include "text/font_registry.h"
#include "text/gdi_metrics.h"
#include "text/win32_glyph_path_provider.h"

namespace tarnwick::text {
namespace {

uint32_t family(std::string_view name) {
    return static_cast<uint32_t>(FontRegistry::instance().intern(name));
}

textlib::GlyphKey key_of(int32_t code_point, std::string_view family_name = "DejaVu Sans",
                         bool bold = false, bool italic = false) {
    return {code_point, family(family_name), static_cast<uint8_t>(bold),
            static_cast<uint8_t>(italic)};
}

void expect_same_outline(const textlib::GlyphPath& a, const textlib::GlyphPath& b) {
    EXPECT_EQ(a.commands, b.commands);
    EXPECT_EQ(a.points, b.points);
    EXPECT_EQ(a.advance, b.advance);
    EXPECT_EQ(a.top, b.top);
    EXPECT_EQ(a.depth, b.depth);
}

// DejaVu Sans opened straight through FreeType, for comparisons.
class RawFace {
public:
    RawFace() {
        const auto font = match_font(u"DejaVu Sans", false, false);
        // The order matters: the match is checked before font is dereferenced, and the library
        // must exist before a face can be opened in it. A failure is only recorded here, so tests
        // assert on the pointer they need before using it.
        if (!font || FT_Init_FreeType(&library) != 0 ||
            FT_New_Face(library, font->file.c_str(), font->index, &face) != 0) {
            ADD_FAILURE() << "cannot open DejaVu Sans";
        }
    }
    ~RawFace() {
        // The face goes first: FT_Done_FreeType also discards the faces of its library, and the
        // face pointer would then dangle.
        if (face) FT_Done_Face(face);
        if (library) FT_Done_FreeType(library);
    }
    FT_Library library = nullptr;
    FT_Face face = nullptr;
};

TEST(GlyphOutlines, SpacesReplacementsAndMissingCharacters) {
    GdiMetrics metrics;
    Win32GlyphPathProvider provider(metrics.backend());
    const auto space = provider.glyph_path(key_of(' '));
    ASSERT_TRUE(space.has_value());
    EXPECT_TRUE(space->commands.empty());
    EXPECT_TRUE(space->points.empty());
    EXPECT_EQ(space->advance, 651.0f);
    EXPECT_EQ(space->units_per_em, 2048.0f);
    EXPECT_EQ(space->top, 0.0f);

    const auto replacement = provider.glyph_path(key_of(0xFFFD));
    ASSERT_TRUE(replacement.has_value());
    EXPECT_FALSE(replacement->commands.empty());
    // 0x200041 is there because its low 16 bits are 0x41: a provider that cut the code point down
    // would draw an A instead of the replacement character. The last two values check the negative
    // side.
    for (const int32_t code_point : {0x1F600, 0x10FFFF, 0x200041, -1, INT32_MIN}) {
        SCOPED_TRACE(code_point);
        const auto outline = provider.glyph_path(key_of(code_point));
        ASSERT_TRUE(outline.has_value());
        expect_same_outline(*outline, *replacement);
    }
    // Characters the face lacks all give its glyph 0.
    const auto missing = provider.glyph_path(key_of(0xE000));
    const auto other_missing = provider.glyph_path(key_of(0x0FFF));
    ASSERT_TRUE(missing && other_missing);
    expect_same_outline(*missing, *other_missing);
    // Turns the width measured at size 18 back into font units, so outline and text metrics must
    // agree on the advance of glyph 0. The style names only the family and relies on a default
    // size of 18.
    EXPECT_EQ(missing->advance,
              metrics.measure_run(U"\uE000", TextStyle{family("DejaVu Sans")}) * 2048 / 18);
}

TEST(GlyphOutlines, EveryContourIsMoveToClose) {
    GdiMetrics metrics;
    Win32GlyphPathProvider provider(metrics.backend());
    for (char32_t c = 0x20; c < 0x250; ++c) {
        const auto outline = provider.glyph_path(key_of(static_cast<int32_t>(c)));
        ASSERT_TRUE(outline.has_value()) << static_cast<uint32_t>(c);
        size_t points = 0;
        bool open = false;
        for (const uint8_t command : outline->commands) {
            if (command == textlib::glyph_move_to) {
                ASSERT_FALSE(open) << static_cast<uint32_t>(c);
                open = true;
            } else {
                ASSERT_TRUE(open) << static_cast<uint32_t>(c);
            }
            if (command == textlib::glyph_close) open = false;
            // Counts points, not coordinates: move, line, line, close makes 3 points and so 6
            // values in outline->points.
            points += command == textlib::glyph_cubic_to ? 3
                      : command == textlib::glyph_close  ? 0
                                                         : 1;
        }
        EXPECT_FALSE(open);
        EXPECT_EQ(outline->points.size(), 2 * points);
    }
}

// FreeType's own walk at shift 1 (coordinates doubled, so implied midpoints stay exact),
// written as the commands and points our outlines should hold.
struct ExpectedOutline {
    std::vector<uint8_t> commands;
    std::vector<double> points;
    // The contour's start and the current point, with y already negated. The start lets
    // close_contour recognise a closing line, and the current point is where the next conic
    // begins.
    double start_x = 0, start_y = 0, x = 0, y = 0;
    int half_unit_ends = 0;
    int conic_ends = 0;

    // Must run before each new contour and once more after the last one, as FreeType reports no
    // close of its own. With no commands, or right after a close, it adds nothing.
    void close_contour() {
        // FreeType ends a contour with a line back to its start; a close says the same.
        if (!commands.empty() && commands.back() == textlib::glyph_line_to &&
            points[points.size() - 2] == start_x && points.back() == start_y) {
            commands.pop_back();
            points.resize(points.size() - 2);
        }
        if (!commands.empty() && commands.back() != textlib::glyph_close) {
            commands.push_back(textlib::glyph_close);
        }
    }
    void add(double px, double py) {
        points.push_back(px);
        points.push_back(-py);
    }
};

TEST(GlyphOutlines, QuadraticsBecomeExactCubicsWithExactImpliedPoints) {
    RawFace raw;
    ASSERT_NE(raw.face, nullptr);
    GdiMetrics metrics;
    Win32GlyphPathProvider provider(metrics.backend());
    FT_Outline_Funcs funcs{};
    // FreeType scales points up before it takes midpoints in integers. Between 3 and 6 the
    // midpoint is 4.5; doubled it is (6 + 12) / 2 = 9, and the callbacks halve it back to 4.5
    // without loss.
    funcs.shift = 1;
    funcs.move_to = [](const FT_Vector* to, void* user) {
        auto& e = *static_cast<ExpectedOutline*>(user);
        e.close_contour();
        e.commands.push_back(textlib::glyph_move_to);
        e.x = e.start_x = to->x / 2.0;
        e.y = e.start_y = -(to->y / 2.0);
        e.add(to->x / 2.0, to->y / 2.0);
        return 0;
    };
    funcs.line_to = [](const FT_Vector* to, void* user) {
        auto& e = *static_cast<ExpectedOutline*>(user);
        e.commands.push_back(textlib::glyph_line_to);
        e.add(to->x / 2.0, to->y / 2.0);
        e.x = to->x / 2.0;
        e.y = -(to->y / 2.0);
        return 0;
    };
    funcs.conic_to = [](const FT_Vector* control, const FT_Vector* to, void* user) {
        auto& e = *static_cast<ExpectedOutline*>(user);
        const double qx = control->x / 2.0, qy = -(control->y / 2.0);
        const double px = to->x / 2.0, py = -(to->y / 2.0);
        // A quadratic with control q equals the cubic whose controls lie two thirds of the way
        // from each end to q. From (0, 0) over q = (3, 6) to (6, 0) they are (2, 4) and (4, 4).
        e.commands.push_back(textlib::glyph_cubic_to);
        e.points.insert(e.points.end(),
                        {e.x + 2.0 / 3.0 * (qx - e.x), e.y + 2.0 / 3.0 * (qy - e.y),
                         px + 2.0 / 3.0 * (qx - px), py + 2.0 / 3.0 * (qy - py), px, py});
        ++e.conic_ends;
        // An odd doubled coordinate means a half unit, which comes from an implied midpoint, as
        // the font's own points are whole units. The test is against 0 because a negative odd
        // number leaves -1.
        if (to->x % 2 != 0 || to->y % 2 != 0) ++e.half_unit_ends;
        e.x = px;
        e.y = py;
        return 0;
    };
    funcs.cubic_to = [](const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user) {
        auto& e = *static_cast<ExpectedOutline*>(user);
        e.commands.push_back(textlib::glyph_cubic_to);
        e.add(c1->x / 2.0, c1->y / 2.0);
        e.add(c2->x / 2.0, c2->y / 2.0);
        e.add(to->x / 2.0, to->y / 2.0);
        e.x = to->x / 2.0;
        e.y = -(to->y / 2.0);
        return 0;
    };
    int half_unit_ends = 0;
    int conic_ends = 0;
    for (char32_t c = 0x20; c < 0x250; ++c) {
        SCOPED_TRACE(static_cast<uint32_t>(c));
        // Without scaling FreeType keeps the integer font units, unhinted, which are also the
        // provider's units here. A missing character loads glyph 0 on both sides.
        ASSERT_EQ(FT_Load_Char(raw.face, c, FT_LOAD_NO_SCALE), 0);
        ExpectedOutline expected;
        ASSERT_EQ(FT_Outline_Decompose(&raw.face->glyph->outline, &funcs, &expected), 0);
        expected.close_contour();
        half_unit_ends += expected.half_unit_ends;
        conic_ends += expected.conic_ends;
        const auto outline = provider.glyph_path(key_of(static_cast<int32_t>(c)));
        ASSERT_TRUE(outline.has_value());
        ASSERT_EQ(outline->commands, expected.commands);
        ASSERT_EQ(outline->points.size(), expected.points.size());
        for (size_t i = 0; i < expected.points.size(); ++i) {
            ASSERT_NEAR(outline->points[i], expected.points[i], 1e-3) << "coordinate " << i;
        }
    }
    // The comparison only shows something if many conic ends are implied half-unit points.
    EXPECT_GT(half_unit_ends, 1000);
    EXPECT_GT(conic_ends, 4000);
}

TEST(GlyphOutlines, BlackBoxTopAndDepthAreTheExactBoundsRoundedOutwards) {
    RawFace raw;
    ASSERT_NE(raw.face, nullptr);
    GdiMetrics metrics;
    Win32GlyphPathProvider provider(metrics.backend());
    for (const char32_t c : std::u32string(U"AgQ@&j,-_\u00c5\uFFFD")) {
        SCOPED_TRACE(static_cast<uint32_t>(c));
        ASSERT_EQ(FT_Load_Char(raw.face, c, FT_LOAD_NO_SCALE), 0);
        FT_BBox box;
        ASSERT_EQ(FT_Outline_Get_BBox(&raw.face->glyph->outline, &box), 0);
        const auto outline = provider.glyph_path(key_of(static_cast<int32_t>(c)));
        ASSERT_TRUE(outline.has_value());
        // DejaVu's em is 2048, so font units are outline units.
        EXPECT_EQ(outline->top, std::ceil(static_cast<double>(box.yMax)));
        // Depth counts downwards from the baseline and is never negative: yMin = -20 gives 20,
        // while a glyph that stays above the baseline with yMin = 5 gives 0.
        EXPECT_EQ(outline->depth, std::max(0.0, -std::floor(static_cast<double>(box.yMin))));
        EXPECT_EQ(outline->advance, static_cast<float>(raw.face->glyph->advance.x));
    }
}

TEST(GlyphOutlines, SynthesisedItalicShearsByTwelveDegrees) {
    GdiMetrics metrics;
    Win32GlyphPathProvider provider(metrics.backend());
    for (const char32_t c : std::u32string(U"lgO")) {
        const auto upright = provider.glyph_path(key_of(static_cast<int32_t>(c)));
        const auto slanted =
            provider.glyph_path(key_of(static_cast<int32_t>(c), "DejaVu Sans", false, true));
        ASSERT_TRUE(upright && slanted);
        ASSERT_EQ(upright->commands, slanted->commands);
        ASSERT_EQ(upright->points.size(), slanted->points.size());
        for (size_t i = 0; i < upright->points.size(); i += 2) {
            const double y = upright->points[i + 1];
            // 0.2126 is the tangent of 12 degrees. With y growing downwards, a point 1000 units
            // above the baseline has y = -1000 and moves 212.6 units to the right, while points on
            // the baseline stay.
            EXPECT_NEAR(slanted->points[i], upright->points[i] - 0.2126 * y, 1e-3);
            EXPECT_EQ(slanted->points[i + 1], upright->points[i + 1]);
        }
        EXPECT_EQ(slanted->advance, upright->advance);
    }
}

// Takes the x values only, at even indices, and counts control points as well. A path without
// points would give -2e9, so callers need a glyph that has an outline.
float outline_width(const textlib::GlyphPath& path) {
    float low = 1e9f;
    float high = -1e9f;
    for (size_t i = 0; i < path.points.size(); i += 2) {
        low = std::min(low, path.points[i]);
        high = std::max(high, path.points[i]);
    }
    return high - low;
}

// Run in a process whose fonts hold no bold face.
bool bold_is_synthesised() {
    GdiMetrics metrics;
    Win32GlyphPathProvider provider(metrics.backend());
    const auto regular = provider.glyph_path(key_of('l'));
    const auto bold = provider.glyph_path(key_of('l', "DejaVu Sans", true));
    // The presence checks come first, since the terms after them dereference both outlines.
    // Advance and width grow by 85 units, the width within 1, and the top rises by at least 42,
    // half of 85 rounded down.
    return regular && bold && bold->advance == regular->advance + 85 &&
           std::abs(outline_width(*bold) - outline_width(*regular) - 85) <= 1 &&
           bold->top >= regular->top + 42;
}

TEST(GlyphOutlines, SynthesisedBoldWidensOutlinesAndAdvances) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            setenv("FONTCONFIG_FILE", text_test::test_font_config("regular-sans-only.conf").c_str(),
                   1);
            std::exit(bold_is_synthesised() ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

// Rounds every point to 1/64 pixel, as a 26.6 outline holds it.
FlatPolygons rounded_to_64ths(const FlatPolygons& polygons) {
    // Both rasterizers can then be given the very same polygon: x = 1.51 becomes 97 / 64 =
    // 1.515625, which FreeType holds exactly.
    FlatPolygons rounded = polygons;
    for (Vec2& p : rounded.points) {
        p.x = std::nearbyint(p.x * 64) / 64;
        p.y = std::nearbyint(p.y * 64) / 64;
    }
    return rounded;
}

std::vector<uint8_t> render_with_freetype(FT_Library library, const FlatPolygons& polygons,
                                          int size) {
    std::vector<FT_Vector> points;
    std::vector<char> tags;
    std::vector<short> ends;
    // FreeType's y grows upwards, so rows are flipped: with size 13, y = 2.5 becomes 10.5 pixels,
    // or 672 in 64ths. Every point is marked as on the curve, which makes the edges straight.
    for (const Vec2& p : polygons.points) {
        points.push_back({static_cast<FT_Pos>(std::lround(p.x * 64)),
                          static_cast<FT_Pos>(std::lround((size - p.y) * 64))});
        tags.push_back(FT_CURVE_TAG_ON);
    }
    // contour_ends holds the index after a contour's last point and FreeType wants the last point
    // itself, so 3 becomes 2. These indices are shorts, so the polygons here must stay within
    // 32767 points.
    for (const size_t end : polygons.contour_ends) ends.push_back(static_cast<short>(end - 1));
    FT_Outline outline{};
    outline.n_points = static_cast<short>(points.size());
    outline.n_contours = static_cast<short>(ends.size());
    outline.points = points.data();
    outline.tags = tags.data();
    outline.contours = ends.data();
    outline.flags = FT_OUTLINE_NONE;  // non-zero winding
    std::vector<uint8_t> mask(static_cast<size_t>(size * size), 0);
    FT_Bitmap bitmap{};
    bitmap.rows = static_cast<unsigned>(size);
    bitmap.width = static_cast<unsigned>(size);
    bitmap.pitch = size;
    bitmap.buffer = mask.data();
    bitmap.num_grays = 256;
    bitmap.pixel_mode = FT_PIXEL_MODE_GRAY;
    EXPECT_EQ(FT_Outline_Get_Bitmap(library, &outline, &bitmap), 0);
    return mask;
}

// Shoelace sum over all contours: a hole runs the other way and so subtracts itself, and the
// absolute value at the end makes the overall direction irrelevant. The square (0, 0), (2, 0), (2,
// 2), (0, 2) sums to 8 and gives 4. Parts covered twice in the same direction count twice.
double polygon_area(const FlatPolygons& polygons) {
    double twice = 0;
    for (size_t k = 0; k < polygons.contour_count(); ++k) {
        const size_t begin = polygons.contour_begin(k);
        const size_t end = polygons.contour_ends[k];
        for (size_t i = begin; i < end; ++i) {
            const Vec2& a = polygons.points[i];
            const Vec2& b = polygons.points[i + 1 < end ? i + 1 : begin];
            twice += a.x * b.y - b.x * a.y;
        }
    }
    return std::abs(twice) / 2;
}

TEST(GlyphOutlines, RealGlyphsFillAsFreeTypeFillsTheSamePolygons) {
    RawFace raw;
    ASSERT_NE(raw.library, nullptr);
    GdiMetrics metrics;
    Win32GlyphPathProvider provider(metrics.backend());
    CoverageRasterizer rasterizer;
    for (const char32_t c : std::u32string(U"ag@&\uFFFD")) {
        const auto outline = provider.glyph_path(key_of(static_cast<int32_t>(c)));
        ASSERT_TRUE(outline.has_value());
        for (const double pixels : {6.0, 11.0, 24.0, 57.0, 150.0, 300.0}) {
            for (const double offset : {0.0, 17.0 / 64}) {
                SCOPED_TRACE("U+" + std::to_string(static_cast<uint32_t>(c)) + " at " +
                             std::to_string(pixels) + " px, offset " + std::to_string(offset));
                // 1.5 ems plus 4 pixels leaves room round the glyph: 6 pixels give a 13 by 13 tile
                // with the baseline at 2 + 6.6 = 8.6 when there is no offset.
                const int size = static_cast<int>(std::ceil(pixels * 1.5)) + 4;
                const double scale = pixels / 2048;
                ContourBuilder builder;
                builder.width = size;
                builder.height = size;
                trace_glyph_path(builder, *outline, [&](double x, double y) {
                    return Vec2{2 + offset + x * scale,
                                2 + 45.0 / 64 * (offset > 0) + pixels * 1.1 + y * scale};
                });
                const FlatPolygons polygons = rounded_to_64ths(builder.path);
                std::vector<uint8_t> ours(static_cast<size_t>(size * size), 0);
                rasterizer.fill(polygons, ours.data(), static_cast<size_t>(size), size, size, 255);
                const auto theirs = render_with_freetype(raw.library, polygons, size);
                double sum = 0;
                for (size_t i = 0; i < ours.size(); ++i) {
                    ASSERT_LE(std::abs(ours[i] - theirs[i]), 2)
                        << "pixel (" << i % size << ", " << i / size << ")";
                    sum += ours[i];
                }
                const double area = polygon_area(polygons);
                // Coverage added up over the tile must match the polygon's area, a check that does
                // not depend on FreeType. An area of 5000 pixels allows an error of 0.002 * 5000 +
                // 1 = 11.
                EXPECT_NEAR(sum / 255, area, 0.002 * area + 1);
            }
        }
    }
}

TEST(ContourBuilder, FlatteningHalvesUntilWithinAFifthOfAPixelAndRespectsTheBudget) {
    const double nan = std::nan("");
    struct Case {
        const char* name;
        Vec2 p0, p1, p2, p3;
        size_t min_points;
        size_t max_points;
    };
    // Controls 0.15 off the chord are close enough and 0.2 is not, so 0.2 itself already splits.
    // The curve outside the tile is not refined, however bent: only its end point is kept.
    const std::vector<Case> cases = {
        {"controls on the chord", {0, 0}, {3, 0}, {7, 0}, {10, 0}, 1, 1},
        {"controls 0.15 off", {0, 0}, {3, 0.15}, {7, 0.15}, {10, 0}, 1, 1},
        {"controls 0.2 off", {0, 0}, {3, 0.2}, {7, 0.2}, {10, 0}, 2, 2},
        {"a wide arc", {0, 10}, {0, 0}, {20, 0}, {20, 10}, 8, 64},
        {"outside the box", {-90, 0}, {-70, 60}, {-30, -60}, {-2, 5}, 1, 1},
        {"degenerate chord", {5, 5}, {5, 5.1}, {5, 5.1}, {5, 5}, 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ContourCounters counters;
        ContourBuilder builder;
        builder.width = 30;
        builder.height = 30;
        builder.counters = &counters;
        flatten_curve(builder, c.p0, c.p1, c.p2, c.p3, 0);
        EXPECT_GE(builder.contour.size(), c.min_points);
        EXPECT_LE(builder.contour.size(), c.max_points);
        EXPECT_EQ(builder.contour.back(), c.p3);
        EXPECT_EQ(counters.curve_subdivisions, builder.subdivisions);
        // A step either emits one point or halves into two more steps, so n points take n - 1
        // halvings and 2n - 1 steps: 1 point takes 1 step, 2 points take 3.
        EXPECT_EQ(builder.subdivisions, 2 * builder.contour.size() - 1);
    }
    struct Failing {
        const char* name;
        double scale;  // of the curve and of the tile
        Vec2 p1;
        uint64_t already;
    };
    // The budget is what ends a curve that does not become flat: the NaN control runs into it from
    // a count of 0, and once it is spent even a modest curve fails.
    const std::vector<Failing> failing = {
        {"NaN control", 1, {nan, 3}, 0},
        // Inside its own enormous tile the curve needs 2^17 halvings.
        {"enormous curve", 4e7, {0, 25}, 0},
        {"budget spent by earlier curves", 1, {3, 9}, glyph_subdivision_budget},
    };
    for (const auto& f : failing) {
        SCOPED_TRACE(f.name);
        ContourBuilder builder;
        // 30 * 4e7 = 1.2e9 still fits int32_t, whose largest value is 2147483647; a larger scale
        // has to keep to that.
        builder.width = static_cast<int32_t>(30 * f.scale);
        builder.height = static_cast<int32_t>(30 * f.scale);
        builder.subdivisions = f.already;
        const double k = f.scale;
        try {
            flatten_curve(builder, {0, 0}, {f.p1.x * k, f.p1.y * k}, {25 * k, 25 * k}, {25 * k, 0},
                          0);
            ADD_FAILURE() << "no error";
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), "Glyph subdivision budget exceeded");
        }
    }
}

TEST(ContourBuilder, ContoursAreClippedToTheTileGrownByOnePixel) {
    const double nan = std::nan("");
    struct Case {
        const char* name;
        std::vector<Vec2> contour;
        std::vector<Vec2> expected;  // empty: nothing added
    };
    // The tile is 10 by 8, so the clip box runs from -1 to 11 in x and from -1 to 9 in y. Contours
    // of one or two points add nothing to the path.
    const std::vector<Case> cases = {
        {"inside", {{1, 1}, {5, 1}, {5, 4}}, {{1, 1}, {5, 1}, {5, 4}}},
        {"left of -1", {{-9, 1}, {-2, 1}, {-2, 4}}, {}},
        {"two points", {{1, 1}, {5, 1}}, {}},
        {"cut by the left side",
         {{-3, 0}, {1, 0}, {1, 4}, {-3, 4}},
         {{-1, 0}, {1, 0}, {1, 4}, {-1, 4}}},
        {"covering everything",
         {{-50, -50}, {50, -50}, {50, 50}, {-50, 50}},
         {{-1, -1}, {11, -1}, {11, 9}, {-1, 9}}},
        {"one point", {{1, 1}}, {}},
        // Touching the boundary from outside leaves three copies of the touching point: a
        // polygon without area, emitted as any other.
        {"touching from outside", {{-5, 2}, {-1, 2}, {-5, 3}}, {{-1, 2}, {-1, 2}, {-1, 2}}},
        {"NaN point dropped",
         {{1, 1}, {5, 1}, {nan, 3}, {5, 4}, {1, 4}},
         {{1, 1}, {5, 1}, {5, 4}, {1, 4}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ContourCounters counters;
        ContourBuilder builder;
        builder.width = 10;
        builder.height = 8;
        builder.counters = &counters;
        builder.contour = c.contour;
        emit_clipped_polygon(builder);
        EXPECT_TRUE(builder.contour.empty());
        // Counts the points before clipping: the contour with a NaN point counts 5 although 4 come
        // out, and a contour that adds nothing is counted too.
        EXPECT_EQ(counters.largest_contour, c.contour.size());
        if (c.expected.empty()) {
            EXPECT_TRUE(builder.path.empty());
            continue;
        }
        ASSERT_EQ(builder.path.contour_count(), 1u);
        // Compare as cycles: the clip may start the polygon elsewhere.
        const auto& points = builder.path.points;
        ASSERT_EQ(points.size(), c.expected.size());
        size_t shift = 0;
        while (shift < points.size() && !(points[shift] == c.expected[0])) ++shift;
        // Stops here if the first expected point is nowhere in the result, as the loop below needs
        // a real starting place. Only the start is free; the direction of the polygon still has to
        // agree.
        ASSERT_LT(shift, points.size());
        for (size_t i = 0; i < points.size(); ++i) {
            EXPECT_EQ(points[(i + shift) % points.size()], c.expected[i]) << i;
        }
    }
}

}  // namespace
}  // namespace tarnwick::text
