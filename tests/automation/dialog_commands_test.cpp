// The dialog commands over a dialog system in memory: exact replies, the
// read-first rule, label and id matching, the capture crop and its hash, and
// the waits for a dialog to come and go.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "agent_test_host.h"
#include "automation/agent_core.h"
#include "automation/dialog_description.h"
#include "automation/md5.h"
#include "automation/stored_png_reader.h"
#include "foundation/test_support.h"

namespace {

using agentdrive::AgentCore;
using agentdrive::DialogControl;
using agentdrive::DialogInfo;
using agentdrive::DialogRect;
using agentdrive::JsonValue;
using agentdrive_test::FakeProbe;
using agentdrive_test::run_exchanges;
using agentdrive_test::TestHost;
using foundation_test::ScratchFolder;

// Builds one control record for the dialog tests. The window handle is the id plus 100, so
// controls that share id 0 also share handle 100. The screen rect is the client rect moved by (10,
// 20), which is the screen origin save_prompt gives its dialog; a change to one has to be made in
// the other.
DialogControl control(int32_t id, const char* kind, const char* text, DialogRect rect,
                      bool enabled = true, bool visible = true) {
    DialogControl c;
    c.window = 100 + static_cast<uint64_t>(id);
    c.id = id;
    c.kind = kind;
    // kind is a C string, so it is compared through std::string; a plain == between two pointers
    // would compare addresses.
    c.class_name = kind == std::string("button") ? "QPushButton" : "QWidget";
    c.text = text;
    c.rect = rect;
    c.screen_rect = {rect.x + 10, rect.y + 20, rect.w, rect.h};
    c.enabled = enabled;
    c.visible = visible;
    return c;
}

// A save prompt of 400 x 300 with every kind of control the rules tell apart.
DialogInfo save_prompt(agentdrive::DialogHandle handle = 7) {
    // The default handle 7 is what the tests expect in last_dialog. Tests that stack a second
    // prompt pass another handle, because the read-first rule tells dialogs apart by it.
    DialogInfo d;
    d.present = true;
    d.window = handle;
    d.title = "Drawmere";
    d.class_name = "QMessageBox";
    d.texts = {"Save changes?"};
    d.width = 400;
    d.height = 300;
    d.screen_rect = {10, 20, 400, 300};
    // The order matters: tests reach into this list by index. Index 7 is the checkbox, 8 the
    // invisible edit 1004, 9 the visible edit 1001 and 10 the combo. The error text of a failed
    // click also lists labels in this order, so add new controls at the end.
    d.controls = {
        control(0, "static", "Save changes?", {10, 10, 200, 20}),
        control(6, "button", "&Yes", {100, 250, 80, 24}),
        control(7, "button", "&No", {190, 250, 80, 24}),
        control(2, "button", "Cancel", {280, 250, 80, 24}),
        control(1, "button", "&Save", {10, 250, 80, 24}, false),
        control(9, "button", "Hidden", {0, 0, 10, 10}, true, false),
        control(0, "button", "Choose bitmap...", {20, 60, 101, 31}),
        control(1003, "checkbox", "&Remember", {20, 100, 100, 20}),
        control(1004, "edit", "", {20, 130, 100, 20}, true, false),
        control(1001, "edit", "old", {20, 160, 100, 20}),
        control(1002, "combo", "PNG", {20, 190, 100, 20}),
    };
    d.controls[7].checked = 1;
    d.controls[10].value = "PNG";
    return d;
}

// A dialog with a single button and no edit or combo. It serves as the box on top of the prompt
// and as the dialog in which there is nothing to type into.
DialogInfo message_box(agentdrive::DialogHandle handle) {
    DialogInfo d;
    d.present = true;
    d.window = handle;
    d.title = "Error";
    d.class_name = "QMessageBox";
    d.width = 200;
    d.height = 100;
    d.controls = {control(1, "button", "OK", {60, 60, 80, 24})};
    return d;
}

// One command core over a fake probe that already shows the save prompt, not yet read. The members
// are built in the order they are declared: host takes the probe's address and core takes both, so
// probe must stay first and core last.
struct DialogRig {
    DialogRig() { probe.push_dialog(save_prompt()); }
    std::string run(const std::string& line) { return core.handle_line(line); }
    FakeProbe probe;
    TestHost host{nullptr, &probe};
    AgentCore core{host, &probe};
};

// Gives the complete text of a failed reply, so the tests compare whole lines and an added,
// missing or moved key shows up. Building it through JsonValue escapes quotes in the command or
// message the same way a dumped reply does.
std::string error_reply(const std::string& cmd, const std::string& code,
                        const std::string& message) {
    JsonValue reply = JsonValue::object();
    reply.set("ok", false);
    reply.set("cmd", cmd);
    reply.set("code", code);
    reply.set("error", message);
    return reply.dump();
}

const std::string read_first =
    "dialog: read it first (run `dialog`); acting on an unread dialog is refused";

// Pins the exact text of the JSON form. The enabled button appears in both "buttons" and
// "controls", the disabled Save just in "controls", and the combo in "fields" as well. Texts lose
// their ampersand: "&Yes" is written as "Yes".
TEST(DialogDescriptionTest, JsonFormHasEveryKeyInOrder) {
    DialogInfo d;
    d.present = true;
    d.window = 42;
    d.title = "Save";
    d.class_name = "QMessageBox";
    d.texts = {"Save changes?"};
    d.width = 300;
    d.height = 120;
    d.screen_rect = {5, 6, 300, 120};
    d.controls = {control(6, "button", "&Yes", {1, 2, 3, 4}),
                  control(1, "button", "&Save", {5, 6, 7, 8}, false),
                  control(1003, "checkbox", "&Keep", {0, 0, 9, 9}),
                  control(1002, "combo", "", {0, 0, 9, 9})};
    // These two settings bring the optional keys: "checked" is written for the control that gets a
    // check state and "value" for the one that gets a value. The two plain buttons show neither
    // key.
    d.controls[2].checked = 1;
    d.controls[3].value = "PNG";
    d.uia_buttons = {"Back"};
    const std::string yes =
        R"({"id":6,"kind":"button","class":"QPushButton","text":"Yes","enabled":true,"visible":true,"rect":{"x":1,"y":2,"w":3,"h":4}})";
    const std::string save =
        R"({"id":1,"kind":"button","class":"QPushButton","text":"Save","enabled":false,"visible":true,"rect":{"x":5,"y":6,"w":7,"h":8}})";
    const std::string keep =
        R"({"id":1003,"kind":"checkbox","class":"QWidget","text":"Keep","enabled":true,"visible":true,"rect":{"x":0,"y":0,"w":9,"h":9},"checked":1})";
    const std::string combo =
        R"({"id":1002,"kind":"combo","class":"QWidget","text":"","enabled":true,"visible":true,"rect":{"x":0,"y":0,"w":9,"h":9},"value":"PNG"})";
    // "controls" repeats the same object text as "buttons" and "fields", so the strings above are
    // reused. The separate screen rects and window handles of the controls do not appear in the
    // output.
    EXPECT_EQ(agentdrive::dialog_to_json(d).dump(),
              R"({"present":true,"handle":42,"title":"Save","class":"QMessageBox",)"
              R"("texts":["Save changes?"],"width":300,"height":120,)"
              R"("screen_rect":{"x":5,"y":6,"w":300,"h":120},"buttons":[)" +
                  yes + R"(],"uia_buttons":["Back"],"fields":[)" + combo + R"(],"controls":[)" +
                  yes + "," + save + "," + keep + "," + combo + "]}");
    // An empty list drops the "uia_buttons" key altogether instead of writing an empty array.
    d.uia_buttons.clear();
    EXPECT_EQ(agentdrive::dialog_to_json(d).find("uia_buttons"), nullptr);
    // A default DialogInfo has present false, and then the remaining keys are left out.
    EXPECT_EQ(agentdrive::dialog_to_json(DialogInfo()).dump(), R"({"present":false})");
}

TEST(DialogDescriptionTest, LabelsKeysAndSwitches) {
    // The pairs spell out the label rule: ampersands go wherever they stand, dots and spaces go
    // from the end, and letters are lowered. "OK ." loses the dot and then the space; the dot
    // inside "A. B" stays. The capital \xC3\x89 in UTF-8 comes back unchanged, so lowering leaves
    // bytes outside ASCII alone.
    const std::vector<std::pair<std::string, std::string>> labels = {
        {"&Save...", "save"},
        {"save", "save"},
        {"OK .", "ok"},
        {"&&a&", "a"},
        {"...", ""},
        {"A. B", "a. b"},
        {"\xC3\x89t\xC3\xA9", "\xC3\x89t\xC3\xA9"}};
    for (const auto& [text, label] : labels) {
        EXPECT_EQ(agentdrive::normalize_label(text), label) << text;
    }
    using agentdrive::DialogKey;
    EXPECT_EQ(agentdrive::dialog_key_from_word("enter"), DialogKey::enter);
    EXPECT_EQ(agentdrive::dialog_key_from_word("return"), DialogKey::enter);
    EXPECT_EQ(agentdrive::dialog_key_from_word("esc"), DialogKey::escape);
    EXPECT_EQ(agentdrive::dialog_key_from_word("escape"), DialogKey::escape);
    EXPECT_EQ(agentdrive::dialog_key_from_word("tab"), DialogKey::tab);
    // Key words must match exactly: a capital letter or a trailing space is enough to get no key.
    for (const char* word : {"Enter", "space", "", "enter "}) {
        EXPECT_FALSE(agentdrive::dialog_key_from_word(word)) << word;
    }
    // Pins how the switch text is read. Unset, empty, and the listed texts of up to seven
    // characters that begin with 0 leave the scan on, even "0yes". "1" and "no" turn it off, and
    // so do eight zeros, although seven do not.
    const std::vector<std::pair<const char*, bool>> switches = {
        {nullptr, false}, {"", false},  {"0", false},       {"0yes", false},
        {"1", true},      {"no", true}, {"0000000", false}, {"00000000", true}};
    for (const auto& [value, off] : switches) {
        EXPECT_EQ(agentdrive::accessibility_scan_disabled(value), off) << (value ? value : "unset");
    }
}

TEST(DialogDescriptionTest, CropIsClippedInSixtyFourBits) {
    using R = std::optional<DialogRect>;
    // The extreme values show that the clipping must not add x and w: with both at the maximum the
    // sum would overflow, which is undefined for signed integers.
    const int64_t big = std::numeric_limits<int64_t>::max();
    const int64_t small = std::numeric_limits<int64_t>::min();
    struct Case {
        int64_t x, y, w, h;
        R want;
    };
    // A negative origin moves to 0 while the size is kept: -50 with width 100 gives 0 to 100, not
    // 0 to 50. After that the size is cut to what is left, so from x = 10 a width of 5000 becomes
    // 400 - 10 = 390. An origin on the far edge, such as x = 400, leaves nothing and gives no
    // rect, as does a zero width.
    const std::vector<Case> cases = {
        {10, 10, 5000, 5000, DialogRect{10, 10, 390, 290}},
        {0, 0, 400, 300, DialogRect{0, 0, 400, 300}},
        {-50, -60, 100, 100, DialogRect{0, 0, 100, 100}},
        {399, 299, 1, 1, DialogRect{399, 299, 1, 1}},
        {400, 0, 10, 10, std::nullopt},
        {0, 300, 10, 10, std::nullopt},
        {big, big, big, big, std::nullopt},
        {small, small, big, big, DialogRect{0, 0, 400, 300}},
        {0, 0, 0, 10, std::nullopt},
    };
    for (const Case& c : cases) {
        const R got = agentdrive::clip_capture_rect(400, 300, c.x, c.y, c.w, c.h);
        SCOPED_TRACE(std::to_string(c.x) + " " + std::to_string(c.w));
        // This has to be an ASSERT: the comparisons below read c.want, which must hold a value
        // whenever got does.
        ASSERT_EQ(got.has_value(), c.want.has_value());
        if (!got) continue;
        EXPECT_EQ(got->x, c.want->x);
        EXPECT_EQ(got->y, c.want->y);
        EXPECT_EQ(got->w, c.want->w);
        EXPECT_EQ(got->h, c.want->h);
    }
    // 3 x 2 picture, byte = pixel index; the right column of the bottom row.
    std::vector<uint8_t> rgba;
    for (uint8_t i = 0; i < 6; ++i) rgba.insert(rgba.end(), {i, i, i, i});
    // The crop starts at row 1, column 1, which is pixel 1 * 3 + 1 = 4, and takes two pixels of
    // four bytes each: 4 and 5.
    EXPECT_EQ(agentdrive::crop_rgba(rgba, 3, {1, 1, 2, 1}),
              std::vector<uint8_t>({4, 4, 4, 4, 5, 5, 5, 5}));
}

TEST(DialogDescriptionTest, AccessibleNamesMergeWithoutRepeats) {
    DialogInfo d = save_prompt();
    // The result is true here, where the lists bring in new names, and false for the empty lists
    // at the end. "Extra" and "Back" are each given twice and kept once, and "Save changes?" is
    // already among the texts.
    EXPECT_TRUE(
        agentdrive::merge_accessible_names(d, {"Save changes?", "Extra", "Extra"},
                                           {"Yes", "&Yes", "Back", "Back", "Choose bitmap..."}));
    EXPECT_EQ(d.texts, std::vector<std::string>({"Save changes?", "Extra"}));
    // "Yes" is the &Yes button, Choose bitmap... a button too; "&Yes" is no button's text.
    EXPECT_EQ(d.uia_buttons, std::vector<std::string>({"&Yes", "Back"}));
    EXPECT_FALSE(agentdrive::merge_accessible_names(d, {}, {}));
}

TEST(DialogCommandsTest, DialogReadsTheTopDialogAndClearsWithoutOne) {
    DialogRig rig;
    // The names stay set for later reads. "Yes" is expected to vanish, because the prompt already
    // has that button, while "Back" goes to uia_buttons and "Scanned" to the end of the texts.
    rig.probe.set_accessible_names({"Scanned"}, {"Yes", "Back"});
    DialogInfo expected = save_prompt();
    expected.texts.push_back("Scanned");
    expected.uia_buttons = {"Back"};
    EXPECT_EQ(rig.run("dialog"), R"({"ok":true,"cmd":"dialog","result":)" +
                                     agentdrive::dialog_to_json(expected).dump() + "}");
    // Reading a dialog stores its handle in last_dialog, the value that the acting commands are
    // checked against.
    EXPECT_EQ(rig.core.last_dialog, 7u);
    // A box over the dialog wins.
    rig.probe.push_dialog(message_box(8));
    EXPECT_NE(rig.run("dialog").find(R"("handle":8,"title":"Error")"), std::string::npos);
    EXPECT_EQ(rig.core.last_dialog, 8u);
    rig.probe.close_dialog(8);
    rig.probe.close_dialog(7);
    EXPECT_EQ(rig.run("dialog"), R"({"ok":true,"cmd":"dialog","result":{"present":false}})");
    // Reading while no dialog is up resets the stored handle to 0, so the handle of a closed
    // dialog does not linger after a read.
    EXPECT_EQ(rig.core.last_dialog, 0u);
    // With nothing on screen the reply names the missing dialog and not the read-first rule.
    EXPECT_EQ(rig.run("dialog click OK"),
              error_reply("dialog click OK", "state", "dialog: no modal dialog is shown"));
}

TEST(DialogCommandsTest, ActingNeedsTheDialogReadFirst) {
    DialogRig rig;
    const std::vector<std::string> acts = {"dialog click Yes", "dialog type x", "dialog key enter",
                                           "dialog capture a.png"};
    for (const std::string& act : acts) {
        EXPECT_EQ(rig.run(act), error_reply(act, "state", read_first));
    }
    // The refusal comes before the probe is asked to do anything; otherwise a click or key would
    // reach a dialog that the caller has not seen.
    EXPECT_TRUE(rig.probe.actions().empty());
    rig.run("dialog");
    EXPECT_EQ(rig.run("dialog key enter"),
              R"({"ok":true,"cmd":"dialog key enter","result":{"key":"enter"}})");

    // Another dialog on top has to be read again, and so has the one below
    // once the top one closed: the last one read is no longer the modal one.
    rig.probe.push_dialog(message_box(8));
    // The stored handle is still 7 while the dialog on top is 8, so the key is refused although a
    // dialog was read earlier.
    EXPECT_EQ(rig.run("dialog key enter"), error_reply("dialog key enter", "state", read_first));
    rig.run("dialog");
    EXPECT_EQ(
        rig.run("dialog click OK"),
        R"({"ok":true,"cmd":"dialog click OK","result":{"clicked":true,"id":1,"text":"OK","how":"command"}})");
    rig.probe.close_dialog(8);
    EXPECT_EQ(rig.run("dialog key tab"), error_reply("dialog key tab", "state", read_first));

    // With no modal dialog, the one last read still counts while it is shown.
    rig.run("dialog");
    // From here the prompt is shown but no longer modal. The stored handle 7 still names a dialog
    // on screen, so the key goes through; once that dialog closes, the same command fails.
    rig.probe.keep_top_shown_unmodal();
    EXPECT_EQ(rig.run("dialog key tab"),
              R"({"ok":true,"cmd":"dialog key tab","result":{"key":"tab"}})");
    rig.probe.close_dialog(7);
    EXPECT_EQ(rig.run("dialog key tab"),
              error_reply("dialog key tab", "state", "dialog: no modal dialog is shown"));
    // The log holds just the three accepted commands, which proves that the refusals in between
    // left no trace. The OK click shows up as "press 1", after the id of the button.
    EXPECT_EQ(rig.probe.actions(), std::vector<std::string>({"key enter", "press 1", "key tab"}));
}

TEST(DialogCommandsTest, ClickByLabelIdOrPoint) {
    // The list that a failed match reports: the visible buttons and the checkbox in control order,
    // with normalized labels. The disabled Save is included; the hidden button, the static text,
    // the edits and the combo are not.
    const std::string clickable =
        "yes (6), no (7), cancel (2), save (1), choose bitmap (0), remember (1003)";
    // One command line with its expected outcome. An empty action means that the probe must not
    // have been asked to do anything.
    struct Case {
        std::string line;
        std::string result;  // the result object, or code|message of the error
        std::string action;
    };
    // Pointer clicks go to the middle of the client rect, with halves rounded down: Choose bitmap
    // at {20, 60, 101, 31} gives 20 + 50 = 70 and 60 + 15 = 75. A numeric word is cut to a whole
    // id, so 2.9 means 2, while 1e20, nan and -inf match no control. With repeated --at options, x
    // is the first value given and y the last: "--at 1 2 --at 3 4" clicks 1 4. Numbers beyond 64
    // bits stop at the limits.
    const std::vector<Case> cases = {
        {"dialog click &yes...", R"({"clicked":true,"id":6,"text":"&Yes","how":"command"})",
         "press 6"},
        {"dialog click NO", R"({"clicked":true,"id":7,"text":"&No","how":"command"})", "press 7"},
        {"dialog click 2", R"({"clicked":true,"id":2,"text":"Cancel","how":"command"})", "press 2"},
        {"dialog click 2.9", R"({"clicked":true,"id":2,"text":"Cancel","how":"command"})",
         "press 2"},
        // An id matches any kind; a checkbox and an id-0 button are pressed by pointer.
        {"dialog click 1003", R"({"clicked":true,"id":1003,"text":"&Remember","how":"point"})",
         "click 70 110"},
        {"dialog click remember", R"({"clicked":true,"id":1003,"text":"&Remember","how":"point"})",
         "click 70 110"},
        {"\"dialog click\" \"choose bitmap\"",
         R"({"clicked":true,"id":0,"text":"Choose bitmap...","how":"point"})", "click 70 75"},
        {"dialog click 1001", R"({"clicked":true,"id":1001,"text":"old","how":"point"})",
         "click 70 170"},
        // Labels do not reach edits, invisible controls are never matched.
        {"dialog click old",
         "not_found|dialog click: no control 'old'; clickable by label: " + clickable, ""},
        {"dialog click hidden",
         "not_found|dialog click: no control 'hidden'; clickable by label: " + clickable, ""},
        {"dialog click 9",
         "not_found|dialog click: no control '9'; clickable by label: " + clickable, ""},
        {"dialog click Nope",
         "not_found|dialog click: no control 'Nope'; clickable by label: " + clickable, ""},
        {"dialog click 1e20",
         "not_found|dialog click: no control '1e20'; clickable by label: " + clickable, ""},
        {"dialog click nan",
         "not_found|dialog click: no control 'nan'; clickable by label: " + clickable, ""},
        {"dialog click -inf",
         "not_found|dialog click: no control '-inf'; clickable by label: " + clickable, ""},
        {"dialog click &save", "state|dialog click: control '&Save' is disabled", ""},
        {"dialog click 1", "state|dialog click: control '&Save' is disabled", ""},
        {"dialog click --at 10 20", R"({"clicked":true,"at_x":10,"at_y":20})", "click 10 20"},
        {"dialog click --at 1 2 --at 3 4", R"({"clicked":true,"at_x":1,"at_y":4})", "click 1 4"},
        {"dialog click --at 5 --at 6 7", R"({"clicked":true,"at_x":5,"at_y":7})", "click 5 7"},
        {"dialog click --at 99999999999999999999 -99999999999999999999",
         R"({"clicked":true,"at_x":9223372036854775807,"at_y":-9223372036854775808})",
         "click 9223372036854775807 -9223372036854775808"},
        {"dialog click --at 10", "usage|usage: dialog click --at <x> <y>", ""},
        {"dialog click x --at",
         "not_found|dialog click: no control 'x'; clickable by label: " + clickable, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // A new rig for each case keeps the action log to that one command and starts from an
        // unchanged prompt.
        DialogRig rig;
        rig.run("dialog");
        std::string reply = rig.run(c.line);
        JsonValue value;
        ASSERT_TRUE(agentdrive::parse_json(reply, &value)) << reply;
        // A bar marks an expected error as code|message. That works because none of the expected
        // result objects contains a bar.
        const size_t bar = c.result.find('|');
        if (bar == std::string::npos) {
            ASSERT_NE(value.find("result"), nullptr) << reply;
            EXPECT_EQ(value.find("result")->dump(), c.result);
        } else {
            ASSERT_NE(value.find("code"), nullptr) << reply;
            EXPECT_EQ(value.find("code")->text, c.result.substr(0, bar));
            EXPECT_EQ(value.find("error")->text, c.result.substr(bar + 1));
        }
        const std::vector<std::string> actions = rig.probe.actions();
        // Comparing the whole log also catches a click that is posted twice or that comes along
        // with an error.
        EXPECT_EQ(actions, c.action.empty() ? std::vector<std::string>()
                                            : std::vector<std::string>({c.action}));
    }
}

TEST(DialogCommandsTest, ClickThatCannotBePostedIsAnError) {
    DialogRig rig;
    rig.run("dialog");
    rig.probe.fail_actions(true);
    // The three lines take the three ways to click: a button pressed by id, a given point, and a
    // checkbox clicked at its middle. A failure in any of them gives the same reply.
    for (const char* line :
         {"dialog click yes", "dialog click --at 1 2", "dialog click remember"}) {
        EXPECT_EQ(rig.run(line),
                  error_reply(line, "error", "dialog click: could not post the click"));
    }
    // The word escape is a known key, so it is the refused action that brings this reply. Its code
    // is "usage", while click and type answer a refused action with "error".
    EXPECT_EQ(rig.run("dialog key escape"),
              error_reply("dialog key escape", "usage", "dialog key: enter, escape or tab"));
    EXPECT_EQ(rig.run("dialog type x"),
              error_reply("dialog type x", "error", "dialog type: could not set the text"));
}

TEST(DialogCommandsTest, TypeChoosesTheField) {
    struct Case {
        std::string line;
        std::string reply_result;  // or code|message
        std::string action;
    };
    // Without --field the text goes to 1001, since 1004 comes earlier but is invisible. The option
    // may stand before or after the text. An id that belongs to a button counts as not found, and
    // the message repeats the id as it was written, even when it does not fit in 64 bits. A bare
    // "shift" is not typed as text but answered with the usage line.
    const std::vector<Case> cases = {
        {"dialog type \"/out/a b.dmr\"", R"({"typed":"/out/a b.dmr","id":1001})",
         "type 1001 /out/a b.dmr"},
        {"dialog type PNG --field 1002", R"({"typed":"PNG","id":1002})", "type 1002 PNG"},
        {"dialog type --field 1002 JPG", R"({"typed":"JPG","id":1002})", "type 1002 JPG"},
        // With --field the visibility does not count.
        {"dialog type z --field 1004", R"({"typed":"z","id":1004})", "type 1004 z"},
        {"dialog type z --field 6", "not_found|dialog type: no edit/combo field with id 6", ""},
        {"dialog type x --field 999", "not_found|dialog type: no edit/combo field with id 999", ""},
        {"dialog type x --field 99999999999999999999",
         "not_found|dialog type: no edit/combo field with id 99999999999999999999", ""},
        {"dialog type shift", "usage|usage: dialog type <text> [--field id]", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        DialogRig rig;
        rig.run("dialog");
        JsonValue value;
        ASSERT_TRUE(agentdrive::parse_json(rig.run(c.line), &value));
        const size_t bar = c.reply_result.find('|');
        if (bar == std::string::npos) {
            ASSERT_NE(value.find("result"), nullptr) << value.dump();
            EXPECT_EQ(value.find("result")->dump(), c.reply_result);
        } else {
            ASSERT_NE(value.find("code"), nullptr) << value.dump();
            EXPECT_EQ(value.find("code")->text, c.reply_result.substr(0, bar));
            EXPECT_EQ(value.find("error")->text, c.reply_result.substr(bar + 1));
        }
        EXPECT_EQ(rig.probe.actions(), c.action.empty() ? std::vector<std::string>()
                                                        : std::vector<std::string>({c.action}));
    }

    // Without an enabled, visible edit the first such combo; without either, none.
    DialogRig rig;
    // Handle 11 makes this a different dialog from the rig's prompt, so it has to be read before
    // typing. With edit 1001 disabled and edit 1004 invisible, the choice falls to combo 1002.
    DialogInfo combo_only = save_prompt(11);
    combo_only.controls[9].enabled = false;
    rig.probe.push_dialog(combo_only);
    rig.run("dialog");
    EXPECT_EQ(rig.run("dialog type x"),
              R"({"ok":true,"cmd":"dialog type x","result":{"typed":"x","id":1002}})");
    rig.probe.push_dialog(message_box(12));
    rig.run("dialog");
    EXPECT_EQ(
        rig.run("dialog type x"),
        error_reply("dialog type x", "not_found", "dialog type: the dialog has no editable field"));
}

// Hashes the bytes as they are and returns the digest in hex. The capture test feeds it the
// cropped RGBA pixels, not the encoded PNG file.
std::string md5_of(const std::vector<uint8_t>& bytes) {
    agentdrive::Md5Context context;
    agentdrive::md5_update(context, bytes.data(), bytes.size());
    agentdrive::Md5Digest digest;
    agentdrive::md5_final(context, digest);
    return agentdrive::md5_hex(digest);
}

// The fake probe's picture, cut as the test says.
std::vector<uint8_t> expected_pixels(int x0, int y0, int w, int h) {
    std::vector<uint8_t> rgba;
    for (int y = y0; y < y0 + h; ++y) {
        for (int x = x0; x < x0 + w; ++x) {
            rgba.insert(rgba.end(), {static_cast<uint8_t>(x), static_cast<uint8_t>(y),
                                     static_cast<uint8_t>(x + y), 255});
        }
    }
    return rgba;
}

TEST(DialogCommandsTest, CaptureCropsHashesWritesAndRecords) {
    ScratchFolder folder;
    DialogRig rig;
    // File words of the capture command are resolved against this folder, so the tests write
    // nothing outside the scratch folder.
    rig.core.out_dir = folder.path();
    rig.run("dialog");
    struct Case {
        std::string file;
        std::string flags;
        int x, y, w, h;
    };
    // The last --rect wins: -5 290 20 99 moves to x = 0 with width 20 and keeps 300 - 290 = 10
    // rows. --control 6 takes precedence over a --rect and crops to the rect of the Yes button. %B
    // stands for a number too big for 64 bits, filled in below.
    const std::vector<Case> cases = {
        {"whole.png", "", 0, 0, 400, 300},
        {"sub/crop.png", "--rect 10 10 5000 5000", 10, 10, 390, 290},
        {"last.png", "--rect 0 0 1 1 --rect -5 290 20 99", 0, 290, 20, 10},
        {"yes.png", "--control 6 --rect 0 0 1 1", 100, 250, 80, 24},
        // Words past 64 bits saturate; the crop is clipped in 64 bits.
        {"huge.png", "--rect -%B -%B %B %B", 0, 0, 400, 300},
        {"wide.png", "--rect 10 10 %B %B", 10, 10, 390, 290},
    };
    for (const Case& c : cases) {
        std::string flags = c.flags;
        // Replaces each %B in turn. The replacement holds no %B itself, so the loop ends.
        for (size_t at = flags.find("%B"); at != std::string::npos; at = flags.find("%B"))
            flags.replace(at, 2, "99999999999999999999");
        const std::string line = "dialog capture " + c.file + " " + flags;
        SCOPED_TRACE(line);
        JsonValue reply;
        ASSERT_TRUE(agentdrive::parse_json(rig.run(line), &reply));
        ASSERT_NE(reply.find("result"), nullptr) << reply.dump();
        const JsonValue& result = *reply.find("result");
        const std::vector<uint8_t> pixels = expected_pixels(c.x, c.y, c.w, c.h);
        // The hash covers the pixels and not the file bytes, so it does not depend on which
        // encoder wrote the picture.
        const std::string hash = md5_of(pixels);
        const std::string path = folder.file(c.file);
        // The reply gives the full path, and the size is that of the crop after clipping, not the
        // size that was asked for. The name with "sub/" needs a folder that the test has not made,
        // so the command has to create it.
        EXPECT_EQ(result.dump(), R"({"png":")" + path + R"(","hash":")" + hash + R"(","width":)" +
                                     std::to_string(c.w) + R"(,"height":)" + std::to_string(c.h) +
                                     R"(,"encoder":"core"})");
        std::ifstream in(path, std::ios::binary);
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                         std::istreambuf_iterator<char>());
        std::string error;
        // Reads the file back from disk, so the reply, the hash and the stored pixels are all
        // checked against the same expected crop.
        const auto png = agentdrive::png_test::read_stored_png(bytes, error);
        ASSERT_TRUE(png) << error;
        EXPECT_EQ(png->width, c.w);
        EXPECT_EQ(png->height, c.h);
        EXPECT_EQ(png->rgba, pixels);
        // check png knows it under the word the command was given.
        EXPECT_EQ(rig.run("check png " + c.file + " " + hash).substr(0, 10), R"({"ok":true)");
    }

    // The host's encoder goes first.
    rig.host.png_writer_works = true;
    EXPECT_NE(rig.run("dialog capture host.png").find(R"("encoder":"host")"), std::string::npos);

    // Each second string is code|message. A rect without area is a mistake in the command and
    // gives "usage"; a proper rect that lies outside the picture gives "state". Saturation feeds
    // into this: the huge x ends far right of the picture and gives "state", the huge negative
    // width stays negative and gives "usage".
    const std::vector<std::pair<std::string, std::string>> errors = {
        {"dialog capture a.png --rect 0 0 0 10", "usage|dialog capture: --rect wants x y w h"},
        {"dialog capture a.png --rect 0 0 10 -1", "usage|dialog capture: --rect wants x y w h"},
        {"dialog capture a.png --rect 1 2 3", "usage|--rect needs 4 values"},
        {"dialog capture a.png --rect 400 0 10 10",
         "state|dialog capture: the dialog could not be rendered"},
        {"dialog capture a.png --control 9999",
         "not_found|dialog capture: no control with id 9999"},
        // A control without area cannot be the crop.
        {"dialog capture a.png --control 1004 --rect 0 0 5 5",
         "not_found|dialog capture: no control with id 1004"},
        {"dialog capture --rect 0 0 5 5", "usage|dialog capture: missing argument <file>"},
        {"dialog capture a.png --control 99999999999999999999",
         "not_found|dialog capture: no control with id 99999999999999999999"},
        {"dialog capture a.png --rect 99999999999999999999 0 10 10",
         "state|dialog capture: the dialog could not be rendered"},
        {"dialog capture a.png --rect 0 0 -99999999999999999999 5",
         "usage|dialog capture: --rect wants x y w h"},
    };
    DialogInfo flat = save_prompt(13);
    // Index 8 is edit 1004. Its width of 0 makes it unusable as a crop, and the --rect given next
    // to it is not taken as a substitute.
    flat.controls[8].rect = {5, 5, 0, 20};
    rig.probe.push_dialog(flat);
    rig.run("dialog");
    for (const auto& [line, expected] : errors) {
        SCOPED_TRACE(line);
        const std::string reply = rig.run(line);
        const size_t bar = expected.find('|');
        // The code is matched together with its quotes, so it has to be exact; the message may be
        // part of a longer text.
        EXPECT_NE(reply.find(R"("code":")" + expected.substr(0, bar) + "\""), std::string::npos)
            << reply;
        EXPECT_NE(reply.find(expected.substr(bar + 1)), std::string::npos) << reply;
    }
    // A failed capture in the probe gives the same reply as a rect outside the picture.
    rig.probe.fail_captures(true);
    EXPECT_EQ(rig.run("dialog capture a.png"),
              error_reply("dialog capture a.png", "state",
                          "dialog capture: the dialog could not be rendered"));
    rig.probe.fail_captures(false);
    // With the host's encoder off again, the core's own writer has to do the work and meets the
    // failure set up next.
    rig.host.png_writer_works = false;
    // A regular file named blocker stands where the path needs a folder, so blocker/a.png cannot
    // be created. The temporary stream closes at the end of the statement, so the file exists
    // before the command runs.
    std::ofstream(folder.file("blocker")) << "x";
    EXPECT_EQ(rig.run("dialog capture blocker/a.png"),
              error_reply("dialog capture blocker/a.png", "io",
                          "dialog capture: could not write " + folder.file("blocker/a.png")));
    // The failing commands above that named a.png must not leave an empty or partial file behind.
    EXPECT_FALSE(std::filesystem::exists(folder.file("a.png")));
}

TEST(DialogCommandsTest, WaitForADialogToComeAndGo) {
    // Built by hand instead of with DialogRig, because the first waits need a probe that shows no
    // dialog. The order probe, host, core is needed here too.
    FakeProbe probe;
    TestHost host(nullptr, &probe);
    AgentCore core(host, &probe);
    EXPECT_EQ(core.handle_line("wait dialog --timeout 30"),
              error_reply("wait dialog --timeout 30", "timeout",
                          "wait dialog: no dialog appeared after 30 ms"));
    JsonValue reply;
    ASSERT_TRUE(agentdrive::parse_json(core.handle_line("wait dialog gone --settle 0"), &reply));
    EXPECT_EQ(reply.find("result")->find("present")->dump(), "false");
    // The default settle holds the answer for 200 ms; one past 64 bits saturates
    // and never settles within the time-out.
    ASSERT_TRUE(agentdrive::parse_json(core.handle_line("wait dialog gone"), &reply));
    EXPECT_GE(reply.find("result")->find("waited_ms")->number, 200);
    // No dialog is up at this point. A time-out that strikes before the settle time is over gives
    // this same text.
    EXPECT_EQ(core.handle_line("wait dialog gone --settle 99999999999999999999 --timeout 40"),
              error_reply("wait dialog gone --settle 99999999999999999999 --timeout 40", "timeout",
                          "wait dialog: the dialog is still shown after 40 ms"));

    // A dialog that comes up while the wait pumps is read by the wait itself.
    host.after_pumps(static_cast<int>(host.pump_log().size()) + 3,
                     [&] { probe.push_dialog(save_prompt()); });
    ASSERT_TRUE(agentdrive::parse_json(core.handle_line("wait dialog"), &reply));
    ASSERT_NE(reply.find("result"), nullptr) << reply.dump();
    const JsonValue& shown = *reply.find("result");
    // The reply is the dialog's JSON form with waited_ms added after its own keys.
    EXPECT_EQ(shown.keys.back(), "waited_ms");
    EXPECT_EQ(shown.find("handle")->dump(), "7");
    EXPECT_GE(shown.find("waited_ms")->number, 20);
    // The wait stored the handle, which is why the click below is accepted without a separate
    // "dialog" command.
    EXPECT_EQ(core.last_dialog, 7u);
    EXPECT_EQ(
        core.handle_line("dialog click cancel"),
        R"({"ok":true,"cmd":"dialog click cancel","result":{"clicked":true,"id":2,"text":"Cancel","how":"command"}})");

    // The fake probe logs the click on Cancel but keeps the prompt up, so waiting for it to go
    // runs into the time-out.
    EXPECT_EQ(core.handle_line("wait dialog gone --timeout 40"),
              error_reply("wait dialog gone --timeout 40", "timeout",
                          "wait dialog: the dialog is still shown after 40 ms"));

    // Gone, back within the settle time, gone again: the settle starts over.
    const auto start = std::chrono::steady_clock::now();
    int64_t closed_at_ms = 0;
    const int pumps = static_cast<int>(host.pump_log().size());
    // Within the next wait the prompt closes at the first pump, returns at the third and closes
    // for good at the fifth.
    host.after_pumps(pumps + 1, [&] { probe.close_dialog(); });
    host.after_pumps(pumps + 3, [&] { probe.push_dialog(save_prompt()); });
    host.after_pumps(pumps + 5, [&] {
        probe.close_dialog();
        closed_at_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::steady_clock::now() - start)
                           .count();
    });
    ASSERT_TRUE(agentdrive::parse_json(
        core.handle_line("wait dialog gone --settle 150 --timeout 5000"), &reply));
    ASSERT_NE(reply.find("result"), nullptr) << reply.dump();
    // The answer for a dialog that is gone holds these two keys and nothing about the dialog that
    // closed.
    EXPECT_EQ(reply.find("result")->keys, std::vector<std::string>({"present", "waited_ms"}));
    // Still 0 would mean that the last callback never ran, and the bound below would then prove
    // nothing about the restart.
    EXPECT_GT(closed_at_ms, 0);
    // If the second close came at 40 ms, the wait must report at least 40 + 150 - 1 = 189 ms. The
    // 1 ms allows for cutting to whole milliseconds and for the test's clock starting just before
    // the wait's. A settle counted from the first close could end too early for this bound.
    EXPECT_GE(reply.find("result")->find("waited_ms")->number, closed_at_ms + 150 - 1);
    // A wait for gone leaves the dialog last read as it was.
    EXPECT_EQ(core.last_dialog, 7u);

    // An exit accepted inside the wait's pump ends it.
    host.can_terminate = true;
    host.after_pumps(static_cast<int>(host.pump_log().size()) + 2,
                     [&] { core.handle_line("exit 4"); });
    EXPECT_EQ(
        core.handle_line("wait dialog"),
        error_reply("wait dialog", "state", "wait dialog: stopped, the application is exiting"));
}

TEST(DialogCommandsTest, RepliesOfOtherCommandsCarryTheEnrichedDialog) {
    DialogRig rig;
    rig.probe.set_accessible_names({}, {"Back"});
    // An ordinary command gets the dialog on screen attached under "modal", with the accessible
    // names already merged in: "Back" is there although the prompt has no such control.
    const std::string reply = rig.run("echo hi");
    DialogInfo expected = save_prompt();
    expected.uia_buttons = {"Back"};
    EXPECT_EQ(reply, R"({"ok":true,"cmd":"echo hi","result":{"text":"hi"},"modal":)" +
                         agentdrive::dialog_to_json(expected).dump() + "}");
    // Reading it that way does not count as reading it.
    EXPECT_EQ(rig.run("dialog key enter"), error_reply("dialog key enter", "state", read_first));
}

}  // namespace
