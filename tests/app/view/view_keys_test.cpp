// The view's keyboard shortcuts and tool commands: one table of key presses
// and releases in various tool states, each row repeated without a document;
// the size, preset and colour rules; the command states; the context menu.

#include "app/view/command_ids.h"
#include "app/view/drawmere_doc.h"
#include "app/view/drawmere_view.h"
#include "app/view/status_texts.h"
#include "app/view/tool_commands.h"
#include "app/view/virtual_keys.h"
#include "engine/brush_settings.h"
#include "tests/app/view/drawmere_doc_test_support.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

namespace {

using drawmere_doc_testing::CountingFrame;

// Answers the colour dialog with a chosen colour or a cancel, and records
// what it started from.
class ColourPresenter : public drawmere_doc_testing::RecordingPresenter {
public:
    // The starting colour is recorded before the answer is given, so a cancelled dialog still
    // leaves its trace in `initials`.
    std::optional<QColor> color(QWidget*, const QColor& initial) override {
        initials.push_back(initial);
        return answer;
    }
    std::vector<QColor> initials;
    // Empty stands for a cancel and is the default, so the plain C row of the key table sees the
    // dialog and no change of colour.
    std::optional<QColor> answer;
};

// What the view's keys and commands asked of the other parts of the view.
struct OperationLog {
    // Entries stay in the order of the calls. A name with a colon, as in "step_text_size:1",
    // carries an argument, and `without_document` relies on that colon.
    std::vector<std::string> calls;
    // The flags below are the answers the view gets to its questions. The closures read them at
    // each call, so a test may change them after `connect`.
    bool text_controller = false;
    bool text_editing = false;
    bool text_takes_keys = false;
    bool text_size_target = false;
    bool shape_deletes = false;
    bool can_fit = true;

    // Replaces only the operations named here; the others keep what the view gave them. The
    // closures hold this log's address, so the log must stay in place while the view can still
    // call them.
    void connect(ViewOperations& operations) {
        // Makes a closure that logs a fixed name. It keeps the bare pointer, which is enough for
        // string literals but would dangle for a temporary string's text.
        auto record = [this](const char* name) { return [this, name] { calls.push_back(name); }; };
        operations.reset_view = record("reset_view");
        operations.zoom_in = record("zoom_in");
        operations.zoom_out = record("zoom_out");
        operations.fit_drawing = record("fit");
        operations.can_fit_drawing = [this] { return can_fit; };
        operations.undo_redo = [this](bool redo) { calls.push_back(redo ? "redo" : "undo"); };
        operations.cancel_shape_interaction = record("cancel_shape");
        // The call is logged even when nothing is deleted. The false answer then makes the key
        // unhandled, as in the row "Delete with nothing selected".
        operations.delete_selected_shape = [this] {
            calls.push_back("delete_shape");
            return shape_deletes;
        };
        operations.escape_stroke = record("escape");
        operations.has_text_controller = [this] { return text_controller; };
        operations.text_editing = [this] { return text_editing; };
        operations.text_size_target = [this] { return text_size_target; };
        // Logged before the answer, so a key the controller declines shows "text_key" followed by
        // whatever the view did next, such as "text_key undo".
        operations.text_key_down = [this](int, bool, bool) {
            calls.push_back("text_key");
            return text_takes_keys;
        };
        // A step without commit gets a trailing "?". The rows expect none, so they also check that
        // a key press commits its step.
        operations.step_text_size = [this](int steps, bool commit) {
            calls.push_back("step_text_size:" + std::to_string(steps) + (commit ? "" : "?"));
        };
    }
};

// Default stream formatting keeps six significant digits and drops trailing zeros: 100 x
// 0.8928571428571428 reads "89.2857", 112.00000000000001 reads "112" and 3.0 reads "3".
std::string number(double value) {
    std::ostringstream text;
    text << value;
    return text.str();
}

class ViewKeysTest : public testing::Test {
protected:
    // The log is connected last, so that its recorders replace the operations the view already has
    // after its initial update.
    void SetUp() override {
        doc.set_frame(&frame);
        view.set_document(&doc);
        view.resize(200, 120);
        view.OnInitialUpdate();
        log.connect(view.operations);
    }
    // Takes the links down in the reverse order of `SetUp`, the view from the document first and
    // then the document from its frame.
    void TearDown() override {
        view.set_document(nullptr);
        doc.set_frame(nullptr);
    }

