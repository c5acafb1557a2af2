/*
 * Holds the automation number readers to the parsing rules of C's strtod and atol with tables of
 * inputs, then repeats key cases under a comma-decimal locale. That last test changes process-wide
 * state, the locale and LOCPATH, so it must put the C locale back however it ends.
 */
#include "automation/c_number.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <string>

#include <unistd.h>

#include "automation/json_value.h"

namespace agentdrive {
namespace {

TEST(CNumberTest, StrtodGrammar) {
    struct Case {
        const char* text;
        double value;
        size_t consumed;
        bool range_error;
    };
    const double inf = std::numeric_limits<double>::infinity();
    // consumed counts leading blanks and the sign: " \t\v+2e3x" has three blanks and four
    // characters of number, so 7, and reading stops at the x.
    const Case cases[] = {
        {"1.5", 1.5, 3, false},
        {" \t\v+2e3x", 2000, 7, false},
        {"-0x1.8p1", -3, 8, false},
        {"0x10", 16, 4, false},
        {"250ms", 250, 3, false},
        {"inf", inf, 3, false},
        {"-Infinity", -inf, 9, false},
        {"1e999", inf, 5, true},
        {"1e-999", 0, 6, true},
        {"", 0, 0, false},
        {"x", 0, 0, false},
        {".5", 0.5, 2, false},
        {"1,5", 1, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const CStrtodResult read = c_strtod(c.text);
        EXPECT_EQ(read.value, c.value);
        EXPECT_EQ(read.consumed, c.consumed);
        EXPECT_EQ(read.range_error, c.range_error);
    }
    // NaN is unequal to itself, so it cannot go through the table's EXPECT_EQ.
    const CStrtodResult nan = c_strtod("nan");
    EXPECT_TRUE(std::isnan(nan.value));
    EXPECT_EQ(nan.consumed, 3u);
}

TEST(CNumberTest, AtolAndAtoi64) {
    struct Case {
        const char* text;
        int64_t value;
    };
    // Values beyond the range stick at the nearest limit. Only decimal digits count, so "0x10"
    // stops at the x and gives 0.
    const Case cases[] = {
        {"250ms", 250},
        {"  -17", -17},
        {"+8", 8},
        {"0x10", 0},
        {"", 0},
        {"-", 0},
        {"abc", 0},
        {"1.9", 1},
        {"9223372036854775807", std::numeric_limits<int64_t>::max()},
        {"9223372036854775808", std::numeric_limits<int64_t>::max()},
        {"-9223372036854775808", std::numeric_limits<int64_t>::min()},
        {"-99999999999999999999999", std::numeric_limits<int64_t>::min()},
        {"99999999999999999999999", std::numeric_limits<int64_t>::max()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c_atoi64(c.text), c.value);
        EXPECT_EQ(static_cast<int64_t>(c_atol(c.text)), c.value);
    }
}

// Under a comma-decimal process locale the C library reads "1.5" as 1; the
// automation readers and the JSON writer must not change.
TEST(CNumberTest, CommaDecimalProcessLocale) {
    // The process id keeps test processes running at the same time out of each other's folder.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() /
        ("drawmere-locale-" + std::to_string(static_cast<long>(::getpid())));
    std::filesystem::create_directories(folder);
    const std::string command =
        "localedef -i de_DE -f UTF-8 '" + (folder / "de_DE.UTF-8").string() + "' >/dev/null 2>&1";
    const int built = std::system(command.c_str());
    // Declared before the first skip, because GTEST_SKIP and ASSERT return from the function and
    // the destructor still has to run.
    struct Cleanup {
        std::filesystem::path folder;
        ~Cleanup() {
            std::setlocale(LC_ALL, "C");
            std::error_code ignored;
            std::filesystem::remove_all(folder, ignored);
        }
    } cleanup{folder};
    if (built != 0) GTEST_SKIP() << "localedef could not build de_DE.UTF-8";
    // LOCPATH tells the C library where to find the new locale; it is needed only while setlocale
    // loads it.
    setenv("LOCPATH", folder.c_str(), 1);
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8")) GTEST_SKIP() << "locale did not load";
    unsetenv("LOCPATH");
    // Without this check the test could pass under a locale that reads a point anyway, and prove
    // nothing.
    ASSERT_EQ(std::strtod("1.5", nullptr), 1.0) << "the locale should read a comma decimal";

    EXPECT_EQ(c_strtod("1.5").value, 1.5);
    EXPECT_EQ(c_strtod("1.5").consumed, 3u);
    EXPECT_EQ(format_json_number(1.5), "1.5");
    JsonValue value;
    ASSERT_TRUE(parse_json("[1.5,1e999,2.5e-7]", &value));
    EXPECT_EQ(value.items[0].number, 1.5);
    // 1e999 overflows to infinity, which JSON cannot express, so it is written as null.
    EXPECT_EQ(value.dump(), "[1.5,null,2.5e-07]");
}

}  // namespace
}  // namespace agentdrive
