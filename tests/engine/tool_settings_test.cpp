/*
 * Checks how tool settings held in screen pixels become the BrushSettings that the engine paints
 * with. make_brush_settings takes the zoom and the dpi scale, combines the pen's own values with a
 * preset or with custom dynamics, multiplies screen lengths by the dpi scale and divides them by
 * the zoom. Separately, normalize and set_sharpness bring stored fields into range, and the
 * current_ accessors pick the fields that the selected tool uses. Converting does not normalise
 * first, so a hardness outside a preset's range passes through unless normalize was called.
 */
#include "engine/tool_settings.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

namespace {

// Inside the unnamed namespace the name nan hides the C library function nan; at global scope the
// two could clash.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

TEST(ToolSettings, DefaultsGiveAPaintbrushAtZoomOne) {
    const ToolSettings tools;
    EXPECT_EQ(tools.tool, ToolKind::pen);
    EXPECT_EQ(tools.preset, 1);
    EXPECT_EQ(tools.stabiliser_mode, StabiliserMode::ema);
    EXPECT_EQ(tools.color, (std::array<double, 3>{0.07, 0.07, 0.07}));
    EXPECT_EQ(tools.shape_color, (std::array<double, 3>{0.16, 0.36, 0.9}));
    EXPECT_EQ(tools.dynamics.spacing, 0.5);

    const tarnwick::BrushSettings b = tools.make_brush_settings(1, 1);
    EXPECT_EQ(b.size, 6);
    // Spacing is a ratio of the size, here 6 x 0.5 = 3.
    EXPECT_EQ(b.spacing, 3);
    EXPECT_EQ(b.opacity, 1);
    EXPECT_EQ(b.hardness, 1);
    EXPECT_EQ(b.smoothing, 0.05);
    // (1.5 + 10.5 x 0.05) / 1 and 60 x 0.1 / 1 are exact; 0.2 x 0.1 is 0.02 rounded up.
    EXPECT_EQ(b.smoothing_tolerance, 2.025);
    // The brush holds the mode as a number: ema arrives as 3, and further down inertia arrives as
    // 4 and a switched-off stabiliser as 0.
    EXPECT_EQ(b.stabiliser_mode, 3);
    EXPECT_EQ(b.stabiliser_distance, 6);
    EXPECT_EQ(b.stabiliser_time, 0.020000000000000004);
    EXPECT_FALSE(b.sharp_corners);
    EXPECT_EQ(b.erase, 0);
    EXPECT_EQ(b.render_mode, 0);
}

TEST(ToolSettings, BuildUpPresetKeepsItsSpacingRatio) {
    ToolSettings tools;
    tools.preset = 4;
    tools.size_px = 28;
    tools.opacity = 0.6;
    tools.tip_id = 9;  // the build-up brush never uses a tip
    const tarnwick::BrushSettings b = tools.make_brush_settings(4, 1);
    // The size in world units is the pixel size over the zoom, 28 / 4 = 7.
    EXPECT_EQ(b.size, 7);
    // The literal is the rounded product, one step above the double nearest to 1.4, and EXPECT_EQ
    // would not accept 1.4 in its place.
    EXPECT_EQ(b.spacing, 1.4000000000000001);  // 7 x 0.2, above the pixel floor 0.25
    EXPECT_EQ(b.accumulation_cap, 0.6);
    EXPECT_EQ(b.tip_id, 0);
    EXPECT_EQ(b.render_mode, 1);
}

TEST(ToolSettings, PenOpacityAndHardnessReplaceThePresetsAndCapBuildUpAndWash) {
    struct Case {
        int preset;
        std::int32_t render_mode;
        double accumulation_cap;  // the pen opacity in build-up and wash, else the preset's
    };
    const Case cases[] = {
        {1, 0, 1}, {3, 0, 1}, {4, 1, 0.4}, {12, 2, 1}, {13, 3, 0.4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.preset);
        ToolSettings tools;
        tools.preset = c.preset;
        tools.opacity = 0.4;
        tools.hardness = 0.3;  // the pen's, even where the preset's range would not allow it
        // normalize is deliberately absent from this path: with preset 1 it would raise the
        // hardness of 0.3 to 0.75.
        const tarnwick::BrushSettings b = tools.make_brush_settings(1, 1);
        EXPECT_EQ(b.opacity, 0.4);
        EXPECT_EQ(b.hardness, 0.3);
        EXPECT_EQ(b.render_mode, c.render_mode);
        EXPECT_EQ(b.accumulation_cap, c.accumulation_cap);
    }
}

TEST(ToolSettings, SpacingNeverDropsBelowOneScreenPixel) {
    ToolSettings tools;
    tools.size_px = 1;
    // At zoom 2 one screen pixel is 0.5 world units, so the floor moves with the zoom and is not a
    // fixed length.
    const tarnwick::BrushSettings b = tools.make_brush_settings(2, 1);
    EXPECT_EQ(b.size, 0.5);
    EXPECT_EQ(b.spacing, 0.5);  // 0.25 from the ratio, raised to 1 / zoom
}

TEST(ToolSettings, ZoomAndDpiScaleAreGuarded) {
    ToolSettings tools;
    // The zoom has a floor of 1e-12, and zero, negative and NaN zooms end up there as well.
    // Dividing by it keeps the size finite: 6 / 1e-12 = 6e12.
    const tarnwick::BrushSettings tiny = tools.make_brush_settings(1e-12, 1);
    for (double zoom : {1e-15, 0.0, -5.0, nan}) {
        SCOPED_TRACE(zoom);
        const tarnwick::BrushSettings b = tools.make_brush_settings(zoom, 1);
        EXPECT_EQ(b.size, tiny.size);
        EXPECT_EQ(b.spacing, tiny.spacing);
        EXPECT_EQ(b.stabiliser_distance, tiny.stabiliser_distance);
    }
    EXPECT_EQ(tiny.size, 6e12);

    const tarnwick::BrushSettings plain = tools.make_brush_settings(2, 1);
    // A dpi scale that is not positive and finite counts as 1, which is what the plain brush was
    // made with.
    for (double dpi_scale : {0.0, -1.0, nan, inf}) {
        SCOPED_TRACE(dpi_scale);
        const tarnwick::BrushSettings b = tools.make_brush_settings(2, dpi_scale);
        EXPECT_EQ(b.size, plain.size);
        EXPECT_EQ(b.smoothing_tolerance, plain.smoothing_tolerance);
    }

    // A high-density screen shows more pixels per world unit for the same palette size.
    const tarnwick::BrushSettings dense = tools.make_brush_settings(1, 2);
    EXPECT_EQ(dense.size, 12);
    EXPECT_EQ(dense.spacing, 6);
    EXPECT_EQ(dense.stabiliser_distance, 12);
    EXPECT_EQ(dense.smoothing_tolerance, 4.05);
}

TEST(ToolSettings, StabiliserAndSmoothingOff) {
    ToolSettings tools;
    // A strength of 0 switches the stabiliser off whatever mode is chosen, so the brush gets mode
    // 0 although inertia is set.
    tools.stabiliser = 0;
    tools.stabiliser_mode = StabiliserMode::inertia;
    // Zero smoothing is a case of its own. The formula would still give a tolerance of 1.5 + 10.5
    // x 0 = 1.5, but the result has to be 0.
    tools.smoothing = 0;
    tools.sharp_corners = true;
    const tarnwick::BrushSettings b = tools.make_brush_settings(1, 1);
    EXPECT_EQ(b.stabiliser_mode, 0);
    EXPECT_EQ(b.stabiliser_distance, 0);
    EXPECT_EQ(b.stabiliser_time, 0);
    EXPECT_EQ(b.smoothing_tolerance, 0);
    EXPECT_TRUE(b.sharp_corners);

    // At full strength the distance and time reach 60 x 1 and 0.2 x 1. The chosen inertia mode
    // comes back by itself, because a strength of 0 had not overwritten the setting.
    tools.stabiliser = 1;
    const tarnwick::BrushSettings on = tools.make_brush_settings(1, 1);
    EXPECT_EQ(on.stabiliser_mode, 4);
    EXPECT_EQ(on.stabiliser_distance, 60);
    EXPECT_EQ(on.stabiliser_time, 0.2);
}

TEST(ToolSettings, PresetTipAndMixerRules) {
    struct Case {
        int preset;
        bool custom;
        std::int32_t tip;
    };
    // Presets 4, 12 and 13, which the table further up maps to render modes 1, 2 and 3, give up
    // the tip and report 0. With custom set they keep tip 7, since a custom brush does not take
    // over the preset's rule.
    const Case cases[] = {
        {1, false, 7}, {4, false, 0}, {12, false, 0}, {13, false, 0},
        {4, true, 7},  {12, true, 7}, {13, true, 7},  {9, false, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "preset " << c.preset << " custom " << c.custom);
        ToolSettings tools;
        tools.preset = c.preset;
        tools.custom = c.custom;
        tools.tip_id = 7;
        const tarnwick::BrushSettings b = tools.make_brush_settings(1, 1);
        EXPECT_EQ(b.tip_id, c.tip);
        EXPECT_FALSE(b.mixer);
    }
}

TEST(ToolSettings, CustomBrushUsesItsDynamicsOnAPlainBrush) {
    ToolSettings tools;
    tools.preset = 4;  // a build-up preset underneath must not leak into the custom brush
    tools.custom = true;
    tools.tip_id = 3;
    tools.size_px = 20;
    tools.opacity = 0.5;
    tools.hardness = 0.9;
    tools.dynamics.stamped = 1;
    tools.dynamics.spacing = 0.1;
    tools.dynamics.flow = 0.6;
    tools.dynamics.hardness = 0.4;
    tools.dynamics.pressure_size = 0.2;
    // The pen still supplies the size, 20 / 2 = 10, and the opacity, but the hardness comes from
    // the dynamics: 0.4 wins over the pen's 0.9. The spacing is 10 x 0.1 = 1, above the pixel
    // floor of 0.5.
    const tarnwick::BrushSettings b = tools.make_brush_settings(2, 1);
    EXPECT_EQ(b.size, 10);
    EXPECT_EQ(b.spacing, 1);
    EXPECT_TRUE(b.stamped);
    EXPECT_EQ(b.flow, 0.6);
    EXPECT_EQ(b.hardness, 0.4);
    EXPECT_EQ(b.pressure_size, 0.2);
    EXPECT_EQ(b.render_mode, 0);
    EXPECT_EQ(b.accumulation_cap, 0.5);
    EXPECT_EQ(b.falloff_exponent, 1);
    EXPECT_EQ(b.tip_id, 3);

    // Zero dynamics spacing still keeps dabs one screen pixel apart.
    tools.dynamics.spacing = 0;
    // The ratio gives 0, so the floor of 1 / 4 decides.
    EXPECT_EQ(tools.make_brush_settings(4, 1).spacing, 0.25);

    // Over a plain preset too, accumulation stops at the pen opacity.
    tools.preset = 1;
    EXPECT_EQ(tools.make_brush_settings(2, 1).accumulation_cap, 0.5);
}

TEST(ToolSettings, OnlyTheEraserToolErases) {
    ToolSettings tools;
    tools.tool = ToolKind::eraser;
    tools.preset = 0;  // Pencil
    tools.hardness = 0.8;
    // The eraser ignores the pen hardness of 0.8 and reports 1, and it fixes the pressure values
    // for flow and hardness at 1 too.
    tarnwick::BrushSettings b = tools.make_brush_settings(1, 1);
    EXPECT_EQ(b.erase, 1);
    EXPECT_EQ(b.hardness, 1);
    EXPECT_EQ(b.pressure_flow, 1);
    EXPECT_EQ(b.pressure_hardness, 1);
    EXPECT_EQ(b.pressure_size, 0.35);  // size still follows the pen

    // Under this preset the eraser falls back to a single strand without scatter, and under the
    // next one it loses the taper.
    tools.preset = 7;  // Strand brush
    b = tools.make_brush_settings(1, 1);
    EXPECT_EQ(b.strand_count, 1);
    EXPECT_EQ(b.scatter, 0);

    tools.preset = 8;  // Fude brush
    EXPECT_EQ(tools.make_brush_settings(1, 1).taper, 0);

    // A custom brush's scatter and pressure hardness do not reach the eraser either.
    tools.custom = true;
    tools.dynamics.scatter = 3;
    tools.dynamics.pressure_hardness = 0.2;
    b = tools.make_brush_settings(1, 1);
    EXPECT_EQ(b.erase, 1);
    EXPECT_EQ(b.scatter, 0);
    EXPECT_EQ(b.pressure_hardness, 1);
    // Custom is switched off again so that the loop below tests the presets themselves.
    tools.custom = false;

    for (ToolKind tool : {ToolKind::pen, ToolKind::arrow, ToolKind::rect, ToolKind::text}) {
        SCOPED_TRACE(static_cast<int>(tool));
        tools.tool = tool;
        // Erasing depends on the tool and not on the preset, so these presets must paint with
        // every tool in the list.
        for (int preset : {10, 11}) {
            tools.preset = preset;
            EXPECT_EQ(tools.make_brush_settings(1, 1).erase, 0);
        }
    }
}

TEST(ToolSettings, NormalizeClampsEachField) {
    struct Case {
        const char* name;
        std::function<void(ToolSettings&)> input;
        std::function<void(ToolSettings&)> expected;  // applied to the defaults
    };
    // Input that is not finite has no common fallback. A NaN size becomes 300 and NaN smoothing
    // becomes 1, while a NaN line width and an infinite text size return to their defaults, 4 and
    // 18.
    const Case cases[] = {
        {"size 0.5 gives 1", [](ToolSettings& t) { t.size_px = 0.5; },
         [](ToolSettings& t) { t.size_px = 1; }},
        {"NaN size gives 300", [](ToolSettings& t) { t.size_px = nan; },
         [](ToolSettings& t) { t.size_px = 300; }},
        {"opacity 0 gives 0.01", [](ToolSettings& t) { t.opacity = 0; },
         [](ToolSettings& t) { t.opacity = 0.01; }},
        {"NaN opacities give 1",
         [](ToolSettings& t) {
             t.opacity = nan;
             t.shape_opacity = nan;
         },
         {}},
        {"shape opacity -1 gives 0.01", [](ToolSettings& t) { t.shape_opacity = -1; },
         [](ToolSettings& t) { t.shape_opacity = 0.01; }},
        {"infinite text size gives 18", [](ToolSettings& t) { t.text_size = inf; }, {}},
        {"text size 500 gives 300", [](ToolSettings& t) { t.text_size = 500; },
         [](ToolSettings& t) { t.text_size = 300; }},
        {"line width -3 gives 1e-9", [](ToolSettings& t) { t.line_width = -3; },
         [](ToolSettings& t) { t.line_width = 1e-9; }},
        {"NaN line width gives 4", [](ToolSettings& t) { t.line_width = nan; }, {}},
        {"large line width is kept", [](ToolSettings& t) { t.line_width = 5000; },
         [](ToolSettings& t) { t.line_width = 5000; }},
        {"stabiliser mode 9 gives inertia",
         [](ToolSettings& t) { t.stabiliser_mode = static_cast<StabiliserMode>(9); },
         [](ToolSettings& t) { t.stabiliser_mode = StabiliserMode::inertia; }},
        {"stabiliser mode -2 gives off",
         [](ToolSettings& t) { t.stabiliser_mode = static_cast<StabiliserMode>(-2); },
         [](ToolSettings& t) { t.stabiliser_mode = StabiliserMode::off; }},
        {"NaN smoothing and stabiliser give 1",
         [](ToolSettings& t) {
             t.smoothing = nan;
             t.stabiliser = nan;
         },
         [](ToolSettings& t) {
             t.smoothing = 1;
             t.stabiliser = 1;
         }},
        {"NaN hardness gives 1", [](ToolSettings& t) { t.hardness = nan; }, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ToolSettings actual;
        c.input(actual);
        actual.normalize();
        ToolSettings expected;
        // An empty function means that the field should end at its default value. Calling it would
        // throw std::bad_function_call, so it has to be tested first.
        if (c.expected) {
            c.expected(expected);
        }
        // Fields that the case did not touch are compared as well, so a clamp that disturbs a
        // neighbouring field fails too.
        EXPECT_EQ(actual.size_px, expected.size_px);
        EXPECT_EQ(actual.opacity, expected.opacity);
        EXPECT_EQ(actual.hardness, expected.hardness);
        EXPECT_EQ(actual.smoothing, expected.smoothing);
        EXPECT_EQ(actual.stabiliser_mode, expected.stabiliser_mode);
        EXPECT_EQ(actual.stabiliser, expected.stabiliser);
        EXPECT_EQ(actual.line_width, expected.line_width);
        EXPECT_EQ(actual.shape_opacity, expected.shape_opacity);
        EXPECT_EQ(actual.text_size, expected.text_size);
    }
}

TEST(ToolSettings, NormalizeKeepsHardnessInThePresetRange) {
    struct Case {
        int preset;
        bool custom;
        double hardness;
        double expected;
    };
    // Preset 1 allows 0.75 to 1, so 0.3 rises to 0.75; preset 4 stops at 0.75, so 0.9 drops to it.
    // Presets 3, 12 and 13 and custom brushes keep low values, and the unknown preset 99 behaves
    // like preset 1. NaN takes the upper end of the range: 0.75 for preset 4 and 1 for preset 3.
    const Case cases[] = {
        {1, false, 0.3, 0.75}, {0, false, 0.9, 0.9},   {4, false, 0.9, 0.75}, {4, false, 0.3, 0.3},
        {3, false, 0.3, 0.3},  {12, false, 0.1, 0.1},  {13, false, 0.3, 0.3}, {1, true, 0.3, 0.3},
        {4, true, 0.9, 0.9},   {99, false, 0.3, 0.75}, {1, false, -2, 0.75},  {13, false, 5, 1},
        {4, false, nan, 0.75}, {3, false, nan, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "preset " << c.preset << " custom " << c.custom
                                        << " hardness " << c.hardness);
        ToolSettings tools;
        tools.preset = c.preset;
        tools.custom = c.custom;
        tools.hardness = c.hardness;
        tools.normalize();
        EXPECT_EQ(tools.hardness, c.expected);
    }
}

TEST(ToolSettings, SharpnessMapsOntoTheUpperQuarter) {
    struct Case {
        double sharpness;
        double hardness;
    };
    // Sharpness is clamped to 0 to 1, with NaN counting as 1, and then mapped as 0.75 + 0.25 x
    // sharpness, so 0.5 gives 0.875.
    const Case cases[] = {{0, 0.75}, {2, 1}, {1, 1}, {0.5, 0.875}, {-1, 0.75}, {nan, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sharpness);
        ToolSettings tools;
        // The starting value lies outside the upper quarter, so a call that left the hardness
        // alone would fail in each case.
        tools.hardness = 0.2;
        tools.set_sharpness(c.sharpness);
        EXPECT_EQ(tools.hardness, c.hardness);
    }
}

TEST(ToolSettings, CurrentToolPicksSizeOpacityAndColour) {
    ToolSettings tools;
    // The three sizes differ from one another, as do the two opacities, so reading the wrong field
    // cannot pass by chance.
    tools.size_px = 11;
    tools.opacity = 0.4;
    tools.line_width = 3;
    tools.shape_opacity = 0.7;
    tools.text_size = 24;
    struct Case {
        ToolKind tool;
        double size;
        double opacity;
        bool shape_color;
    };
    // Text is the mixed case: it has its own size but shares opacity and colour with the pen.
    const Case cases[] = {
        {ToolKind::pen, 11, 0.4, false},  {ToolKind::eraser, 11, 0.4, false},
        {ToolKind::arrow, 3, 0.7, true},  {ToolKind::rect, 3, 0.7, true},
        {ToolKind::text, 24, 0.4, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.tool));
        tools.tool = c.tool;
        EXPECT_EQ(tools.current_size(), c.size);
        EXPECT_EQ(tools.current_opacity(), c.opacity);
        // Addresses are compared, not values, because the accessor must return a reference to the
        // stored colour; a copy with equal channels would not do.
        EXPECT_EQ(&tools.current_color(), c.shape_color ? &tools.shape_color : &tools.color);
    }

    // The colour is returned for writing.
    tools.tool = ToolKind::rect;
    tools.current_color()[0] = 0.5;
    EXPECT_EQ(tools.shape_color[0], 0.5);
    EXPECT_EQ(tools.color[0], 0.07);
}

}  // namespace