    // The calls and the changes of the tool settings since `before`, as words.
    std::string effect(const ToolSettings& before, bool space_before) const {
        // The words have a fixed order: calls, dialog, tool, preset or size and opacity, line
        // width, colour, Space flag, posts. Only the calls are in order of time, so "cancel_shape
        // tool=2 posts=2" does not tell when the posts came.
        std::string words;
        auto add = [&words](const std::string& word) {
            if (!words.empty()) words += ' ';
            words += word;
        };
        for (const std::string& call : log.calls) add(call);
        if (presenter.initials.size() > 0) add("dialog");
        const ToolSettings& now = doc.tool_settings;
        // The tool appears as its enum value, so reordering `ToolKind` changes the expected
        // strings: the table uses 0 for the pen, 1 for the eraser and 2 to 4 for the keys A, R and
        // T.
        if (now.tool != before.tool) add("tool=" + std::to_string(static_cast<int>(now.tool)));
        if (now.preset != before.preset) {
            add("preset=" + std::to_string(now.preset));  // brings its own size and opacity
        } else {
            if (now.size_px != before.size_px) add("size=" + number(now.size_px));
            if (now.opacity != before.opacity) add("opacity=" + number(now.opacity));
        }
        if (now.line_width != before.line_width) add("line_width=" + number(now.line_width));
        // Only the pen's colour is compared. The colour of arrows and rectangles is checked in
        // `ColourDialogOkAndCancel`.
        if (now.color != before.color) add("colour");
        // The earlier flag comes as an argument because it belongs to the view and is not part of
        // the `ToolSettings` copy.
        if (view.space_pan != space_before)
            add(std::string("space_pan=") + (view.space_pan ? "1" : "0"));
        if (!frame.posts.empty()) add("posts=" + std::to_string(frame.posts.size()));
        return words;
    }

