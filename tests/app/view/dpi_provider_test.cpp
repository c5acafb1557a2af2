#include "app/view/dpi_provider.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "foundation/test_support.h"

namespace {

using foundation_test::ScopedEnvironment;

// Two screens side by side, as a desktop names its monitors.
std::vector<ScreenScaleInput> two_screens(double logical_dpi) {
    return {{"LEFT", logical_dpi}, {"RIGHT", logical_dpi}};
}

// QT_SCREEN_SCALE_FACTORS and QT_SCALE_FACTOR as given, nothing else set.
QtScaleVariables factors(std::optional<std::string> screen_factors,
                         std::optional<std::string> scale_factor) {
    QtScaleVariables variables;
    variables.screen_scale_factors = std::move(screen_factors);
    variables.scale_factor = std::move(scale_factor);
    return variables;
}

// The scales Qt 6.4 gives a program on these screens with its scaling on (its
// devices' pixel ratios), measured under Xvfb with two RandR monitors, Xft.dpi
// set by xrdb and the variables in the program's environment.
TEST(DesktopScale, FollowsTheDesktopAsQtDoes) {
    struct Case {
        const char* what;
        double xft_dpi;  // 96: not set
        std::optional<std::string> screen_factors;
        std::optional<std::string> scale_factor;
        std::vector<double> expected;  // LEFT, RIGHT
    };
    const Case cases[] = {
        {"nothing set", 96, std::nullopt, std::nullopt, {1, 1}},
        {"Xft.dpi 192", 192, std::nullopt, std::nullopt, {2, 2}},
        {"Xft.dpi 144", 144, std::nullopt, std::nullopt, {1.5, 1.5}},
        {"Xft.dpi 120", 120, std::nullopt, std::nullopt, {1.25, 1.25}},
        // A screen factor replaces Xft.dpi; a bare one sets the first screen only.
        {"a bare factor", 96, "2", std::nullopt, {2, 1}},
        {"a bare factor over Xft.dpi 192", 192, "2", std::nullopt, {2, 2}},
        {"a bare factor over Xft.dpi 144", 144, "2", std::nullopt, {2, 1.5}},
        {"factors by place", 96, "2;3", std::nullopt, {2, 3}},
        {"a factor by name", 96, "RIGHT=3", std::nullopt, {1, 3}},
        {"factors by name over Xft.dpi", 144, "LEFT=2;RIGHT=1.25", std::nullopt, {2, 1.25}},
        // A named entry takes a place too; the later entry for a screen wins.
        {"a place after a name", 96, "RIGHT=3;2", std::nullopt, {1, 2}},
        {"names and places", 96, "LEFT=3;2", std::nullopt, {3, 2}},
        // Entries that are no factor take no place.
        {"a bad entry first", 96, "x;2", std::nullopt, {2, 1}},
        {"an empty entry first", 96, ";2", std::nullopt, {2, 1}},
        {"an empty entry between", 96, "LEFT=2;;3", std::nullopt, {2, 3}},
        {"a bad named entry", 96, "LEFT=2;RIGHT=x;3", std::nullopt, {2, 3}},
        {"an empty name", 96, "=2;3", std::nullopt, {1, 3}},
        {"the last '=' splits", 96, "a=b=2;3", std::nullopt, {1, 3}},
        {"an unknown name", 96, "MIDDLE=2", std::nullopt, {1, 1}},
        {"a name with a blank", 96, "LEFT =2", std::nullopt, {1, 1}},
        {"blanks around a factor", 96, " 2 ", std::nullopt, {2, 1}},
        {"a plus sign", 96, "+2", std::nullopt, {2, 1}},
        {"an exponent", 96, "2e0", std::nullopt, {2, 1}},
        {"text after a number", 96, "2x", std::nullopt, {1, 1}},
        {"a decimal comma", 96, "1,5", std::nullopt, {1, 1}},
        {"zero", 96, "0", std::nullopt, {1, 1}},
        {"a negative factor", 96, "-1", std::nullopt, {1, 1}},
        {"not a number", 96, "nan", std::nullopt, {1, 1}},
        {"an empty list", 96, "", std::nullopt, {1, 1}},
        // Factors of 1 alone leave Xft.dpi in force; beside another factor they replace it.
        {"a factor of 1 alone", 144, "RIGHT=1", std::nullopt, {1.5, 1.5}},
        {"factors of 1 alone", 144, "1;1", std::nullopt, {1.5, 1.5}},
        {"a factor of 1 beside 2", 144, "LEFT=2;RIGHT=1", std::nullopt, {2, 1}},
        {"a factor of 1 beside an unknown screen's",
         144,
         "MIDDLE=2;RIGHT=1",
         std::nullopt,
         {1.5, 1.5}},
        // QT_SCALE_FACTOR multiplies whatever the screen has.
        {"QT_SCALE_FACTOR", 96, std::nullopt, "2", {2, 2}},
        {"QT_SCALE_FACTOR over Xft.dpi 192", 192, std::nullopt, "2", {4, 4}},
        {"QT_SCALE_FACTOR over Xft.dpi 144", 144, std::nullopt, "1.5", {2.25, 2.25}},
        {"QT_SCALE_FACTOR over Xft.dpi 120", 120, std::nullopt, "1.5", {1.875, 1.875}},
        {"QT_SCALE_FACTOR over a screen factor", 192, "RIGHT=1.25", "2", {4, 2.5}},
        {"QT_SCALE_FACTOR with blanks and a sign", 96, std::nullopt, " +2 ", {2, 2}},
        {"QT_SCALE_FACTOR not a number", 144, std::nullopt, "2x", {1.5, 1.5}},
        {"QT_SCALE_FACTOR empty", 144, std::nullopt, "", {1.5, 1.5}},
        // Beyond what Qt measures: scales outside [0.25, 8] are held to it,
        // and factors that are not finite are not taken.
        {"QT_SCALE_FACTOR zero", 144, std::nullopt, "0", {1.5, 1.5}},
        {"an infinite factor", 96, "inf", std::nullopt, {1, 1}},
        {"a tiny scale", 96, std::nullopt, "0.1", {0.25, 0.25}},
        {"a huge scale", 192, "LEFT=6", "2", {8, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QtScaleVariables variables = factors(c.screen_factors, c.scale_factor);
        EXPECT_EQ(desktop_screen_scales(two_screens(c.xft_dpi), variables), c.expected);
    }
}

// The settings that make Qt round, clamp or leave out a screen's own factor,
// measured with Qt 6.4 as above (the physical DPI of 101.6 is that of a
// monitor of 800 x 600 pixels on 200 x 150 mm).
TEST(DesktopScale, RoundsClampsAndTurnsOffTheScreensOwnFactorAsQtDoes) {
    struct Case {
        const char* what;
        double logical_dpi;  // Xft.dpi, or QT_FONT_DPI, which Qt puts in its place
        std::optional<std::string> enable_scaling;
        std::optional<std::string> rounding_policy;
        std::optional<std::string> screen_factors;
        std::optional<std::string> scale_factor;
        std::optional<std::string> use_physical_dpi;
        double expected;
    };
    const std::nullopt_t unset = std::nullopt;
    const Case cases[] = {
        {"Xft.dpi 72 gives no less than 1", 72, unset, unset, unset, unset, unset, 1},
        {"Xft.dpi 48 under QT_SCALE_FACTOR=2", 48, unset, unset, unset, "2", unset, 2},
        {"QT_SCALE_FACTOR below 1 still applies", 72, unset, unset, unset, "0.5", unset, 0.5},
        {"scaling off", 192, "0", unset, unset, unset, unset, 1},
        {"scaling off under QT_SCALE_FACTOR", 192, "0", unset, unset, "1.5", unset, 1.5},
        {"scaling off under a screen factor", 192, "0", unset, "LEFT=2", unset, unset, 2},
        {"scaling off by -1", 192, "-1", unset, unset, unset, unset, 1},
        {"scaling off by 0x0", 192, "0x0", unset, unset, unset, unset, 1},
        {"scaling off by 00", 192, "00", unset, unset, unset, unset, 1},
        {"scaling off by +0 in blanks", 192, " +0 ", unset, unset, unset, unset, 1},
        {"scaling on by 2", 192, "2", unset, unset, unset, unset, 2},
        {"no integer: abc", 192, "abc", unset, unset, unset, unset, 2},
        {"no integer: empty", 192, "", unset, unset, unset, unset, 2},
        {"no integer: 0.5", 192, "0.5", unset, unset, unset, unset, 2},
        {"no integer: 0x", 192, "0x", unset, unset, unset, unset, 2},
        {"no integer: 08", 192, "08", unset, unset, unset, unset, 2},
        {"no integer: -+0", 192, "-+0", unset, unset, unset, unset, 2},
        {"no int: 99999999999", 192, "99999999999", unset, unset, unset, unset, 2},
        {"no int: -99999999999", 192, "-99999999999", unset, unset, unset, unset, 2},
        {"Round 1.5", 144, unset, "Round", unset, unset, unset, 2},
        {"Round in any case", 144, unset, "round", unset, unset, unset, 2},
        {"Round 1.75", 168, unset, "Round", unset, unset, unset, 2},
        {"Round 1.25", 120, unset, "Round", unset, unset, unset, 1},
        {"RoundPreferFloor 1.5", 144, unset, "RoundPreferFloor", unset, unset, unset, 1},
        {"RoundPreferFloor 1.75", 168, unset, "ROUNDPREFERFLOOR", unset, unset, unset, 2},
        {"Ceil 1.15", 110, unset, "Ceil", unset, unset, unset, 2},
        {"Floor 1.75", 168, unset, "Floor", unset, unset, unset, 1},
        {"Floor 2.5", 240, unset, "Floor", unset, unset, unset, 2},
        {"PassThrough", 144, unset, "PassThrough", unset, unset, unset, 1.5},
        {"an unknown policy", 144, unset, "bogus", unset, unset, unset, 1.5},
        {"a policy in blanks", 144, unset, " Round", unset, unset, unset, 1.5},
        {"an empty policy", 144, unset, "", unset, unset, unset, 1.5},
        {"Floor of 0.75 is still 1", 72, unset, "Floor", unset, unset, unset, 1},
        {"Round, then QT_SCALE_FACTOR", 144, unset, "Round", unset, "1.5", unset, 3},
        // Screen factors are taken as they are written.
        {"Round leaves a screen factor", 144, unset, "Round", "LEFT=1.5", unset, unset, 1.5},
        {"Floor leaves a screen factor", 96, unset, "Floor", "LEFT=1.5", unset, unset, 1.5},
        {"a screen factor below 1", 96, unset, unset, "LEFT=0.5", unset, unset, 0.5},
        {"a screen factor over Xft.dpi 72", 72, unset, unset, "RIGHT=2", unset, unset, 1},
        // The physical DPI, rounded to a whole number, in place of the logical one.
        {"physical DPI", 144, unset, unset, unset, unset, "1", 102.0 / 96},
        {"physical DPI by 0x1", 144, unset, unset, unset, unset, "0x1", 102.0 / 96},
        {"physical DPI, Ceil", 144, unset, "Ceil", unset, unset, "1", 2},
        {"physical DPI off", 144, unset, unset, unset, unset, "0", 1.5},
        {"physical DPI not an integer", 144, unset, unset, unset, unset, "yes", 1.5},
        {"physical DPI with scaling off", 144, "0", unset, unset, unset, "1", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QtScaleVariables variables;
        variables.enable_scaling = c.enable_scaling;
        variables.rounding_policy = c.rounding_policy;
        variables.screen_scale_factors = c.screen_factors;
        variables.scale_factor = c.scale_factor;
        variables.use_physical_dpi = c.use_physical_dpi;
        const std::vector<double> scales =
            desktop_screen_scales({{"LEFT", c.logical_dpi, 101.6}}, variables);
        ASSERT_EQ(scales.size(), 1u);
        EXPECT_DOUBLE_EQ(scales.front(), c.expected);
    }
    // A screen that does not tell its size keeps its logical DPI.
    QtScaleVariables physical;
    physical.use_physical_dpi = "1";
    EXPECT_EQ(desktop_screen_scales({{"LEFT", 144, 0}}, physical).front(), 1.5);
}

TEST(DesktopScale, ScreensWithOneNameOrNone) {
    // Qt keeps factors by a screen's name: screens of one name share the last.
    EXPECT_EQ(desktop_screen_scales({{"screen", 96}, {"screen", 96}}, factors("2;3", std::nullopt)),
              (std::vector<double>{3, 3}));
    // A screen without a name keeps its own.
    EXPECT_EQ(desktop_screen_scales({{"", 96}, {"", 96}}, factors("2;3", std::nullopt)),
              (std::vector<double>{2, 3}));
    EXPECT_EQ(desktop_screen_scales({{"", 144}}, factors("2", "1.5")), (std::vector<double>{3}));
    EXPECT_TRUE(desktop_screen_scales({}, factors("2", "2")).empty());
}

// The program takes Qt's variables before Qt sees them: they leave the
// environment, the provider answers with them, and DRAWMERE_DPI_SCALE still
// overrides everything.
TEST(DesktopScale, TakenVariablesScaleThePrimaryScreenUnlessOverridden) {
    ScopedEnvironment screen_factors("QT_SCREEN_SCALE_FACTORS", "2");
    ScopedEnvironment scale_factor("QT_SCALE_FACTOR", "1.5");
    ScopedEnvironment scaling("QT_ENABLE_HIGHDPI_SCALING", std::nullopt);
    ScopedEnvironment override_scale("DRAWMERE_DPI_SCALE", std::nullopt);
    take_qt_scale_variables();
    EXPECT_EQ(std::getenv("QT_SCREEN_SCALE_FACTORS"), nullptr);
    EXPECT_EQ(std::getenv("QT_SCALE_FACTOR"), nullptr);
    ASSERT_NE(std::getenv("QT_ENABLE_HIGHDPI_SCALING"), nullptr);
    EXPECT_STREQ(std::getenv("QT_ENABLE_HIGHDPI_SCALING"), "0");

    install_window_dpi_provider();
    reset_dpi_override_cache();
    ASSERT_EQ(QGuiApplication::screens().value(0), QGuiApplication::primaryScreen());
    EXPECT_EQ(get_window_dpi(nullptr), 288);  // 2 x 1.5 x 96
    QWidget widget;
    EXPECT_EQ(get_window_dpi(window_handle(&widget)), 288);

    setenv("DRAWMERE_DPI_SCALE", "1.25", 1);
    reset_dpi_override_cache();
    EXPECT_EQ(get_window_dpi(window_handle(&widget)), 120);

    // Taken again with nothing set, the screen's own DPI answers.
    unsetenv("DRAWMERE_DPI_SCALE");
    reset_dpi_override_cache();
    take_qt_scale_variables();
    EXPECT_EQ(get_window_dpi(nullptr),
              std::lround(QGuiApplication::primaryScreen()->logicalDotsPerInch()));
    reset_dpi_override_cache();
}

}  // namespace
