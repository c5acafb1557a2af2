/*
 * Checks text measurement against numbers from the DejaVu font files: line metrics, advances, run
 * widths and kerning pairs. style_of turns a family name into a style and at18 turns font units
 * into the size 18 result, which is then compared exactly. Tests that need other fonts pass a body
 * to expect_in_process_with_fonts, which runs it in a child process with a configuration of its
 * own and reads the answer from the exit code.
 */
#include "text/gdi_metrics.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/text/private_fonts.h"
#include "text/font_registry.h"

namespace tarnwick::text {
namespace {

TextStyle style_of(std::string_view family, double size = 18.0, bool bold = false,
                   bool italic = false) {
    TextStyle style;
    style.family_id = static_cast<uint32_t>(FontRegistry::instance().intern(family));
    style.size = size;
    style.bold = bold;
    style.italic = italic;
    return style;
}

// The em is 2048 units, a power of two, so these values are exact in a double: 1253 units give
// 22554 / 2048 = 11.0126953125.
constexpr double at18(double units) {
    return units * 18.0 / 2048.0;
}

const std::u32string letters = U"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";

TEST(GdiMetrics, DejaVuSansMeasuresAsItsFontFileSays) {
    GdiMetrics metrics;
    // All four names end at the same DejaVu Sans metrics, the last three by way of the fallback,
    // so one set of numbers serves. In font units the literals below are ascent 1901, descent 483
    // and A-V kerning -131, each times 18 / 2048.
    for (const char* family : {"DejaVu Sans", "ZaroVozire", "Segoe UI", "Not Installed 22"}) {
        SCOPED_TRACE(family);
        // Keeps the substitution report out of the test output. GetCapturedStderr must end the
        // capture before the next round, as gtest allows one stderr capture at a time.
        testing::internal::CaptureStderr();
        const TextStyle style = style_of(family);
        const FontMetrics font = metrics.font_metrics(style);
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(font.ascent, 16.7080078125);
        EXPECT_EQ(font.descent, 4.2451171875);
        EXPECT_EQ(font.leading, 0.0);
        EXPECT_EQ(metrics.measure_run(U"o", style), at18(1253));
        EXPECT_EQ(metrics.advance(U'o', style), at18(1253));
        EXPECT_EQ(metrics.measure_run(letters, style), at18(65813));
        EXPECT_EQ(metrics.kerning(U'A', U'V', style), -1.1513671875);
        EXPECT_EQ(metrics.kerning(U'V', U'A', style), at18(-131));
        EXPECT_EQ(metrics.kerning(U'o', U'o', style), 0.0);
        EXPECT_EQ(metrics.measure_run(U"", style), 0.0);
    }
}

TEST(GdiMetrics, RunsAreUnkernedIntegerSumsScaledOnce) {
    GdiMetrics metrics;
    const TextStyle style = style_of("DejaVu Sans");
    const std::vector<std::u32string> runs = {U"AV", U"Hello, world!", U"\u00e9\u0301 x",
                                              letters + letters};
    // A and V have a kerning pair of -131 units, yet the width of AV must be the plain sum of the
    // two advances.
    for (const auto& run : runs) {
        double sum = 0;
        for (const char32_t c : run) sum += metrics.advance(c, style);
        // Every advance at size 18 is a multiple of 9/1024, so the sums are exact.
        EXPECT_EQ(metrics.measure_run(run, style), sum);
        EXPECT_EQ(metrics.measure_run(run, style_of("DejaVu Sans", 36.0)), 2 * sum);
        EXPECT_EQ(metrics.measure_run(run, style_of("DejaVu Sans", 9.0)), sum / 2);
    }
    const FontMetrics big = metrics.font_metrics(style_of("DejaVu Sans", 36.0));
    EXPECT_EQ(big.ascent, 2 * 16.7080078125);
    EXPECT_EQ(metrics.kerning(U'A', U'V', style_of("DejaVu Sans", 36.0)), 2 * -1.1513671875);
}

TEST(GdiMetrics, CodePointsBeyondTheBasicPlaneMeasureAsReplacementAndNeverKern) {
    GdiMetrics metrics;
    const TextStyle style = style_of("DejaVu Sans");
    const double replacement = metrics.measure_run(U"\uFFFD", style);
    EXPECT_GT(replacement, 0.0);
    EXPECT_EQ(metrics.measure_run(U"\U0001F600", style), replacement);
    EXPECT_EQ(metrics.measure_run(std::u32string(1, char32_t{0x10FFFF}), style), replacement);
    // No character literal can be written past the last code point 0x10FFFF, hence the
    // count-and-value constructor; the value must still measure as U+FFFD.
    EXPECT_EQ(metrics.measure_run(std::u32string(1, char32_t{0x7FFFFFFF}), style), replacement);
    EXPECT_EQ(metrics.kerning(U'A', U'\U0001F600', style), 0.0);
    EXPECT_EQ(metrics.kerning(U'\U0001F600', U'V', style), 0.0);
    // A character the face lacks takes glyph 0 of the same face.
    const double notdef = metrics.measure_run(U"\uE000", style);
    EXPECT_GT(notdef, 0.0);
    EXPECT_EQ(metrics.measure_run(U"\uE001", style), notdef);
}

TEST(GdiMetrics, WeightsSlantsAndFamiliesSwitchFaces) {
    GdiMetrics metrics;
    const TextStyle regular = style_of("DejaVu Sans");
    const TextStyle bold = style_of("DejaVu Sans", 18.0, true);
    const TextStyle italic = style_of("DejaVu Sans", 18.0, false, true);
    const TextStyle mono = style_of("DejaVu Sans Mono");
    const double regular_o = metrics.measure_run(U"o", regular);
    const double bold_o = metrics.measure_run(U"o", bold);
    // Without this difference the loop below could not tell a stale regular face from the bold
    // one.
    EXPECT_NE(bold_o, regular_o);
    // Switching back and forth gives the same answers each time, kerning included.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(metrics.measure_run(U"o", regular), regular_o);
        EXPECT_EQ(metrics.kerning(U'A', U'V', regular), -1.1513671875);
        EXPECT_EQ(metrics.measure_run(U"o", bold), bold_o);
        // Italic is synthesised from the upright face: the metrics do not change.
        EXPECT_EQ(metrics.measure_run(letters, italic), at18(65813));
        EXPECT_EQ(metrics.kerning(U'A', U'V', italic), -1.1513671875);
        // Mono has no kerning table, and every advance is the same.
        EXPECT_EQ(metrics.kerning(U'A', U'V', mono), 0.0);
        EXPECT_EQ(metrics.measure_run(U"i", mono), metrics.measure_run(U"W", mono));
    }
    EXPECT_EQ(metrics.font_metrics(italic).ascent, metrics.font_metrics(regular).ascent);
}

// Runs `body` in a fresh process whose fontconfig reads `config` (a file of the text tests'
// data folder); the process exits 0 when the body returns true.
template <typename Body>
void expect_in_process_with_fonts(const std::string& config, Body body) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The variable is set inside the child, before the body first asks for a font, as fontconfig
    // reads it when it loads its configuration. The parent's environment and fonts stay as they
    // are.
    EXPECT_EXIT(
        {
            setenv("FONTCONFIG_FILE", text_test::test_font_config(config).c_str(), 1);
            std::exit(body() ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

TEST(GdiMetrics, SynthesisedBoldWidensEveryAdvanceBy85Units) {
    expect_in_process_with_fonts("regular-sans-only.conf", [] {
        GdiMetrics metrics;
        const TextStyle regular = style_of("DejaVu Sans");
        const TextStyle bold = style_of("DejaVu Sans", 18.0, true);
        // 52 letters at 85 units more each: 65813 + 4420 = 70233 units. Kerning and ascent stay
        // those of the regular face.
        const double widened = metrics.measure_run(letters, bold);
        return metrics.measure_run(U"o", bold) == at18(1253 + 85) &&
               widened == at18(65813 + 52 * 85) &&
               metrics.kerning(U'A', U'V', bold) == -1.1513671875 &&
               metrics.font_metrics(bold).ascent == metrics.font_metrics(regular).ascent;
    });
}

TEST(GdiMetrics, WithoutAnyFontMeasuringFailsAndKeepsFailing) {
    expect_in_process_with_fonts("no-fonts.conf", [] {
        GdiMetrics metrics;
        int failures = 0;
        // The second try shows that a failed attempt does not leave a usable font behind. Each
        // matching message adds 1 through the bool, so both tries must throw exactly this error.
        for (int i = 0; i < 2; ++i) {
            try {
                metrics.measure_run(U"a", style_of("DejaVu Sans"));
            } catch (const std::runtime_error& error) {
                failures += std::string(error.what()) == "Cannot create fixed-em font";
            }
        }
        return failures == 2;
    });
}

}  // namespace
}  // namespace tarnwick::text