    // Members are destroyed in reverse order, so the view goes before the document and the
    // document before its frame.
    CountingFrame frame;
    CDrawmereDoc doc;
    CDrawmereView view;
    OperationLog log;
    ColourPresenter presenter;
};

// Words of an effect that remain without a document: the operations called
// (size steps need a document, the text's too) and the Space flag.
std::string without_document(const std::string& effect) {
    std::istringstream in(effect);
    std::string word;
    std::string kept;
    while (in >> word) {
        // The Space flag is tested first because it contains "=", which marks the other words as
        // changes that need a document.
        const bool kept_word =
            word.rfind("space_pan=", 0) == 0 ||
            (word.find('=') == std::string::npos && word.find(':') == std::string::npos &&
             word != "dialog" && word != "colour");
        if (!kept_word) continue;
        if (!kept.empty()) kept += ' ';
        kept += word;
    }
    return kept;
}

// Each row sets the complete state it depends on, sends one key and compares both the return value
// and the words of `effect`. No row may rely on what an earlier one left behind.
TEST_F(ViewKeysTest, KeyTable) {
    // The rows use designated initializers, which must follow the order of declaration here.
    // Moving a field can therefore stop rows from compiling.
    struct Case {
        const char* name;
        // A virtual key code; letters and digits are given as their upper-case character.
        int key;
        bool down = true;
        bool ctrl = false, shift = false, alt = false;
        ToolKind tool = ToolKind::pen;
        // The row's size goes into `size_px` only. The line width keeps its default, from which
        // the arrow row's step reaches 5.
        double size = 6.0;
        double opacity = 0.5;
        bool live_stroke = false;
        bool text_controller = false, text_editing = false, text_takes = false;
        bool text_size_target = false;
        bool shape_deletes = false;
        bool space_pan = false;
        // The expected return value of `handle_key`. It can be false beside a non-empty effect,
        // when the view asked an operation that declined the key.
        bool handled = true;
        const char* effect = "";
        bool needs_document = false;  // the state cannot exist without one
    };
    // Digit 9 gives preset 4 while digit 5 gives preset 5, so the digits are not simply one above
    // the preset. A held modifier can turn a key into another command or into none: R picks a
    // tool, Ctrl+R resets the view, Ctrl+Shift+R fits the drawing, and Alt+B is left alone.
    const Case cases[] = {
        {.name = "9 selects preset 4", .key = '9', .effect = "preset=4 posts=1"},
        {.name = "5 selects preset 5", .key = '5', .effect = "preset=5 posts=1"},
        {.name = "1 selects preset 0", .key = '1', .effect = "preset=0 posts=1"},
        {.name = "Shift+1 still selects preset 0",
         .key = '1',
         .shift = true,
         .effect = "preset=0 posts=1"},
        {.name = "a preset from the eraser returns to the pen",
         .key = '3',
         .tool = ToolKind::eraser,
         .effect = "tool=0 preset=2 posts=1"},
        {.name = "] from 2 px", .key = VK_OEM_6, .size = 2.0, .effect = "size=3 posts=1"},
        {.name = "] from 100 px", .key = VK_OEM_6, .size = 100.0, .effect = "size=112 posts=1"},
        {.name = "[ from 100 px", .key = VK_OEM_4, .size = 100.0, .effect = "size=89.2857 posts=1"},
        {.name = "[ from 1 px stays at 1", .key = VK_OEM_4, .size = 1.0, .effect = "posts=1"},
        {.name = "] with the arrow tool steps the line width",
         .key = VK_OEM_6,
         .tool = ToolKind::arrow,
         .effect = "line_width=5 posts=1"},
        {.name = "} raises the opacity",
         .key = VK_OEM_6,
         .shift = true,
         .effect = "opacity=0.55 posts=1"},
        {.name = "{ lowers it, clamped at 0.01",
         .key = VK_OEM_4,
         .shift = true,
         .opacity = 0.02,
         .effect = "opacity=0.01 posts=1"},
        {.name = "] with a note selected steps its text",
         .key = VK_OEM_6,
         .tool = ToolKind::text,
         .text_controller = true,
         .text_size_target = true,
         .effect = "text_key step_text_size:1",
         .needs_document = true},
        {.name = "[ with a note edited steps its text",
         .key = VK_OEM_4,
         .ctrl = false,
         .tool = ToolKind::pen,
         .text_size_target = true,
         .effect = "step_text_size:-1"},
        {.name = "B", .key = 'B', .tool = ToolKind::eraser, .effect = "tool=0 posts=1"},
        {.name = "E", .key = 'E', .effect = "tool=1 posts=1"},
        {.name = "A", .key = 'A', .effect = "cancel_shape tool=2 posts=2"},
        {.name = "R", .key = 'R', .effect = "cancel_shape tool=3 posts=2"},
        {.name = "T", .key = 'T', .effect = "cancel_shape tool=4 posts=2"},
        {.name = "C cancelled", .key = 'C', .effect = "dialog"},
        {.name = "=", .key = VK_OEM_PLUS, .effect = "zoom_in"},
        {.name = "keypad +", .key = VK_ADD, .effect = "zoom_in"},
        {.name = "-", .key = VK_OEM_MINUS, .effect = "zoom_out"},
        {.name = "keypad -", .key = VK_SUBTRACT, .effect = "zoom_out"},
        {.name = "Ctrl+R", .key = 'R', .ctrl = true, .effect = "reset_view"},
        {.name = "Ctrl+0", .key = '0', .ctrl = true, .effect = "reset_view"},
        {.name = "Ctrl+Shift+R", .key = 'R', .ctrl = true, .shift = true, .effect = "fit"},
        {.name = "Ctrl+Z", .key = 'Z', .ctrl = true, .effect = "undo"},
        {.name = "Ctrl+Shift+Z", .key = 'Z', .ctrl = true, .shift = true, .effect = "redo"},
        {.name = "Ctrl+Y", .key = 'Y', .ctrl = true, .effect = "redo"},
        {.name = "Ctrl+=", .key = VK_OEM_PLUS, .ctrl = true, .effect = "zoom_in"},
        {.name = "Ctrl+-", .key = VK_OEM_MINUS, .ctrl = true, .effect = "zoom_out"},
        {.name = "Ctrl+B is not a shortcut", .key = 'B', .ctrl = true, .handled = false},
        {.name = "Alt+B", .key = 'B', .alt = true, .handled = false},
        {.name = "a release of B", .key = 'B', .down = false, .handled = false},
        {.name = "F5", .key = 0x74, .handled = false},
        {.name = "Space down", .key = VK_SPACE, .effect = "space_pan=1"},
        {.name = "Space up",
         .key = VK_SPACE,
         .down = false,
         .space_pan = true,
         .effect = "space_pan=0"},
        {.name = "Ctrl+Space", .key = VK_SPACE, .ctrl = true, .handled = false},
        {.name = "Space while a note is edited types",
         .key = VK_SPACE,
         .tool = ToolKind::text,
         .text_controller = true,
         .text_editing = true,
         .handled = false,
         .effect = "text_key",
         .needs_document = true},
        {.name = "Escape without a stroke", .key = VK_ESCAPE, .handled = false},
        {.name = "Escape during a stroke",
         .key = VK_ESCAPE,
         .live_stroke = true,
         .effect = "escape"},
        {.name = "Escape goes to the text controller first",
         .key = VK_ESCAPE,
         .tool = ToolKind::text,
         .text_controller = true,
         .handled = false,
         .effect = "text_key",
         .needs_document = true},
        {.name = "a key the controller takes",
         .key = 'B',
         .tool = ToolKind::text,
         .text_controller = true,
         .text_takes = true,
         .effect = "text_key",
         .needs_document = true},
        {.name = "Ctrl+Z while a note is edited",
         .key = 'Z',
         .ctrl = true,
         .tool = ToolKind::text,
         .text_controller = true,
         .text_editing = true,
         .effect = "text_key undo",
         .needs_document = true},
        {.name = "B while a note is edited",
         .key = 'B',
         .tool = ToolKind::text,
         .text_controller = true,
         .text_editing = true,
         .handled = false,
         .effect = "text_key",
         .needs_document = true},
        {.name = "Alt with the text tool",
         .key = 'B',
         .alt = true,
         .tool = ToolKind::text,
         .text_controller = true,
         .handled = false,
         .needs_document = true},
        {.name = "Delete with the pen", .key = VK_DELETE, .shape_deletes = true, .handled = false},
        {.name = "Delete with the arrow tool",
         .key = VK_DELETE,
         .tool = ToolKind::arrow,
         .shape_deletes = true,
         .effect = "delete_shape",
         .needs_document = true},
        {.name = "Backspace with the rectangle tool",
         .key = VK_BACK,
         .tool = ToolKind::rect,
         .shape_deletes = true,
         .effect = "delete_shape",
         .needs_document = true},
        {.name = "Delete with nothing selected",
         .key = VK_DELETE,
         .tool = ToolKind::rect,
         .handled = false,
         .effect = "delete_shape",
         .needs_document = true},
    };
    // The second pass detaches the document and expects only the words that `without_document`
    // keeps, while the return value must stay the same in both passes.
    for (const bool with_document : {true, false}) {
        for (const Case& c : cases) {
            if (!with_document && c.needs_document) continue;
            SCOPED_TRACE(std::string(c.name) + (with_document ? "" : " (no document)"));
            view.set_document(with_document ? &doc : nullptr);
            // Starts from the defaults so that nothing from the row before remains, then applies
            // the row's values and normalizes them.
            doc.tool_settings = default_window_tool_settings();
            doc.tool_settings.tool = c.tool;
            doc.tool_settings.size_px = c.size;
            doc.tool_settings.opacity = c.opacity;
            doc.tool_settings.normalize();
            view.live_stroke = c.live_stroke;
            view.space_pan = c.space_pan;
            // Cleared after the document was set, so that only what the key itself causes is
            // counted.
            log.calls.clear();
            log.text_controller = c.text_controller;
            log.text_editing = c.text_editing;
            log.text_takes_keys = c.text_takes;
            log.text_size_target = c.text_size_target;
            log.shape_deletes = c.shape_deletes;
            presenter.initials.clear();
            frame.posts.clear();
            // Copied after `normalize`, so that an adjustment of the row's own values is not
            // reported as an effect of the key.
            const ToolSettings before = doc.tool_settings;
            EXPECT_EQ(view.handle_key(c.key, c.down, c.ctrl, c.shift, c.alt), c.handled);
            const std::string expected = with_document ? c.effect : without_document(c.effect);
            // The settings are read from `doc` even in the pass where the view has no document, so
            // a change made there by mistake would show as an extra word.
            EXPECT_EQ(effect(before, c.space_pan), expected);
        }
    }
    // The flag was set by hand with no stroke behind it, so it is cleared before `TearDown`
    // detaches the document.
    view.live_stroke = false;
}

TEST(ToolCommandRules, SizeStepsPresetsAndColours) {
    // For small sizes a whole pixel is the larger step: 2 x 1.12 would give only 2.24, so the
    // result is 3.
    EXPECT_EQ(size_step_up(2.0), 3.0);
    // The comparison is exact, so a step computed as 100 + 12 would fail.
    EXPECT_EQ(size_step_up(100.0), 112.00000000000001);  // 100 x 1.12 in doubles
    // The factor is 1/1.12, so a step down takes back a step up, apart from rounding, wherever the
    // factor decides.
    EXPECT_EQ(size_step_down(100.0), 100.0 * 0.8928571428571428);
    EXPECT_NEAR(size_step_down(100.0), 89.29, 0.005);
    // Here the whole pixel wins again: 5 x 0.893 is about 4.46, and 5 - 1 = 4 lies further away.
    EXPECT_EQ(size_step_down(5.0), 4.0);

    // Indexed by digit - 1. Digits 1 to 4 give presets 0 to 3, digits 5 to 8 give the preset of
    // the same number, and 9 gives the one left out, 4.
    const int32_t digit_presets[] = {0, 1, 2, 3, 5, 6, 7, 8, 4};
    for (int digit = 1; digit <= 9; ++digit) {
        SCOPED_TRACE(digit);
        // The table must stay sorted by digit, because the entry is found by its position.
        const PresetCommand& entry = preset_commands[static_cast<size_t>(digit - 1)];
        EXPECT_EQ(entry.digit, digit);
        EXPECT_EQ(preset_of_command(entry.command_id), digit_presets[digit - 1]);
    }
    // The ids do not run parallel to the presets: command 32803 is preset 3, but 32809 is already
    // 12. A preset must be looked up, not computed from an offset.
    EXPECT_EQ(preset_of_command(32809), 12);
    EXPECT_EQ(preset_of_command(32810), 13);
    // The ids after the last preset, and the one below the range, give an empty result instead of
    // some default preset.
    for (int id = 32811; id <= 32815; ++id) EXPECT_FALSE(preset_of_command(id).has_value()) << id;
    EXPECT_FALSE(preset_of_command(32799).has_value());

    struct ColourCase {
        double channel;
        int expected;
    };
    // Channels are rounded and not cut off: 0.5 x 255 = 127.5 gives 128, and 0.07 x 255 = 17.85
    // gives 18. Values outside 0 to 1 go to the nearer end, and a NaN becomes 0.
    const ColourCase colours[] = {{0.5, 128}, {0.0, 0}, {1.0, 255}, {2.0, 255},
                                  {-1.0, 0},  {NAN, 0}, {0.07, 18}, {127.5 / 255.0, 128}};
    for (const ColourCase& c : colours) {
        SCOPED_TRACE(c.channel);
        EXPECT_EQ(dialog_color_of({c.channel, 0.0, 1.0}).red(), c.expected);
    }
}

// A step never takes a size below the 1 px that is drawn at least, nor above 300 px, and the
// tool pane says the size the step left; a shape's width already outside that range is never
// stepped further out.
TEST(ToolCommandRules, SizeStepsStayWithinWhatIsDrawn) {
    struct Case {
        ToolKind tool;
        double size;
        int direction;
        double stepped;
        const char* pane;
    };
    // A step that would cross a limit ends on it: 1.5 - 1 gives 1, and 290 x 1.12 = 324.8 gives
    // 300. From outside, a step outward changes nothing (0.4 and 500 stay), while a step inward is
    // taken in full, 0.4 to 1.4 and 500 to about 446.4. The pane shows whole pixels, so 0.4 reads
    // "0 px", and the text tool shows no size.
    const Case cases[] = {
        {ToolKind::arrow, 1.0, -1, 1.0, "Arrow  1 px"},
        {ToolKind::rect, 1.0, -1, 1.0, "Rectangle  1 px"},
        {ToolKind::arrow, 1.5, -1, 1.0, "Arrow  1 px"},
        {ToolKind::arrow, 2.0, -1, 1.0, "Arrow  1 px"},
        {ToolKind::arrow, 0.4, -1, 0.4, "Arrow  0 px"},
        {ToolKind::arrow, 0.4, 1, 1.4, "Arrow  1 px"},
        {ToolKind::rect, 290.0, 1, 300.0, "Rectangle  300 px"},
        {ToolKind::rect, 300.0, 1, 300.0, "Rectangle  300 px"},
        {ToolKind::rect, 500.0, 1, 500.0, "Rectangle  500 px"},
        {ToolKind::rect, 500.0, -1, 500.0 * 0.8928571428571428, "Rectangle  446 px"},
        {ToolKind::eraser, 1.0, -1, 1.0, "Eraser  1 px"},
        {ToolKind::eraser, 300.0, 1, 300.0, "Eraser  300 px"},
        {ToolKind::text, 1.0, -1, 1.0, "Text"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << static_cast<int>(c.tool) << " " << c.size << " " << c.direction);
        ToolSettings tools;
        tools.tool = c.tool;
        // All three sizes get the same value, so the row holds whichever of them the tool uses as
        // its current size.
        tools.size_px = tools.line_width = tools.text_size = c.size;
        step_current_size(tools, c.direction);
        // Normalizing must leave the stepped value alone; the rows with 0.4 and 500 would fail if
        // it forced a line width into the range.
        tools.normalize();
        EXPECT_EQ(tools.current_size(), c.stepped);
        EXPECT_EQ(format_tool_text(tools), c.pane);
    }
}

TEST_F(ViewKeysTest, APresetDropsTheCustomBrushAndReturnsToThePen) {
    ToolSettings& tools = doc.tool_settings;
    // Every field a custom brush can leave behind gets a value other than the one expected below,
    // so a field the preset forgets to reset is noticed.
    tools.tool = ToolKind::eraser;
    tools.custom = true;
    tools.tip_id = 7;
    tools.brush_hash = {11, 12};
    tools.dynamics.scatter = 0.5;
    view.on_command(32803);
    // Size and opacity are compared with the engine's own preset, so a retuned brush needs no new
    // numbers here.
    const tarnwick::BrushSettings brush = tarnwick::brush_preset(3);
    EXPECT_EQ(tools.tool, ToolKind::pen);
    EXPECT_EQ(tools.preset, 3);
    EXPECT_FALSE(tools.custom);
    EXPECT_EQ(tools.tip_id, 0);
    EXPECT_EQ(tools.brush_hash, (std::array<uint64_t, 2>{0, 0}));
    EXPECT_EQ(tools.dynamics.scatter, tarnwick::BrushDynamics{}.scatter);
    EXPECT_DOUBLE_EQ(tools.size_px, brush.size);
    EXPECT_DOUBLE_EQ(tools.opacity, brush.opacity);
    EXPECT_EQ(frame.posts, std::vector<bool>{false});

    // Ids of the range without a table entry change nothing and mark nothing.
    frame.posts.clear();
    // These ids still count as known commands although `preset_of_command` finds nothing for them,
    // so `on_command` has to cope with the empty result.
    for (int id = 32811; id <= ID_BRUSH_PRESET_LAST; ++id) {
        ASSERT_TRUE(view.has_command(id));
        view.on_command(id);
        CommandState state;
        view.update_command_state(id, state);
        EXPECT_FALSE(state.checked) << id;
    }
    EXPECT_TRUE(frame.posts.empty());
    EXPECT_EQ(tools.preset, 3);

    CommandState state;
    view.update_command_state(32803, state);
    EXPECT_TRUE(state.checked);
    view.update_command_state(ID_TOOL_PEN, state);
    EXPECT_TRUE(state.checked);
    // The stored preset is still 3, but a preset is marked only while the pen is the tool. Fresh
    // states are used from here on, so that an earlier mark cannot carry over.
    tools.tool = ToolKind::eraser;
    CommandState eraser_preset;
    view.update_command_state(32803, eraser_preset);
    EXPECT_FALSE(eraser_preset.checked);
    CommandState eraser;
    view.update_command_state(ID_TOOL_ERASER, eraser);
    EXPECT_TRUE(eraser.checked);
}

TEST_F(ViewKeysTest, ColourDialogOkAndCancel) {
    ToolSettings& tools = doc.tool_settings;
    tools.tool = ToolKind::eraser;
    tools.color = {0.5, 0.0, 1.0};

    // A cancel must change nothing: the tool stays the eraser, the colour keeps its exact doubles
    // instead of the rounded 128/255, and nothing is posted.
    presenter.answer.reset();
    view.on_command(ID_TOOL_COLOUR);
    ASSERT_EQ(presenter.initials.size(), 1u);
    EXPECT_EQ(presenter.initials[0], QColor(128, 0, 255));
    EXPECT_EQ(tools.tool, ToolKind::eraser);
    EXPECT_EQ(tools.color, (std::array<double, 3>{0.5, 0.0, 1.0}));
    EXPECT_TRUE(frame.posts.empty());

    // The answer is stored as channel / 255, so 51 becomes 0.2. Accepting a colour with the eraser
    // also returns to the pen.
    presenter.answer = QColor(255, 51, 0);
    view.on_command(ID_TOOL_COLOUR);
    EXPECT_EQ(tools.tool, ToolKind::pen);
    EXPECT_EQ(tools.color, (std::array<double, 3>{1.0, 0.2, 0.0}));
    EXPECT_EQ(frame.posts.size(), 1u);

    // Arrows and rectangles have their own colour.
    tools.tool = ToolKind::rect;
    // A copy, not a reference, so that the check below can tell whether the shape's colour was
    // written to the pen's.
    const std::array<double, 3> pen = tools.color;
    presenter.answer = QColor(0, 0, 255);
    view.on_command(ID_TOOL_COLOUR);
    // The dialog starts from the shape's colour, still the default here, although the pen's colour
    // was changed just before.
    EXPECT_EQ(presenter.initials.back(),
              dialog_color_of(default_window_tool_settings().shape_color));
    EXPECT_EQ(tools.shape_color, (std::array<double, 3>{0.0, 0.0, 1.0}));
    EXPECT_EQ(tools.color, pen);
    EXPECT_EQ(tools.tool, ToolKind::rect);
}

TEST_F(ViewKeysTest, CommandsWithoutTheirOperationAreDisabled) {
    ViewOperations none;
    // The swap leaves the view with no operations and keeps the recorders in `none`, so the second
    // swap puts them back unchanged.
    std::swap(view.operations, none);
    for (const int id : {ID_VIEW_RESET, ID_VIEW_ZOOM_IN, ID_VIEW_ZOOM_OUT, ID_VIEW_FIT,
                         ID_EDIT_UNDO, ID_EDIT_REDO}) {
        EXPECT_FALSE(view.has_command(id)) << id;
    }
    // The tool commands work on the settings alone and stay available without any operation. The
    // loop needs their ids to be consecutive.
    for (int id = ID_TOOL_PEN; id <= ID_TOOL_OPACITY_DOWN; ++id) EXPECT_TRUE(view.has_command(id));
    // Keys that map to commands are still taken.
    EXPECT_TRUE(view.handle_key(VK_OEM_PLUS, true, false, false, false));
    EXPECT_TRUE(view.handle_key('Z', true, true, false, false));
    std::swap(view.operations, none);

    // The operation exists again but says that it cannot run now. The command is then disabled,
    // and `run_view_command` refuses it and returns false.
    log.can_fit = false;
    CommandState fit;
    view.update_command_state(ID_VIEW_FIT, fit);
    EXPECT_FALSE(fit.enabled);
    EXPECT_FALSE(view.run_view_command(ID_VIEW_FIT));
    log.can_fit = true;
    EXPECT_TRUE(view.run_view_command(ID_VIEW_FIT));
    // The single entry also shows that neither the refused fit nor the keys sent without
    // operations reached the log.
    EXPECT_EQ(log.calls, std::vector<std::string>{"fit"});
}

// The items of the context menu in order, separators as "-".
std::vector<std::string> menu_items(const QMenu* menu) {
    std::vector<std::string> items;
    for (const QAction* action : menu->actions())
        items.push_back(action->isSeparator() ? "-" : action->text().toStdString());
    return items;
}

TEST_F(ViewKeysTest, ContextMenuOpensAtTheReleaseAndEveryItemReachesItsHandler) {
    view.show();
    QApplication::processEvents();

    // The mouse's request at the press is ignored; the release shows the menu.
    QContextMenuEvent at_press(QContextMenuEvent::Mouse, QPoint(20, 30),
                               view.mapToGlobal(QPoint(20, 30)));
    // `sendEvent` delivers the event before it returns, so the result can be checked on the next
    // line.
    QApplication::sendEvent(&view, &at_press);
    EXPECT_EQ(view.context_menu(), nullptr);

    // Set by hand: the same release that opens the menu below must not open it while a stroke is
    // live.
    view.live_stroke = true;
    QMouseEvent during_stroke(QEvent::MouseButtonRelease, QPointF(20, 30),
                              view.mapToGlobal(QPointF(20, 30)), Qt::RightButton, Qt::NoButton,
                              Qt::NoModifier);
    QApplication::sendEvent(&view, &during_stroke);
    EXPECT_EQ(view.context_menu(), nullptr);
    view.live_stroke = false;

    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(20, 30),
                        view.mapToGlobal(QPointF(20, 30)), Qt::RightButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(&view, &release);
    // The pointer is null until the first opening. The test goes on using it after later openings,
    // so the view has to reuse this menu and not build a new one.
    QMenu* menu = view.context_menu();
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(menu->isVisible());
    const std::vector<std::string> expected = {"&Undo\tCtrl+Z",
                                               "&Redo\tCtrl+Y",
                                               "-",
                                               "&Pen\tB",
                                               "&Eraser\tE",
                                               "&Colour...\tC",
                                               "-",
                                               "Zoom &in\t+",
                                               "Zoom &out\t-",
                                               "&Reset view\tCtrl+R",
                                               "&Fit drawing\tCtrl+Shift+R"};
    EXPECT_EQ(menu_items(menu), expected);
    // Hidden after each check, so that the next `isVisible` proves a new opening.
    menu->hide();

    // The keyboard's request and Shift+F10 show it too.
    QContextMenuEvent keyboard(QContextMenuEvent::Keyboard, QPoint(50, 40),
                               view.mapToGlobal(QPoint(50, 40)));
    QApplication::sendEvent(&view, &keyboard);
    EXPECT_TRUE(menu->isVisible());
    menu->hide();
    // The native key code is passed beside the Qt event, since the view's shortcuts are decided by
    // virtual key codes.
    QKeyEvent shift_f10(QEvent::KeyPress, Qt::Key_F10, Qt::ShiftModifier);
    EXPECT_TRUE(view.handle_key_message(shift_f10, VK_F10));
    EXPECT_TRUE(menu->isVisible());
    menu->hide();

    // Every item runs its command; one entry to undo and one to redo.
    ASSERT_GT(drawmere_doc_testing::add_test_stroke(doc.document.get(), 0.0), 0);
    ASSERT_GT(drawmere_doc_testing::add_test_stroke(doc.document.get(), 20.0), 0);
    ASSERT_EQ(doc.document->journal.size(), 2u);
    doc.document->journal_cursor = 1;
    view.show_context_menu(QPoint(5, 5));  // the items' states are taken as it opens
    menu->hide();
    // Starting from the eraser makes both tool items a real change: Pen leaves it and Eraser
    // returns to it.
    doc.tool_settings.tool = ToolKind::eraser;
    presenter.answer.reset();
    for (QAction* action : menu->actions()) {
        if (!action->isSeparator()) action->trigger();
    }
    // The log was not cleared in this test, so the list also shows that opening the menu runs no
    // command by itself.
    EXPECT_EQ(log.calls, (std::vector<std::string>{"undo", "redo", "zoom_in", "zoom_out",
                                                   "reset_view", "fit"}));
    EXPECT_EQ(presenter.initials.size(), 1u);
    // Pen then Eraser ran in between.
    EXPECT_EQ(doc.tool_settings.tool, ToolKind::eraser);
    // One post for Pen and one for Eraser; the cancelled colour dialog adds none.
    EXPECT_EQ(frame.posts.size(), 2u);
}

}  // namespace

