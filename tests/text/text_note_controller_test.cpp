/*
 * Drives the note controller through selection, hit testing, resizing, recolouring, creation,
 * editing and synchronisation, using a fixture that holds a document, an engine, a view and a
 * record of the callbacks. The engine holds what is shown and the document what is stored. A
 * preview changes the engine or the edit session, and a commit carries the change to the document
 * as history. The tests therefore compare both sides, before and after the commit. A note under
 * creation exists only in the engine, under the placeholder id, until its edit ends.
 */
#include "text/text_note_controller.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "tests/text/text_tool_fixture.h"
#include "text/layout.h"

namespace tarnwick::text {
namespace {

using text_test::TextTool;

TEST(TextNoteController, SelectingTheActiveNoteAgainChangesNothing) {
    TextTool tool;
    const uint64_t id = tool.store_note(U"Hello", {0, 0}, 20, 0xFF112233u);
    tool.controller->select_note(id);
    // The first selection reports the note's colour and a step count of 0; these two records are
    // the baseline for the counts below.
    ASSERT_EQ(tool.calls.picked, (std::vector<uint32_t>{0xFF112233u}));
    ASSERT_EQ(tool.calls.steps, (std::vector<int32_t>{0}));
    // Imitates a size gesture under way, so that an unwanted reset by the second selection would
    // show.
    tool.controller->size_steps = 3;
    tool.controller->size_base = 20;
    tool.controller->select_note(id);
    EXPECT_EQ(tool.calls.picked.size(), 1u);
    EXPECT_EQ(tool.calls.steps.size(), 1u);
    EXPECT_EQ(tool.controller->size_steps, 3);
    EXPECT_EQ(tool.controller->size_base, 20);
    // Another note forgets the size gesture and reports its colour.
    const uint64_t other = tool.store_note(U"Other", {0, 300}, 20, 0xFF445566u);
    tool.controller->select_note(other);
    EXPECT_EQ(tool.controller->size_steps, 0);
    EXPECT_EQ(tool.controller->size_base, 0);
    EXPECT_EQ(tool.calls.picked.back(), 0xFF445566u);
    EXPECT_EQ(tool.calls.steps.back(), 0);
}

// With its second argument true, note_at accepts only notes whose size on screen lies between 6
// logical pixels and the upper limit, both included. The logical size is size times zoom divided
// by the DPI scale: 10 world units at scale 2 are 5 logical pixels and are passed over.
TEST(TextNoteController, NoteAtFiltersBySizeOnScreen) {
    // A window of 800 x 600: a quarter of the smaller side is 150 logical pixels.
    struct Case {
        const char* name;
        double size;
        double dpi_scale;
        bool hit_filtered;
    };
    const Case cases[] = {
        {"2 px is too small to point at", 2, 1, false},
        {"6 px is the smallest", 6, 1, true},
        {"20 px", 20, 1, true},
        {"150 px is the largest", 150, 1, true},
        {"160 px is above a quarter of the window", 160, 1, false},
        {"20 world units at DPI scale 2 show 10 logical px", 20, 2, true},
        {"10 world units at DPI scale 2 show 5 logical px", 10, 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TextTool tool;
        tool.controller->dpi_scale = c.dpi_scale;
        const uint64_t id = tool.store_note(U"Hello", {0, 0}, c.size);
        // The offset is in layout units, so it scales with the note and stays inside the text box
        // at the smallest size as well.
        const Vec2 inside = tool.client_of(id, {5, 5});
        // An id of 0 stands for no hit.
        EXPECT_EQ(tool.controller->note_at(inside, true), c.hit_filtered ? id : 0u);
        // Without the filter the same point hits at sizes the filter refuses, which shows that the
        // geometry was not the cause of a miss.
        EXPECT_EQ(tool.controller->note_at(inside, false), id);
    }
}

TEST(TextNoteController, NoteAtSkipsHiddenAndTransparentNotes) {
    struct Case {
        const char* name;
        bool visible;
        uint32_t argb;
        bool hit;
    };
    // Only an alpha of exactly 0 hides a note from the pointer; alpha 1 is barely visible but
    // still counts.
    const Case cases[] = {
        {"visible and opaque", true, 0xFF000000u, true},
        {"alpha 1", true, 0x01FFFFFFu, true},
        {"hidden", false, 0xFF000000u, false},
        {"alpha 0", true, 0x00FFFFFFu, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TextTool tool;
        const uint64_t id = tool.store_note(U"Hello", {0, 0}, 20, c.argb, c.visible);
        // The size filter is off, so visibility and alpha alone decide.
        EXPECT_EQ(tool.controller->note_at(tool.client_of(id, {5, 5}), false), c.hit ? id : 0u);
    }
}

TEST(TextNoteController, NoteAtTakesTheTopmostNoteAndItsMargin) {
    TextTool tool;
    const uint64_t lower = tool.store_note(U"Lower", {0, 0}, 20);
    const uint64_t upper = tool.store_note(U"Upper", {0, 0}, 20);
    // Both notes share an anchor and a size, so the higher id is what puts the second one on top.
    ASSERT_LT(lower, upper);
    const Vec2 p = tool.client_of(lower, {5, 5});
    EXPECT_EQ(tool.controller->note_at(p, true), upper);
    // A note being created sorts last and is hit before all others.
    NoteEntry placeholder = *tool.engine.find_note(lower);
    placeholder.id = placeholder_note_id;
    tool.engine.add_note(placeholder);
    EXPECT_EQ(tool.controller->note_at(p, true), placeholder_note_id);
    // Removed again so that it cannot take the hits meant for the next note.
    tool.engine.remove_note(placeholder_note_id);
    // The margin is 8 logical pixels beyond the plain box (zoom 1, size 18: 8 units).
    const uint64_t alone = tool.store_note(U"Alone", {0, 1000}, 18);
    EXPECT_EQ(tool.controller->note_at(tool.client_of(alone, {-7.9, 5}), true), alone);
    EXPECT_EQ(tool.controller->note_at(tool.client_of(alone, {-8.1, 5}), true), 0u);
}

// Grip numbers as returned: 3 is the top, 4 the left side, 5 the right side and 0 none. Only the
// active note has grips.
TEST(TextNoteController, GripAtFindsTheSidesAndTheTopOfTheActiveNote) {
    TextTool tool;
    const uint64_t id = tool.store_note(U"Hello", {0, 0}, 18);
    EXPECT_EQ(tool.controller->grip_at(tool.client_of(id, {-6, 10})), 0) << "no active note";
    tool.controller->select_note(id);
    // The reference points into the engine, so notes must not be added or removed while it is in
    // use.
    const NoteEntry& entry = *tool.engine.find_note(id);
    const double w = entry.layout->wrap_width;
    const double h = entry.layout->content_height();
    struct Case {
        const char* name;
        Vec2 local;
        int32_t grip;
    };
    // At zoom 1 and size 18 the grip frame lies 6 units outside the box, the grip radius is 5.
    const Case cases[] = {
        {"left edge", {-6, h / 2}, 4},
        {"left edge, 4.9 px out", {-10.9, h / 2}, 4},
        {"left edge, 5.1 px out", {-11.1, h / 2}, 0},
        {"right edge", {w + 6, h / 2}, 5},
        {"top edge", {w / 2, -6}, 3},
        {"top-left corner: left wins", {-6, -6}, 4},
        {"top-right corner: right wins", {w + 6, -6}, 5},
        {"bottom edge is no grip", {w / 2, h + 6}, 0},
        {"inside", {w / 2, h / 2}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(tool.controller->grip_at(tool.client_of(id, c.local)), c.grip);
    }
    // Under 6 logical pixels a note has no grips.
    tool.view.zoom = 5.9 / 18;
    // Dividing by the zoom keeps the point 6 pixels outside the box on screen. It still lies on
    // the grip frame, so the miss comes from the note's size and not from the distance.
    EXPECT_EQ(tool.controller->grip_at(tool.client_of(id, {-6 / tool.view.zoom, h / 2})), 0);
}

TEST(TextNoteController, FrameNoteZoomsOnlyUnreadableNotes) {
    // Window 800 x 600: a sixth of the smaller side is 100 px, an eighth 75 px.
    struct Case {
        const char* name;
        double size;
        double zoom;
        bool moves;
        double new_zoom;
    };
    // The new zoom is the target size divided by the note's size: 20 / 2 = 10 for a small note and
    // 75 / 200 = 0.375 for a large one. The huge note would need 75 / 1e12 = 7.5e-11, which is
    // below the smallest zoom of 400 / 2e12 = 2e-10, so it gets the latter.
    const Case cases[] = {
        {"8 px is readable", 8, 1, false, 0},
        {"100 px is readable", 100, 1, false, 0},
        {"2 px is zoomed to show 20", 2, 1, true, 10},
        {"7.5 px is zoomed to show 20", 15, 0.5, true, 20.0 / 15},
        {"200 px is zoomed to show 75", 200, 1, true, 0.375},
        {"a huge note stops at the smallest zoom", 1e12, 1e-6, true, 600.0 * 2 / 3 / 2e12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TextTool tool;
        // A rotated view and a click away from the centre make sure that the fixed point and the
        // rotation are really taken into account.
        tool.view = {30, -40, c.zoom, 25};
        const uint64_t id = tool.store_note(U"Hello", {30, -40}, c.size);
        const Vec2 click{610, 123};
        // The world point under the click, taken before framing; it must be under the same pixel
        // afterwards.
        const Vec2 world = client_to_world(tool.view, click, tool.width, tool.height);
        tool.controller->frame_note(*tool.engine.find_note(id), click);
        if (!c.moves) {
            EXPECT_TRUE(tool.calls.animations.empty());
            continue;
        }
        ASSERT_EQ(tool.calls.animations.size(), 1u);
        const auto& [next, about] = tool.calls.animations[0];
        EXPECT_DOUBLE_EQ(next.zoom, c.new_zoom);
        EXPECT_EQ(next.rotation_deg, 25);
        EXPECT_EQ(about, click);
        const Vec2 kept = client_to_world(next, click, tool.width, tool.height);
        // The tolerance grows with the coordinate and shrinks with the zoom, because a fixed error
        // in pixels covers more world units when zoomed out.
        EXPECT_NEAR(kept.x, world.x, 1e-9 * std::max(1.0, std::abs(world.x)) / c.new_zoom);
        EXPECT_NEAR(kept.y, world.y, 1e-9 * std::max(1.0, std::abs(world.y)) / c.new_zoom);
    }
}

TEST(TextNoteController, FrameNoteJumpsWithoutAnAnimation) {
    TextTool tool;
    // With this callback empty the controller has to fall back to the immediate jump, with the
    // same target zoom of 20 / 2 = 10.
    tool.controller->callbacks.animate_view = nullptr;
    const uint64_t id = tool.store_note(U"Hello", {0, 0}, 2);
    tool.controller->frame_note(*tool.engine.find_note(id), {400, 300});
    ASSERT_EQ(tool.calls.jumps.size(), 1u);
    EXPECT_DOUBLE_EQ(tool.calls.jumps[0].zoom, 10);
}

// The size is the base times 2^(steps / 12), with the steps added up over the calls. From 24, one
// step gives about 25.43 and twelve give 48.
TEST(TextNoteController, TwelveStepsDoubleTheSize) {
    struct Case {
        const char* name;
        int32_t step;
        int32_t count;
        double factor;
    };
    // In the last case the loop does not run, so the only call is a commit with nothing held,
    // which must leave the document alone.
    const Case cases[] = {
        {"twelve steps up double", 1, 12, 2.0},
        {"twelve steps down halve", -1, 12, 0.5},
        {"one step", 1, 1, std::exp2(1.0 / 12)},
        {"one step of twelve", 12, 1, 2.0},
        {"up and back", 0, 0, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TextTool tool;
        const uint64_t id = tool.store_note(U"Hello", {0, 0}, 24);
        tool.controller->select_note(id);
        // The second argument is false, so these steps are previews that change the engine only.
        for (int32_t i = 0; i < c.count; ++i) tool.controller->step_note_size(c.step, false);
        EXPECT_EQ(tool.controller->size_steps, c.step * c.count);
        EXPECT_DOUBLE_EQ(tool.engine.find_note(id)->size, 24 * c.factor);
        EXPECT_EQ(tool.calls.steps.back(), c.step * c.count);
        // Not written until the commit, which is one history entry.
        EXPECT_EQ(tool.document.find_text(id)->size, 24);
        const uint64_t revision = tool.document.revision;
        // A step of 0 with the commit flag writes the held size without changing it further.
        tool.controller->step_note_size(0, true);
        EXPECT_DOUBLE_EQ(tool.document.find_text(id)->size, 24 * c.factor);
        // An unchanged size must neither call document_modified nor raise the revision.
        EXPECT_EQ(tool.calls.modified, c.factor != 1.0 ? 1 : 0);
        EXPECT_EQ(tool.document.revision != revision, c.factor != 1.0);
    }
}

TEST(TextNoteController, AStepPastTheSizeLimitIsIgnored) {
    TextTool tool;
    const uint64_t id = tool.store_note(U"Hello", {0, 0}, 6e11);
    tool.controller->select_note(id);
    // Doubling 6e11 passes the limit of 1e12, so the step is dropped as a whole: size and count
    // stay, and the count reported is still 0.
    tool.controller->step_note_size(12, false);  // 1.2e12
    EXPECT_EQ(tool.controller->size_steps, 0);
    EXPECT_EQ(tool.engine.find_note(id)->size, 6e11);
    EXPECT_EQ(tool.calls.steps.back(), 0);
    tool.controller->step_note_size(6, false);  // 8.5e11
    EXPECT_EQ(tool.controller->size_steps, 6);
    // The total would be 12 steps from the base of 6e11, again 1.2e12, so the count stays at 6.
    tool.controller->step_note_size(6, false);
    EXPECT_EQ(tool.controller->size_steps, 6);
    EXPECT_EQ(tool.calls.steps.back(), 6);
    // A count no size could follow changes nothing either.
    tool.controller->step_note_size(2147483647, false);
    EXPECT_EQ(tool.controller->size_steps, 6);
}

// A step counts from the size the note shows: once an undo, a redo or any other change resized
// the note, the steps start again from there and 0 is reported at once. A change that leaves
// the size keeps the gesture.
TEST(TextNoteController, AStepAfterAnUndoOrRedoCountsFromTheShownSize) {
    enum class Action { step, undo, redo, retype, resize_elsewhere };
    struct Row {
        Action action;
        int32_t twelfths;  // the note's size: 24 x 2^(twelfths / 12)
        int32_t steps;     // the accumulated steps, as reported
    };
    // After two steps the undo shows 1 twelfth and resets the count, so the next step reaches 2
    // twelfths but reports 1. Retyping leaves the size alone, hence the step after it reports 2.
    // The resize to 48 equals 12 twelfths, and the last step counts from there to 13 and reports
    // 1.
    const std::vector<Row> rows = {
        {Action::step, 1, 1},
        {Action::step, 2, 2},
        {Action::undo, 1, 0},
        {Action::step, 2, 1},
        {Action::undo, 1, 0},
        {Action::undo, 0, 0},
        {Action::redo, 1, 0},
        {Action::step, 2, 1},
        {Action::retype, 2, 1},
        {Action::step, 3, 2},
        {Action::redo, 3, 2},  // nothing left to redo
        {Action::resize_elsewhere, 12, 0},
        {Action::step, 13, 1},
    };
    struct Case {
        const char* name;
        bool editing;  // steps, undo and redo of the edit session, else of the document
    };
    // The same rows run twice, because the document and the edit session keep separate histories
    // that must behave alike.
    for (const Case& c : {Case{"selected", false}, Case{"edited", true}}) {
        SCOPED_TRACE(c.name);
        TextTool tool;
        const uint64_t id = tool.store_note(U"Hello", {0, 0}, 24);
        tool.controller->select_note(id);
        if (c.editing) tool.controller->begin_edit(id, tool.client_of(id, {1, 1}), false, false);
        // During an edit the current size is in the session's working entry; the document changes
        // only when the edit ends.
        const auto shown_size = [&] {
            return c.editing ? tool.controller->session->working.size
                             : tool.document.find_text(id)->size;
        };
        for (size_t i = 0; i < rows.size(); ++i) {
            const Row& row = rows[i];
            SCOPED_TRACE("row " + std::to_string(i));
            switch (row.action) {
                case Action::step:
                    // Committed at once, so that one undo takes back exactly one step.
                    tool.controller->step_note_size(1, true);
                    break;
                case Action::undo:
                case Action::redo: {
                    const bool redo = row.action == Action::redo;
                    if (c.editing) {
                        tool.controller->on_key_down(redo ? 'Y' : 'Z', false, true);
                    } else {
                        // As the view does after an undo or redo of a note.
                        if (redo) {
                            tool.document.redo();
                        } else {
                            tool.document.undo();
                        }
                        // The undo changed only the document; this brings the engine up to date
                        // and lets the controller notice the new size.
                        tool.controller->sync_from_document();
                    }
                    break;
                }
                case Action::retype:
                    if (c.editing) {
                        tool.controller->on_char(u'x');
                    } else {
                        ASSERT_TRUE(tool.controller->set_note_text(id, U"Retyped"));
                    }
                    break;
                case Action::resize_elsewhere:
                    if (c.editing) {
                        TextEditSession& session = *tool.controller->session;
                        // A geometry edit is bracketed by begin and end, and ending with false
                        // keeps the previewed size.
                        session.begin_geometry_edit();
                        NoteEntry resized = session.working;
                        resized.size = 48;
                        // The wrap width is passed on unchanged, so only the size differs.
                        session.preview_geometry(resized, resized.layout->wrap_width);
                        session.end_geometry_edit(false);
                    } else {
                        TextNote resized = *tool.document.find_text(id);
                        resized.size = 48;
                        ASSERT_TRUE(tool.document.update_text(resized));
                        tool.controller->sync_from_document();
                    }
                    break;
            }
            EXPECT_DOUBLE_EQ(shown_size(), 24 * std::exp2(row.twelfths / 12.0));
            // Nothing tells the controller of a resize made on the session itself; its next
            // step finds it.
            if (c.editing && row.action == Action::resize_elsewhere) continue;
            EXPECT_EQ(tool.controller->size_steps, row.steps);
            // Calling back() on an empty vector would be undefined, hence the assertion first.
            ASSERT_FALSE(tool.calls.steps.empty());
            EXPECT_EQ(tool.calls.steps.back(), row.steps);
        }
    }
}

TEST(TextNoteController, StepsWhileEditingAreOneGeometryEditOfTheSession) {
    TextTool tool;
    const uint64_t id = tool.store_note(U"Hello", {0, 0}, 20);
    tool.controller->begin_edit(id, tool.client_of(id, {1, 1}), false, false);
    // Twelve uncommitted steps double 20 to 40 in the session's working entry and leave its
    // geometry edit open.
    tool.controller->step_note_size(12, false);
    ASSERT_TRUE(tool.controller->session->geometry_active);
    EXPECT_DOUBLE_EQ(tool.controller->session->working.size, 40);
    EXPECT_EQ(tool.document.find_text(id)->size, 20);
    // The commit closes the geometry edit as a single undo record, but the document gets the size
    // only from end_edit.
    tool.controller->step_note_size(0, true);
    EXPECT_FALSE(tool.controller->session->geometry_active);
    EXPECT_EQ(tool.controller->session->undo_records.size(), 1u);
    EXPECT_TRUE(tool.controller->edit_changes_document());
    tool.controller->end_edit(false);
    EXPECT_DOUBLE_EQ(tool.document.find_text(id)->size, 40);
}

TEST(TextNoteController, ColourOfTheActiveNoteIsWrittenOnCommit) {
    TextTool tool;
    const uint64_t id = tool.store_note(U"Hello", {0, 0}, 20, 0xFF000000u);
    tool.controller->select_note(id);
    // A preview, as during a drag: the engine shows the new colour and damage is recorded, while
    // the document keeps the old one.
    tool.controller->set_note_color(0xFF0000FFu, false);
    EXPECT_EQ(tool.engine.find_note(id)->argb, 0xFF0000FFu);
    EXPECT_EQ(tool.document.find_text(id)->argb, 0xFF000000u);
    EXPECT_TRUE(tool.controller->damage_valid);
    // The final value equals what the slider already showed: still written.
    tool.controller->set_note_color(0xFF0000FFu, true);
    EXPECT_EQ(tool.document.find_text(id)->argb, 0xFF0000FFu);
    EXPECT_EQ(tool.calls.modified, 1);
    tool.controller->set_note_color(0xFF0000FFu, true);
    EXPECT_EQ(tool.calls.modified, 1) << "nothing left to write";
}

// Only its own commit writes a held size step: a colour committed meanwhile writes the colour
// alone, and an edit that ends keeps what it changed without the held size.
TEST(TextNoteController, OnlyItsCommitWritesAHeldSizeStep) {
    TextTool tool;
    const uint64_t id = tool.store_note(U"Hello", {0, 0}, 20, 0xFF000000u);
    tool.controller->select_note(id);
    // Held at 40 in the engine, with 20 still in the document.
    tool.controller->step_note_size(12, false);
    // Writing the whole engine entry here would store the held size too; only the colour may go
    // through.
    tool.controller->set_note_color(0xFF0000FFu, true);
    EXPECT_EQ(tool.document.find_text(id)->argb, 0xFF0000FFu);
    EXPECT_EQ(tool.document.find_text(id)->size, 20);
    EXPECT_DOUBLE_EQ(tool.engine.find_note(id)->size, 40) << "still held";
    tool.controller->step_note_size(0, true);
    EXPECT_DOUBLE_EQ(tool.document.find_text(id)->size, 40);

    tool.controller->begin_edit(id, tool.client_of(id, {1, 1}), false, false);
    // Colour and size are both uncommitted when the edit ends, yet they are treated differently:
    // the colour is stored, while the size falls back from 80 to 40 and the step count is reported
    // as 0.
    tool.controller->set_note_color(0xFF00FF00u, false);
    tool.controller->step_note_size(12, false);
    tool.controller->end_edit(false);
    EXPECT_EQ(tool.document.find_text(id)->argb, 0xFF00FF00u);
    EXPECT_DOUBLE_EQ(tool.document.find_text(id)->size, 40);
    EXPECT_DOUBLE_EQ(tool.engine.find_note(id)->size, 40);
    EXPECT_EQ(tool.calls.steps.back(), 0);

    // A colour chosen while the step is held stays; only the size goes back.
    tool.controller->begin_edit(id, tool.client_of(id, {1, 1}), false, false);
    tool.controller->step_note_size(12, false);
    // This commit arrives while the size step is held, so dropping the step later must not restore
    // an entry saved before the colour changed.
    tool.controller->set_note_color(0xFFFF0000u, true);
    tool.controller->end_edit(false);
    EXPECT_EQ(tool.document.find_text(id)->argb, 0xFFFF0000u);
    EXPECT_EQ(tool.engine.find_note(id)->argb, 0xFFFF0000u);
    EXPECT_DOUBLE_EQ(tool.document.find_text(id)->size, 40);
    EXPECT_DOUBLE_EQ(tool.engine.find_note(id)->size, 40);
}

TEST(TextNoteController, CreateNote) {
    TextTool tool;
    tool.view = {100, 50, 2, 0};
    // Text made only of blanks, tabs and line breaks creates nothing; the result is 0 and neither
    // the document nor the engine gets an entry.
    EXPECT_EQ(tool.controller->create_note({10, 10}, U" \t\n\r ", 0), 0u);
    EXPECT_TRUE(tool.document.text_notes.empty());
    EXPECT_TRUE(tool.engine.notes().empty());

    // The fixture hands these values to the controller as the size and colour for new notes.
    tool.text_size = 30;
    tool.color = 0xFF102030u;
    // The pixel (400, 300) is the centre of the window, so the anchor becomes the view's centre
    // (100, 50).
    const uint64_t id = tool.controller->create_note({400, 300}, U"Note", 0);
    ASSERT_NE(id, 0u);
    const TextNote* note = tool.document.find_text(id);
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(note->text, U"Note");
    EXPECT_EQ(note->size, 15) << "30 logical pixels at zoom 2";
    EXPECT_EQ(note->argb, 0xFF102030u);
    EXPECT_EQ(note->anchor, (Vec2{100, 50}));
    // A wrap width of 0 asks for the default one, which depends on the font; a positive width, as
    // in the last call, is kept.
    EXPECT_DOUBLE_EQ(note->wrap_width, default_wrap_width(tool.engine, {"Segoe UI", 0, 0}));
    EXPECT_EQ(tool.controller->active_id, id);
    EXPECT_NE(tool.engine.find_note(id), nullptr);
    EXPECT_EQ(tool.calls.modified, 1);
    EXPECT_TRUE(tool.controller->damage_valid);

    const uint64_t wrapped = tool.controller->create_note({0, 0}, U"Narrow", 100);
    EXPECT_EQ(tool.document.find_text(wrapped)->wrap_width, 100);
}

TEST(TextNoteController, CreateNoteUsesTheDefaultsWithoutCallbacks) {
    TextTool tool;
    // Empty callbacks leave the controller without a source for size and colour, so it uses its
    // own: 18 logical pixels and 0xFF24384A.
    tool.controller->callbacks = TextNoteCallbacks{};
    const uint64_t id = tool.controller->create_note({400, 300}, U"Note", 0);
    ASSERT_NE(id, 0u);
    EXPECT_EQ(tool.document.find_text(id)->size, 18);
    EXPECT_EQ(tool.document.find_text(id)->argb, 0xFF24384Au);
}

TEST(TextNoteController, SetNoteText) {
    TextTool tool;
    const uint64_t id = tool.store_note(U"Hello", {0, 0}, 20);
    const uint64_t entries = tool.document.journal.size();
    EXPECT_TRUE(tool.controller->set_note_text(id, U"Hello there"));
    EXPECT_EQ(tool.document.find_text(id)->text, U"Hello there");
    EXPECT_EQ(tool.engine.find_note(id)->layout->text, U"Hello there");
    // One text change is one history entry, so a single undo takes it back.
    EXPECT_EQ(tool.document.journal.size(), entries + 1);

    // An open edit is committed first, also when the id is unknown.
    tool.controller->begin_edit(id, tool.client_of(id, {0, 5}), false, false);
    tool.controller->on_char(u'>');
    EXPECT_FALSE(tool.controller->set_note_text(9999, U"x"));
    EXPECT_EQ(tool.controller->session, nullptr);
    EXPECT_EQ(tool.document.find_text(id)->text, U">Hello there");

    // Setting a text of blanks counts as success but deletes the note from document and engine and
    // clears the selection.
    EXPECT_TRUE(tool.controller->set_note_text(id, U"  \n"));
    EXPECT_EQ(tool.document.find_text(id), nullptr);
    EXPECT_EQ(tool.engine.find_note(id), nullptr);
    EXPECT_EQ(tool.controller->active_id, 0u);
}

TEST(TextNoteController, DeleteNote) {
    TextTool tool;
    const uint64_t id = tool.store_note(U"Hello", {0, 0}, 20);
    tool.controller->select_note(id);
    // An unknown id gives false and leaves the selected note in place.
    EXPECT_FALSE(tool.controller->delete_note(id + 1));
    EXPECT_TRUE(tool.controller->delete_note(id));
    EXPECT_EQ(tool.document.find_text(id), nullptr);
    EXPECT_EQ(tool.engine.find_note(id), nullptr);
    EXPECT_EQ(tool.controller->active_id, 0u);
    EXPECT_EQ(tool.calls.modified, 1);
    // The deletion is a history entry like other changes, so undo returns the note to the
    // document.
    ASSERT_TRUE(tool.document.undo());
    EXPECT_NE(tool.document.find_text(id), nullptr);
}

// How an edit ends, by the kind of note, the text it holds and the way it ends.
TEST(TextNoteController, EndEdit) {
    enum class Note { created, existing };
    struct Case {
        const char* name;
        Note note;
        std::u16string typed;
        bool backspaces;  // erase the existing text first
        bool cancel;
        bool stored;             // the document holds the note afterwards
        std::u32string text;     // its text then
        int modified;            // document_modified calls
        int64_t journal_growth;  // history entries added
    };
    // Blank text never stays behind: a new note then leaves no history at all, while an existing
    // one is deleted with one entry. An edit that changes nothing, or is cancelled, adds none.
    const Case cases[] = {
        {"new note committed", Note::created, u"New", false, false, true, U"New", 1, 1},
        {"new note of blanks disappears", Note::created, u" \t\r", false, false, false, U"", 0, 0},
        {"new note cancelled", Note::created, u"New", false, true, false, U"", 0, 0},
        {"existing note committed", Note::existing, u"!", false, false, true, U"!Old", 1, 1},
        {"existing note unchanged", Note::existing, u"", false, false, true, U"Old", 0, 0},
        {"existing note cancelled", Note::existing, u"!", false, true, true, U"Old", 0, 0},
        {"existing note emptied is deleted", Note::existing, u"  ", true, false, false, U"", 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TextTool tool;
        uint64_t id = 0;
        if (c.note == Note::existing) {
            id = tool.store_note(U"Old", {0, 0}, 20);
            // The caret is put at the start, so typing "!" gives "!Old".
            tool.controller->begin_edit(id, tool.client_of(id, {0, 5}), false, false);
        } else {
            // A new note begins as a placeholder in the engine alone, and the third argument of
            // begin_edit marks the edit as a creation.
            id = tool.add_placeholder({0, 0}, 20);
            tool.controller->begin_edit(id, tool.client_of(id, {0, 0}), true, false);
        }
        if (c.backspaces) {
            // The range 0 to 3 covers the three letters of "Old", so one delete empties the note
            // before the blanks are typed.
            tool.controller->session->select_range(0, 3);
            tool.controller->session->apply_key(TextEditKey::del, false, false);
        }
        for (const char16_t unit : c.typed) tool.controller->on_char(unit);
        // Taken after the note was stored, so only entries made by ending the edit are counted.
        // The signed type keeps the subtraction below from wrapping.
        const int64_t journal = static_cast<int64_t>(tool.document.journal.size());
        tool.controller->end_edit(c.cancel);
        EXPECT_EQ(tool.controller->session, nullptr);
        // However the edit ends, the placeholder must go, or it would remain as a note the
        // document does not know.
        EXPECT_EQ(tool.engine.find_note(placeholder_note_id), nullptr);
        EXPECT_EQ(tool.calls.modified, c.modified);
        EXPECT_EQ(static_cast<int64_t>(tool.document.journal.size()) - journal, c.journal_growth);
        if (!c.stored) {
            EXPECT_TRUE(tool.document.text_notes.empty());
            EXPECT_TRUE(tool.engine.notes().empty());
            EXPECT_EQ(tool.controller->active_id, 0u);
            continue;
        }
        // Stops before element 0 is read if the document holds no note.
        ASSERT_EQ(tool.document.text_notes.size(), 1u);
        const TextNote& note = tool.document.text_notes[0];
        EXPECT_EQ(note.text, c.text);
        // A created note gets its final id from the document, and the selection must move from the
        // placeholder to that id.
        EXPECT_EQ(tool.controller->active_id, note.id);
        ASSERT_NE(tool.engine.find_note(note.id), nullptr);
        EXPECT_EQ(tool.engine.find_note(note.id)->layout->text, c.text);
    }
}

TEST(TextNoteController, CancelRestoresGeometryColourAndText) {
    TextTool tool;
    const uint64_t id = tool.store_note(U"Old", {5, 6}, 20, 0xFF000000u);
    // A copy and not a reference, since the entry in the engine changes during the edit.
    const NoteEntry before = *tool.engine.find_note(id);
    tool.controller->begin_edit(id, tool.client_of(id, {0, 5}), false, false);
    tool.controller->on_char(u'x');
    tool.controller->set_note_color(0xFFFF0000u, false);
    // Committed steps belong to the session while it is open, so cancelling takes them back too.
    tool.controller->step_note_size(12, true);
    TextEditSession& session = *tool.controller->session;
    session.begin_geometry_edit();
    NoteEntry moved = session.working;
    moved.anchor = {500, 600};
    session.preview_geometry(moved, 300);
    session.end_geometry_edit(false);
    const uint64_t revision = tool.document.revision;
    tool.controller->end_edit(true);
    const NoteEntry& after = *tool.engine.find_note(id);
    // The same layout object returns, so cancelling restores the saved one instead of laying the
    // text out again.
    EXPECT_EQ(after.layout, before.layout);
    EXPECT_EQ(after.anchor, before.anchor);
    EXPECT_EQ(after.size, before.size);
    EXPECT_EQ(after.argb, before.argb);
    EXPECT_EQ(tool.document.revision, revision);
    // The count covers the whole edit, so none of the previews and commits above reached the
    // document.
    EXPECT_EQ(tool.calls.modified, 0);
}

TEST(TextNoteController, ModifiedTestFollowsTheEdit) {
    TextTool tool;
    // Without an open session there is nothing that could change the document.
    EXPECT_FALSE(tool.controller->edit_changes_document());
    const uint64_t placeholder = tool.add_placeholder({0, 0}, 20);
    tool.controller->begin_edit(placeholder, {0, 0}, true, false);
    tool.controller->on_char(u' ');
    EXPECT_FALSE(tool.controller->edit_changes_document()) << "blanks only";
    tool.controller->on_char(u'a');
    EXPECT_TRUE(tool.controller->edit_changes_document());
    tool.controller->end_edit(false);
    const uint64_t id = tool.document.text_notes.at(0).id;
    tool.controller->begin_edit(id, {0, 0}, false, false);
    EXPECT_FALSE(tool.controller->edit_changes_document());
    // An uncommitted colour is enough, since ending the edit would store it.
    tool.controller->set_note_color(0xFF00FF00u, false);
    EXPECT_TRUE(tool.controller->edit_changes_document());
}

TEST(TextNoteController, SyncFromDocument) {
    TextTool tool;
    const uint64_t a = tool.store_note(U"Alpha", {0, 0}, 20);
    const uint64_t b = tool.store_note(U"Beta", {0, 100}, 20);
    // Holding the pointer keeps the old layout alive, so the comparison below really shows reuse
    // and cannot match a new object at the same address.
    const auto alpha_layout = tool.engine.find_note(a)->layout;
    // A colour change reuses the layout; a text change lays the note out again.
    TextNote changed_a = *tool.document.find_text(a);
    changed_a.argb = 0xFF00FF00u;
    ASSERT_TRUE(tool.document.update_text(changed_a));
    TextNote changed_b = *tool.document.find_text(b);
    changed_b.text = U"Gamma";
    ASSERT_TRUE(tool.document.update_text(changed_b));
    tool.controller->sync_from_document();
    EXPECT_EQ(tool.engine.find_note(a)->layout, alpha_layout);
    EXPECT_EQ(tool.engine.find_note(a)->argb, 0xFF00FF00u);
    EXPECT_EQ(tool.engine.find_note(b)->layout->text, U"Gamma");

    // Against an empty document only the creation placeholder stays; the active note goes.
    tool.controller->select_note(a);
    tool.add_placeholder({0, 0}, 20);
    const size_t step_reports = tool.calls.steps.size();
    // Clears the list directly, without going through the document's editing calls, so the sync
    // alone has to notice the difference.
    tool.document.text_notes.clear();
    tool.controller->sync_from_document();
    ASSERT_EQ(tool.engine.notes().size(), 1u);
    EXPECT_EQ(tool.engine.notes()[0].id, placeholder_note_id);
    EXPECT_EQ(tool.controller->active_id, 0u);
    EXPECT_EQ(tool.calls.steps.size(), step_reports + 1);
    EXPECT_TRUE(tool.calls.redraws.empty()) << "sync neither damages nor redraws";
}

TEST(TextNoteController, SyncStopsAtAnInvalidNoteKeepingWhatCameBefore) {
    TextTool tool;
    TextNote good;
    // Ids 3 and 4 put the valid note first, so it is already in the engine when the other one is
    // refused.
    good.id = 3;
    good.text = U"Good";
    TextNote bad = good;
    bad.id = 4;
    bad.size = 0;  // the document stores it; the engine refuses it
    ASSERT_TRUE(tool.document.put_text(good));
    ASSERT_TRUE(tool.document.put_text(bad));
    // Written out instead of using EXPECT_THROW because the message is checked as well.
    try {
        tool.controller->sync_from_document();
        FAIL() << "no exception";
    } catch (const std::invalid_argument& error) {
        EXPECT_STREQ(error.what(), "Invalid text note");
    }
    EXPECT_NE(tool.engine.find_note(3), nullptr);
    EXPECT_EQ(tool.engine.find_note(4), nullptr);
}

TEST(TextNoteController, SetToolActive) {
    TextTool tool;
    tool.controller->tool_active = 0;
    const uint64_t id = tool.store_note(U"Hello", {0, 0}, 20);
    tool.controller->set_tool_active(true);
    EXPECT_EQ(tool.controller->tool_active, 1);
    tool.controller->begin_edit(id, tool.client_of(id, {0, 5}), false, false);
    tool.controller->on_char(u'x');
    // Leaving the tool commits the open edit instead of cancelling it, then drops the selection
    // and reports 0 steps.
    tool.controller->set_tool_active(false);
    EXPECT_EQ(tool.controller->session, nullptr);
    EXPECT_EQ(tool.document.find_text(id)->text, U"xHello");
    EXPECT_EQ(tool.controller->active_id, 0u);
    EXPECT_EQ(tool.calls.steps.back(), 0);
}

// Characters arrive as single UTF-16 units, so on_char has to hold a high surrogate until the next
// unit. D83D and DE00 combine to U+1F600, and a half without its partner becomes U+FFFD.
TEST(TextNoteController, TypedUnits) {
    struct Case {
        const char* name;
        std::u16string units;
        std::u32string text;
    };
    // Some literals are split because a hex escape takes in all hex digits that follow: without
    // the split, the letter after \xD83D or \x1B would become part of the number.
    const Case cases[] = {
        {"letters", u"ab", U"ab"},
        {"surrogate pair", u"\xD83D\xDE00", U"\U0001F600"},
        {"broken pair",
         u"\xD83D"
         u"a",
         U"\uFFFDa"},
        {"lone low surrogate", u"\xDE00", U"\uFFFD"},
        {"controls other than TAB, LF and CR",
         u"a\x01\x08\x1B"
         u"b",
         U"ab"},
        {"TAB, CR and LF", u"a\tb\rc\nd", U"a b\nc\nd"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TextTool tool;
        const uint64_t id = tool.add_placeholder({0, 0}, 20);
        tool.controller->begin_edit(id, {0, 0}, true, false);
        for (const char16_t unit : c.units) tool.controller->on_char(unit);
        EXPECT_EQ(tool.controller->session->buffer.text(), c.text);
        // A high surrogate left here would be combined with the next character typed.
        EXPECT_EQ(tool.controller->pending_surrogate, 0);
    }
}

TEST(TextNoteController, CaretIsScrolledIntoView) {
    TextTool tool;
    // The note's origin lies 10 pixels from the right edge of the window.
    const Vec2 world = client_to_world(tool.view, {790, 300}, tool.width, tool.height);
    const uint64_t id = tool.store_note(U"Hello", world, 18);
    tool.controller->begin_edit(id, {790, 300}, false, false);
    ASSERT_FALSE(tool.calls.jumps.empty());
    const CanvasView& next = tool.calls.jumps.back();
    // The caret box is in layout units and has to be mapped through the new view to get pixels.
    const NoteRect caret = tool.controller->session->caret_box();
    const Vec2 c = note_local_to_client(*tool.engine.find_note(id),
                                        {caret.min_x, (caret.min_y + caret.max_y) / 2}, next,
                                        tool.document.world_origin, tool.width, tool.height);
    // The caret was at 790 and ends 25 pixels from the right edge of the 800 pixel window, so the
    // view moved by 15 pixels.
    EXPECT_NEAR(c.x, 775, 1e-9);
}

}  // namespace
}  // namespace tarnwick::text
