/*
 * Tests a cache that sits in front of another text metrics provider. The cache tests put a
 * counting provider behind it and read the counters: one that stands still proves a hit, one that
 * rises proves a miss. Run widths are stored under a printed text key, advances and metrics under
 * the full style digest, and other tests check those two keys directly. Counters are not reset, so
 * expected counts add up from the first call of a test.
 */
#include "text/cached_text_metrics_provider.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace textlib {
namespace {

using tarnwick::text::FontMetrics;
using tarnwick::text::TextStyle;

// An inner provider whose answers depend on every input, and that counts what it is asked.
class CountingProvider final : public TextMetricsProvider {
public:
    // Counts the call before it can throw, so a failed measurement still shows in `runs`. Adding
    // word_spacing makes a wrong or missing hit visible: U"abc" at size 18 sums to 294 and gives
    // 5292, while a spacing of 3 would give 5295.
    double measure_run(std::u32string_view run, const TextStyle& style) override {
        ++runs;
        if (fail_next) {
            fail_next = false;
            throw std::runtime_error("Fixed-em measurement failed");
        }
        double sum = 0;
        for (const char32_t c : run) sum += static_cast<double>(c);
        return sum * style.size + style.word_spacing;
    }
    FontMetrics font_metrics(const TextStyle& style) override {
        ++metrics;
        return FontMetrics{style.size, style.size / 4, style.word_spacing};
    }
    double kerning(char32_t first, char32_t second, const TextStyle& style) override {
        ++kernings;
        // The cast comes first because char32_t is unsigned: U'A' - U'V' would wrap, while 65.0 -
        // 86 gives -21. Swapping the pair flips the sign.
        return (static_cast<double>(first) - second) * style.size;
    }
    double advance(char32_t code_point, const TextStyle& style) override {
        ++advances;
        return static_cast<double>(code_point) * style.size + style.word_spacing;
    }