namespace {

// The view's own operations reach navigation, live strokes and the text tool:
// keys of the real view change the view and the drawing.
TEST(ViewKeysConnected, KeysReachNavigationStrokesAndTheTextTool) {
    CountingFrame frame;
    CDrawmereDoc doc;
    doc.set_frame(&frame);
    CDrawmereView view;
    view.set_document(&doc);
    view.resize(200, 120);
    view.OnInitialUpdate();
    // Checks a sample of the operations by name first, so a missing connection is reported as such
    // and not only as a key without effect.
    for (const auto& [name, connected] : std::vector<std::pair<const char*, bool>>{
             {"reset_view", bool(view.operations.reset_view)},
             {"zoom_in", bool(view.operations.zoom_in)},
             {"move_view", bool(view.operations.move_view)},
             {"begin_stroke", bool(view.operations.begin_stroke)},
             {"escape_stroke", bool(view.operations.escape_stroke)},
             {"begin_pan", bool(view.operations.begin_pan)},
             {"text_key_down", bool(view.operations.text_key_down)},
             {"text_pointer_up", bool(view.operations.text_pointer_up)}}) {
        EXPECT_TRUE(connected) << name;
    }

    const double zoom = doc.view.zoom;
    EXPECT_TRUE(view.handle_key(VK_OEM_PLUS, true, false, false, false));
    EXPECT_DOUBLE_EQ(doc.view.zoom, zoom * 1.5);

    // Escape during a mouse stroke removes it.
    ASSERT_TRUE(view.begin_stroke(QPointF(50, 50), 1.0, 0.0, 0.0, false, InputSource::mouse));
    // The key is sent inside the capture, so that the message it logs can be checked as well as
    // its return value.
    const drawmere_doc_testing::LogLines escaped = drawmere_doc_testing::capture_log(
        [&] { EXPECT_TRUE(view.handle_key(VK_ESCAPE, true, false, false, false)); });
    EXPECT_NE(escaped.out.find("Live stroke cancelled (Escape)"), std::string::npos) << escaped.out;
    EXPECT_FALSE(view.live_stroke);
    // The stroke must not remain in the drawing either, not merely stop being live.
    EXPECT_EQ(doc.document->stroke_count(), 0u);
    // With no stroke left, Escape is unhandled again, which shows that the first one ended the
    // stroke completely.
    EXPECT_FALSE(view.handle_key(VK_ESCAPE, true, false, false, false));

    view.set_document(nullptr);
    doc.set_frame(nullptr);
}

}  // namespace
