// The text, arrow and shape commands on the real drawing view, its text-note
// controller and its shape interaction, on Qt's offscreen platform.

#include "automation_host/content_commands.h"
#include "app/shell/jog_wheel.h"
#include "app/shell/main_frame.h"
#include "app/shell/right_panel_dlg.h"
#include "app/shell/side_panes.h"
#include "app/view/shape_overlay.h"
#include "app/view/view_frame_rules.h"
#include "automation/command.h"
#include "engine/document.h"
#include "persist/document_file.h"
#include "render/frame_cache.h"
#include "tests/automation_host/host_fixture.h"
#include "text/text_note_controller.h"

#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDialog>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <functional>
#include <iterator>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace {

using agentdrive::JsonValue;
using host_testing::keys_of;

constexpr double nan_value = std::numeric_limits<double>::quiet_NaN();
constexpr double inf_value = std::numeric_limits<double>::infinity();

// --- The words ---

TEST(ContentWordsTest, NoteIdsCoordinatesAndWidths) {
    struct IdCase {
        double value;
        uint64_t id;
    };
    const IdCase ids[] = {{1, 1},
                          {7.9, 7},
                          {-0.5, 0},
                          {-1, 0},
                          {1e30, 0},
                          {nan_value, 0},
                          {-inf_value, 0},
                          {inf_value, 0},
                          {18446744073709551616.0, 0},
                          {9007199254740992.0, 9007199254740992ull}};
    for (const IdCase& c : ids) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(content_note_id(c.value), c.id);
    }

    struct CoordinateCase {
        double value;
        double coordinate;
    };
    const CoordinateCase coordinates[] = {
        {100.9, 100}, {-100.9, -100}, {1e300, 1e9}, {-1e300, -1e9}, {999999999.5, 999999999}};
    for (const CoordinateCase& c : coordinates) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(content_client_coordinate(c.value), c.coordinate);
    }

    struct WidthCase {
        const char* word;
        std::optional<double> width;
    };
    const WidthCase widths[] = {{"300", 300.0},
                                {"1", 1.0},
                                {"1e6", 1e6},
                                {"0", 0.0},
                                {"-5", 0.0},
                                {"nan", 0.0},
                                {"-inf", 0.0},
                                {"wide", 0.0},
                                {"", 0.0},
                                {"inf", std::nullopt},
                                {"2e6", std::nullopt},
                                {"0.5", std::nullopt}};
    for (const WidthCase& c : widths) {
        SCOPED_TRACE(c.word);
        EXPECT_EQ(content_wrap_width(c.word), c.width);
    }
}

// --- The commands ---

class ContentCommandsTest : public host_testing::HostFixture {
protected:
    CDrawmereView& view() { return *host.active_view(); }
    tarnwick::Document* engine() { return doc->document.get(); }

    // The note the dump describes at position `index`.
    JsonValue dumped_note(size_t index) {
        const JsonValue dump = result("dump");
        const JsonValue* notes = dump.find("doc")->find("text");
        EXPECT_GT(notes->items.size(), index);
        return notes->items.size() > index ? notes->items[index] : JsonValue();
    }
    std::u32string note_text(uint64_t id) {
        const tarnwick::TextNote* note = engine()->find_text(id);
        return note ? note->text : U"<none>";
    }
    int32_t make(const std::string& line, const char* key) {
        return static_cast<int32_t>(result(line).find(key)->integer);
    }
    std::optional<tarnwick::Shape> shape(int32_t id) {
        return tarnwick::Document::shape_for_stroke(engine(), id);
    }
    // Brings the view's frame up to date, as a paint with no time limit does, and expects it to
    // hold what a full render of the drawing shows.
    void expect_frame_is_a_full_render() {
        std::vector<uint8_t> shown;
        int32_t width = 0;
        int32_t height = 0;
        ASSERT_TRUE(view().render_to_buffer(&shown, &width, &height));
        tarnwick::FrameCache reference;
        reference.fast_render = view().frame_cache.fast_render;
        reference.resize(width, height);
        ASSERT_TRUE(reference
                        .complete_frame(doc->document.get(),
                                        tarnwick::sanitize_canvas_view(doc->view), doc->paper,
                                        view_render_options(RenderPurpose::paint))
                        .ok);
        ASSERT_GE(reference.front.size(), shown.size());
        EXPECT_TRUE(std::equal(shown.begin(), shown.end(), reference.front.begin()))
            << "the frame as a full render";
    }
    // The client position of a handle of a shape, as the overlay draws it.
    tarnwick::Vec2 handle_position(int32_t id, const std::string& name) {
        ShapeOverlay overlay;
        EXPECT_TRUE(view().shape_overlay_geometry(id, overlay));
        for (const ShapeOverlayHandle& handle : overlay.handles) {
            if (handle.name == name) return handle.position;
        }
        ADD_FAILURE() << "no handle " << name;
        return {};
    }
    // The note `id` is at `size` in the drawing, and the text engine that draws it holds the same
    // note.
    void expect_note_shown_as_stored(uint64_t id, double size) {
        const tarnwick::TextNote* stored = engine()->find_text(id);
        const tarnwick::text::NoteEntry* shown = doc->text_engine->find_note(id);
        ASSERT_NE(stored, nullptr);
        ASSERT_NE(shown, nullptr);
        EXPECT_DOUBLE_EQ(stored->size, size);
        EXPECT_TRUE(tarnwick::text::make_text_note(*shown).equals(*stored));
    }
    // A left-button mouse event of `type` sent to the jog wheel at x, half-way down it.
    static void jog_mouse(CJogWheel* jog, QEvent::Type type, int x, Qt::MouseButtons held) {
        const QPointF point(x, jog->height() / 2);
        QMouseEvent event(type, point, jog->mapToGlobal(point), Qt::LeftButton, held,
                          Qt::NoModifier);
        QApplication::sendEvent(jog, &event);
    }
    // A handler called directly, without the core's validation in front of it.
    using Handler = std::function<agentdrive::Response(const agentdrive::Command&)>;
    static std::string direct(const Handler& handler, std::vector<std::string> args) {
        agentdrive::Command command;
        command.args = std::move(args);
        const agentdrive::Response response = handler(command);
        return response.ok ? "ok" : response.code + " " + response.message;
    }
    Handler member(agentdrive::Response (AgentHost::*handler)(const agentdrive::Command&)) {
        return [this, handler](const agentdrive::Command& command) {
            return (host.*handler)(command);
        };
    }
};

