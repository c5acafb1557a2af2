// The status bar texts, exactly as the panes show them, and the same under a
// comma-decimal locale.

#include "app/view/status_texts.h"
#include "tests/support/comma_locale.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace {

// Compares the status bar formatters' whole output with expected strings, so a change in rounding,
// unit choice, spacing or wording fails a row. One shared table pairs a deferred formatting call
// with its text; one test runs it as is, another runs it again once a comma-decimal locale is set
// up. Two more tests keep tables of their own, for the size comparison and for the tool pane. Each
// loop sets a scoped trace before its check, so a failure names the row.
struct TextCase {
    const char* name;
    // Called only inside a test's loop, so the text is formatted under the locale in force there,
    // not while the table is built.
    std::function<std::string()> make;
    const char* expected;
};

// Builds a fresh table on each call. The lambdas capture the settings by value because the locals
// here are gone when a test calls them.
std::vector<TextCase> text_cases() {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    ToolSettings custom_pen;
    custom_pen.custom = true;
    custom_pen.preset = 0;
    // Both values sit on a rounding half, and the row pins each result: 12.5 shows as 12 px, while
    // 0.125, or 12.5 percent, shows as 13%.
    custom_pen.size_px = 12.5;
    custom_pen.opacity = 0.125;
    ToolSettings eraser;
    eraser.tool = ToolKind::eraser;
    eraser.size_px = 30;
    ToolSettings arrow;
    // The line width stays at its default, so the expected "4 px" changes if that default does.
    arrow.tool = ToolKind::arrow;
    ToolSettings rectangle;
    rectangle.tool = ToolKind::rect;
    rectangle.line_width = 7;
    ToolSettings text;
    text.tool = ToolKind::text;
    return {
        {"count 9999.4", [] { return format_count(9999.4); }, "9999"},
        {"count 9999.5 in thousands", [] { return format_count(9999.5, large_count_row(9999.5)); },
         "10"},
        {"count 15000", [] { return format_count(15000, large_count_row(15000)); }, "15"},
        {"count 15500", [] { return format_count(15500, large_count_row(15500)); }, "15.5"},
        {"value 1.004", [] { return format_count(1.004); }, "1"},
        {"value 12.34", [] { return format_count(12.34); }, "12.3"},
        {"value 123.4", [] { return format_count(123.4); }, "123"},
        {"value 2.345", [] { return format_count(2.345); }, "2.35"},
        {"scale at zoom 1", [] { return format_scale_text(1.0); },
         "1 screen pixel = 1 trillion pixels \u00b7 264583 km \u00b7 the distance to the Moon"},
        {"scale at zoom 1e12", [] { return format_scale_text(1e12); },
         "1 screen pixel = 1 pixel \u00b7 265 \u00b5m \u00b7 a grain of sand"},
        {"scale at 9999.4 document pixels", [] { return format_scale_text(1e12 / 9999.4); },
         "1 screen pixel = 9999 pixels \u00b7 2.65 m \u00b7 a person"},
        {"scale at 9999.5 document pixels", [] { return format_scale_text(1e12 / 9999.5); },
         "1 screen pixel = 10 thousand pixels \u00b7 2.65 m \u00b7 a person"},
        {"scale with a NaN zoom", [nan] { return format_scale_text(nan); },
         "1 screen pixel = 1 trillion pixels \u00b7 264583 km \u00b7 the distance to the Moon"},
        {"view size at zoom 1e12", [] { return format_view_size_text(1e12, 800, 600); },
         "view 800 \u00d7 600 pixels (212 \u00d7 159 mm)"},
        {"view size at zoom 1", [] { return format_view_size_text(1.0, 800, 600); },
         "view 800 \u00d7 600 trillion pixels (1.41 \u00d7 1.06 Earth-Sun distances)"},
        {"coordinates of the origin",
         [] {
             // Measured from the second point: 1e12 units at about 264583 km each are 2.646e20 m,
             // or 27967 light years.
             return format_coordinates_text({0, 0}, {-1e12, -1e12});
         },
         "Coordinates: 27967, 27967 light years"},
        {"coordinates near the corner",
         [] {
             // 2e-6 units are about 529 m and 5e-6 about 1323 m. Both axes share one unit, so the
             // smaller reads 0.53 km rather than metres.
             return format_coordinates_text({2e-6, 5e-6}, {0, 0});
         },
         "Coordinates: 0.53, 1.32 km"},
        {"pen with a custom brush", [custom_pen] { return format_tool_text(custom_pen); },
         "Pencil  12 px  13%"},
        {"eraser", [eraser] { return format_tool_text(eraser); }, "Eraser  30 px"},
        {"arrow", [arrow] { return format_tool_text(arrow); }, "Arrow  4 px"},
        {"rectangle", [rectangle] { return format_tool_text(rectangle); }, "Rectangle  7 px"},
        {"text without a controller", [text] { return format_tool_text(text); }, "Text"},
        {"zoom 100 %",
         [] {
             return format_zoom_text(1.0, 1.0, {0, 0}, false);
         },
         "Zoom 100.0%"},
        {"zoom 172.8 %",
         [] {
             return format_zoom_text(1.728, 1.0, {0, 0}, false);
         },
         "Zoom 172.8%"},
        {"zoom at double DPI",
         [] {
             // The percentage is the zoom divided by the second argument, here 2.0 / 2.0, so a
             // doubled DPI still reads 100%.
             return format_zoom_text(2.0, 2.0, {0, 0}, false);
         },
         "Zoom 100.0%"},
        {"zoom from 10 on",
         [] {
             // 1234.56 percent loses its decimals, unlike the 172.8 above.
             return format_zoom_text(12.3456, 1.0, {0, 0}, false);
         },
         "Zoom 1235%"},
        {"small zoom",
         [] {
             return format_zoom_text(0.0123456, 1.0, {0, 0}, false);
         },
         "Zoom 1.23%"},
        {"tiny zoom",
         [] {
             return format_zoom_text(1e-9, 1.0, {0, 0}, false);
         },
         "Zoom 1e-07%"},
        {"near the precision limit at 1e9",
         [] {
             // The shown maximum is a zoom of about 17592. This zoom is 28% of it and gets the
             // warning; the row with 2000, at 11%, does not, so the threshold lies between them.
             return format_zoom_text(5000, 1.0, {1e9, 0}, false);
         },
         "Zoom 500000%  (max 1759219% here: beyond the sheet edge)"},
        {"near the limit where an origin move helps",
         [] {
             // Only the last argument differs from the row before, and it alone drops the warning.
             return format_zoom_text(5000, 1.0, {1e9, 0}, true);
         },
         "Zoom 500000%"},
        {"far below the limit",
         [] {
             return format_zoom_text(2000, 1.0, {1e9, 0}, false);
         },
         "Zoom 200000%"},
        {"at the largest zoom near the origin",
         [] {
             return format_zoom_text(1e12, 1.0, {0, 0}, false);
         },
         "Zoom 100000000000000%"},
    };
}

