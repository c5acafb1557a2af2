/*
 * Feeds argument lists to parse_command_line and checks the fields they leave in a
 * CDrawmereCommandLineInfo: port, output folder, file name, shell command and the option still
 * waiting for its value. One test calls ParseParam directly, to separate a word that had a dash
 * removed from a bare one. The last test covers read_saturated_int, which turns text into an int
 * and clamps at the limits, the behaviour the port rows expect too.
 */
#include "app/shell/command_line.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

using Shell = CDrawmereCommandLineInfo::ShellCommand;

// An option makes the next argument its value, whatever that looks like: in "--out --listen" the
// second word loses one dash and becomes the folder "-listen", and the port stays 0. The same dash
// rule turns "-5" into 5 and "--5" into -5.
TEST(CommandLine, Parameters) {
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        int port;
        std::string out_folder;
        std::string file_name;
        Shell shell;
    };
    const Case cases[] = {
        {"nothing", {}, 0, "", "", Shell::file_new},
        {"--listen with a port", {"--listen", "5000"}, 5000, "", "", Shell::file_new},
        {"-listen", {"-listen", "5000"}, 5000, "", "", Shell::file_new},
        {"one more dash", {"---listen", "5000"}, 5000, "", "", Shell::file_new},
        {"bare LISTEN in any case", {"LISTEN", "5000"}, 5000, "", "", Shell::file_new},
        {"--listen last, no value", {"--listen"}, 0, "", "", Shell::file_new},
        {"port 0", {"--listen", "0"}, 0, "", "", Shell::file_new},
        {"port not a number", {"--listen", "abc"}, 0, "", "", Shell::file_new},
        {"digits then text", {"--listen", "5000x"}, 5000, "", "", Shell::file_new},
        {"the value loses one dash", {"--listen", "-5"}, 5, "", "", Shell::file_new},
        {"two dashes leave a negative port", {"--listen", "--5"}, -5, "", "", Shell::file_new},
        {"second --listen wins", {"--listen", "1", "--listen", "2"}, 2, "", "", Shell::file_new},
        {"port above 16 bits is kept", {"--listen", "70000"}, 70000, "", "", Shell::file_new},
        {"overflowing port saturates",
         {"--listen", "99999999999"},
         INT_MAX,
         "",
         "",
         Shell::file_new},
        {"--out", {"--out", "/tmp/results"}, 0, "/tmp/results", "", Shell::file_new},
        {"-out", {"-out", "results"}, 0, "results", "", Shell::file_new},
        {"--OUT in capitals", {"--OUT", "results"}, 0, "results", "", Shell::file_new},
        {"--out empty", {"--out", ""}, 0, "", "", Shell::file_new},
        {"--out value with a dash", {"--out", "-x"}, 0, "x", "", Shell::file_new},
        {"--out value named like an option",
         {"--out", "--listen"},
         0,
         "-listen",
         "",
         Shell::file_new},
        {"bare out is a document", {"out", "folder"}, 0, "", "out", Shell::file_open},
        {"a slash is a path, not a switch", {"/out"}, 0, "", "/out", Shell::file_open},
        {"/listen is a path too", {"/listen", "5000"}, 0, "", "/listen", Shell::file_open},
        {"a document", {"drawing.dmr"}, 0, "", "drawing.dmr", Shell::file_open},
        {"the first document wins", {"a.dmr", "b.dmr"}, 0, "", "a.dmr", Shell::file_open},
        {"document before options",
         {"a.dmr", "--listen", "5000"},
         5000,
         "",
         "a.dmr",
         Shell::file_open},
        {"document after options",
         {"--listen", "5000", "--out", "/o", "a.dmr"},
         5000,
         "/o",
         "a.dmr",
         Shell::file_open},
        {"option values are never documents", {"--listen", "a.dmr"}, 0, "", "", Shell::file_new},
        {"unknown switches are ignored", {"-platform", "--verbose"}, 0, "", "", Shell::file_new},
        {"a lone dash is an empty switch", {"-"}, 0, "", "", Shell::file_new},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh info for each row, since parsing adds to what the object already holds: the
        // first document wins, and a pending option would swallow the next argument.
        CDrawmereCommandLineInfo info;
        parse_command_line(info, c.arguments);
        EXPECT_EQ(info.listen_port, c.port);
        EXPECT_EQ(info.out_folder, c.out_folder);
        EXPECT_EQ(info.file_name, c.file_name);
        EXPECT_EQ(info.shell_command, c.shell);
        // Only a trailing --listen leaves an option waiting, shown as 1; in the other rows a value
        // has cleared it or none was set. The row is found by its name, so renaming it there means
        // renaming it here. The std::string makes this compare text, not pointers.
        EXPECT_EQ(info.pending_option, c.name == std::string("--listen last, no value") ? 1 : 0);
    }
}

TEST(CommandLine, ParseParamSeesTheFlagOnlyWhenADashWasRemoved) {
    // "out" without a removed dash names a document; with one, it is the option.
    CDrawmereCommandLineInfo with_flag;
    with_flag.ParseParam("out", true, false);
    // 2 is --out waiting for its folder, as 1 is --listen waiting for its port.
    EXPECT_EQ(with_flag.pending_option, 2);
    CDrawmereCommandLineInfo without_flag;
    without_flag.ParseParam("out", false, true);
    EXPECT_EQ(without_flag.pending_option, 0);
    EXPECT_EQ(without_flag.file_name, "out");
    EXPECT_EQ(without_flag.shell_command, Shell::file_open);
}

// Reading skips leading blanks, takes one sign and stops at the first character that is not a
// digit, so "12abc" gives 12 and "- 5" gives 0. Text without digits also gives 0, which a caller
// can't tell from a real zero.
TEST(CommandLine, NumbersSaturateInsteadOfOverflowing) {
    struct Case {
        const char* text;
        int expected;
    };
    // The limits are tested on both sides: 2147483647 fits and 2147483648 clamps to the same
    // INT_MAX. The row of thirty nines is too large for 64 bits as well, so a wider accumulator
    // without a clamp would not pass.
    const Case cases[] = {
        {"5000", 5000},
        {"65535", 65535},
        {"65536", 65536},
        {"  \t+42", 42},
        {"-17", -17},
        {"007", 7},
        {"12abc", 12},
        {"", 0},
        {"abc", 0},
        {"+", 0},
        {"- 5", 0},
        {"2147483647", INT_MAX},
        {"2147483648", INT_MAX},
        {"99999999999", INT_MAX},
        {"999999999999999999999999999999", INT_MAX},
        {"-2147483648", INT_MIN},
        {"-2147483649", INT_MIN},
        {"-99999999999", INT_MIN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(read_saturated_int(c.text), c.expected);
    }
}

}  // namespace