// What each refused command answers: the core's validation where the words
// break the command's declaration, else the handler's own messages.
TEST_F(ContentCommandsTest, RefusedWordsAnswerBeforeAnythingChanges) {
    const std::string arrow_style_usage =
        "(usage: arrow style <id> [--thickness v1] [--color v1 v2 v3])";
    struct Case {
        const char* line;
        std::string error;
    };
    const Case cases[] = {
        {"text create 10 20", "usage usage: text create <x> <y> <text> [width]"},
        {"text create 10 20 Hi inf", "usage usage: text create <x> <y> <text> [width]"},
        {"text create 10 20 Hi 2e6", "usage usage: text create <x> <y> <text> [width]"},
        {"text create 10 20 Hi 0.5", "usage usage: text create <x> <y> <text> [width]"},
        {"text create 10 20 \" \"", "state text create: refused"},
        {"text type", "usage usage: text type <text>"},
        {"text type hello", "state text type: no paragraph is being edited"},
        {"text set 1", "usage usage: text set <id> <text>"},
        {"text set 1 hello", "not_found text set: no such paragraph"},
        {"text set -1 hello", "not_found text set: no such paragraph"},
        {"text set 1e30 hello", "not_found text set: no such paragraph"},
        {"text delete -1", "not_found text delete: no such paragraph"},
        {"text delete 1e30", "not_found text delete: no such paragraph"},
        {"text size 1e300", "usage usage: text size <+/-notches>"},
        {"text size -10001", "usage usage: text size <+/-notches>"},
        {"arrow create 10 10 10 10", "state arrow create: nothing was drawn"},
        {"arrow style 3", "usage arrow style: give --thickness and/or --color"},
        {"shape style 3", "usage shape style: give --thickness and/or --color"},
        {"arrow style 3 --thickness 4", "not_found arrow style: no such arrow"},
        {"shape style 3 --color 1 0 0", "not_found shape style: no such shape"},
        {"arrow node 3 head 10 10", "not_found arrow node: no such arrow or handle"},
        {"shape node 3 rotate 10 10", "not_found shape node: no such shape or handle"},
        {"shape delete 3", "not_found shape delete: no such shape, or already deleted"},
        // The core's validation answers first for these.
        {"text size inf",
         "usage text size: notches: expected a number, got 'inf' (usage: text size <notches> "
         "[hold])"},
        {"shape create ellipse 0 0 10 10",
         "usage shape create: kind: expected one of arrow|rect, got 'ellipse' (usage: shape "
         "create <arrow|rect> <x0> <y0> <x1> <y1>)"},
        {"shape create ellipse 0 0 10",
         "usage shape create: kind: expected one of arrow|rect, got 'ellipse' (usage: shape "
         "create <arrow|rect> <x0> <y0> <x1> <y1>)"},
        {"arrow style 3 --thickness",
         "usage arrow style: --thickness needs 1 value " + arrow_style_usage},
        {"arrow style 3 --color 1 0",
         "usage arrow style: --color needs 3 values " + arrow_style_usage},
        {"arrow node 3 middle 10 10",
         "usage arrow node: handle: expected one of a|b|curve|head, got 'middle' (usage: arrow "
         "node <id> <a|b|curve|head> <x> <y>)"},
        {"text at 10", "usage text at: missing argument <y> (usage: text at <x> <y>)"},
        {"shape delete 1.5",
         "usage shape delete: id: expected a whole number, got '1.5' (usage: shape delete <id>)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(error_of(c.line), c.error);
    }
    EXPECT_EQ(engine()->text_notes.size(), 0u);
    EXPECT_EQ(engine()->stroke_cursor, 0u);
}

// Behind the validation the handlers refuse the same words with their own texts.
TEST_F(ContentCommandsTest, HandlersRefuseWhatValidationWouldCatch) {
    struct Case {
        const char* name;
        std::string reply;
        std::string expected;
    };
    const auto shape = [this](std::vector<std::string> args) {
        return direct(
            [this](const agentdrive::Command& c) { return host.cmd_shape_create(c, false); },
            std::move(args));
    };
    const auto style = [this](std::vector<std::string> args) {
        return direct(
            [this](const agentdrive::Command& c) { return host.cmd_shape_style(c, true); },
            std::move(args));
    };
    const Case cases[] = {
        {"kind", shape({"ellipse", "0", "0", "10", "10"}),
         "usage shape create: kind is arrow | rect"},
        {"kind, a word short", shape({"ellipse", "0", "0", "10"}),
         "usage usage: shape create <arrow|rect> <x0> <y0> <x1> <y1>"},
        {"infinite point", shape({"rect", "0", "0", "inf", "10"}),
         "usage usage: shape create <arrow|rect> <x0> <y0> <x1> <y1>"},
        {"thickness without value", style({"3", "--thickness"}),
         "usage arrow style: give --thickness and/or --color"},
        {"two colour values", style({"3", "--color", "1", "0"}),
         "usage arrow style: give --thickness and/or --color"},
        {"text size inf", direct(member(&AgentHost::cmd_text_size), {"inf"}),
         "usage usage: text size <+/-notches>"},
        {"text size nan", direct(member(&AgentHost::cmd_text_size), {"nan"}),
         "usage usage: text size <+/-notches>"},
        {"text at nan", direct(member(&AgentHost::cmd_text_at), {"nan", "1"}),
         "usage usage: text at <x> <y>"},
        {"text delete x", direct(member(&AgentHost::cmd_text_delete), {"x"}),
         "usage usage: text delete <id>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.reply, c.expected);
    }
}

TEST_F(ContentCommandsTest, TextNotesAreCreatedSetAndDeleted) {
    const JsonValue made = result("text create 100.9 120.9 Hello");
    EXPECT_EQ(made.find("text_id")->integer, 1);
    EXPECT_EQ(made.find("text_notes")->integer, 1) << "the state follows";
    // The fractions are dropped: the same place as a note made at 100 120.
    result("text create 100 120 Twin");
    JsonValue first = dumped_note(0);
    const JsonValue twin = dumped_note(1);
    EXPECT_EQ(first.find("id")->integer, 1);
    EXPECT_EQ(first.find("characters")->integer, 5);
    EXPECT_EQ(first.find("anchor_x")->number, twin.find("anchor_x")->number);
    EXPECT_EQ(first.find("anchor_y")->number, twin.find("anchor_y")->number);
    EXPECT_GT(first.find("wrap_width")->number, 0) << "the default width";
    EXPECT_EQ(first.find("font_size")->number, doc->tool_settings.text_size);

    // One quoted word is the text; the next word is the wrap width.
    const int64_t pair = result("text create 100 300 \"two words\" 300").find("text_id")->integer;
    EXPECT_EQ(note_text(static_cast<uint64_t>(pair)), U"two words");
    EXPECT_EQ(dumped_note(2).find("wrap_width")->number, 300);

    // Only the first text word counts.
    EXPECT_TRUE(result("text set 1 hello world").find("did")->boolean);
    EXPECT_EQ(note_text(1), U"hello");
    first = dumped_note(0);
    EXPECT_EQ(first.find("characters")->integer, 5);
    EXPECT_EQ(first.find("anchor_x")->number, twin.find("anchor_x")->number) << "stays put";
    // 1.9 names note 1; a blank text deletes the note.
    EXPECT_TRUE(result("text set 1.9 \"\"").find("did")->boolean);
    EXPECT_EQ(engine()->find_text(1), nullptr);
    EXPECT_EQ(error_of("text set 1 again"), "not_found text set: no such paragraph");
    const JsonValue deleted = result("text delete 2");
    EXPECT_TRUE(deleted.find("did")->boolean);
    EXPECT_EQ(deleted.find("text_notes")->integer, 1);
    EXPECT_EQ(error_of("text delete 2"), "not_found text delete: no such paragraph");
}

TEST_F(ContentCommandsTest, TextAtRepliesWithoutStateKeys) {
    const JsonValue empty = result("text at 50 50");
    EXPECT_EQ(keys_of(empty), std::vector<std::string>{"text_id"});
    EXPECT_EQ(empty.find("text_id")->integer, 0);
    const int64_t id = result("text create 100 100 Hello").find("text_id")->integer;
    EXPECT_EQ(result("text at 110 110").find("text_id")->integer, id);
}

// Huge client points are clamped to +-1e9 before they become integers.
TEST_F(ContentCommandsTest, HugePointsAreClamped) {
    result("text create 1e300 -1e300 Far");
    result("text create 1e9 -1e9 Edge");
    const JsonValue far = dumped_note(0);
    const JsonValue edge = dumped_note(1);
    EXPECT_EQ(far.find("anchor_x")->number, edge.find("anchor_x")->number);
    EXPECT_EQ(far.find("anchor_y")->number, edge.find("anchor_y")->number);

    const int32_t huge = make("shape create rect -1e300 -1e300 1e300 1e300", "shape");
    const int32_t clamped = make("shape create rect -1e9 -1e9 1e9 1e9", "shape");
    ASSERT_TRUE(shape(huge) && shape(clamped));
    EXPECT_EQ(shape(huge)->points, shape(clamped)->points);
}

// A character above U+FFFF goes in as its two UTF-16 units and is stored as one code point.
TEST_F(ContentCommandsTest, TypingReachesTheEditedNote) {
    // A press and release of the text tool in empty space starts a new note.
    result("tool text");
    EXPECT_EQ(error_of("text type hello"), "state text type: no paragraph is being edited");
    result("pointer down 200 200");
    result("pointer up 200 200");
    ASSERT_TRUE(view().text_controller && view().text_controller->session);
    EXPECT_TRUE(result("text type \"a\xF0\x9F\x98\x80\" b").find("did")->boolean);
    EXPECT_EQ(view().text_controller->session->buffer.text(), U"a\U0001F600");
    EXPECT_TRUE(result("dump").find("doc")->find("text_editing")->boolean);
    view().end_text_edit(TextEditEnd::commit);
    ASSERT_EQ(engine()->text_notes.size(), 1u);
    EXPECT_EQ(engine()->text_notes[0].text, U"a\U0001F600");
    EXPECT_EQ(dumped_note(0).find("characters")->integer, 2);
}

// The size wheel on the selected note: twelve notches double it; the count is signed.
TEST_F(ContentCommandsTest, TextSizeTurnsTheWheel) {
    result("tool text");
    doc->tool_settings.text_size = 20;
    const uint64_t id =
        static_cast<uint64_t>(result("text create 100 100 Grow").find("text_id")->integer);
    const double size = engine()->find_text(id)->size;
    EXPECT_EQ(result("text size 12").find("notches")->integer, 12);
    EXPECT_DOUBLE_EQ(engine()->find_text(id)->size, 2 * size);
    // "hold" leaves the step open: the drawing keeps the size until a step commits.
    EXPECT_EQ(result("text size 12 hold").find("notches")->integer, 24);
    EXPECT_DOUBLE_EQ(engine()->find_text(id)->size, 2 * size);
    EXPECT_EQ(result("text size 0").find("notches")->integer, 24);
    EXPECT_DOUBLE_EQ(engine()->find_text(id)->size, 4 * size);
    // Fractions round half away from zero (1.5 takes two steps); the count is signed.
    EXPECT_EQ(result("text size -40.5").find("notches")->integer, -17);
    const JsonValue turned = result("text size 1.5");
    EXPECT_EQ(turned.find("notches")->integer, -15);
    EXPECT_EQ(turned.find("size_notches")->integer, -15);
    EXPECT_DOUBLE_EQ(engine()->find_text(id)->size, size * std::exp2(-15.0 / 12.0));
    // Far more notches than the size range holds change nothing.
    EXPECT_EQ(result("text size 10000").find("notches")->integer, -15);
}

// The help writes the hold word as "--hold", the catalogue declares the bare word: either
// leaves the gesture open, so the drawing keeps the size and the history is untouched.
TEST_F(ContentCommandsTest, TextSizeHoldsWithEitherSpellingOfTheWord) {
    struct Case {
        const char* line;
        bool held;
    };
    const Case cases[] = {
        {"text size +6 --hold", true},
        {"text size +6 hold", true},
        {"text size +6", false},
    };
    result("tool text");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const uint64_t id =
            static_cast<uint64_t>(result("text create 100 100 Grow").find("text_id")->integer);
        const double size = engine()->find_text(id)->size;
        const uint64_t revision = engine()->revision;
        EXPECT_EQ(result(c.line).find("notches")->integer, 6);
        const double grown = size * std::exp2(0.5);
        EXPECT_DOUBLE_EQ(doc->text_engine->find_note(id)->size, grown) << "shown at once";
        EXPECT_DOUBLE_EQ(engine()->find_text(id)->size, c.held ? size : grown);
        EXPECT_EQ(engine()->revision == revision, c.held);
        // A step of none closes an open gesture.
        result("text size 0");
        EXPECT_DOUBLE_EQ(engine()->find_text(id)->size, grown);
    }
}

// A held step that ends another way than its commit puts the note back to the size the drawing
// holds, in the text engine that draws it too, and the tool's text size with it; the jog wheel
// shows no steps. A note created then takes the tool's size from before the step.
TEST_F(ContentCommandsTest, AHeldSizeStepEndedAnotherWayPutsTheNoteBack) {
    const char* const endings[] = {"key escape", "tool pen", "text create 300 300 Other", "undo"};
    CRightPanelDlg* palette = app.main_frame()->right_pane()->tool_palette();
    ASSERT_NE(palette, nullptr);
    const CJogWheel* jog = palette->jog_wheel();
    ASSERT_NE(jog, nullptr);
    for (const char* ending : endings) {
        SCOPED_TRACE(ending);
        result("tool text");
        doc->tool_settings.text_size = 20;
        const uint64_t id =
            static_cast<uint64_t>(result("text create 100 100 Grow").find("text_id")->integer);
        const double size = engine()->find_text(id)->size;
        result("text size +6 --hold");
        ASSERT_DOUBLE_EQ(doc->text_engine->find_note(id)->size, size * std::exp2(0.5));
        ASSERT_DOUBLE_EQ(doc->tool_settings.text_size, 20 * std::exp2(0.5));

        const JsonValue reply = result(ending);
        EXPECT_EQ(reply.find("size_notches")->integer, 0);
        EXPECT_EQ(jog->reported_steps(), 0);
        EXPECT_DOUBLE_EQ(doc->tool_settings.text_size, 20);
        if (std::string(ending) == "undo") {
            EXPECT_EQ(engine()->find_text(id), nullptr) << "the undo took the note's creation back";
            EXPECT_EQ(doc->text_engine->find_note(id), nullptr);
            continue;
        }
        expect_note_shown_as_stored(id, size);
        if (const JsonValue* made = reply.find("text_id")) {
            EXPECT_DOUBLE_EQ(engine()->find_text(static_cast<uint64_t>(made->integer))->size, size);
        }
    }
}

// Answers every dialog as the fixture's scripted presenter does, but only after a real modal
// window has been up (as Save As, Open, the save question and the colour dialog are in the
// program); while it is up, `observe` looks at the editor.
class ModalPresenter : public DialogPresenter {
public:
    ModalPresenter(ScriptedPresenter& answers, std::function<void()> observe)
        : answers(answers), observe(std::move(observe)) {
        set_dialog_presenter(this);
    }
    ~ModalPresenter() override { set_dialog_presenter(&answers); }

    MessageResult message_box(QWidget* owner, const QString& caption, const QString& text,
                              MessageIcon icon, MessageButtons buttons) override {
        show_modal(owner);
        return answers.message_box(owner, caption, text, icon, buttons);
    }
    std::optional<std::string> open_file_name(QWidget* owner, const QString& title,
                                              const QString& filter) override {
        show_modal(owner);
        return answers.open_file_name(owner, title, filter);
    }
    std::optional<std::string> save_file_name(QWidget* owner, const QString& title,
                                              const QString& filter, const std::string& suggested,
                                              const QString& suffix) override {
        show_modal(owner);
        return answers.save_file_name(owner, title, filter, suggested, suffix);
    }
    std::optional<QColor> color(QWidget* owner, const QColor& initial) override {
        show_modal(owner);
        return answers.color(owner, initial);
    }

    int modals = 0;

private:
    void show_modal(QWidget* owner) {
        ++modals;
        QDialog modal(owner);
        modal.setModal(true);
        QTimer::singleShot(0, &modal, [&] {
            observe();
            modal.reject();
        });
        modal.exec();
    }

    ScriptedPresenter& answers;
    std::function<void()> observe;
};

// A size step held by the jog wheel or by "text size --hold" ends, as every end without its
// commit does, when a modal dialog opens (Save As of a new drawing, New or Open answered Cancel,
// the colour dialog) or the drawing is saved: from the moment the dialog shows, the text engine
// draws the note as the drawing holds it, the tool's text size is back and the jog wheel shows
// no steps and no drag; afterwards the frame is what a full render shows, a saved file holds
// the note the window shows, and a bare press and release of the jog wheel commits nothing.
TEST_F(ContentCommandsTest, AModalDialogOrASaveEndsAHeldSizeStep) {
    struct Case {
        const char* name;
        const char* line;
        std::vector<MessageResult> answers;
        std::optional<std::string> save_as;  // the name Save As is given
        const char* saved;                   // the file the drawing ends up in, if any
        int modals;
    };
    const std::string save_as_path = (folder.path() + "/save_as.dmr").toStdString();
    const Case cases[] = {
        {"Save As of a new drawing", "menu saveas", {}, save_as_path, "save_as.dmr", 1},
        {"New answered Cancel", "menu new", {MessageResult::cancel}, std::nullopt, nullptr, 1},
        {"Open answered No, then Cancel",
         "menu open",
         {MessageResult::no},
         std::nullopt,
         nullptr,
         2},
        {"the colour dialog cancelled", "key c", {}, std::nullopt, nullptr, 1},
        {"a save by name", "save by_name.dmr", {}, std::nullopt, "by_name.dmr", 0},
    };
    CRightPanelDlg* palette = app.main_frame()->right_pane()->tool_palette();
    ASSERT_NE(palette, nullptr);
    CJogWheel* jog = palette->jog_wheel();
    ASSERT_NE(jog, nullptr);

    for (const bool by_jog_wheel : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (by_jog_wheel ? ", jog wheel" : ", --hold"));
            result("new");
            result("tool text");
            doc->tool_settings.text_size = 20;
            const uint64_t id =
                static_cast<uint64_t>(result("text create 100 100 Grow").find("text_id")->integer);
            const double size = engine()->find_text(id)->size;
            if (by_jog_wheel) {
                // Three steps of 8 pixels, the button still down.
                ASSERT_TRUE(jog->is_enabled());
                jog_mouse(jog, QEvent::MouseButtonPress, 10, Qt::LeftButton);
                jog_mouse(jog, QEvent::MouseMove, 10 + 3 * 8, Qt::LeftButton);
                ASSERT_TRUE(jog->is_dragging());
            } else {
                result("text size +3 --hold");
            }
            ASSERT_DOUBLE_EQ(doc->text_engine->find_note(id)->size, size * std::exp2(0.25));
            ASSERT_EQ(jog->reported_steps(), 3);
            // The frame shows the held size, so that putting it back must repaint the note.
            std::vector<uint8_t> held_frame;
            int32_t width = 0;
            int32_t height = 0;
            ASSERT_TRUE(view().render_to_buffer(&held_frame, &width, &height));

            struct Seen {
                double shown = 0;
                double stored = 0;
                double tool_size = 0;
                int steps = -1;
                bool dragging = true;
            };
            std::vector<Seen> seen;
            ModalPresenter modal(presenter, [&] {
                seen.push_back({doc->text_engine->find_note(id)->size,
                                engine()->find_text(id)->size, doc->tool_settings.text_size,
                                jog->reported_steps(), jog->is_dragging()});
            });
            presenter.answers.assign(c.answers.begin(), c.answers.end());
            presenter.open_answers.clear();
            presenter.save_answers.clear();
            if (c.save_as) presenter.save_answers.push_back(*c.save_as);
            const size_t journal = engine()->journal.size();

            result(c.line);
            EXPECT_EQ(modal.modals, c.modals);
            ASSERT_EQ(seen.size(), static_cast<size_t>(c.modals));
            for (const Seen& dialog : seen) {
                EXPECT_DOUBLE_EQ(dialog.shown, size) << "while the dialog is up";
                EXPECT_DOUBLE_EQ(dialog.stored, size);
                EXPECT_DOUBLE_EQ(dialog.tool_size, 20);
                EXPECT_EQ(dialog.steps, 0);
                EXPECT_FALSE(dialog.dragging);
            }
            if (by_jog_wheel) jog_mouse(jog, QEvent::MouseButtonRelease, 10 + 3 * 8, Qt::NoButton);

            expect_note_shown_as_stored(id, size);
            if (HasFatalFailure()) return;
            EXPECT_DOUBLE_EQ(doc->tool_settings.text_size, 20);
            EXPECT_EQ(jog->reported_steps(), 0);
            EXPECT_FALSE(jog->is_dragging());
            EXPECT_EQ(engine()->journal.size(), journal);
            expect_frame_is_a_full_render();
            if (c.saved) {
                EXPECT_EQ(doc->path_name(), (folder.path() + "/" + c.saved).toStdString());
                tarnwick::Document file;
                ASSERT_TRUE(tarnwick::load_document_file(doc->path_name(), &file));
                ASSERT_NE(file.find_text(id), nullptr);
                EXPECT_TRUE(file.find_text(id)->equals(*engine()->find_text(id)))
                    << "the file holds what shows";
            }

            // The jog wheel holds nothing that a bare press and release could commit.
            jog_mouse(jog, QEvent::MouseButtonPress, 10, Qt::LeftButton);
            jog_mouse(jog, QEvent::MouseButtonRelease, 10, Qt::NoButton);
            EXPECT_DOUBLE_EQ(engine()->find_text(id)->size, size);
            EXPECT_EQ(engine()->journal.size(), journal);
        }
    }
}