    int runs = 0;
    int metrics = 0;
    int kernings = 0;
    int advances = 0;
    bool fail_next = false;
};

TEST(CachedTextMetrics, RunWidthsAreSharedAcrossSixSignificantDigits) {
    CountingProvider inner;
    CachedTextMetricsProvider cache(&inner);
    TextStyle a;
    TextStyle b = a;
    b.size = 18.00000001;  // differs beyond the sixth digit
    TextStyle c = a;
    c.size = 18.0001;  // differs at the sixth digit
    TextStyle spaced = a;
    spaced.word_spacing = 3;

    // The inner provider would answer differently for all three styles, so equal widths mean the
    // first answer was reused. Size 18.00000001 prints as 18 in the run key, and word spacing is
    // not in that key. Size 18.0001 keeps its last digit and gets an entry of its own.
    const double width = cache.measure_run(U"abc", a);
    EXPECT_EQ(cache.measure_run(U"abc", b), width);
    EXPECT_EQ(cache.measure_run(U"abc", spaced), width);
    EXPECT_EQ(inner.runs, 1);
    cache.measure_run(U"abc", c);
    EXPECT_EQ(inner.runs, 2);

    // Advances and metrics are keyed by the full digest.
    cache.advance(U'a', a);
    cache.advance(U'a', b);
    cache.advance(U'a', spaced);
    cache.advance(U'a', a);
    EXPECT_EQ(inner.advances, 3);
    cache.font_metrics(a);
    cache.font_metrics(spaced);
    cache.font_metrics(spaced);
    EXPECT_EQ(inner.metrics, 2);
    EXPECT_EQ(cache.kerning(U'A', U'V', a), cache.kerning(U'A', U'V', a));
    // The pair is ordered: A V was asked once and then found, while V A needs a second entry.
    cache.kerning(U'V', U'A', a);
    EXPECT_EQ(inner.kernings, 2);
}

TEST(CachedTextMetrics, EveryStyleFieldTakesPartInTheDigest) {
    const TextStyle base;
    const uint64_t digest = tarnwick::text::style_digest(base);
    // `changes_run_key` is false for fields that the digest covers but the run key leaves out, so
    // styles that differ only there share a run width. A new style field needs a row in the table,
    // or nothing here checks it.
    struct Case {
        const char* field;
        void (*change)(TextStyle&);
        bool changes_run_key;
    };
    const std::vector<Case> cases = {
        {"family_id", [](TextStyle& s) { s.family_id = 1; }, true},
        {"size", [](TextStyle& s) { s.size = 18.5; }, true},
        {"x_scale", [](TextStyle& s) { s.x_scale = 2; }, true},
        {"size_scale", [](TextStyle& s) { s.size_scale = 0.5; }, true},
        {"baseline_shift", [](TextStyle& s) { s.baseline_shift = 0.25; }, true},
        {"letter_spacing", [](TextStyle& s) { s.letter_spacing = 1; }, true},
        {"baseline_offset", [](TextStyle& s) { s.baseline_offset = -3; }, true},
        {"word_spacing", [](TextStyle& s) { s.word_spacing = 4; }, false},
        {"extra_value", [](TextStyle& s) { s.extra_value = 1; }, false},
        {"bold", [](TextStyle& s) { s.bold = 1; }, true},
        {"italic", [](TextStyle& s) { s.italic = 1; }, true},
        {"extra_flag", [](TextStyle& s) { s.extra_flag = 1; }, true},
        {"extra_code", [](TextStyle& s) { s.extra_code = 7; }, false},
        {"negative zero", [](TextStyle& s) { s.baseline_shift = -0.0; }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field);
        TextStyle changed = base;
        // Negative zero compares equal to 0.0, yet it must change both keys; in the run key it is
        // printed as -0.
        c.change(changed);
        EXPECT_NE(tarnwick::text::style_digest(changed), digest);
        EXPECT_EQ(run_key(U"x", changed) != run_key(U"x", base), c.changes_run_key);
    }
    // A flag counts as set whatever its non-zero value.
    TextStyle one = base;
    one.bold = 1;
    TextStyle other = base;
    other.bold = 0x80;
    EXPECT_EQ(tarnwick::text::style_digest(one), tarnwick::text::style_digest(other));
    EXPECT_EQ(run_key(U"x", one), run_key(U"x", other));
}

TEST(CachedTextMetrics, RunKeyWritesNumbersAsPrintfGeneralDoes) {
    // Ten fields come first, nine ended by 0x1F and the last by 0x1E, then four bytes per
    // character, low byte first: U+1F600 becomes 00 F6 01 00. The length is 21 + 8 = 29 and must
    // be given because the text holds NUL bytes. The literals are split since a hex escape would
    // swallow a digit or an A right after it.
    EXPECT_EQ(run_key(U"A\U0001F600", TextStyle{}), std::string("0\x1F"
                                                                "18\x1F"
                                                                "1\x1F"
                                                                "1\x1F"
                                                                "0\x1F"
                                                                "0\x1F"
                                                                "0\x1F"
                                                                "0\x1F"
                                                                "0\x1F"
                                                                "0\x1E"
                                                                "A\0\0\0"
                                                                "\0\xF6\x01\0",
                                                                29));
    const std::vector<double> values = {18.5,  0.1,     1234567.0, 1e-5,    123456.5, -2.5e300,
                                        1e100, 0.00012, -0.0,      1.0 / 3, 100000,   999999.5};
    for (const double value : values) {
        char expected[64];
        std::snprintf(expected, sizeof expected, "%g", value);
        TextStyle style;
        style.letter_spacing = value;
        const std::string key = tarnwick::text::style_key_text(style);
        SCOPED_TRACE(expected);
        // Separators on both sides force a match of the whole field; without them 0.1 could be
        // found inside a longer number. The value 1234567.0, for instance, must appear as
        // 1.23457e+06.
        EXPECT_NE(key.find(std::string("\x1F") + expected + "\x1F"), std::string::npos) << key;
    }
}

TEST(CachedTextMetrics, RunKeyIgnoresAGermanNumericLocale) {
    // The machine has no German locale: build one into a temporary folder.
    const auto folder =
        std::filesystem::temp_directory_path() / ("drawmere-locale-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    const std::string command =
        "localedef -i de_DE -f UTF-8 '" + (folder / "de_DE.UTF-8").string() + "' >/dev/null 2>&1";
    [[maybe_unused]] const int built = std::system(command.c_str());
    setenv("LOCPATH", folder.c_str(), 1);
    const bool german = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
    char printed[32] = {};
    // This output is the evidence that the comma was in force while the key was built. Without it
    // the key check could pass under the C locale and prove nothing.
    std::snprintf(printed, sizeof printed, "%g", 18.5);
    TextStyle style;
    style.size = 18.5;
    const std::string key = tarnwick::text::style_key_text(style);
    // The locale, the variable and the folder are dealt with before the first check, because
    // GTEST_SKIP returns from the test and later tests share this process.
    std::setlocale(LC_NUMERIC, "C");
    unsetenv("LOCPATH");
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    if (!german) GTEST_SKIP() << "no German locale could be built";
    EXPECT_EQ(std::string(printed), "18,5");
    EXPECT_EQ(key.substr(0, 6),
              "0\x1F"
              "18.5");
}

TEST(CachedTextMetrics, TablesPastTheLimitAreEmptiedBeforeTheNextRunOrAdvance) {
    CountingProvider inner;
    CachedTextMetricsProvider cache(&inner);
    TextStyle style;
    auto run_of = [](int i) { return std::u32string(1, static_cast<char32_t>(0x10000 + i)); };
    for (int i = 0; i < 8192; ++i) cache.measure_run(run_of(i), style);
    for (int i = 0; i < 8193; ++i) cache.kerning(static_cast<char32_t>(i), U'x', style);
    EXPECT_EQ(cache.run_entries(), 8192u);
    // Kerning and metrics never check the bound themselves.
    EXPECT_EQ(cache.kerning_entries(), 8193u);

    // At 8192 entries nothing is emptied: a cached width is still a hit.
    cache.measure_run(run_of(0), style);
    EXPECT_EQ(inner.runs, 8192);
    EXPECT_EQ(cache.kerning_entries(), 0u);  // but the overfull kerning table went

    // The bound is tested before the lookup and means more than 8192, so a table of exactly 8192
    // still takes one entry. The next call finds 8193 and empties the table, although its own run
    // was stored there.
    cache.measure_run(run_of(8192), style);  // the 8193rd run
    EXPECT_EQ(cache.run_entries(), 8193u);
    cache.measure_run(run_of(0), style);  // emptied first, so this is a miss
    EXPECT_EQ(inner.runs, 8194);
    EXPECT_EQ(cache.run_entries(), 1u);

    for (int i = 0; i < 8193; ++i) cache.advance(static_cast<char32_t>(i), style);
    EXPECT_EQ(cache.advance_entries(), 8193u);
    cache.font_metrics(style);
    EXPECT_EQ(cache.advance_entries(), 8193u);
    // U'a' is 97, so the loop had stored it, but the table is emptied before the lookup and only
    // the new entry is left.
    cache.advance(U'a', style);
    EXPECT_EQ(cache.advance_entries(), 1u);
}

TEST(CachedTextMetrics, FailuresOfTheInnerProviderPassThroughAndAreNotStored) {
    CountingProvider inner;
    CachedTextMetricsProvider cache(&inner);
    inner.fail_next = true;
    EXPECT_THROW(cache.measure_run(U"ab", TextStyle{}), std::runtime_error);
    EXPECT_EQ(cache.run_entries(), 0u);
    // The retry has to reach the inner provider again, which now answers 195 x 18 = 3510.
    EXPECT_EQ(cache.measure_run(U"ab", TextStyle{}), (97.0 + 98.0) * 18);
    EXPECT_EQ(inner.runs, 2);
}

}  // namespace
}  // namespace textlib
