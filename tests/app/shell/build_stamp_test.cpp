/*
 * Checks that the build stamp joins date and time with one space and drops the blank that pads a
 * one-digit day, on fixed input and on the running build's own stamp.
 */
#include "app/shell/build_stamp.h"

#include <gtest/gtest.h>

#include <regex>

namespace {

TEST(BuildStamp, TheDayLosesItsPadding) {
    struct Case {
        const char* date;
        const char* time;
        const char* expected;
    };
    const Case cases[] = {
        {"Oct  1 2026", "12:33:54", "Oct 1 2026 12:33:54"},
        {"Oct 10 2026", "12:33:54", "Oct 10 2026 12:33:54"},
        {"Jan 31 2027", "00:00:00", "Jan 31 2027 00:00:00"},
        {"Feb  9 2026", "23:59:59", "Feb 9 2026 23:59:59"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.date);
        EXPECT_EQ(format_build_stamp(c.date, c.time), c.expected);
    }
}

TEST(BuildStamp, ThisBuildsStampHasTheForm) {
    // The day must start with 1 to 9, so a padded day fails.
    const std::regex form(R"([A-Z][a-z]{2} [1-9][0-9]? [0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2})");
    EXPECT_TRUE(std::regex_match(build_stamp(), form)) << build_stamp();
}

}  // namespace