// A drag of the jog wheel whose release goes elsewhere holds nothing. A popup opened mid-drag
// takes the pointer (the view's context menu by Shift+F10 or the menu key, a menu of the menu
// bar, the palette's list opened), and another tool's key hides the wheel: from that moment the
// note and the tool's text size are what the drawing holds, the wheel shows no steps and no
// drag, and once the popup is gone (or the text tool is back) further moves and the release
// commit nothing; the frame is what a full render shows.
TEST_F(ContentCommandsTest, AJogDragThatLosesItsReleaseHoldsNothing) {
    CRightPanelDlg* palette = app.main_frame()->right_pane()->tool_palette();
    ASSERT_NE(palette, nullptr);
    CJogWheel* jog = palette->jog_wheel();
    ASSERT_NE(jog, nullptr);
    const auto close_popup = [] {
        QWidget* popup = QApplication::activePopupWidget();
        ASSERT_NE(popup, nullptr) << "a popup is up";
        popup->close();
    };
    struct Case {
        const char* name;
        std::function<void()> lose;
        std::function<void()> after;
    };
    const Case cases[] = {
        {"the view's context menu by Shift+F10",
         [&] {
             // Keys as the platform sends them: to the focus widget.
             view().setFocus();
             ASSERT_EQ(QApplication::focusWidget(), &view());
             QKeyEvent key(QEvent::KeyPress, Qt::Key_F10, Qt::ShiftModifier);
             QApplication::sendEvent(&view(), &key);
         },
         close_popup},
        {"the view's context menu by the menu key",
         [&] {
             QContextMenuEvent request(QContextMenuEvent::Keyboard, QPoint(50, 50),
                                       view().mapToGlobal(QPoint(50, 50)));
             QApplication::sendEvent(&view(), &request);
         },
         close_popup},
        {"a menu of the menu bar",
         [&] {
             const QList<QAction*> menus = app.main_frame()->menuBar()->actions();
             ASSERT_FALSE(menus.empty());
             ASSERT_NE(menus.front()->menu(), nullptr);
             menus.front()->menu()->popup(QPoint(10, 10));
         },
         close_popup},
        {"the palette's stabiliser list", [&] { palette->stabiliser_mode_list()->showPopup(); },
         close_popup},
        {"B, then T",
         [&] {
             result("key b");
             QApplication::processEvents();
         },
         [&] {
             result("key t");
             QApplication::processEvents();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        result("new");
        result("tool text");
        QApplication::processEvents();
        doc->tool_settings.text_size = 20;
        const uint64_t id =
            static_cast<uint64_t>(result("text create 100 100 Grow").find("text_id")->integer);
        const double size = engine()->find_text(id)->size;
        const size_t journal = engine()->journal.size();
        // Three steps of 8 pixels, the button still down.
        ASSERT_TRUE(jog->is_enabled());
        jog_mouse(jog, QEvent::MouseButtonPress, 10, Qt::LeftButton);
        jog_mouse(jog, QEvent::MouseMove, 10 + 3 * 8, Qt::LeftButton);
        ASSERT_TRUE(jog->is_dragging());
        ASSERT_DOUBLE_EQ(doc->text_engine->find_note(id)->size, size * std::exp2(0.25));

        c.lose();
        if (HasFatalFailure()) return;
        EXPECT_DOUBLE_EQ(doc->text_engine->find_note(id)->size, size) << "while it is up";
        EXPECT_DOUBLE_EQ(doc->tool_settings.text_size, 20);
        EXPECT_EQ(jog->reported_steps(), 0);
        EXPECT_FALSE(jog->is_dragging());
        EXPECT_DOUBLE_EQ(jog->position(), 0.0) << "the drum shows no steps";

        c.after();
        if (HasFatalFailure()) return;
        jog_mouse(jog, QEvent::MouseMove, 10 + 6 * 8, Qt::LeftButton);
        jog_mouse(jog, QEvent::MouseButtonRelease, 10 + 6 * 8, Qt::NoButton);
        QApplication::processEvents();
        expect_note_shown_as_stored(id, size);
        EXPECT_DOUBLE_EQ(doc->tool_settings.text_size, 20);
        EXPECT_EQ(jog->reported_steps(), 0);
        EXPECT_DOUBLE_EQ(jog->position(), 0.0);
        EXPECT_EQ(engine()->journal.size(), journal) << "nothing committed";
        expect_frame_is_a_full_render();
    }
}

// A step counts from the size the note shows, whichever way it comes: after an undo or a redo
// the steps start again from 0, on the palette's jog wheel too.
TEST_F(ContentCommandsTest, ASizeStepAfterUndoOrRedoCountsFromTheShownSize) {
    enum class Action { step, undo, redo };
    struct Row {
        Action action;
        int32_t twelfths;  // the note's size: its first size x 2^(twelfths / 12)
        int32_t steps;     // reported, and shown on the jog wheel
    };
    const Row rows[] = {
        {Action::step, 1, 1}, {Action::step, 2, 2}, {Action::step, 3, 3}, {Action::step, 4, 4},
        {Action::undo, 3, 0}, {Action::undo, 2, 0}, {Action::undo, 1, 0}, {Action::undo, 0, 0},
        {Action::step, 1, 1}, {Action::undo, 0, 0}, {Action::redo, 1, 0}, {Action::step, 2, 1},
    };
    struct Case {
        const char* name;
        const char* step;
        const char* undo;
        const char* redo;
    };
    const Case cases[] = {
        {"keys", "key ]", "key z ctrl", "key y ctrl"},
        {"size command", "text size +1", "undo", "redo"},
    };
    CRightPanelDlg* palette = app.main_frame()->right_pane()->tool_palette();
    ASSERT_NE(palette, nullptr);
    const CJogWheel* jog = palette->jog_wheel();
    ASSERT_NE(jog, nullptr);
    result("tool text");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        doc->tool_settings.text_size = 18;
        const uint64_t id =
            static_cast<uint64_t>(result("text create 100 100 Size").find("text_id")->integer);
        const double first_size = engine()->find_text(id)->size;
        for (size_t i = 0; i < std::size(rows); ++i) {
            const Row& row = rows[i];
            const char* line = row.action == Action::step   ? c.step
                               : row.action == Action::undo ? c.undo
                                                            : c.redo;
            SCOPED_TRACE("row " + std::to_string(i) + ": " + line);
            const JsonValue reply = result(line);
            EXPECT_DOUBLE_EQ(engine()->find_text(id)->size,
                             first_size * std::exp2(row.twelfths / 12.0));
            EXPECT_EQ(reply.find("size_notches")->integer, row.steps);
            EXPECT_EQ(jog->reported_steps(), row.steps);
        }
    }
}

TEST_F(ContentCommandsTest, ShapesAreCreatedFoundReshapedRestyledAndDeleted) {
    const JsonValue rect_made = result("shape create rect 200 200 400 300");
    const int32_t rect = static_cast<int32_t>(rect_made.find("shape")->integer);
    EXPECT_GT(rect, 0);
    EXPECT_EQ(rect_made.find("strokes")->integer, 1);
    const int32_t arrow = make("arrow create 100 400 400 400", "arrow");
    EXPECT_EQ(shape(arrow)->kind, 1);
    EXPECT_EQ(shape(rect)->kind, 2);
    EXPECT_EQ(view().selected_shape_id, arrow);

    // Hit tests: the shape under the point and the selected one, no state keys.
    const JsonValue on_rect = result("shape at 200 250");
    EXPECT_EQ(keys_of(on_rect), (std::vector<std::string>{"shape", "handle", "selected"}));
    EXPECT_EQ(on_rect.find("shape")->integer, rect);
    EXPECT_EQ(on_rect.find("selected")->integer, arrow);
    const JsonValue nothing = result("arrow at 600 100");
    EXPECT_EQ(keys_of(nothing), (std::vector<std::string>{"arrow", "handle", "selected"}));
    EXPECT_EQ(nothing.find("arrow")->integer, 0);
    EXPECT_EQ(nothing.find("handle")->text, "");
    // The arrow commands take a rectangle too.
    EXPECT_EQ(result("arrow at 200 250").find("arrow")->integer, rect);

    // Bend the arrow: its curve handle then lies off the line, yet names the selected arrow.
    EXPECT_TRUE(
        result("arrow node " + std::to_string(arrow) + " curve 250 250").find("did")->boolean);
    const tarnwick::Vec2 curve = handle_position(arrow, "curve");
    const std::string at_curve = "arrow at " + std::to_string(static_cast<int>(curve.x)) + " " +
                                 std::to_string(static_cast<int>(curve.y));
    EXPECT_EQ(view().shape_hit_at(QPoint(static_cast<int>(curve.x), static_cast<int>(curve.y))), 0)
        << "away from the line";
    const JsonValue on_handle = result(at_curve);
    EXPECT_EQ(on_handle.find("arrow")->integer, arrow);
    EXPECT_EQ(on_handle.find("handle")->text, "curve");

    // Restyle: thickness in screen pixels (a hexadecimal word too), colour as given.
    const double zoom = doc->view.zoom;
    EXPECT_TRUE(
        result("shape style " + std::to_string(rect) + " --thickness 0x1p3 --color 0.9 0.1 0.1")
            .find("did")
            ->boolean);
    EXPECT_DOUBLE_EQ(shape(rect)->width, 8 / zoom);
    EXPECT_EQ(shape(rect)->color, (std::array<double, 3>{0.9, 0.1, 0.1}));
    // A later option overrides an earlier one; a word that is no number reads 0.
    result("arrow style " + std::to_string(rect) + " --thickness 2 --thickness 5 --color x 1 1");
    EXPECT_DOUBLE_EQ(shape(rect)->width, 5 / zoom);
    EXPECT_EQ(shape(rect)->color, (std::array<double, 3>{0, 1, 1}));
    EXPECT_EQ(error_of("shape node " + std::to_string(rect) + " nowhere 10 10"),
              "not_found shape node: no such shape or handle");

    // Delete: the selection (the arrow) stays, the hover on the rectangle goes.
    view().hover_shape_id = rect;
    view().hover_handle = "rotate";
    const JsonValue deleted = result("shape delete " + std::to_string(rect));
    EXPECT_TRUE(deleted.find("did")->boolean);
    EXPECT_EQ(view().selected_shape_id, arrow);
    EXPECT_EQ(view().hover_shape_id, 0);
    EXPECT_EQ(view().hover_handle, "");
    const std::string id = std::to_string(rect);
    EXPECT_EQ(error_of("shape delete " + id),
              "not_found shape delete: no such shape, or already deleted");
    EXPECT_EQ(error_of("arrow node " + id + " a 10 10"),
              "not_found arrow node: no such arrow or handle");
    EXPECT_EQ(error_of("shape style " + id + " --thickness 3"),
              "not_found shape style: no such shape");

    // Deleting the selected shape ends the selection; key z ctrl brings it back.
    view().selected_shape_zoom = 1;
    result("shape delete " + std::to_string(arrow));
    EXPECT_EQ(view().selected_shape_id, 0);
    EXPECT_EQ(view().selected_shape_zoom, 0);
    EXPECT_TRUE(result("key z ctrl").find("handled")->boolean);
    EXPECT_TRUE(shape(arrow).has_value());
}

// A restyle or handle move that leaves the shape as it is does nothing: "did" is false, the
// revision stays, no history entry is added and a saved drawing stays saved.
TEST_F(ContentCommandsTest, AnUnchangedRestyleOrHandleMoveDoesNothing) {
    const int32_t rect = make("shape create rect 200 200 400 300", "shape");
    const int32_t arrow = make("arrow create 100 400 400 400", "arrow");
    const auto px = [&](int32_t id) {
        char text[64];
        std::snprintf(text, sizeof text, "%.17g", shape(id)->width * doc->view.zoom);
        return std::string(text);
    };
    const std::string r = std::to_string(rect);
    const std::string a = std::to_string(arrow);
    struct Row {
        std::string line;
        bool did;
    };
    const Row rows[] = {
        {"shape style " + r + " --thickness " + px(rect), false},
        {"arrow style " + a + " --thickness " + px(arrow), false},
        {"arrow style " + a + " --color 0 0 0 --color " +
             [&] {
                 const std::array<double, 3> c = shape(arrow)->color;
                 char text[96];
                 std::snprintf(text, sizeof text, "%.17g %.17g %.17g", c[0], c[1], c[2]);
                 return std::string(text);
             }(),
         false},
        {"shape node " + a + " a 100 400", false},
        {"arrow node " + a + " b 400 400", false},
        {"shape style " + r + " --thickness 9", true},
        {"arrow node " + a + " a 100 380", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.line);
        doc->SetModifiedFlag(false);
        const uint64_t revision = engine()->revision;
        const size_t entries = engine()->journal.size();
        const JsonValue reply = result(row.line);
        ASSERT_NE(reply.find("did"), nullptr);
        EXPECT_EQ(reply.find("did")->boolean, row.did);
        EXPECT_EQ(engine()->revision != revision, row.did);
        EXPECT_EQ(engine()->journal.size(), entries + (row.did ? 1 : 0));
        EXPECT_EQ(doc->IsModified(), row.did);
        EXPECT_FALSE(engine()->shape_session.active);
    }
}

// An open shape edit is ended first, so that it is kept and the deletion goes through.
TEST_F(ContentCommandsTest, DeleteEndsAnOpenShapeEdit) {
    const int32_t rect = make("shape create rect 200 200 400 300", "shape");
    ASSERT_TRUE(tarnwick::Document::begin_shape_edit(engine(), rect));
    tarnwick::Shape moved = *shape(rect);
    for (auto& [name, point] : moved.points) point.x += 10;
    ASSERT_TRUE(tarnwick::Document::update_shape(engine(), rect, moved));
    EXPECT_TRUE(result("shape delete " + std::to_string(rect)).find("did")->boolean);
    EXPECT_FALSE(engine()->shape_session.active);
    // Undo brings back the shape as the edit left it.
    result("key z ctrl");
    EXPECT_EQ(shape(rect)->points, moved.points);
}

// A deletion while an undo preview shows ends the preview.
TEST_F(ContentCommandsTest, DeleteEndsAnUndoPreview) {
    const int32_t rect = make("shape create rect 200 200 400 300", "shape");
    const int32_t last = make("shape create rect 250 250 350 350", "shape");
    // The last change goes off screen, so the first undo only previews it.
    tarnwick::CanvasView away = doc->view;
    away.center_x += 1e6;
    view().set_view(away, true);
    const JsonValue previewed = result("key z ctrl");
    ASSERT_TRUE(previewed.find("undo_pending")->boolean);
    const JsonValue deleted = result("shape delete " + std::to_string(rect));
    EXPECT_FALSE(deleted.find("undo_pending")->boolean);
    EXPECT_FALSE(view().undo_preview_active);
    EXPECT_TRUE(shape_stroke_present(engine(), last)) << "the previewed undo was not applied";
    EXPECT_FALSE(shape_stroke_present(engine(), rect));
}

TEST(ContentCommandsWithoutView, AnswerNoActiveView) {
    ScriptedPresenter presenter;
    CDrawmereApp app{host_testing::drawing_parts()};
    AgentHost host(app);
    agentdrive::AgentCore core(host);
    for (const char* line :
         {"text create 1 2 Hi", "text type a", "text at 1 2", "text set 1 a", "text size 1",
          "text delete 1", "arrow at 1 2", "arrow create 1 2 3 4", "arrow node 1 a 2 3",
          "arrow style 1 --thickness 2", "shape at 1 2", "shape create rect 1 2 3 4",
          "shape node 1 a 2 3", "shape style 1 --thickness 2", "shape delete 1"}) {
        SCOPED_TRACE(line);
        const JsonValue reply = host_testing::parse(core.handle_line(line));
        EXPECT_EQ(reply.find("code")->text, "state");
        EXPECT_EQ(reply.find("error")->text, "no active view");
    }
}

}  // namespace
