/*
 * Checks how brush values are created, cleaned and passed on: presets, the sanitisers for
 * BrushSettings and StrokeStyle, the conversions between those two types, brush dynamics and the
 * copy into a Stroke. The sanitisers share their render-mode rules but differ on bad numbers: a
 * brush field returns to its default, while a style field goes to 0 or to a bound. Whole brushes
 * are compared field by field against an expected brush that starts from defaults, a preset or a
 * shared helper, so an unintended change to another field fails too.
 */
#include "engine/brush_settings.h"

#include "engine/stroke.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "record_fields.h"

namespace tarnwick {
namespace {

// A NaN is unequal to itself, so it appears only in inputs; where one must pass through unchanged
// the tests ask std::isnan.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// Every BrushSettings field in declaration order. (Kept out of clang-format, which reflows a
// macro body differently on every run.)
// clang-format off
#define BRUSH_FIELDS(X) \
    X(size) X(opacity) X(hardness) X(smoothing) X(smoothing_tolerance) X(stabiliser_mode) \
    X(stabiliser_distance) X(stabiliser_time) X(sharp_corners) X(spacing) X(flow) X(scatter) \
    X(taper) X(taper_by_length) X(pressure_size) X(pressure_flow) X(pressure_hardness) \
    X(angle_from_tilt) X(speed_fade) X(erase) X(oriented) X(angle) X(aspect) X(mixer) \
    X(mixer_param1) X(mixer_param2) X(strand_count) X(strand_spread) X(strand_jitter) \
    X(strand_clump) X(strand_size_jitter) X(strand_dropout) X(tip_id) X(stamped) \
    X(render_mode) X(accumulation_cap) X(falloff_exponent)
// clang-format on

#define COUNT_FIELD(field) +1
// Each listed field expands to +1, so the left side is 0 +1 +1 and so on, one step per field.
// Without this check a field added to BrushSettings but not to the list would drop out of
// expect_same_brush unnoticed.
static_assert(0 BRUSH_FIELDS(COUNT_FIELD) == test::field_count<BrushSettings>(),
              "BRUSH_FIELDS must list the new BrushSettings field");
#undef COUNT_FIELD

// Field-by-field exact comparison that names each differing field.
void expect_same_brush(const BrushSettings& actual, const BrushSettings& expected) {
// Expands to one check per listed field. EXPECT_EQ does not stop at the first failure, so a single
// run reports each field that differs.
#define EXPECT_SAME_FIELD(field) EXPECT_EQ(actual.field, expected.field) << "field " #field;
    BRUSH_FIELDS(EXPECT_SAME_FIELD)
#undef EXPECT_SAME_FIELD
}

// The expected brush is a default one plus the listed assignments, so a preset that touches an
// unlisted field fails as well. Types outside 0..13, negative ones included, give the plain
// default brush and the name "Brush".
TEST(BrushPreset, EachPresetSetsExactlyItsFields) {
    struct Case {
        int type;
        const char* name;
        std::function<void(BrushSettings&)> set;
    };
    // Common base of presets 3, 4, 12 and 13, which add their own fields after calling it.
    const auto soft = [](BrushSettings& b) {
        b.size = 28;
        b.opacity = 0.35;
        b.hardness = 0.12;
        b.smoothing = 0.2;
    };
    const Case cases[] = {
        {0, "Pencil",
         [](BrushSettings& b) {
             b.size = 4;
             b.opacity = 0.55;
             b.hardness = 0.82;
             b.smoothing = 0.25;
             b.pressure_size = 0.35;
             b.pressure_flow = 0.4;
         }},
        {1, "Paintbrush",
         [](BrushSettings& b) {
             b.size = 6;
             b.smoothing = 0.35;
         }},
        {2, "Marker",
         [](BrushSettings& b) {
             b.size = 18;
             b.opacity = 0.68;
             b.hardness = 0.7;
             b.smoothing = 0.2;
         }},
        {3, "Soft Cell Brush", soft},
        {4, "Build-up Brush",
         [&](BrushSettings& b) {
             soft(b);
             // This is the double nearest to 28 * 0.2 as computed, one step above the literal 5.6.
             // The comparison is exact, so the extra digits matter.
             b.spacing = 5.6000000000000005;
             b.flow = 0.5;
             b.falloff_exponent = 2.1;
             b.stamped = true;
             b.render_mode = 1;
             // Equal to the opacity from soft, as it must be: sanitising a brush in mode 1 or 3
             // replaces the cap with the opacity, and presets have to pass through that unchanged.
             b.accumulation_cap = 0.35;
         }},
        {5, "Calligraphy",
         [](BrushSettings& b) {
             b.size = 16;
             b.opacity = 0.9;
             b.hardness = 0.94;
             b.smoothing = 0.3;
             b.oriented = true;
             b.angle = -35;
             b.aspect = 0.3;
             b.angle_from_tilt = true;
         }},
        {6, "Hard brush",
         [](BrushSettings& b) {
             b.size = 14;
             b.smoothing = 0.15;
         }},
        {7, "Strand brush",
         [](BrushSettings& b) {
             b.size = 18;
             b.opacity = 0.88;
             b.hardness = 0.94;
             b.smoothing = 0.25;
             b.strand_count = 10;
             b.strand_spread = 0.92;
             b.strand_jitter = 0.16;
             b.strand_clump = 0.24;
             b.strand_size_jitter = 0.18;
             b.strand_dropout = 0.06;
         }},
        {8, "Fude brush",
         [](BrushSettings& b) {
             b.size = 22;
             b.smoothing = 0.35;
             b.pressure_size = 0.3;
             b.pressure_flow = 0.45;
             b.taper = 0.35;
             b.taper_by_length = true;
         }},
        {9, "Mixer brush",
         [](BrushSettings& b) {
             b.size = 18;
             b.opacity = 0.88;
             b.hardness = 0.78;
             b.smoothing = 0.3;
             b.mixer = true;
             b.mixer_param1 = 0.38;
             b.mixer_param2 = 0.82;
         }},
        {10, "Eraser (precise)",
         [](BrushSettings& b) {
             b.smoothing = 0.2;
             b.erase = 1;
         }},
        {11, "Eraser (broad)",
         [](BrushSettings& b) {
             b.size = 36;
             b.hardness = 0.85;
             b.smoothing = 0.15;
             b.erase = 1;
         }},
        {12, "Soft Brush Accumulated",
         [&](BrushSettings& b) {
             soft(b);
             // The accumulation cap is left at its default of 1 here. Mode 2 does not tie the cap
             // to the opacity, unlike modes 1 and 3.
             b.render_mode = 2;
         }},
        {13, "Soft Wash",
         [&](BrushSettings& b) {
             soft(b);
             b.accumulation_cap = 0.35;
             b.flow = 0.7;
             b.render_mode = 3;
         }},
        {-1, "Brush", [](BrushSettings&) {}},
        {14, "Brush", [](BrushSettings&) {}},
        {1000000, "Brush", [](BrushSettings&) {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("preset ") + std::to_string(c.type) + " " + c.name);
        BrushSettings expected;
        c.set(expected);
        expect_same_brush(brush_preset(c.type), expected);
        EXPECT_EQ(brush_preset_name(c.type), c.name);
    }
}

// A preset may be used without sanitising it first, which holds only while each one obeys the
// ranges and render-mode rules. A new build-up preset with hardness above 0.75, for instance,
// would fail here.
TEST(BrushPreset, EveryPresetIsAlreadySanitised) {
    for (int type = 0; type < brush_preset_count; ++type) {
        SCOPED_TRACE(type);
        expect_same_brush(sanitize_brush_settings(brush_preset(type)), brush_preset(type));
    }
}

// A non-finite value is replaced by the field's default before the range is applied, so an
// infinite size gives 8 and not a bound. Finite values outside a range move to its nearest end.
// Where a result equals the default, the expected brush does not mention it.
TEST(SanitizeBrushSettings, NonFiniteFieldsTakeTheirDefaultsThenClamp) {
    struct Case {
        const char* name;
        std::function<void(BrushSettings&)> input;
        std::function<void(BrushSettings&)> expected;  // applied to the default brush
    };
    const Case cases[] = {
        {"NaN size gives the default 8", [](BrushSettings& b) { b.size = nan; }, {}},
        {"infinite size gives 8 rather than a clamp", [](BrushSettings& b) { b.size = inf; }, {}},
        {"negative size gives 0", [](BrushSettings& b) { b.size = -3; },
         [](BrushSettings& b) { b.size = 0; }},
        {"NaN pressure fractions give 1",
         [](BrushSettings& b) {
             b.pressure_size = nan;
             b.pressure_flow = -inf;
             b.pressure_hardness = nan;
         },
         {}},
        {"NaN opacity, hardness and flow give 1",
         [](BrushSettings& b) {
             b.opacity = nan;
             b.hardness = inf;
             b.flow = nan;
         },
         {}},
        {"NaN mixer parameters and aspect take their own defaults",
         [](BrushSettings& b) {
             b.mixer_param1 = nan;
             b.mixer_param2 = nan;
             b.aspect = nan;
             b.falloff_exponent = nan;
         },
         {}},
        {"fractions above 1 and below 0 clamp",
         [](BrushSettings& b) {
             b.opacity = 1.5;
             b.hardness = -0.5;
             b.smoothing = 2;
             b.taper = 7;
             b.speed_fade = -1;
             b.strand_dropout = 3;
             b.mixer_param2 = -2;
         },
         [](BrushSettings& b) {
             // Opacity 1.5 clamps to 1 and speed_fade -1 to 0; both are the defaults, so they need
             // no line here.
             b.hardness = 0;
             b.smoothing = 1;
             b.taper = 1;
             b.mixer_param2 = 0;
             b.strand_dropout = 1;
         }},
        {"falloff exponent 20 gives 8", [](BrushSettings& b) { b.falloff_exponent = 20; },
         [](BrushSettings& b) { b.falloff_exponent = 8; }},
        {"falloff exponent 0.01 gives 0.1", [](BrushSettings& b) { b.falloff_exponent = 0.01; },
         [](BrushSettings& b) { b.falloff_exponent = 0.1; }},
        {"aspect 0 gives 0.05", [](BrushSettings& b) { b.aspect = 0; },
         [](BrushSettings& b) { b.aspect = 0.05; }},
        {"strand count limited to 1..64",
         [](BrushSettings& b) {
             b.strand_count = 100;
             b.tip_id = -4;
         },
         [](BrushSettings& b) { b.strand_count = 64; }},
        {"strand count 0 gives 1", [](BrushSettings& b) { b.strand_count = -7; }, {}},
        {"spacing and scatter have no upper bound",
         [](BrushSettings& b) {
             b.spacing = 500;
             b.scatter = 12;
         },
         [](BrushSettings& b) {
             b.spacing = 500;
             b.scatter = 12;
         }},
        {"NaN or negative spacing and scatter give 0",
         [](BrushSettings& b) {
             b.spacing = nan;
             b.scatter = -2;
         },
         {}},
        {"strand fractions clamp to [0, 1] and NaN gives 0",
         [](BrushSettings& b) {
             b.strand_spread = 1.5;
             b.strand_jitter = nan;
             b.strand_clump = -0.5;
             b.strand_size_jitter = inf;
         },
         [](BrushSettings& b) { b.strand_spread = 1; }},
        {"angle is only made finite, not wrapped", [](BrushSettings& b) { b.angle = 725; },
         [](BrushSettings& b) { b.angle = 725; }},
        {"NaN angle gives 0", [](BrushSettings& b) { b.angle = nan; }, {}},
        {"NaN accumulation cap takes the sanitised opacity",
         [](BrushSettings& b) {
             // The opacity differs from the default 1 so that the cap's source can be seen. The
             // next case makes both NaN and needs the order: the opacity becomes 1 first, and the
             // cap then takes that 1.
             b.opacity = 0.4;
             b.accumulation_cap = nan;
         },
         [](BrushSettings& b) {
             b.opacity = 0.4;
             b.accumulation_cap = 0.4;
         }},
        {"NaN accumulation cap with NaN opacity gives 1",
         [](BrushSettings& b) {
             b.opacity = nan;
             b.accumulation_cap = nan;
         },
         {}},
        {"stabiliser fields and erase pass unchanged",
         [](BrushSettings& b) {
             // These values are out of any sensible range on purpose, to show that the brush
             // sanitiser does not touch these fields.
             b.smoothing_tolerance = -5;
             b.stabiliser_mode = 17;
             b.stabiliser_distance = -1;
             b.stabiliser_time = 1e9;
             b.erase = 3;
         },
         [](BrushSettings& b) {
             b.smoothing_tolerance = -5;
             b.stabiliser_mode = 17;
             b.stabiliser_distance = -1;
             b.stabiliser_time = 1e9;
             b.erase = 3;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BrushSettings input;
        c.input(input);
        BrushSettings expected;
        // An empty function stands for the untouched default brush, and calling it would throw
        // std::bad_function_call.
        if (c.expected) {
            c.expected(expected);
        }
        expect_same_brush(sanitize_brush_settings(input), expected);
    }
}

// A brush that uses every feature a render mode may take away.
BrushSettings fully_featured_brush(std::int32_t render_mode) {
    // The values are in range, so any change apart from an unknown mode comes from the render-mode
    // rules. Hardness 0.9 exceeds the build-up limit of 0.75, the cap of 0.2 differs from the
    // opacity, and stamped is off so that a mode turning it on shows.
    BrushSettings b;
    b.opacity = 0.6;
    b.hardness = 0.9;
    b.accumulation_cap = 0.2;
    b.tip_id = 5;
    b.scatter = 2;
    b.strand_count = 10;
    b.strand_spread = 0.5;
    b.oriented = true;
    b.mixer = true;
    b.stamped = false;
    b.render_mode = render_mode;
    return b;
}

TEST(SanitizeBrushSettings, RenderModeRules) {
    {
        SCOPED_TRACE("unknown mode falls back to plain and keeps tip and strands");
        const BrushSettings b = sanitize_brush_settings(fully_featured_brush(7));
        BrushSettings expected = fully_featured_brush(0);
        expect_same_brush(b, expected);
    }
    {
        SCOPED_TRACE("negative mode falls back to plain");
        EXPECT_EQ(sanitize_brush_settings(fully_featured_brush(-1)).render_mode, 0);
    }
    {
        SCOPED_TRACE("build-up caps hardness, stamps and caps accumulation at opacity");
        BrushSettings expected = fully_featured_brush(1);
        expected.hardness = 0.75;
        expected.stamped = true;
        // The cap is replaced by the opacity and not just limited by it: 0.2 rises to 0.6 here,
        // while in the stroke test below 1 falls to 0.2.
        expected.accumulation_cap = 0.6;
        expect_same_brush(sanitize_brush_settings(fully_featured_brush(1)), expected);
    }
    {
        SCOPED_TRACE("build-up leaves a softer hardness alone");
        BrushSettings input = fully_featured_brush(1);
        input.hardness = 0.3;
        EXPECT_EQ(sanitize_brush_settings(input).hardness, 0.3);
    }
    {
        SCOPED_TRACE("accumulated clears tip, scatter, strands, stamp, orientation and mixer");
        BrushSettings expected = fully_featured_brush(2);
        expected.tip_id = 0;
        expected.scatter = 0;
        // Only the count is reset. The strand spread of 0.5 stays in the brush, and the cap of 0.2
        // is kept as well.
        expected.strand_count = 1;
        expected.oriented = false;
        expected.mixer = false;
        expected.stamped = false;
        expect_same_brush(sanitize_brush_settings(fully_featured_brush(2)), expected);
    }
    {
        SCOPED_TRACE("wash clears the same and caps accumulation at opacity");
        BrushSettings input = fully_featured_brush(3);
        // The helper leaves stamped off, so it is switched on here to prove that the mode clears
        // it.
        input.stamped = true;
        BrushSettings expected = fully_featured_brush(3);
        expected.tip_id = 0;
        expected.scatter = 0;
        expected.strand_count = 1;
        expected.oriented = false;
        expected.mixer = false;
        expected.stamped = false;
        expected.accumulation_cap = 0.6;
        expect_same_brush(sanitize_brush_settings(input), expected);
    }
    {
        SCOPED_TRACE("wash caps at the sanitised opacity");
        BrushSettings input = fully_featured_brush(3);
        // Opacity 4 is clamped to 1 before it is copied to the cap, which would otherwise become
        // 4.
        input.opacity = 4;
        EXPECT_EQ(sanitize_brush_settings(input).accumulation_cap, 1);
    }
}

// For these fields a style turns NaN and both infinities into 0, where the brush sanitiser would
// restore a default. Colour channels are limited to 0..1, so {nan, 2, -1} becomes {0, 1, 0}. Code
// that swaps one sanitiser for the other would change these results.
TEST(SanitizeStrokeStyle, NonFiniteBecomesZeroNotTheDefault) {
    StrokeStyle s;
    s.size = nan;
    s.pressure_size = nan;
    s.opacity = inf;
    s.mixer_param1 = nan;
    s.accumulation_cap = nan;
    s.strand_jitter = -inf;
    s.color = {nan, 2, -1};
    const StrokeStyle out = sanitize_stroke_style(s);
    EXPECT_EQ(out.size, 0);
    EXPECT_EQ(out.pressure_size, 0);
    EXPECT_EQ(out.opacity, 0);
    EXPECT_EQ(out.mixer_param1, 0);
    EXPECT_EQ(out.accumulation_cap, 0);
    EXPECT_EQ(out.strand_jitter, 0);
    EXPECT_EQ(out.color, (std::array<double, 3>{0, 1, 0}));

    // The same fields in a brush take their defaults.
    BrushSettings b;
    b.size = nan;
    b.pressure_size = nan;
    const BrushSettings sanitised = sanitize_brush_settings(b);
    EXPECT_EQ(sanitised.size, 8);
    EXPECT_EQ(sanitised.pressure_size, 1);
}

// Aspect is held to 0.05..1 and the falloff exponent to 0.1..8. The order of the two clamps
// matters for NaN: it has to leave the upper one as 1 or 8, after which the lower one has nothing
// to do. Infinities simply land on the bound they pass.
TEST(SanitizeStrokeStyle, UpperClampFirstTurnsNanIntoTheUpperBound) {
    StrokeStyle s;
    s.aspect = nan;
    s.falloff_exponent = nan;
    StrokeStyle out = sanitize_stroke_style(s);
    EXPECT_EQ(out.aspect, 1);
    EXPECT_EQ(out.falloff_exponent, 8);

    s.aspect = 0;
    s.falloff_exponent = 0.01;
    out = sanitize_stroke_style(s);
    EXPECT_EQ(out.aspect, 0.05);
    EXPECT_EQ(out.falloff_exponent, 0.1);

    s.aspect = -inf;
    s.falloff_exponent = inf;
    out = sanitize_stroke_style(s);
    EXPECT_EQ(out.aspect, 0.05);
    EXPECT_EQ(out.falloff_exponent, 8);
}

// NaN and negative values become 0, but large ones stay. A flow of 3 therefore survives in a
// style, whereas brush_from_stroke_style reduces the same flow to 1.
TEST(SanitizeStrokeStyle, NonNegativeFieldsHaveNoUpperBound) {
    StrokeStyle s;
    s.flow = 3;
    s.spacing = nan;
    s.scatter = -2;
    s.speed_fade = 5;
    s.size = -1;
    StrokeStyle out = sanitize_stroke_style(s);
    EXPECT_EQ(out.flow, 3);
    EXPECT_EQ(out.spacing, 0);
    EXPECT_EQ(out.scatter, 0);
    EXPECT_EQ(out.speed_fade, 5);
    EXPECT_EQ(out.size, 0);

    s.flow = -0.5;
    s.speed_fade = nan;
    out = sanitize_stroke_style(s);
    EXPECT_EQ(out.flow, 0);
    EXPECT_EQ(out.speed_fade, 0);
}

// The range is -180 up to but not including 180, so 180 itself becomes -180. Whole turns are
// removed: 765 - 720 = 45 and -539 + 360 = -179. A brush differs, since it keeps an angle of 725
// as it is.
TEST(SanitizeStrokeStyle, AngleWrapsIntoHalfOpenRange) {
    struct Case {
        double in;
        double out;
    };
    const Case cases[] = {
        {0, 0},    {179, 179}, {180, -180}, {-180, -180}, {190, -170}, {-190, 170}, {540, -180},
        {765, 45}, {-35, -35}, {-360, 0},   {nan, 0},     {inf, 0},    {-inf, 0},   {-539, -179},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        StrokeStyle s;
        s.angle = c.in;
        EXPECT_EQ(sanitize_stroke_style(s).angle, c.out);
    }
}

TEST(SanitizeStrokeStyle, IntegerFieldsAndPassThroughFields) {
    StrokeStyle s;
    s.strand_count = 0;
    s.tip_id = -3;
    // An unknown mode becomes 0, which lets the oriented flag below survive; modes 2 and 3 would
    // clear it.
    s.render_mode = 4;
    s.erase = 7;
    s.smoothing_tolerance = nan;
    s.stabiliser_mode = 9;
    s.stabiliser_distance = -4;
    s.stabiliser_time = inf;
    s.sharp_corners = true;
    s.taper_by_length = true;
    s.angle_from_tilt = true;
    s.oriented = true;
    StrokeStyle out = sanitize_stroke_style(s);
    EXPECT_EQ(out.strand_count, 1);
    EXPECT_EQ(out.tip_id, 0);
    EXPECT_EQ(out.render_mode, 0);
    EXPECT_EQ(out.erase, 7);
    // Smoothing and stabiliser fields pass through unchecked, so even a NaN or an infinity comes
    // out as it went in.
    EXPECT_TRUE(std::isnan(out.smoothing_tolerance));
    EXPECT_EQ(out.stabiliser_mode, 9);
    EXPECT_EQ(out.stabiliser_distance, -4);
    EXPECT_EQ(out.stabiliser_time, inf);
    EXPECT_TRUE(out.sharp_corners);
    EXPECT_TRUE(out.taper_by_length);
    EXPECT_TRUE(out.angle_from_tilt);
    EXPECT_TRUE(out.oriented);

    s.strand_count = 65;
    EXPECT_EQ(sanitize_stroke_style(s).strand_count, 64);
}

// The unsanitised brush is converted first and cleaned as a style, then compared with the same
// brush cleaned directly. The fields checked are ones the modes alter, so a rule changed in only
// one sanitiser shows up here.
TEST(SanitizeStrokeStyle, RenderModeRulesMatchTheBrush) {
    for (std::int32_t mode : {0, 1, 2, 3}) {
        SCOPED_TRACE(mode);
        const BrushSettings brush = fully_featured_brush(mode);
        const StrokeStyle style = sanitize_stroke_style(stroke_style_from_brush({0, 0, 0}, brush));
        const BrushSettings expected = sanitize_brush_settings(brush);
        EXPECT_EQ(style.hardness, expected.hardness);
        EXPECT_EQ(style.accumulation_cap, expected.accumulation_cap);
        EXPECT_EQ(style.stamped, expected.stamped);
        EXPECT_EQ(style.tip_id, expected.tip_id);
        EXPECT_EQ(style.scatter, expected.scatter);
        EXPECT_EQ(style.oriented, expected.oriented);
        EXPECT_EQ(style.mixer, expected.mixer);
        EXPECT_EQ(style.strand_count, expected.strand_count);
    }
}

// The conversion is a plain copy, so opacity 7 and a NaN colour channel pass through. Two fields
// are exceptions: an erase value of 2 becomes 0 while 1 is kept, and mode 9 becomes 0 while 3 is
// kept.
TEST(StrokeStyleConversion, StyleFromBrushCopiesFieldsAndNormalisesFlags) {
    BrushSettings b = brush_preset(7);
    b.erase = 2;
    b.render_mode = 9;
    b.opacity = 7;  // not sanitised by the conversion
    b.smoothing_tolerance = 1.25;
    b.stabiliser_mode = 4;
    const std::array<double, 3> color = {0.25, nan, 3};
    const StrokeStyle s = stroke_style_from_brush(color, b);
    EXPECT_EQ(s.erase, 0);
    EXPECT_EQ(s.render_mode, 0);
    EXPECT_EQ(s.opacity, 7);
    EXPECT_EQ(s.color[0], 0.25);
    EXPECT_TRUE(std::isnan(s.color[1]));
    EXPECT_EQ(s.color[2], 3);
    EXPECT_EQ(s.size, 18);
    EXPECT_EQ(s.strand_count, 10);
    EXPECT_EQ(s.strand_spread, 0.92);
    EXPECT_EQ(s.smoothing_tolerance, 1.25);
    EXPECT_EQ(s.stabiliser_mode, 4);

    b.erase = 1;
    b.render_mode = 3;
    const StrokeStyle erasing = stroke_style_from_brush(color, b);
    EXPECT_EQ(erasing.erase, 1);
    EXPECT_EQ(erasing.render_mode, 3);
}

TEST(StrokeStyleConversion, EveryPresetSurvivesTheRoundTrip) {
    for (int type = 0; type < brush_preset_count; ++type) {
        SCOPED_TRACE(type);
        BrushSettings brush = brush_preset(type);
        // Fields no preset sets, so that their copy is seen too.
        brush.smoothing_tolerance = 2.5;
        brush.stabiliser_mode = 2;
        brush.stabiliser_distance = 6;
        brush.stabiliser_time = 0.04;
        brush.sharp_corners = true;
        brush.speed_fade = 0.3;
        brush.tip_id = type == 4 ? 0 : 3;
        // Fields away from their defaults, so that a missing copy shows; the render-mode rules
        // of the sanitiser decide which of them a preset keeps.
        brush.scatter = 1.5;
        brush.pressure_hardness = 0.45;
        brush.stamped = true;
        brush.accumulation_cap = 0.8;
        // The way back sanitises its result, so the brush has to be sanitised beforehand or the
        // two sides would differ for that reason alone. The colour is arbitrary, as BrushSettings
        // has no field for it.
        const BrushSettings sanitised = sanitize_brush_settings(brush);
        expect_same_brush(brush_from_stroke_style(stroke_style_from_brush({1, 0, 0}, sanitised)),
                          sanitised);
    }
}

// Brush rules apply to the result, so a NaN size becomes 8 and not the 0 a sanitised style would
// hold. Erase 5 becomes 0 through the conversion itself, because the brush sanitiser leaves erase
// alone.
TEST(StrokeStyleConversion, BrushFromStyleSanitises) {
    StrokeStyle s;
    s.size = nan;
    s.erase = 5;
    s.render_mode = -1;
    s.flow = 3;
    s.hardness = 0.95;
    const BrushSettings b = brush_from_stroke_style(s);
    EXPECT_EQ(b.size, 8);
    EXPECT_EQ(b.erase, 0);
    EXPECT_EQ(b.render_mode, 0);
    EXPECT_EQ(b.flow, 1);

    s.render_mode = 1;
    EXPECT_EQ(brush_from_stroke_style(s).hardness, 0.75);
}

// Spacing is stored as a multiple of the base size, here 0.25 * 40 = 10, and any nonzero stamped
// value counts as true. Size, opacity and render mode are kept. The render-mode rules are not run:
// in mode 1 they would set the cap to the opacity of 0.5, but it stays at the default.
TEST(ApplyBrushDynamics, WritesBehaviourAndClearsStrands) {
    BrushSettings b = brush_preset(7);
    b.size = 12;
    b.taper_by_length = true;
    b.render_mode = 1;
    b.opacity = 0.5;
    BrushDynamics d;
    d.stamped = 2;
    d.spacing = 0.25;
    d.flow = nan;     // clamp01 turns non-finite into 0, not into the field's default
    d.scatter = 1.5;  // no upper bound
    d.taper = 4;
    d.hardness = -1;
    d.pressure_size = 0.3;
    d.pressure_flow = inf;
    d.pressure_hardness = 0.6;
    apply_brush_dynamics(d, 40, b);

    BrushSettings expected = brush_preset(7);
    expected.size = 12;
    expected.render_mode = 1;
    expected.opacity = 0.5;
    expected.stamped = true;
    expected.spacing = 10;
    expected.flow = 0;
    expected.scatter = 1.5;
    expected.taper = 1;
    expected.taper_by_length = false;
    expected.hardness = 0;
    expected.pressure_size = 0.3;
    expected.pressure_flow = 0;
    expected.pressure_hardness = 0.6;
    // One strand is the value for no strand effect; 0 would be below the sanitiser's minimum.
    expected.strand_count = 1;
    expected.strand_spread = 0;
    expected.strand_jitter = 0;
    expected.strand_clump = 0;
    expected.strand_size_jitter = 0;
    expected.strand_dropout = 0;
    expect_same_brush(b, expected);
}

// A base size that is zero, negative or non-finite is replaced by the brush size, so 0.5 * 20
// gives 10. With a usable base of 4 the result is 2. Negative or NaN spacing gives 0, and the
// brush size itself never changes.
TEST(ApplyBrushDynamics, SpacingBaseFallsBackToTheBrushSize) {
    struct Case {
        double base_size;
        double dynamics_spacing;
        double spacing;
    };
    const Case cases[] = {
        {0, 0.5, 10}, {-3, 0.5, 10}, {nan, 0.5, 10}, {inf, 0.5, 10},
        {4, 0.5, 2},  {4, -1, 0},    {4, nan, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "base " << c.base_size << " spacing " << c.dynamics_spacing);
        BrushSettings b;
        b.size = 20;
        BrushDynamics d;
        d.spacing = c.dynamics_spacing;
        apply_brush_dynamics(d, c.base_size, b);
        EXPECT_EQ(b.spacing, c.spacing);
        EXPECT_EQ(b.size, 20);
    }
}

// The stroke receives sanitised values, so tip -6 arrives as 0 and aspect 0 as 0.05. The erase
// flag is set on the brush, and the stroke has an id, a layer and two spans, to show that none of
// these are overwritten.
TEST(ApplyBrushToStroke, CopiesTheSanitisedBrushFieldsOnly) {
    BrushSettings b = brush_preset(5);  // Calligraphy: oriented with a narrow aspect
    b.tip_id = -6;
    b.aspect = 0;
    b.flow = 0.6;
    b.spacing = 2.5;
    b.falloff_exponent = 3;
    b.pressure_size = 0.25;
    b.pressure_flow = 0.45;
    b.scatter = 3;
    b.speed_fade = 0.4;
    b.size = 50;
    b.opacity = 0.2;
    b.erase = 1;
    b.mixer = true;
    b.mixer_param1 = 0.1;
    b.mixer_param2 = 0.2;
    b.taper = 0.3;
    b.taper_by_length = true;
    b.pressure_hardness = 0.5;

    Stroke stroke;
    stroke.id = 12;
    stroke.layer_id = 3;
    stroke.spans.resize(2);
    apply_brush_to_stroke(stroke, b);

    EXPECT_TRUE(stroke.oriented);
    EXPECT_EQ(stroke.aspect, 0.05);
    EXPECT_EQ(stroke.tip_id, 0);
    EXPECT_FALSE(stroke.stamped);
    EXPECT_EQ(stroke.render_mode, 0);
    EXPECT_EQ(stroke.accumulation_cap, 1);
    EXPECT_EQ(stroke.falloff_exponent, 3);
    EXPECT_EQ(stroke.smoothing, 0.3);
    EXPECT_EQ(stroke.spacing, 2.5);
    EXPECT_EQ(stroke.flow, 0.6);
    EXPECT_EQ(stroke.scatter, 3);
    EXPECT_EQ(stroke.taper, 0.3);
    EXPECT_TRUE(stroke.taper_by_length);
    EXPECT_EQ(stroke.pressure_size, 0.25);
    EXPECT_EQ(stroke.pressure_flow, 0.45);
    EXPECT_EQ(stroke.pressure_hardness, 0.5);
    EXPECT_TRUE(stroke.angle_from_tilt);
    EXPECT_EQ(stroke.speed_fade, 0.4);
    EXPECT_TRUE(stroke.mixer);
    EXPECT_EQ(stroke.mixer_param1, 0.1);
    EXPECT_EQ(stroke.mixer_param2, 0.2);
    // Identity, erase and spans are not the brush's to set.
    EXPECT_EQ(stroke.id, 12);
    EXPECT_EQ(stroke.layer_id, 3);
    EXPECT_EQ(stroke.erase, 0);
    EXPECT_EQ(stroke.spans.size(), 2u);

    // The render-mode rules reach the stroke: a wash brush loses its tip and orientation.
    b.render_mode = 3;
    b.tip_id = 4;
    apply_brush_to_stroke(stroke, b);
    EXPECT_EQ(stroke.render_mode, 3);
    EXPECT_EQ(stroke.tip_id, 0);
    EXPECT_FALSE(stroke.oriented);
    EXPECT_FALSE(stroke.mixer);
    // The brush still has opacity 0.2, which replaces the cap of 1 that mode 0 left on the stroke.
    EXPECT_EQ(stroke.accumulation_cap, 0.2);

    b.render_mode = 1;
    apply_brush_to_stroke(stroke, b);
    // The brush never asked for stamping; build-up mode turns it on during sanitising, before the
    // copy.
    EXPECT_TRUE(stroke.stamped);
    EXPECT_EQ(stroke.accumulation_cap, 0.2);
}

}  // namespace
}  // namespace tarnwick
