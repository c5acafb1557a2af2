/*
 * Drives the note controller through its pointer, key, character and timer entry points and checks
 * what reaches the edit session, the engine, the document and the fixture's window. A press picks
 * the drag mode, moves update a preview, and a release or Escape ends the drag; typing and
 * clipboard calls work on the session that a press or Enter opened. Each test builds its own
 * TextTool, so no state passes between tests. A session lives only while its note is edited, so
 * references into it must not be used after the edit ends.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "tests/text/text_tool_fixture.h"
#include "text/layout.h"
#include "text/text_note_controller.h"

namespace tarnwick::text {
namespace {

using text_test::TextTool;

// These are Windows virtual-key codes and not characters: 0x2E is Delete here but a full stop in
// ASCII. Letter keys have the code of their capital letter, which is why the tests pass 'Z' or 'A'
// directly.
constexpr int32_t key_escape = 0x1B;
constexpr int32_t key_enter = 0x0D;
constexpr int32_t key_delete = 0x2E;
constexpr int32_t key_backspace = 0x08;
constexpr int32_t key_left = 0x25;

// A press and a release at one point, as a click.
void click(TextTool& tool, Vec2 point, bool ctrl = false) {
    // A failed ASSERT leaves only this helper, not the test that called it, and the release is
    // then skipped.
    ASSERT_TRUE(tool.controller->on_pointer_down(point, false, false, ctrl));
    tool.controller->on_pointer_up();
}

// A false result tells the caller that the event was not used. The press must not leave a drag
// behind either, since a tool that is off would decline the events meant to end it.
TEST(TextNoteInput, APressIsDeclinedWithTheToolOff) {
    TextTool tool;
    tool.controller->tool_active = 0;
    EXPECT_FALSE(tool.controller->on_pointer_down({10, 10}, false, false, false));
    EXPECT_FALSE(tool.controller->on_key_down(key_escape, false, false));
    EXPECT_EQ(tool.controller->drag_mode, TextDragMode::none);
}

TEST(TextNoteInput, AClickOnANoteEditsItAndWithCtrlStartsANewNote) {
    TextTool tool;
    const uint64_t id = tool.store_note(U"Hello", {0, 0}, 20);
    const Vec2 on_note = tool.client_of(id, {3, 10});
    // One press both opens the session and starts a text selection, so the pointer stays captured
    // until the release even if nothing is dragged.
    ASSERT_TRUE(tool.controller->on_pointer_down(on_note, false, false, false));
    EXPECT_EQ(tool.controller->drag_mode, TextDragMode::select);
    EXPECT_TRUE(tool.window.captured);
    tool.controller->on_pointer_up();
    EXPECT_FALSE(tool.window.captured);
    ASSERT_NE(tool.controller->session, nullptr);
    EXPECT_EQ(tool.controller->session->working.id, id);
    EXPECT_EQ(tool.controller->new_note, 0);

    // The same point would hit the note again, so only ctrl makes the difference. The session is
    // replaced by one for a placeholder, and pointers into the first session are no longer valid.
    click(tool, on_note, true);
    ASSERT_NE(tool.controller->session, nullptr);
    EXPECT_EQ(tool.controller->new_note, 1);
    EXPECT_EQ(tool.controller->session->working.id, placeholder_note_id);
}

TEST(TextNoteInput, AClickInEmptySpaceMakesAnEmptyNoteThatLeavingRemoves) {
    TextTool tool;
    tool.text_size = 24;
    click(tool, {100, 120});
    ASSERT_NE(tool.controller->session, nullptr);
    // This refers into the session, so it is read only before Escape ends the edit.
    const NoteEntry& working = tool.controller->session->working;
    EXPECT_EQ(working.id, placeholder_note_id);
    EXPECT_DOUBLE_EQ(working.layout->wrap_width, default_wrap_width(tool.engine, new_note_font));
    EXPECT_EQ(working.size, 24);
    EXPECT_EQ(working.anchor, client_to_world(tool.view, {100, 120}, tool.width, tool.height));
    EXPECT_EQ(tool.controller->session->buffer.caret, 0u);
    EXPECT_EQ(tool.controller->on_key_down(key_escape, false, false), true);
    // Engine and document are both checked: the placeholder has to leave the engine, and an empty
    // note must never be stored in the document.
    EXPECT_EQ(tool.engine.find_note(placeholder_note_id), nullptr);
    EXPECT_TRUE(tool.document.text_notes.empty());
    // Typed text is kept when the click elsewhere ends the edit.
    click(tool, {100, 120});
    tool.controller->on_char(u'A');
    // This click ends the first edit and opens another placeholder at the new point. The document
    // still holds one note because the second placeholder has not been stored.
    click(tool, {500, 500});
    ASSERT_EQ(tool.document.text_notes.size(), 1u);
    EXPECT_EQ(tool.document.text_notes[0].text, U"A");
}

TEST(TextNoteInput, ACreateDragSetsTheWidth) {
    struct Case {
        const char* name;
        double drag_x;  // pixels from the press at zoom 1 and size 18
        // -1 stands for the default width, which a press without a real drag gets.
        double wrap;
        // Negative for leftward drags, where the press point becomes the right edge. A drag of -10
        // is widened to 36, so the anchor moves by -36 and not by -10.
        double anchor_shift;  // world units
    };
    const Case cases[] = {
        {"3 pixels is a click", 3, -1, 0}, {"10 pixels gives the narrowest note", 10, 36, 0},
        {"200 pixels", 200, 200, 0},       {"leftwards by 150", -150, 150, -150},
        {"leftwards by 10", -10, 36, -36},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TextTool tool;
        const Vec2 press{300, 200};
        ASSERT_TRUE(tool.controller->on_pointer_down(press, false, false, false));
        ASSERT_EQ(tool.controller->drag_mode, TextDragMode::create);
        tool.controller->on_pointer_move({press.x + c.drag_x, press.y});
        tool.controller->on_pointer_up();
        ASSERT_NE(tool.controller->session, nullptr);
        const NoteEntry& note = tool.controller->session->working;
        const double wrap = c.wrap > 0 ? c.wrap : default_wrap_width(tool.engine, new_note_font);
        EXPECT_NEAR(note.layout->wrap_width, wrap, 1e-9);
        const Vec2 pressed = client_to_world(tool.view, press, tool.width, tool.height);
        EXPECT_NEAR(note.anchor.x, pressed.x + c.anchor_shift, 1e-9);
        // Compared exactly because the drag is horizontal: the anchor's y must be the converted
        // press point, with no arithmetic on it.
        EXPECT_EQ(note.anchor.y, pressed.y);
    }
}

TEST(TextNoteInput, GripDragsResizeWithinLimitsAndMove) {
    struct Case {
        const char* name;
        double grip_x;  // note-local x of the grip pressed (the grips lie 6 units outside)
        double drag;    // pixels to the right
        TextDragMode mode;
        double wrap;
        // Tells the two grips apart: the right grip moves this edge, while the left grip holds it
        // and moves the anchor. Dragging the left grip by 400 asks for a width of -100, gets 36,
        // and puts the anchor at 300 - 36 = 264.
        double right_edge;  // world x of the note's right edge afterwards
    };
    // Note at world x 0, size 18, zoom 1: local units are pixels; wrap 300.
    const Case cases[] = {
        {"right grip outwards", 306, 50, TextDragMode::resize_right, 350, 350},
        {"right grip below the narrowest", 306, -290, TextDragMode::resize_right, 36, 36},
        {"left grip inwards keeps the right edge", -6, 100, TextDragMode::resize_left, 200, 300},
        {"left grip past the narrowest", -6, 400, TextDragMode::resize_left, 36, 300},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TextTool tool;
        const uint64_t id = tool.store_note(U"Grip me", {0, 0}, 18, 0xFF24384Au, true, 300);
        tool.controller->select_note(id);
        const Vec2 grip = tool.client_of(id, {c.grip_x, 12});
        ASSERT_TRUE(tool.controller->on_pointer_down(grip, false, false, false));
        ASSERT_EQ(tool.controller->drag_mode, c.mode);
        // The note was only selected, so the press on the grip has to open the session that
        // carries the resize.
        ASSERT_NE(tool.controller->session, nullptr);
        EXPECT_TRUE(tool.controller->session->geometry_active);
        // The 3 pixels downwards must have no effect on a resize.
        tool.controller->on_pointer_move({grip.x + c.drag, grip.y + 3});
        tool.controller->on_pointer_up();
        const NoteEntry& note = tool.controller->session->working;
        EXPECT_NEAR(note.layout->wrap_width, c.wrap, 1e-9);
        EXPECT_NEAR(note.anchor.x + note.layout->wrap_width, c.right_edge, 1e-9);
        EXPECT_FALSE(tool.controller->session->geometry_active);
        // The whole drag is one undo step, however many moves it took.
        EXPECT_EQ(tool.controller->session->undo_records.size(), 1u);
    }
    // Above the widest.
    TextTool tool;
    const uint64_t id = tool.store_note(U"Wide", {0, 0}, 1e-3, 0xFF24384Au, true, 300);
    tool.view.zoom = 18000;  // size 1e-3 shows 18 px: local units are pixels again
    tool.controller->select_note(id);
    const Vec2 grip = tool.client_of(id, {306, 12});
    ASSERT_TRUE(tool.controller->on_pointer_down(grip, false, false, false));
    // The drag asks for 300 + 2,000,000 units and is held at 1,000,000. The preview is read while
    // the drag is still running, so the limit applies before the release.
    tool.controller->on_pointer_move({grip.x + 2e6, grip.y});
    EXPECT_EQ(tool.controller->preview_wrap, 1000000);
}

// Escape peels off one state per press: first the drag, then the edit, then the selection. With
// none left it returns false, so the caller may use the key.
TEST(TextNoteInput, EscapeUndoesTheInnermostState) {
    TextTool tool;
    const uint64_t id = tool.store_note(U"Move me", {0, 0}, 18);
    EXPECT_FALSE(tool.controller->on_key_down(key_escape, false, false)) << "nothing to end";
    tool.controller->select_note(id);
    // A point 6 units above the note is on its border, which moves the note instead of selecting
    // text.
    const Vec2 top = tool.client_of(id, {100, -6});
    ASSERT_TRUE(tool.controller->on_pointer_down(top, false, false, false));
    ASSERT_EQ(tool.controller->drag_mode, TextDragMode::move);
    tool.controller->on_pointer_move({top.x + 80, top.y + 40});
    // The engine's note already follows the pointer during the drag, so dropping the drag has to
    // put the old anchor back and not just forget the preview.
    EXPECT_NE(tool.engine.find_note(id)->anchor, (Vec2{0, 0}));
    EXPECT_TRUE(tool.controller->on_key_down(key_escape, false, false));
    EXPECT_EQ(tool.controller->drag_mode, TextDragMode::none);
    EXPECT_EQ(tool.engine.find_note(id)->anchor, (Vec2{0, 0})) << "the drag is dropped";
    EXPECT_FALSE(tool.window.captured);
    ASSERT_NE(tool.controller->session, nullptr);
    // Gives the edit something to lose, so the text check below shows that the cancel restored the
    // stored text.
    tool.controller->on_char(u'x');
    EXPECT_TRUE(tool.controller->on_key_down(key_escape, false, false));
    EXPECT_EQ(tool.controller->session, nullptr) << "the edit is cancelled";
    EXPECT_EQ(tool.engine.find_note(id)->layout->text, U"Move me");
    EXPECT_EQ(tool.controller->active_id, id);
    EXPECT_TRUE(tool.controller->on_key_down(key_escape, false, false));
    EXPECT_EQ(tool.controller->active_id, 0u) << "the selection is dropped";
    EXPECT_FALSE(tool.controller->on_key_down(key_escape, false, false));
}

TEST(TextNoteInput, ASmallNoteIsSelectedByAClickAndEditedByADoubleClick) {
    TextTool tool;
    // At zoom 1 this text is 7 pixels high, too small to edit in place. A local unit is size *
    // zoom / 18 pixels, so the local x of 60 used below is about 23 pixels from the note's left
    // edge.
    const uint64_t id = tool.store_note(U"tiny words here", {0, 0}, 7);
    const Vec2 on_word = tool.client_of(id, {60, 12});
    click(tool, on_word);
    EXPECT_EQ(tool.controller->active_id, id);
    EXPECT_EQ(tool.controller->session, nullptr);
    // The third argument marks the second press of a double click. It opens the session, selects
    // the word under the pointer and brings the note to a readable size, but starts no selection
    // drag.
    EXPECT_TRUE(tool.controller->on_pointer_down(on_word, false, true, false));
    ASSERT_NE(tool.controller->session, nullptr);
    const TextBuffer& buffer = tool.controller->session->buffer;
    EXPECT_NE(buffer.anchor, buffer.focus) << "a word is selected";
    EXPECT_EQ(tool.controller->drag_mode, TextDragMode::none);
    ASSERT_EQ(tool.calls.animations.size(), 1u) << "framed to be readable";
}

TEST(TextNoteInput, EditingKeysAndShortcuts) {
    TextTool tool;
    const uint64_t id = tool.store_note(U"one two", {0, 0}, 20);
    tool.controller->select_note(id);
    EXPECT_TRUE(tool.controller->on_key_down(key_enter, false, false));
    ASSERT_NE(tool.controller->session, nullptr);
    TextEditSession& session = *tool.controller->session;
    // The caret goes to the end so that the word deletion below has "two" in front of it.
    session.set_caret(session.buffer.size(), false, false);
    // The last two arguments are shift and ctrl. Ctrl with Backspace removes the word before the
    // caret and keeps the space in front of it.
    EXPECT_TRUE(tool.controller->on_key_down(key_backspace, false, true));
    EXPECT_EQ(session.buffer.text(), U"one ");
    EXPECT_TRUE(tool.controller->damage_valid);
    EXPECT_TRUE(tool.controller->on_key_down('Z', false, true));
    EXPECT_EQ(session.buffer.text(), U"one two");
    // Shift turns undo into redo, so the deletion is applied again.
    EXPECT_TRUE(tool.controller->on_key_down('Z', true, true));
    EXPECT_EQ(session.buffer.text(), U"one ");
    // A plain letter key is not used, even during an edit, because its text arrives through
    // on_char.
    EXPECT_TRUE(tool.controller->on_key_down('Y', false, false) == false);
    EXPECT_TRUE(tool.controller->on_key_down('A', false, true));
    EXPECT_EQ(session.buffer.selection_end() - session.buffer.selection_start(), 4u);
    // With a selection, Left goes to the start of the range instead of one step back from its end:
    // the caret lands at 0, not 3.
    EXPECT_TRUE(tool.controller->on_key_down(key_left, false, false));
    EXPECT_EQ(session.buffer.caret, 0u);
    // Ctrl with Enter stores the edit and destroys the session, so the session reference above is
    // dead from here on. The note stays selected, which is what lets Delete remove it next.
    EXPECT_TRUE(tool.controller->on_key_down(key_enter, false, true));
    EXPECT_EQ(tool.controller->session, nullptr);
    EXPECT_EQ(tool.document.find_text(id)->text, U"one ");
    EXPECT_TRUE(tool.controller->on_key_down(key_delete, false, false));
    EXPECT_EQ(tool.document.find_text(id), nullptr);
    EXPECT_FALSE(tool.controller->on_key_down(key_delete, false, false));
}

TEST(TextNoteInput, Clipboard) {
    TextTool tool;
    const uint64_t id = tool.store_note(U"line one\nline two", {0, 0}, 20);
    tool.controller->begin_edit(id, tool.client_of(id, {0, 5}), false, false);
    TextEditSession& session = *tool.controller->session;
    tool.window.clipboard = u"kept";
    tool.window.clipboard_has_text = true;
    // An empty selection must leave the clipboard as it was instead of clearing it.
    EXPECT_FALSE(tool.controller->copy_selection(false)) << "empty selection";
    EXPECT_EQ(tool.window.clipboard, u"kept");

    // Offset 5 is the "o" of "one" and 13 is one past the second "line"; the line break counts as
    // one character.
    session.select_range(5, 13);
    EXPECT_TRUE(tool.controller->copy_selection(false));
    EXPECT_EQ(tool.window.clipboard, u"one\nline");
    tool.window.clipboard_writable = false;
    // A cut deletes only after the copy has succeeded, so a clipboard that refuses the text costs
    // nothing. The selection also survives, and the Ctrl+X below works on the same range.
    EXPECT_FALSE(tool.controller->copy_selection(true));
    EXPECT_EQ(session.buffer.text(), U"line one\nline two") << "no cut without the clipboard";
    tool.window.clipboard_writable = true;
    EXPECT_TRUE(tool.controller->on_key_down('X', false, true));
    EXPECT_EQ(session.buffer.text(), U"line  two");

    // Covers two conversions: a carriage return with its line feed becomes one line break, and a
    // high surrogate without its partner becomes U+FFFD.
    tool.window.clipboard = u"A\r\nB\xD83D";
    tool.controller->paste();
    EXPECT_EQ(session.buffer.text(), U"line A\nB\uFFFD two");
    EXPECT_TRUE(tool.controller->status_message.empty());

    const std::u32string before = session.buffer.text();
    const std::string refused = "Paste refused: a paragraph holds at most 2,000,000 characters.";
    tool.window.clipboard_has_text = false;
    // A clipboard without text gives the same message as text that is too long.
    tool.controller->paste();
    EXPECT_EQ(tool.controller->status_message, refused);
    tool.window.clipboard_has_text = true;
    // Five million units in one paragraph, well over the limit of two million. The paste is
    // refused as a whole instead of being shortened, so the buffer must equal its earlier text.
    tool.window.clipboard.assign(5000000, u'x');
    tool.controller->paste();
    EXPECT_EQ(tool.controller->status_message, refused);
    EXPECT_EQ(session.buffer.text(), before);
    // Text after a zero unit is not pasted.
    tool.window.clipboard = std::u16string(u"ok") + u'\0' + u"lost";
    tool.controller->paste();
    EXPECT_EQ(session.buffer.text().find(U"lost"), std::u32string::npos);
    EXPECT_NE(session.buffer.text().find(U"ok"), std::u32string::npos);
}

// Within 32 pixels of an edge the speed grows evenly to 90, so 16 pixels in gives 45. Beyond the
// edge it rises further and reaches its limit of 800 by 220 pixels. Negative values scroll left.
// Distances and speeds grow with the DPI scale, so 440 pixels at scale 2 count as 220 and give 2 *
// 800. In a window 100 wide the zone shrinks to 20, and position 95 is 15 into it, which gives
// 67.5.
TEST(TextNoteInput, EdgeScrollSpeed) {
    struct Case {
        const char* name;
        double position;
        double size;
        double scale;
        double speed;
    };
    const Case cases[] = {
        {"middle", 400, 800, 1, 0},
        {"at the right edge", 800, 800, 1, 90},
        {"220 px beyond the right edge", 1020, 800, 1, 800},
        {"far beyond the left edge", -5000, 800, 1, -800},
        {"440 px beyond at DPI scale 2", 1240, 800, 2, 1600},
        {"halfway into the zone", 16, 800, 1, -45},
        {"small window: the zone is a fifth", 95, 100, 1, 90 * 15.0 / 20},
        {"no window", 0, 0, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_DOUBLE_EQ(edge_scroll_speed(c.position, c.size, c.scale), c.speed);
    }
}

TEST(TextNoteInput, ADragNearTheEdgeScrollsTheView) {
    TextTool tool;
    const uint64_t id = tool.store_note(U"Scroll", {0, 0}, 18);
    tool.controller->select_note(id);
    const Vec2 top = tool.client_of(id, {20, -6});
    ASSERT_TRUE(tool.controller->on_pointer_down(top, false, false, false));
    tool.controller->on_pointer_move({1020, 300});  // 220 px beyond the right edge
    // A long gap between ticks is cut to 0.1 s so that the view does not leap: 800 pixels per
    // second for 0.1 s is 80, which at zoom 1 is also 80 world units.
    tool.controller->on_drag_tick(0.5);             // counts as 0.1 s
    ASSERT_EQ(tool.calls.jumps.size(), 1u);
    EXPECT_NEAR(tool.calls.jumps[0].center_x, 80, 1e-9);
    EXPECT_EQ(tool.calls.jumps[0].center_y, 0);
    // The note follows the content under the pointer.
    EXPECT_NEAR(tool.controller->preview.anchor.x - tool.controller->drag_start.anchor.x,
                1020 - top.x + 80, 1e-6);
    // The pointer is still beyond the edge, so only the check of the elapsed time keeps these
    // ticks from scrolling.
    for (const double bad : {0.0, -1.0, std::nan("")}) tool.controller->on_drag_tick(bad);
    tool.controller->on_pointer_move({400, 300});
    // A valid tick, but with the pointer in the middle of the window the speed is 0, so the count
    // stays at one jump.
    tool.controller->on_drag_tick(0.05);
    EXPECT_EQ(tool.calls.jumps.size(), 1u);
}

TEST(TextNoteInput, TheCaretKeepsItsMarginFromTheEdges) {
    struct Case {
        const char* name;
        Vec2 caret;  // client point of the note's origin
        int32_t height;
        double scale;
        // Where the caret must be after the scroll; -1 means that this axis is not checked. The
        // side margin is 25 pixels times the DPI scale, so the right edge gives 800 - 25 = 775. In
        // a window 20 high the vertical margin is held to 0.8 * 20 = 16.
        Vec2 lands;
    };
    const Case cases[] = {
        {"left edge", {3, 300}, 600, 1, {25, -1}},
        {"left edge at DPI scale 2", {3, 300}, 600, 2, {50, -1}},
        {"right edge", {799, 300}, 600, 1, {775, -1}},
        {"a low window: top margin 0.8 of the height", {400, -50}, 20, 1, {-1, 16}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TextTool tool;
        tool.height = c.height;
        // Set before the edit begins, because begin_edit is what scrolls the caret into view.
        tool.controller->dpi_scale = c.scale;
        const Vec2 world = client_to_world(tool.view, c.caret, tool.width, tool.height);
        const uint64_t id = tool.store_note(U"Hi", world, 6);
        tool.controller->begin_edit(id, c.caret, false, false);
        ASSERT_FALSE(tool.calls.jumps.empty());
        const NoteRect caret = tool.controller->session->caret_box();
        // Uses the view as it is after the jump, and the middle of the caret's height, which is
        // the point the vertical margin is measured to.
        const Vec2 now = note_local_to_client(
            *tool.engine.find_note(id), {caret.min_x, (caret.min_y + caret.max_y) / 2}, tool.view,
            tool.document.world_origin, tool.width, tool.height);
        if (c.lands.x >= 0) {
            EXPECT_NEAR(now.x, c.lands.x, 1e-9);
        }
        if (c.lands.y >= 0) {
            EXPECT_NEAR(now.y, c.lands.y, 1e-9);
        }
    }
}

// A step of 25 ms counts as slow and one of 24 ms does not. Slow steps must follow each other, so
// a fast one between two slow ones starts the count again, and NaN or infinity does not count as
// the second slow step.
TEST(TextNoteInput, TwoSlowStepsInARowEndTheLiveRelayout) {
    struct Case {
        const char* name;
        std::vector<double> steps_ms;
        bool live_after;
    };
    const Case cases[] = {
        {"two slow steps", {30, 25}, false},
        {"a slow then a fast step", {30, 24, 30}, true},
        {"fast steps", {10, 24, 5}, true},
        {"a step time that is not finite",
         {30, std::nan(""), std::numeric_limits<double>::infinity()},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TextTool tool;
        const uint64_t id = tool.store_note(U"Resize me", {0, 0}, 18, 0xFF24384Au, true, 300);
        tool.controller->select_note(id);
        const Vec2 grip = tool.client_of(id, {306, 12});
        ASSERT_TRUE(tool.controller->on_pointer_down(grip, false, false, false));
        ASSERT_EQ(tool.controller->live_preview, 1);
        tool.controller->on_pointer_move({grip.x + 40, grip.y});
        // Step times are passed in directly, so the result does not depend on how fast the machine
        // running the test is.
        for (const double ms : c.steps_ms) tool.controller->record_drag_step(ms);
        EXPECT_EQ(tool.controller->live_preview, c.live_after ? 1 : 0);
        if (!c.live_after) {
            // The frame preview starts from the note as last laid out.
            EXPECT_EQ(tool.controller->preview_wrap, 340);
            // With live layout off, a move changes only the preview: the working note keeps its
            // 340 and is laid out at 300 + 60 = 360 on release.
            tool.controller->on_pointer_move({grip.x + 60, grip.y});
            EXPECT_EQ(tool.controller->session->working.layout->wrap_width, 340);
            tool.controller->on_pointer_up();
            EXPECT_EQ(tool.controller->session->working.layout->wrap_width, 360);
        }
    }
}

TEST(TextNoteInput, ARunningDragTakesEveryKeyAndNoCharacter) {
    TextTool tool;
    const uint64_t id = tool.store_note(U"Busy", {0, 0}, 18);
    tool.controller->begin_edit(id, tool.client_of(id, {0, 5}), false, false);
    ASSERT_TRUE(tool.controller->on_pointer_down(tool.client_of(id, {2, 10}), false, false, false));
    ASSERT_EQ(tool.controller->drag_mode, TextDragMode::select);
    // The key is reported as used although it does nothing, so that no shortcut runs in the middle
    // of a drag. Typed characters are dropped for as long as the drag lasts.
    EXPECT_TRUE(tool.controller->on_key_down('Q', false, false));
    tool.controller->on_char(u'q');
    EXPECT_EQ(tool.controller->session->buffer.text(), U"Busy");
    // Losing the capture means that no release may arrive, so the drag has to end here or it would
    // go on blocking keys and text.
    tool.controller->on_capture_lost();
    EXPECT_EQ(tool.controller->drag_mode, TextDragMode::none);
}

}  // namespace
}  // namespace tarnwick::text