TEST(StatusTexts, Table) {
    for (const TextCase& c : text_cases()) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.make(), c.expected);
    }
}

// The 0.0455 row tells a log scale from a linear one: the arithmetic middle, 0.055, would still
// give a coin. The last two rows lie beyond the ends of the list and take its first and last
// entry.
TEST(StatusTexts, NearestComparisonOnALogScale) {
    struct Case {
        double metres;
        const char* expected;
    };
    // Between a coin (0.024) and a credit card (0.086) the geometric middle
    // is about 0.04543; ties go to the earlier row.
    const Case cases[] = {
        {0.024, "a coin"},
        {0.0454, "a coin"},
        {0.0455, "a credit card"},
        {1e-9, "a grain of sand"},
        {1e30, "the distance to Aldebaran"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.metres);
        // Dividing by the length gives the zoom at which one screen pixel covers exactly that many
        // metres.
        EXPECT_EQ(nearest_size_comparison(metres_per_world_unit / c.metres), c.expected);
    }
    // A zoom of zero has no finite pixel size; it must give the same answer as zoom 1.
    EXPECT_EQ(nearest_size_comparison(0.0), nearest_size_comparison(1.0));
}

// The tool pane with each tool, and for the text tool each state its
// controller can be in: a refusal outranks everything, an edit a selection.
TEST(StatusTexts, ToolPaneByToolAndTextState) {
    ToolSettings pen;
    pen.preset = 1;
    pen.size_px = 6;
    ToolSettings text_tool;
    text_tool.tool = ToolKind::text;
    // Kept in a named string because a row below holds its c_str() until the loop ends.
    const std::string message = "A paragraph holds at most 2,000,000 characters.";
    const TextToolStatus idle;
    TextToolStatus selected;
    selected.note_selected = true;
    TextToolStatus editing;
    editing.editing = true;
    // Seven digits show that the count is printed without separators, unlike the limit in the
    // message.
    editing.characters = 1234567;
    // Set together with editing, so the row fails if the selection text wins over the edit text.
    editing.note_selected = true;
    // Copies the editing state, so the message has to win over both an edit and a selection.
    TextToolStatus refused = editing;
    refused.message = message;
    TextToolStatus refused_idle;
    refused_idle.message = "Paste refused: a paragraph holds at most 2,000,000 characters.";
    TextToolStatus empty_note;
    empty_note.editing = true;
    struct Case {
        const char* name;
        const ToolSettings& tools;
        // Null stands for no controller, and the pane then shows the bare tool name without hints.
        const TextToolStatus* text;
        const char* expected;
    };
    const Case cases[] = {
        {"text without a controller", text_tool, nullptr, "Text"},
        {"text, nothing selected", text_tool, &idle,
         "Text  click: a paragraph about 80 characters wide | drag: choose the width"},
        {"text, a note selected", text_tool, &selected,
         "Text  paragraph selected | Enter or double-click: edit | Delete: remove"},
        {"text, a note edited", text_tool, &editing,
         "Text  editing 1234567 characters | side grips: width | top grip: move | "
         "Ctrl+Enter: finish | Esc: cancel"},
        {"text, a new empty note", text_tool, &empty_note,
         "Text  editing 0 characters | side grips: width | top grip: move | Ctrl+Enter: finish "
         "| Esc: cancel"},
        {"text, a refused character", text_tool, &refused, message.c_str()},
        {"text, a refused paste", text_tool, &refused_idle,
         "Paste refused: a paragraph holds at most 2,000,000 characters."},
        // Another tool's pane never shows the text tool's state.
        {"pen with a text state", pen, &refused, "Paintbrush  6 px  100%"},
        {"pen", pen, nullptr, "Paintbrush  6 px  100%"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(format_tool_text(c.tools, c.text), c.expected);
    }
}

// printf would write "12,3" under a comma-decimal locale; the panes never do.
TEST(StatusTexts, UnchangedUnderACommaDecimalLocale) {
    const tarnwick::testing_support::CommaDecimalLocale locale(
        std::filesystem::temp_directory_path() / "drawmere-status-locale");
    // Skips instead of failing where the locale is unavailable, since the checks below would prove
    // nothing there.
    if (!locale.active()) GTEST_SKIP() << "the de_DE locale could not be built or loaded";
    char probe[16];
    // Proves that printf output really changes here; otherwise the table could pass without the
    // locale having taken effect.
    std::snprintf(probe, sizeof probe, "%.1f", 12.3);
    EXPECT_STREQ(probe, "12,3") << "the locale really uses a decimal comma";
    for (const TextCase& c : text_cases()) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.make(), c.expected);
    }
}

}  // namespace
