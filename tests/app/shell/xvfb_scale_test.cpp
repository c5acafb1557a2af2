// The program's scale beside Qt's own, in a real X server (Xvfb) with two
// monitors, the desktop's settings given as desktop sessions give them: Xft.dpi
// among the server's resources (the server keeps them, started with -noreset),
// QT_SCREEN_SCALE_FACTORS and QT_SCALE_FACTOR in the environment.

#include "tests/app/shell/xvfb_session.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using xvfb_test::XvfbSession;

// The probe next to the test programs.
fs::path probe_path() {
    std::error_code error;
    return fs::read_symlink("/proc/self/exe", error).parent_path() / "qt_scale_probe";
}

struct ProbeScale {
    double scale = 0;
    double device_pixel_ratio = 0;
};

// "<name> <scale> <device pixel ratio>" lines by name.
std::map<std::string, ProbeScale> read_scales(const std::string& text) {
    std::map<std::string, ProbeScale> scales;
    std::istringstream lines(text);
    std::string name;
    ProbeScale read;
    while (lines >> name >> read.scale >> read.device_pixel_ratio) scales[name] = read;
    return scales;
}

TEST(XvfbScale, TheProgramTakesTheScaleQtProgramsGet) {
    for (const char* tool : {"/usr/bin/xrdb", "/usr/bin/xrandr"}) {
        if (access(tool, X_OK) != 0) GTEST_SKIP() << tool << " is not installed";
    }
    if (!fs::exists(probe_path())) GTEST_SKIP() << "the probe is not built";
    XvfbSession session(1600, 600);
    if (!session.unavailable_reason().empty()) GTEST_SKIP() << session.unavailable_reason();
    // Two monitors side by side on the one screen.
    ASSERT_TRUE(session.run_client(
        {"/usr/bin/xrandr", "--setmonitor", "LEFT", "800/200x600/150+0+0", "none"}));
    ASSERT_TRUE(session.run_client(
        {"/usr/bin/xrandr", "--setmonitor", "RIGHT", "800/200x600/150+800+0", "none"}));
    const fs::path resources = session.folder() / "resources";

    struct Case {
        int xft_dpi;  // 0: not set
        std::vector<std::string> environment;
    };
    const Case cases[] = {
        {0, {}},
        {192, {}},
        {144, {}},
        {0, {"QT_SCREEN_SCALE_FACTORS=2"}},
        {192, {"QT_SCREEN_SCALE_FACTORS=2"}},
        {144, {"QT_SCREEN_SCALE_FACTORS=2"}},
        {0, {"QT_SCREEN_SCALE_FACTORS=RIGHT=3;2"}},
        {0, {"QT_SCREEN_SCALE_FACTORS=x;1.5"}},
        {144, {"QT_SCREEN_SCALE_FACTORS=LEFT=2;RIGHT=1"}},
        {144, {"QT_SCREEN_SCALE_FACTORS=RIGHT=1"}},
        {0, {"QT_SCALE_FACTOR=2"}},
        {192, {"QT_SCALE_FACTOR=2"}},
        {144, {"QT_SCALE_FACTOR=1.5"}},
        {192, {"QT_SCREEN_SCALE_FACTORS=RIGHT=1.25", "QT_SCALE_FACTOR=2"}},
        // Where Qt clamps, rounds or leaves out the screen's own factor.
        {72, {}},
        {48, {"QT_SCALE_FACTOR=2"}},
        {192, {"QT_ENABLE_HIGHDPI_SCALING=0"}},
        {192, {"QT_ENABLE_HIGHDPI_SCALING=0", "QT_SCALE_FACTOR=1.5"}},
        {192, {"QT_ENABLE_HIGHDPI_SCALING=0", "QT_SCREEN_SCALE_FACTORS=RIGHT=2"}},
        {144, {"QT_SCALE_FACTOR_ROUNDING_POLICY=Round"}},
        {144, {"QT_SCALE_FACTOR_ROUNDING_POLICY=RoundPreferFloor"}},
        {110, {"QT_SCALE_FACTOR_ROUNDING_POLICY=Ceil"}},
        {168, {"QT_SCALE_FACTOR_ROUNDING_POLICY=Floor"}},
        {144, {"QT_SCREEN_SCALE_FACTORS=1.5", "QT_SCALE_FACTOR_ROUNDING_POLICY=Round"}},
        {0, {"QT_FONT_DPI=192"}},
        {192, {"QT_FONT_DPI=96"}},
        {144, {"QT_USE_PHYSICAL_DPI=1"}},
    };
    for (const Case& c : cases) {
        std::string what = "Xft.dpi " + std::to_string(c.xft_dpi);
        for (const std::string& entry : c.environment) what += ", " + entry;
        SCOPED_TRACE(what);
        if (c.xft_dpi > 0) {
            std::ofstream(resources) << "Xft.dpi: " << c.xft_dpi << "\n";
            ASSERT_TRUE(
                session.run_client({"/usr/bin/xrdb", "-nocpp", "-load", resources.string()}));
        } else {
            ASSERT_TRUE(session.run_client({"/usr/bin/xrdb", "-remove"}));
        }
        const auto qt =
            session.run_client({probe_path().string(), "-platform", "xcb", "--qt"}, c.environment);
        const auto program =
            session.run_client({probe_path().string(), "-platform", "xcb"}, c.environment);
        ASSERT_TRUE(qt && program);
        const std::map<std::string, ProbeScale> qt_scales = read_scales(*qt);
        const std::map<std::string, ProbeScale> program_scales = read_scales(*program);
        ASSERT_TRUE(qt_scales.count("LEFT") && qt_scales.count("RIGHT")) << *qt;
        ASSERT_EQ(program_scales.size(), qt_scales.size()) << *program;
        for (const auto& [name, read] : qt_scales) {
            SCOPED_TRACE(name);
            ASSERT_TRUE(program_scales.count(name));
            // The program's DPI is a whole number.
            EXPECT_NEAR(program_scales.at(name).scale, read.scale, 0.5 / 96);
            // Qt draws the program's windows at the screen's own resolution.
            EXPECT_EQ(program_scales.at(name).device_pixel_ratio, 1.0);
        }
        // The override holds whatever the desktop says.
        std::vector<std::string> overridden = c.environment;
        overridden.push_back("DRAWMERE_DPI_SCALE=1.25");
        const auto forced =
            session.run_client({probe_path().string(), "-platform", "xcb"}, overridden);
        ASSERT_TRUE(forced);
        for (const auto& [name, read] : read_scales(*forced)) EXPECT_EQ(read.scale, 1.25) << name;
    }
}

}  // namespace
