// The tool and brush commands over the real drawing document, palette and
// brush library, on Qt's offscreen platform.

#include "app/shell/brush_edit_dialog.h"
#include "app/shell/right_panel_dlg.h"
#include "app/shell/side_panes.h"
#include "app/shell/tool_palette_rules.h"
#include "automation_host/brush_words.h"
#include "persist/brush_identity.h"
#include "tests/app/view/drawmere_doc_test_support.h"
#include "tests/automation_host/host_fixture.h"
#include "tests/support/comma_locale.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <unistd.h>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>

namespace {

using agentdrive::JsonValue;
using drawmere_doc_testing::disc_bmp;
using drawmere_doc_testing::write_bytes;

// --- The words ---

TEST(BrushWordsTest, HashWords) {
    // The first 16 digits fill word 0 and the last 16 fill word 1. Either case is read, but
    // hash_to_hex writes lower case, so the text comes back folded, not as it was typed.
    const auto hash = parse_brush_hash_word("0123456789abcdefFEDCBA9876543210");
    ASSERT_TRUE(hash);
    EXPECT_EQ((*hash)[0], 0x0123456789abcdefull);
    EXPECT_EQ((*hash)[1], 0xfedcba9876543210ull);
    EXPECT_EQ(tarnwick::hash_to_hex(*hash), "0123456789abcdeffedcba9876543210");
    // In turn: 31 digits, 33 digits, a last character that is no hex digit, a minus sign in a word
    // of the right length, and nothing. The sign matters because the strtoull family would accept
    // it, so length alone is not enough of a check.
    for (const char* word :
         {"0123456789abcdef0123456789abcde", "0123456789abcdef0123456789abcdef0",
          "0123456789abcdef0123456789abcdeg", "-123456789abcdef0123456789abcdef", ""}) {
        SCOPED_TRACE(word);
        EXPECT_FALSE(parse_brush_hash_word(word));
    }
}

TEST(BrushWordsTest, LibraryIndexes) {
    struct Case {
        double value;
        std::optional<size_t> index;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const Case cases[] = {{0, 0},
                          {1.9, 1},
                          {-0.5, 0},
                          {2, std::nullopt},
                          {-1, std::nullopt},
                          {1e30, std::nullopt},
                          {nan, std::nullopt},
                          {inf, std::nullopt},
                          {-inf, std::nullopt}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(library_index_of(c.value, 2), c.index);
    }
    // An empty library has no valid index, not even 0.
    EXPECT_EQ(library_index_of(0, 0), std::nullopt);
}

TEST(BrushWordsTest, PathAndThreshold) {
    struct Case {
        std::vector<std::string> words;
        const char* path;
        double threshold;
    };
    // The words after the command are joined with one blank each. The last one is the threshold
    // only if it is wholly a number strictly between 0 and 1 and a path word stands before it;
    // otherwise it stays in the path and the threshold is the default 0.12. So "x.bmp 1" is a
    // path, while 0x1p-1, a hex float, gives 0.5.
    const Case cases[] = {
        {{"import", "C:\\tips\\dot", "map.bmp", "0.3"}, "C:\\tips\\dot map.bmp", 0.3},
        {{"import", "C:\\x.bmp", "1"}, "C:\\x.bmp 1", 0.12},
        {{"import", "x.bmp", "0"}, "x.bmp 0", 0.12},
        {{"import", "x.bmp", "2"}, "x.bmp 2", 0.12},
        {{"import", "x.bmp", "nan"}, "x.bmp nan", 0.12},
        {{"import", "x.bmp", "1e-400"}, "x.bmp 1e-400", 0.12},  // underflow is no threshold
        {{"import", "x.bmp", "0.5x"}, "x.bmp 0.5x", 0.12},
        {{"import", "x.bmp", "0x1p-1"}, "x.bmp", 0.5},
        {{"import", "0.5"}, "0.5", 0.12},  // a lone word is the path
        {{"import", "a b.bmp", "0.25"}, "a b.bmp", 0.25},
        {{"import", "a", "", "0.25"}, "a", 0.12},  // an empty word ends the path
        {{"import"}, "", 0.12},
        {{"import", ""}, "", 0.12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // The 1 is the index of the first path word; it skips the subcommand "import".
        const BitmapWords read = bitmap_path_and_threshold(c.words, 1);
        EXPECT_EQ(read.path, c.path);
        EXPECT_EQ(read.threshold, c.threshold);
    }
}

// --- The commands ---

class ToolCommandsTest : public host_testing::HostFixture {
protected:
    // A fatal failure in the base SetUp returns only from that function, so it is checked here
    // before doc and folder are used.
    void SetUp() override {
        HostFixture::SetUp();
        if (HasFatalFailure()) return;
        // The library lives below the test folder, so imports write there. The path is kept
        // because tests delete the folder or open a second library on it.
        library_folder = std::filesystem::path(folder.path().toStdString()) / "library";
        doc->brush_library = tarnwick::BrushLibrary(library_folder);
        doc->brush_library.refresh();
    }

    // A reference into the live document: tests write through it to set up a state without a
    // command, and read back what a command changed.
    ToolSettings& tools() { return doc->tool_settings; }

    // A disc bitmap `side` pixels square in the test folder.
    std::string bitmap(const std::string& name, int32_t side) {
        const std::string path = folder.filePath(QString::fromStdString(name)).toStdString();
        write_bytes(path, disc_bmp(side));
        return path;
    }

    // Null when the main frame has no right pane, so callers check it before use.
    CRightPanelDlg* palette() {
        CRightPane* pane = app.main_frame()->right_pane();
        return pane ? pane->tool_palette() : nullptr;
    }

    std::filesystem::path library_folder;
};

// The bare word "tool" is a query: it reports the current tool and leaves the revision at 0.
TEST_F(ToolCommandsTest, ToolSelectsExactWordsOnly) {
    const JsonValue same = result("tool");
    EXPECT_EQ(same.find("tool")->text, "pen");
    EXPECT_EQ(same.find("revision")->number, 0);

    struct Case {
        const char* word;
        ToolKind tool;
    };
    // Pen comes last because it is the tool at the start. In this order each case differs from the
    // tool before it, so a command that did nothing would fail.
    const Case cases[] = {{"eraser", ToolKind::eraser},
                          {"arrow", ToolKind::arrow},
                          {"rect", ToolKind::rect},
                          {"text", ToolKind::text},
                          {"pen", ToolKind::pen}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        const JsonValue reply = result(std::string("tool ") + c.word);
        EXPECT_EQ(tools().tool, c.tool);
        EXPECT_EQ(reply.find("tool")->text, c.word);
    }
    // Case matters; the word is refused before anything changes.
    tools().tool = ToolKind::rect;
    EXPECT_EQ(error_of("tool Pen").substr(0, 6), "usage ");
    EXPECT_EQ(tools().tool, ToolKind::rect);
    // error_of puts the code word before the message. Calling the handler directly with a command
    // already split into words gives the message alone, so its full text can be compared.
    EXPECT_EQ(host.cmd_tool(agentdrive::Command{"tool Pen", "tool", {"Pen"}}).message,
              "tool: pen | eraser | arrow | rect | text");
}

TEST_F(ToolCommandsTest, PresetsResetTheCustomBrush) {
    // Every field the preset should reset is first given a value it would not otherwise have. The
    // tip id is written straight into the settings; no tip is loaded for it.
    tools().custom = true;
    tools().brush_hash = {1, 2};
    tools().dynamics.spacing = 2;
    tools().tip_id = 5;
    tools().tool = ToolKind::eraser;
    // "9" is the ninth preset of the list: Build-up, which drops the tip.
    const JsonValue buildup = result("brush preset 9");
    EXPECT_EQ(buildup.find("preset")->text, "buildup");
    // The number typed is not the preset id: 9 selects id 4. Nor does it follow the order of names
    // in the error text below, where buildup is fifth.
    EXPECT_EQ(tools().preset, 4);
    EXPECT_EQ(tools().tip_id, 0);
    EXPECT_FALSE(tools().custom);
    EXPECT_EQ(tools().brush_hash, (tarnwick::BrushHash{0, 0}));
    EXPECT_EQ(tools().dynamics.spacing, 0.5);
    EXPECT_EQ(tools().tool, ToolKind::pen);
    // Size and opacity are taken from the engine's own preset, so this holds when the preset's
    // values are changed.
    const tarnwick::BrushSettings preset = tarnwick::brush_preset(4);
    EXPECT_EQ(tools().size_px, preset.size);
    EXPECT_EQ(tools().opacity, preset.opacity);

    // The pencil keeps the tip chosen; so does every preset but 4, 12 and 13.
    tools().tip_id = 5;
    // The custom flag is set again so that the next command is seen to clear it while the tip
    // stays.
    tools().custom = true;
    // Preset names are matched without regard to case, unlike the tool words.
    result("brush preset PENCIL");
    EXPECT_EQ(tools().preset, 0);
    EXPECT_EQ(tools().tip_id, 5);
    EXPECT_FALSE(tools().custom);
    // A single character can name a preset too. This one is id 13, one of the three that drop the
    // tip, so tip 5 becomes 0.
    result("brush preset ;");
    EXPECT_EQ(tools().preset, 13);
    EXPECT_EQ(tools().tip_id, 0);

    EXPECT_EQ(error_of("brush preset crayon"),
              "not_found brush preset: pencil|pen (paintbrush)|marker|soft|buildup|accumulating|"
              "wash|calligraphy|hard|strand|fude or 1-9");
    EXPECT_EQ(tools().preset, 13);
}

// Each case starts from a new drawing's settings with the given preset,
// custom flag and tool.
TEST_F(ToolCommandsTest, ValueSubCommands) {
    struct Case {
        const char* line;
        int32_t preset;
        bool custom;
        ToolKind tool;
        const char* error;  // "" for success
        std::function<void(const ToolSettings&)> check;
    };
    const ToolSettings fresh = default_window_tool_settings();
    // Compares four pen values only. Preset, custom flag and tool are left out because the loop
    // sets them for each case.
    const auto unchanged = [fresh](const ToolSettings& s) {
        EXPECT_EQ(s.size_px, fresh.size_px);
        EXPECT_EQ(s.hardness, fresh.hardness);
        EXPECT_EQ(s.opacity, fresh.opacity);
        EXPECT_EQ(s.color, fresh.color);
    };
    // Out-of-range numbers are mostly clamped and NaN lands on the upper bound: 300 for size, 1
    // for hardness, 0.75 for the hardness of preset 4. A hardness outside the narrower range of
    // preset 1 or 4 is refused instead, so that the message can name the range. Sharpness maps
    // 0..1 onto hardness 0.75..1: 0.4 gives 0.75 + 0.4 * 0.25 = 0.85, compared with a tolerance
    // for rounding. Words such as "EMA" and "ON" must match in case.
    const Case cases[] = {
        {"brush size 40", 1, false, ToolKind::pen, "",
         [](const ToolSettings& s) { EXPECT_EQ(s.size_px, 40); }},
        {"brush size 40", 1, false, ToolKind::arrow, "",
         [fresh](const ToolSettings& s) {
             // The tool decides which field a size goes to: line width for the arrow, text size
             // for text, and the pen's own size stays as it was.
             EXPECT_EQ(s.line_width, 40);
             EXPECT_EQ(s.size_px, fresh.size_px);
         }},
        {"brush size 40", 1, false, ToolKind::text, "",
         [](const ToolSettings& s) { EXPECT_EQ(s.text_size, 40); }},
        {"brush size nan", 1, false, ToolKind::pen, "",
         [](const ToolSettings& s) { EXPECT_EQ(s.size_px, 300); }},
        {"brush size big", 1, false, ToolKind::pen, "usage brush size <px>", unchanged},
        {"brush opacity 0.5", 1, false, ToolKind::rect, "",
         [fresh](const ToolSettings& s) {
             // The rectangle has an opacity of its own; text, in the next case, shares the pen's.
             EXPECT_EQ(s.shape_opacity, 0.5);
             EXPECT_EQ(s.opacity, fresh.opacity);
         }},
        {"brush opacity 0.5", 1, false, ToolKind::text, "",
         [](const ToolSettings& s) { EXPECT_EQ(s.opacity, 0.5); }},
        {"brush hardness 0.5", 1, false, ToolKind::pen,
         "usage brush hardness: this preset's range is 0.75..1 (its control is Sharpness; see "
         "brush sharpness <0..1>)",
         unchanged},
        {"brush hardness 0.8", 1, false, ToolKind::pen, "",
         [](const ToolSettings& s) { EXPECT_EQ(s.hardness, 0.8); }},
        {"brush hardness nan", 1, false, ToolKind::pen, "",
         [](const ToolSettings& s) { EXPECT_EQ(s.hardness, 1); }},
        {"brush hardness 0.5", 3, false, ToolKind::pen, "",
         [](const ToolSettings& s) { EXPECT_EQ(s.hardness, 0.5); }},
        {"brush hardness 2", 3, false, ToolKind::pen, "",
         [](const ToolSettings& s) { EXPECT_EQ(s.hardness, 1); }},
        {"brush hardness 0.8", 4, false, ToolKind::pen,
         "usage brush hardness: Build-up Brush range is 0..0.75", unchanged},
        {"brush hardness 0.5", 4, false, ToolKind::pen, "",
         [](const ToolSettings& s) { EXPECT_EQ(s.hardness, 0.5); }},
        {"brush hardness nan", 4, false, ToolKind::pen, "",
         [](const ToolSettings& s) { EXPECT_EQ(s.hardness, 0.75); }},
        {"brush hardness 0.9", 1, true, ToolKind::pen,
         "state brush hardness: a custom brush carries its own hardness; edit the brush or "
         "choose a preset",
         unchanged},
        {"brush sharpness 0.4", 6, false, ToolKind::pen, "",
         [](const ToolSettings& s) { EXPECT_DOUBLE_EQ(s.hardness, 0.85); }},
        {"brush sharpness 0.4", 4, false, ToolKind::pen,
         "state brush sharpness: the soft presets have the whole hardness range; use brush "
         "hardness <0..1>",
         unchanged},
        {"brush sharpness 1.5", 6, false, ToolKind::pen, "usage brush sharpness <0..1>", unchanged},
        {"brush sharpness 0.4", 6, true, ToolKind::pen,
         "state brush sharpness: a custom brush carries its own hardness; edit the brush or "
         "choose a preset",
         unchanged},
        {"brush smoothing 2", 1, false, ToolKind::pen, "",
         [](const ToolSettings& s) { EXPECT_EQ(s.smoothing, 1); }},
        {"brush stabiliser 0.3", 1, false, ToolKind::pen, "",
         [](const ToolSettings& s) { EXPECT_EQ(s.stabiliser, 0.3); }},
        {"brush stabilizer 0.4", 1, false, ToolKind::pen, "",
         [](const ToolSettings& s) { EXPECT_EQ(s.stabiliser, 0.4); }},
        {"brush stabiliser -", 1, false, ToolKind::pen, "usage brush stabiliser <0..1>", unchanged},
        {"brush stabmode pulled", 1, false, ToolKind::pen, "",
         [](const ToolSettings& s) { EXPECT_EQ(s.stabiliser_mode, StabiliserMode::string); }},
        {"brush stabmode EMA", 1, false, ToolKind::pen,
         "usage brush stabmode <off|string|average|ema|inertia>", unchanged},
        {"brush corners on", 1, false, ToolKind::pen, "",
         [](const ToolSettings& s) { EXPECT_TRUE(s.sharp_corners); }},
        {"brush corners ON", 1, false, ToolKind::pen, "usage brush corners <on|off>", unchanged},
        {"brush color 2 0.5 -1", 1, false, ToolKind::pen, "",
         [](const ToolSettings& s) {
             // Each channel is clamped on its own: 2 becomes 1 and -1 becomes 0.
             EXPECT_EQ(s.color, (std::array<double, 3>{1, 0.5, 0}));
         }},
        {"brush color nan 0 0", 1, false, ToolKind::rect, "",
         [fresh](const ToolSettings& s) {
             // With the rectangle tool the colour goes to the shapes, and a NaN channel becomes 1,
             // the upper bound.
             EXPECT_EQ(s.shape_color, (std::array<double, 3>{1, 0, 0}));
             EXPECT_EQ(s.color, fresh.color);
         }},
        {"brush color 1 1", 1, false, ToolKind::pen, "usage brush color <r> <g> <b>", unchanged},
        {"brush tip", 1, false, ToolKind::pen, "usage brush tip <id|none>", unchanged},
        {"brush tip x", 1, false, ToolKind::pen, "usage brush tip <id|none>", unchanged},
        {"brush tip 7", 1, false, ToolKind::pen,
         "not_found brush tip: no tip with that id; brush tipload <path> first", unchanged},
        {"brush tip 1e300", 1, false, ToolKind::pen,
         "not_found brush tip: no tip with that id; brush tipload <path> first", unchanged},
        {"brush brush", 1, false, ToolKind::pen, "usage brush brush <index|hash|none>", unchanged},
        {"brush import", 1, false, ToolKind::pen, "usage brush import <bmp path> [threshold]",
         unchanged},
        {"brush tipload", 1, false, ToolKind::pen, "usage brush tipload <bmp path> [threshold]",
         unchanged},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // The whole settings are put back before the case's three fields are laid over them, so no
        // case sees what an earlier one left and their order is free.
        tools() = fresh;
        tools().preset = c.preset;
        tools().custom = c.custom;
        tools().tool = c.tool;
        if (*c.error) {
            EXPECT_EQ(error_of(c.line), c.error);
        } else {
            const JsonValue reply = result(c.line);
            EXPECT_NE(reply.find("size_px"), nullptr) << "the state keys follow";
        }
        // Runs after a refusal as well as after a success, which is how a refused command is shown
        // to leave the values alone.
        c.check(tools());
    }
}

TEST_F(ToolCommandsTest, TipsLoadAndSelect) {
    const std::string path = bitmap("dot.bmp", 24);
    const JsonValue loaded = result("brush tipload " + path);
    EXPECT_EQ(loaded.find("tip_count")->number, 1);
    // Loading a tip also selects it. Ids start at 1 because 0 stands for no tip; the id is copied
    // since the commands below change the selection.
    const int32_t tip_id = tools().tip_id;
    EXPECT_GE(tip_id, 1);
    EXPECT_EQ(tools().tool, ToolKind::pen);

    result("brush tip 0");
    EXPECT_EQ(tools().tip_id, 0);
    // The fraction is cut off as for library indexes: with id 1 the word is "1.7" and selects tip
    // 1.
    result("brush tip " + std::to_string(tip_id) + ".7");
    EXPECT_EQ(tools().tip_id, tip_id);
    result("brush tip none");
    EXPECT_EQ(tools().tip_id, 0);

    const std::string missing = folder.filePath("missing.bmp").toStdString();
    const std::string refused = error_of("brush tipload " + missing);
    EXPECT_EQ(refused.rfind("usage brush tipload: ", 0), 0u) << refused;
    EXPECT_GT(refused.size(), std::string("usage brush tipload: ").size()) << "with the reason";
    // The failed load adds nothing; the one tip is the first bitmap's.
    EXPECT_EQ(doc->tips.size(), 1u);
}

TEST_F(ToolCommandsTest, LibraryBrushesByIndexHashAndDocument) {
    // Two sizes of disc give two different contents and so two hashes, which the rest of the test
    // needs to tell the brushes apart.
    result("brush import " + bitmap("small.bmp", 24));
    result("brush import " + bitmap("large.bmp", 40));
    ASSERT_EQ(doc->brush_library.entries.size(), 2u);
    // Hashes are copied by position, so nothing depends on which bitmap is listed first, and they
    // outlive the list, which is emptied further down.
    const tarnwick::BrushHash first = doc->brush_library.entries[0].content_hash;
    const tarnwick::BrushHash second = doc->brush_library.entries[1].content_hash;
    ASSERT_NE(first, second);

    tools().tool = ToolKind::eraser;
    // 1.9 is cut to index 1, the second brush. Choosing a brush also moves the tool from the
    // eraser to the pen.
    const JsonValue by_index = result("brush brush 1.9");
    EXPECT_TRUE(tools().custom);
    EXPECT_EQ(tools().brush_hash, second);
    EXPECT_EQ(tools().tool, ToolKind::pen);
    EXPECT_EQ(by_index.find("brush_hash")->text, tarnwick::hash_to_hex(second));

    std::string upper = tarnwick::hash_to_hex(first);
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    result("brush brush " + upper);
    EXPECT_EQ(tools().brush_hash, first);
    // 31 decimal digits are a number, not a hash.
    result("brush brush " + std::string(30, '0') + "1");
    EXPECT_EQ(tools().brush_hash, second);

    const std::string not_found =
        "not_found brush brush: no library or document brush with that index or hash";
    // The library has indexes 0 and 1, so -1 and 2 just miss. The two words of 32 characters have
    // the form of a hash and are looked up as one; read as a number, the zeros would select index
    // 0 instead of failing.
    for (const std::string& word : std::vector<std::string>{
             "-1", "2", "1e30", "nan", "-inf", std::string(32, '0'), std::string(32, 'f')}) {
        SCOPED_TRACE(word);
        EXPECT_EQ(error_of("brush brush " + word), not_found);
        EXPECT_EQ(tools().brush_hash, second) << "nothing changed";
    }
    // 31 letters are neither a number nor a hash, so this is a usage error and not a failed
    // lookup.
    EXPECT_EQ(error_of("brush brush " + std::string(31, 'a')),
              "usage brush brush <index|hash|none>");

    // "none" keeps the preset and drops the tip.
    tools().preset = 6;
    result("brush brush none");
    EXPECT_FALSE(tools().custom);
    EXPECT_EQ(tools().tip_id, 0);
    EXPECT_EQ(tools().preset, 6);

    // The drawing keeps the brushes it used after the library loses them.
    std::filesystem::remove_all(library_folder);
    // The list in memory is renewed by this rescan, which finds the folder gone.
    result("brush brushes");
    EXPECT_TRUE(doc->brush_library.entries.empty());
    EXPECT_EQ(error_of("brush brush 0"), not_found);
    // An index counts library brushes only, but a hash is also looked up among those the drawing
    // carries. The count in the reply stays 0 because it is the library's.
    const JsonValue carried = result("brush brush " + tarnwick::hash_to_hex(first));
    EXPECT_TRUE(tools().custom);
    EXPECT_EQ(tools().brush_hash, first);
    EXPECT_EQ(carried.find("brush_count")->number, 0);
}

TEST_F(ToolCommandsTest, ImportsAndRescans) {
    const std::string refused =
        error_of("brush import " + folder.filePath("none.bmp").toStdString());
    EXPECT_EQ(refused.rfind("usage brush import: ", 0), 0u) << refused;
    EXPECT_TRUE(doc->brush_library.entries.empty());

    // A path with a blank and a threshold after it.
    const std::string path = bitmap("dot map.bmp", 32);
    const JsonValue imported = result("brush import " + path + " 0.3");
    EXPECT_EQ(imported.find("brush_count")->number, 1);
    ASSERT_EQ(doc->brush_library.entries.size(), 1u);
    // The name is the file name without its extension, blank kept, which shows that the path was
    // not split there.
    EXPECT_EQ(doc->brush_library.entries[0].display_name, "dot map");
    tarnwick::BrushRecord record;
    // Reads the brush back through the library to show that the threshold was stored with it.
    ASSERT_TRUE(doc->brush_library.read_brush(0, &record));
    EXPECT_EQ(record.build_options.threshold, 0.3);
    EXPECT_EQ(imported.find("brush_hash")->text,
              tarnwick::hash_to_hex(doc->brush_library.entries[0].content_hash));

    // A brush saved by someone else appears after a rescan.
    tarnwick::BrushLibrary other(library_folder);
    std::string error;
    ASSERT_GE(other.import_bmp(bitmap("other.bmp", 20), 0.5, &error), 0) << error;
    EXPECT_EQ(doc->brush_library.entries.size(), 1u);
    EXPECT_EQ(result("brush brushes").find("brush_count")->number, 2);
}

// The threshold is read in the C locale whatever the process locale is.
TEST_F(ToolCommandsTest, ImportThresholdUnderACommaDecimalLocale) {
    const tarnwick::testing_support::CommaDecimalLocale locale(
        std::filesystem::path(folder.path().toStdString()) / "locales");
    if (!locale.active()) GTEST_SKIP() << "the de_DE locale could not be built or loaded";
    // Proves that the locale is in force: strtod stops at the point and returns 0. Without this
    // the test could pass under a point-decimal locale and show nothing.
    ASSERT_EQ(std::strtod("0.3", nullptr), 0.0) << "the locale reads a comma decimal";

    // Read by the locale's rules, "0.3" would not be a whole number word and would join the path,
    // as "0.5x" does, so the import itself would fail.
    result("brush import " + bitmap("dot.bmp", 32) + " 0.3");
    tarnwick::BrushRecord record;
    ASSERT_TRUE(doc->brush_library.read_brush(0, &record));
    EXPECT_EQ(record.build_options.threshold, 0.3);
}

// The editor runs inside the request; whoever answers it (here a timer, for
// a client the dialog commands) decides what the reply says.
TEST_F(ToolCommandsTest, BrushEditorRunsInsideTheRequest) {
    // Must be called before the request: result() does not return while the editor is up, so the
    // answer has to be queued already. The zero timer fires in the editor's own event loop.
    const auto answer_editor = [](bool save) {
        QTimer::singleShot(0, [save] {
            auto* editor = dynamic_cast<CBrushEditDlg*>(QApplication::activeModalWidget());
            ASSERT_NE(editor, nullptr);
            if (save) {
                auto* button = qobject_cast<QPushButton*>(editor->control(CBrushEditDlg::id_save));
                ASSERT_NE(button, nullptr);
                button->click();
            }
            // Save refuses a brush without a tip; the editor then stays up.
            if (editor->isVisible()) editor->reject();
        });
    };

    answer_editor(false);
    const JsonValue cancelled = result("brush edit");
    EXPECT_EQ(host_testing::keys_of(cancelled).front(), "saved");
    EXPECT_FALSE(cancelled.find("saved")->boolean);
    // An index is given only when a brush was saved.
    EXPECT_EQ(cancelled.find("index"), nullptr);
    EXPECT_TRUE(doc->brush_library.entries.empty());

    // The current custom brush is what the editor starts from; saving it
    // keeps the tool.
    result("brush import " + bitmap("dot.bmp", 32));
    ASSERT_TRUE(tools().custom);
    // The eraser is set because choosing a brush switches to the pen; saving from the editor must
    // not.
    tools().tool = ToolKind::eraser;
    answer_editor(true);
    const JsonValue saved = result("brush edit");
    ASSERT_NE(saved.find("saved"), nullptr);
    EXPECT_TRUE(saved.find("saved")->boolean);
    EXPECT_EQ(saved.find("index")->number, 0);
    EXPECT_EQ(doc->brush_library.entries.size(), 1u) << "the same brush is saved over its file";
    EXPECT_TRUE(tools().custom);
    // The hash is taken from the entry after the save, so it is the saved content that has to be
    // current.
    EXPECT_EQ(tools().brush_hash, doc->brush_library.entries[0].content_hash);
    EXPECT_EQ(tools().tool, ToolKind::eraser);
}

TEST_F(ToolCommandsTest, PaletteFollowsAfterTheReply) {
    CRightPanelDlg* tool_palette = palette();
    ASSERT_NE(tool_palette, nullptr);
    result("brush size 40");
    result("tool eraser");
    // The commands change the settings at once, but the palette catches up from the event loop.
    // Without this call the label and the radio button would still show the old state.
    QCoreApplication::processEvents();
    const PaletteLabelTexts expected = palette_label_texts(tools(), std::nullopt);
    auto* size_label = qobject_cast<QLabel*>(tool_palette->control(id_size_label));
    ASSERT_NE(size_label, nullptr);
    EXPECT_EQ(size_label->text(), expected.size);
    // The expected text comes from the program's own label function, so the number is checked
    // separately. It was set under the pen and still shows under the eraser.
    EXPECT_TRUE(size_label->text().contains(QStringLiteral("40")))
        << size_label->text().toStdString();
    auto* eraser = qobject_cast<QAbstractButton*>(tool_palette->control(id_eraser_radio));
    ASSERT_NE(eraser, nullptr);
    EXPECT_TRUE(eraser->isChecked());
}

TEST(ToolCommandsWithoutDocument, AnswerNoDocument) {
    ScriptedPresenter presenter;
    CDrawmereApp app{host_testing::drawing_parts()};
    AgentHost host(app);
    agentdrive::AgentCore core(host);
    // Well-formed commands are refused too, since the document is asked for first. For "brush
    // edit" this must come before the dialog opens, as nothing here would close it.
    for (const char* line : {"tool", "tool pen", "brush size 3", "brush edit", "brush preset 1"}) {
        SCOPED_TRACE(line);
        const JsonValue reply = host_testing::parse(core.handle_line(line));
        EXPECT_EQ(reply.find("code")->text, "state");
        EXPECT_EQ(reply.find("error")->text, "no document");
    }
}

}  // namespace
