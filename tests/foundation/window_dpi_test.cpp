/*
 * Exercises two layers of window scaling: parsing a textual scale, and the query that turns a
 * scale or an installed provider into a DPI value. The query tries the environment override first,
 * as scale times 96 rounded, then the provider, then a plain 96. The override is cached on first
 * use and the provider is process-wide, so a test must reset the cache whenever a changed variable
 * should count. The fixture clears both pieces of state around its tests, and ScopedEnvironment
 * puts the variable back when its scope ends.
 */
#include "foundation/window_dpi.h"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "foundation/test_support.h"

namespace {

using foundation_test::ScopedEnvironment;

TEST(WindowDpi, ParsesTheOverride) {
    struct Case {
        const char* value;
        double expected;  // 0: no override
    };
    // The accepted range runs from 0.25 to 8 with both ends included; 0.2499 and 8.0001 yield 0
    // rather than being clamped. The accepted values have exact binary forms, which allows plain
    // equality on doubles.
    const Case cases[] = {
        {"1.5", 1.5},
        {"0.25", 0.25},
        {"8", 8.0},
        {"1.25", 1.25},
        {"2abc", 2.0},  // text after the number is ignored
        {"1.5e0", 1.5},
        {".5", 0.5},
        {"  \t2", 2.0},  // leading blanks, as the C library
                         // skips them
        {"+2", 2.0},
        {"1,5", 1.0},  // a decimal point only, whatever the locale
        {"0.2", 0},
        {"0.2499", 0},
        {"8.0001", 0},
        {"9", 0},
        {"-1.5", 0},
        {"abc", 0},
        {"", 0},
        {"+-1", 0},
        {"++1", 0},
        {"0x2", 0},
        {"nan", 0},
        {"inf", 0},
        {"1e-400", 0},
        {"1e400", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(parse_dpi_scale_override(c.value), c.expected);
    }
    EXPECT_EQ(parse_dpi_scale_override(nullptr), 0);
}

TEST(WindowDpi, OverridesOf64CharactersOrMoreAreIgnored) {
    // 3 + 60 = 63 characters, the longest text still read; one more zero makes 64 and turns the
    // same number into no override.
    const std::string sixty_three = "1.5" + std::string(60, '0');
    EXPECT_EQ(parse_dpi_scale_override(sixty_three.c_str()), 1.5);
    EXPECT_EQ(parse_dpi_scale_override((sixty_three + "0").c_str()), 0);
    // Length counts characters (as UTF-16 units), not bytes.
    std::string accented = "1.5";
    for (int i = 0; i < 60; ++i) accented += "\xC3\xA9";  // 60 x U+00E9, two bytes each
    EXPECT_EQ(parse_dpi_scale_override(accented.c_str()), 1.5);
    // 3 + 30 x 2 = 63 units in 123 bytes: counting bytes would refuse this text, and counting code
    // points would let the extra 0 below through.
    std::string emoji = "1.5";
    for (int i = 0; i < 30; ++i) emoji += "\xF0\x9F\x98\x80";  // U+1F600: a surrogate pair each
    EXPECT_EQ(parse_dpi_scale_override(emoji.c_str()), 1.5);   // 63 units
    EXPECT_EQ(parse_dpi_scale_override((emoji + "0").c_str()), 0);
}

// Every test starts with no provider and an unread override, and leaves the
// process that way.
class WindowDpiQuery : public testing::Test {
protected:
    void SetUp() override {
        set_window_dpi_provider(nullptr);
        reset_dpi_override_cache();
    }
    void TearDown() override {
        set_window_dpi_provider(nullptr);
        reset_dpi_override_cache();
    }
};

// Answers differently for a window and for null, and neither answer is 96, so a result shows which
// path produced it.
int dpi_provider_by_window(WindowHandle window) {
    return window ? 150 : 120;
}
int dpi_provider_without_answer(WindowHandle) {
    return 0;
}

int a_window = 0;  // any non-null address stands for a window

TEST_F(WindowDpiQuery, EnvironmentOverrideAppliesToEveryWindow) {
    struct Case {
        std::optional<std::string> value;
        int expected;
    };
    // 150 doubles as the mark for no override: no scale here produces it, 1.5 giving 144 and 1.25
    // giving 120.
    const Case cases[] = {
        {"1.5", 144},   {"0.25", 24}, {"8", 768},   {"1.25", 120}, {"1.005", 96},  // 96.48
        {"1.0053", 97},                                                            // 96.5088
        {"0.2", 150},   {"9", 150},   {"abc", 150}, {"", 150},     {std::nullopt, 150},
    };
    set_window_dpi_provider(dpi_provider_by_window);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value.value_or("(unset)"));
        ScopedEnvironment scale("DRAWMERE_DPI_SCALE", c.value);
        // Must follow the change of the variable, since the query would otherwise keep the value
        // cached by an earlier pass.
        reset_dpi_override_cache();
        EXPECT_EQ(get_window_dpi(&a_window), c.expected);
        // The override, when there is one, also answers for the null window.
        EXPECT_EQ(get_window_dpi(nullptr), c.expected == 150 ? 120 : c.expected);
    }
}

// The second value tells rounding rules apart: 25.5 becomes 26 under half-to-even as well, but
// 148.5 would become 148 there.
TEST_F(WindowDpiQuery, HalfwayScalesRoundAwayFromZero) {
    // 0.265625 * 96 = 25.5 and 1.546875 * 96 = 148.5 exactly.
    for (const auto& [value, expected] : {std::pair{"0.265625", 26}, std::pair{"1.546875", 149}}) {
        SCOPED_TRACE(value);
        ScopedEnvironment scale("DRAWMERE_DPI_SCALE", value);
        reset_dpi_override_cache();
        EXPECT_EQ(get_window_dpi(nullptr), expected);
    }
}

TEST_F(WindowDpiQuery, OverrideIsReadOncePerProcess) {
    ScopedEnvironment scale("DRAWMERE_DPI_SCALE", "1.5");
    EXPECT_EQ(get_window_dpi(nullptr), 144);
    // A fresh read would give 2 x 96 = 192; the cached 1.5 must still answer with 144.
    setenv("DRAWMERE_DPI_SCALE", "2", 1);
    EXPECT_EQ(get_window_dpi(nullptr), 144);
    unsetenv("DRAWMERE_DPI_SCALE");
    EXPECT_EQ(get_window_dpi(nullptr), 144);
    reset_dpi_override_cache();
    EXPECT_EQ(get_window_dpi(nullptr), 96);
}

TEST_F(WindowDpiQuery, WithoutOverrideTheProviderAnswers) {
    ScopedEnvironment scale("DRAWMERE_DPI_SCALE", std::nullopt);
    EXPECT_EQ(get_window_dpi(nullptr), 96);  // nothing installed yet
    EXPECT_EQ(get_window_dpi(&a_window), 96);
    set_window_dpi_provider(dpi_provider_by_window);
    EXPECT_EQ(get_window_dpi(nullptr), 120);
    EXPECT_EQ(get_window_dpi(&a_window), 150);
    // A provider that returns 0 has no answer, which leads to the same 96 as having no provider.
    set_window_dpi_provider(dpi_provider_without_answer);
    EXPECT_EQ(get_window_dpi(&a_window), 96);
    set_window_dpi_provider(nullptr);
    EXPECT_EQ(get_window_dpi(&a_window), 96);
}

// SetUp leaves the override unread and nothing queries it before the threads start, so their first
// calls may meet in the initial read.
TEST_F(WindowDpiQuery, ConcurrentFirstCallsAgree) {
    ScopedEnvironment scale("DRAWMERE_DPI_SCALE", "1.25");
    std::atomic<int> disagreements{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 100; ++i) {
                if (get_window_dpi(nullptr) != 120) ++disagreements;
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(disagreements.load(), 0);
}

}  // namespace
