// The view's side of the text tool on Qt's offscreen platform: one controller
// per document generation, focus, typed text, size steps, the callbacks, the
// damaged rectangle patched into the frame, and failures that are logged
// without leaving the event handler.

#include "app/view/drawmere_view.h"

#include "app/view/command_ids.h"
#include "app/view/drawmere_doc.h"
#include "app/view/view_frame_rules.h"
#include "persist/document_file.h"
#include "tests/app/view/drawmere_doc_test_support.h"
#include "tests/app/view/text_note_test_support.h"
#include "text/text_engine.h"
#include "text/text_note_controller.h"

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace {

using drawmere_doc_testing::capture_log;
using drawmere_doc_testing::CountingFrame;
using drawmere_doc_testing::LogLines;
using view_testing::add_note;

constexpr int view_width = 320;
constexpr int view_height = 200;

// A frame that also records what the text tool shows on the palette and in
// the tool pane.
class PaletteFrame : public CountingFrame {
public:
    void show_text_size_steps(int steps, bool note_selected) override {
        shown_steps.push_back(steps);
        shown_enabled.push_back(note_selected);
    }
    void set_status_pane(int indicator_id, const QString& text) override {
        if (indicator_id == ID_INDICATOR_TOOL) tool_pane = text.toStdString();
    }
    std::vector<int> shown_steps;
    std::vector<bool> shown_enabled;
    std::string tool_pane;
};

class TextToolTest : public testing::Test {
protected:
    void SetUp() override {
        doc.set_frame(&frame);
        doc.tool_settings.tool = ToolKind::text;
        view = new CDrawmereView();
        view->set_document(&doc);
        view->resize(view_width, view_height);
        view->OnInitialUpdate();
        view->show();
        QApplication::processEvents();
    }
    void TearDown() override {
        delete view;
        doc.set_frame(nullptr);
    }

    tarnwick::text::TextNoteController& controller() {
        view->ensure_text_controller();
        return *view->text_controller;
    }
    // Starts editing note `id` with its caret at the start.
    void edit(uint64_t id) {
        tarnwick::text::TextNoteController& c = controller();
        c.begin_edit(id, client_of(id, {0, 5}), false, false);
        ASSERT_TRUE(c.session);
    }
    tarnwick::Vec2 client_of(uint64_t id, tarnwick::Vec2 local) {
        return tarnwick::text::note_local_to_client(*doc.text_engine->find_note(id), local,
                                                    doc.view, doc.document->world_origin,
                                                    view->client_width, view->client_height);
    }
    // The client pixel of a note-local point of note `id`.
    QPoint client_point(uint64_t id, tarnwick::Vec2 local) {
        const tarnwick::Vec2 p = client_of(id, local);
        return QPoint(static_cast<int>(std::lround(p.x)), static_cast<int>(std::lround(p.y)));
    }
    // Paints now so that the frame is valid for the view as it stands.
    void paint() { view->repaint(); }
    // Brings the frame up to date, as a paint with no time limit does, and expects it to hold
    // what a full render of the drawing shows.
    void expect_frame_is_a_full_render() {
        std::vector<uint8_t> shown;
        int32_t width = 0;
        int32_t height = 0;
        ASSERT_TRUE(view->render_to_buffer(&shown, &width, &height));
        tarnwick::FrameCache reference;
        reference.fast_render = view->frame_cache.fast_render;
        reference.resize(view_width, view_height);
        ASSERT_TRUE(reference
                        .complete_frame(doc.document.get(),
                                        tarnwick::sanitize_canvas_view(doc.view), doc.paper,
                                        view_render_options(RenderPurpose::paint))
                        .ok);
        ASSERT_EQ(width, view_width);
        ASSERT_EQ(height, view_height);
        ASSERT_GE(reference.front.size(), shown.size());
        EXPECT_TRUE(std::equal(shown.begin(), shown.end(), reference.front.begin()))
            << "the frame as a full render";
    }
    // A new drawing with the text tool at `tool_text_size` and note 1, of size 24, selected.
    void new_drawing_with_a_selected_note(double tool_text_size) {
        ASSERT_TRUE(doc.OnNewDocument());
        view->OnInitialUpdate();
        doc.tool_settings.tool = ToolKind::text;
        doc.tool_settings.text_size = tool_text_size;
        add_note(doc, 1, U"Note", {-100, -20}, 24);
        view->OnUpdate();
        controller().select_note(1);
    }

    PaletteFrame frame;
    CDrawmereDoc doc;
    CDrawmereView* view = nullptr;
};

TEST_F(TextToolTest, OneControllerPerDocumentGeneration) {
    add_note(doc, 1, U"First drawing", {-100, -20}, 24);
    view->OnUpdate();
    tarnwick::text::TextNoteController* first = view->text_controller.get();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(view->text_controller_generation, doc.generation);
    EXPECT_EQ(first->tool_active, 1);
    EXPECT_EQ(first->document, doc.document.get());
    view->ensure_text_controller();
    EXPECT_EQ(view->text_controller.get(), first) << "same generation, same controller";

    ASSERT_TRUE(doc.OnNewDocument());
    EXPECT_EQ(view->text_controller, nullptr) << "the document dropped it";
    EXPECT_EQ(view->text_controller_generation, 0u);
    EXPECT_TRUE(doc.text_engine->notes().empty()) << "the old drawing's entries went with it";
    view->OnInitialUpdate();
    ASSERT_NE(view->text_controller, nullptr);
    EXPECT_EQ(view->text_controller->document, doc.document.get());
    EXPECT_EQ(view->text_controller_generation, doc.generation);
}

TEST_F(TextToolTest, TheDocumentAsksTheViewAboutItsEdit) {
    add_note(doc, 1, U"Note", {-100, -20}, 24);
    view->OnUpdate();
    doc.SetModifiedFlag(false);
    EXPECT_EQ(view->text_edit_state(), TextEditState::none);
    edit(1);
    EXPECT_EQ(view->text_edit_state(), TextEditState::unchanged);
    EXPECT_FALSE(doc.IsModified());
    view->type_char(u'x');
    EXPECT_EQ(view->text_edit_state(), TextEditState::changed);
    EXPECT_TRUE(doc.IsModified());
    view->end_text_edit(TextEditEnd::cancel);
    EXPECT_EQ(view->text_edit_state(), TextEditState::none);
    EXPECT_EQ(doc.document->find_text(1)->text, U"Note");
    edit(1);
    view->type_char(u'y');
    view->end_text_edit(TextEditEnd::commit);
    EXPECT_EQ(doc.document->find_text(1)->text, U"yNote");
}

// A note zoomed down to less than 2.4 logical pixels takes no more keys: its edit ends with
// what was typed kept, and the next B is the pen's shortcut again.
TEST_F(TextToolTest, ANoteZoomedOutOfSightEndsItsEditCommitted) {
    add_note(doc, 1, U"Note", {-100, -20}, 18);
    view->OnUpdate();
    edit(1);
    view->type_char(u'x');
    // 18 x 0.2 = 3.6 logical pixels: still in its edit, nothing committed yet.
    tarnwick::CanvasView closer = doc.view;
    closer.zoom = 0.2;
    view->move_view(closer);
    ASSERT_TRUE(view->text_controller->session);
    EXPECT_EQ(doc.document->find_text(1)->text, U"Note");
    // Zoom out to a quarter of that, 0.9 logical pixels.
    view->zoom_by(0.25);
    EXPECT_NEAR(doc.view.zoom, 0.05, 1e-15);
    EXPECT_FALSE(view->text_controller->session);
    EXPECT_EQ(doc.document->find_text(1)->text, U"xNote");
    EXPECT_TRUE(view->handle_key('B', true, false, false, false));
    EXPECT_EQ(doc.tool_settings.tool, ToolKind::pen);
}

// Enter on a selected note too small to read begins its edit and flies in to frame it: the
// flight's first steps still show the note under 2.4 logical pixels, but they zoom in, and
// the edit they are bringing into view goes on to take keys.
TEST_F(TextToolTest, AFlightThatFramesATinyNoteKeepsTheEditItBegan) {
    add_note(doc, 1, U"Note", {-100, -20}, 18);
    view->OnUpdate();
    CDrawmereView::Clock::time_point now{};
    view->set_steady_clock([&] { return now; });
    controller().select_note(1);
    tarnwick::CanvasView far = doc.view;
    far.zoom = 0.05;  // 0.9 logical pixels
    view->move_view(far);
    ASSERT_EQ(controller().active_id, 1u);
    ASSERT_FALSE(controller().session);

    EXPECT_TRUE(view->text_key_down(0x0D, false, false));
    ASSERT_TRUE(controller().session);
    ASSERT_TRUE(view->animating);
    for (int step = 0; step < 30 && view->animating; ++step) {
        now += std::chrono::milliseconds(16);
        view->animation_tick();
        ASSERT_TRUE(controller().session) << "zoom " << doc.view.zoom;
    }
    EXPECT_FALSE(view->animating);
    EXPECT_GT(doc.view.zoom * 18, 8.0) << "framed";
    view->type_char(u'x');
    view->end_text_edit(TextEditEnd::commit);
    EXPECT_EQ(doc.document->find_text(1)->text, U"xNote");
}

TEST_F(TextToolTest, LosingFocusEndsSpacePanningShowsTheCaretAndSealsTyping) {
    add_note(doc, 1, U"Note", {-100, -20}, 24);
    view->OnUpdate();
    edit(1);
    view->type_char(u'a');
    tarnwick::text::TextNoteController& c = *view->text_controller;
    ASSERT_EQ(c.session->typing_sealed, 0);
    c.caret_visible = 0;
    view->space_pan = true;
    QFocusEvent out(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
    QApplication::sendEvent(view, &out);
    EXPECT_FALSE(view->space_pan);
    EXPECT_EQ(c.has_focus, 0);
    EXPECT_EQ(c.caret_visible, 1);
    EXPECT_EQ(c.session->typing_sealed, 1);
    // The caret blinks only with the focus.
    view->text_caret_blink();
    EXPECT_EQ(c.caret_visible, 1);
    QFocusEvent in(QEvent::FocusIn, Qt::ActiveWindowFocusReason);
    QApplication::sendEvent(view, &in);
    EXPECT_EQ(c.has_focus, 1);
    view->text_caret_blink();
    EXPECT_EQ(c.caret_visible, 0);
    // Sealed: the next character starts a new undo group of the session.
    view->type_char(u'b');
    EXPECT_EQ(c.session->undo_records.size(), 2u);
}

TEST_F(TextToolTest, TypedKeysReachOnlyAnEditedNote) {
    add_note(doc, 1, U"Note", {-100, -20}, 24);
    view->OnUpdate();
    const auto press = [&](const QString& text) {
        QKeyEvent key(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, text);
        QApplication::sendEvent(view, &key);
    };
    press(QStringLiteral("z"));
    EXPECT_EQ(doc.document->find_text(1)->text, U"Note");
    EXPECT_EQ(doc.document->text_notes.size(), 1u) << "typing creates no note";
    edit(1);
    // Ctrl+Enter arrives as "\r", a supplementary character as a surrogate pair.
    press(QStringLiteral("\u00e9"));
    press(QString::fromUtf16(u"\U0001F600"));
    press(QStringLiteral("\r"));
    EXPECT_EQ(view->text_controller->session->buffer.text(), U"\u00e9\U0001F600\nNote");
    EXPECT_GT(view->statistics.text_rect_area_px, 0u);
    // With another tool the view types nothing.
    doc.tool_settings.tool = ToolKind::pen;
    press(QStringLiteral("q"));
    EXPECT_EQ(view->text_controller->session->buffer.text(), U"\u00e9\U0001F600\nNote");
}

TEST_F(TextToolTest, TwelveSizeStepsDoubleTheNoteAndTheToolSize) {
    struct Case {
        const char* name;
        double tool_size;
        int32_t steps;
        double note_factor;
        double tool_size_after;
    };
    const Case cases[] = {
        {"twelve up", 20, 12, 2.0, 40},
        {"twelve down", 20, -12, 0.5, 10},
        {"capped at 300", 200, 12, 2.0, 300},
        {"floored at 1", 1.5, -12, 0.5, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        new_drawing_with_a_selected_note(c.tool_size);
        if (HasFatalFailure()) return;
        frame.shown_steps.clear();
        for (int32_t i = 0; i < std::abs(c.steps); ++i) {
            view->step_text_size(c.steps > 0 ? 1 : -1, false);
        }
        view->step_text_size(0, true);
        EXPECT_EQ(view->text_size_step_count(), c.steps);
        EXPECT_DOUBLE_EQ(doc.document->find_text(1)->size, 24 * c.note_factor);
        EXPECT_DOUBLE_EQ(doc.tool_settings.text_size, c.tool_size_after);
        ASSERT_FALSE(frame.shown_steps.empty());
        EXPECT_EQ(frame.shown_steps.back(), c.steps);
        EXPECT_TRUE(frame.shown_enabled.back());
    }
    // Only with the text tool.
    doc.tool_settings.tool = ToolKind::pen;
    const double size = doc.tool_settings.text_size;
    view->step_text_size(12, true);
    EXPECT_EQ(doc.tool_settings.text_size, size);
}

// A cancelled edit puts the note's size back: the palette shows 0 at once, the next step counts
// from the size the note shows, and the tool's size steps on from the value it has. A new
// drawing shows no steps either.
TEST_F(TextToolTest, AStepAfterACancelledEditCountsFromTheShownSize) {
    new_drawing_with_a_selected_note(20);
    if (HasFatalFailure()) return;
    edit(1);
    view->step_text_size(1, true);
    view->step_text_size(1, true);
    EXPECT_EQ(frame.shown_steps.back(), 2);

    view->end_text_edit(TextEditEnd::cancel);
    EXPECT_DOUBLE_EQ(doc.text_engine->find_note(1)->size, 24);
    EXPECT_EQ(view->text_size_step_count(), 0);
    EXPECT_EQ(frame.shown_steps.back(), 0) << "what the palette shows";

    view->step_text_size(1, true);
    EXPECT_DOUBLE_EQ(doc.text_engine->find_note(1)->size, 24 * std::exp2(1 / 12.0));
    EXPECT_DOUBLE_EQ(doc.tool_settings.text_size, 20 * std::exp2(3 / 12.0));
    EXPECT_EQ(frame.shown_steps.back(), 1);

    ASSERT_TRUE(doc.OnNewDocument());
    view->OnInitialUpdate();
    view->OnUpdate();
    EXPECT_EQ(view->text_size_step_count(), 0);
    EXPECT_EQ(frame.shown_steps.back(), 0) << "what the palette shows for the new drawing";
}

// After an undo or redo resized the note, a step counts from the size the note shows, the
// palette shows 0 at once, and the tool's size steps on from the value it has.
TEST_F(TextToolTest, AStepAfterAnUndoOrRedoCountsFromTheShownSizes) {
    enum class Action { step, undo, redo };
    struct Row {
        Action action;
        int32_t note_twelfths;  // the note's size: 24 x 2^(twelfths / 12)
        int32_t tool_twelfths;  // the tool's text size: 20 x 2^(twelfths / 12)
        int32_t shown_steps;    // on the palette
    };
    const Row rows[] = {
        {Action::step, 1, 1, 1}, {Action::step, 2, 2, 2}, {Action::undo, 1, 2, 0},
        {Action::step, 2, 3, 1}, {Action::undo, 1, 3, 0}, {Action::redo, 2, 3, 0},
        {Action::step, 3, 4, 1},
    };
    struct Case {
        const char* name;
        bool editing;  // undo and redo of the edit session, else of the drawing
    };
    for (const Case& c : {Case{"selected", false}, Case{"edited", true}}) {
        SCOPED_TRACE(c.name);
        new_drawing_with_a_selected_note(20);
        if (HasFatalFailure()) return;
        if (c.editing) edit(1);
        for (size_t i = 0; i < std::size(rows); ++i) {
            const Row& row = rows[i];
            SCOPED_TRACE("row " + std::to_string(i));
            if (row.action == Action::step) {
                view->step_text_size(1, true);
            } else {
                capture_log([&] { view->undo_redo(row.action == Action::redo); });
            }
            const tarnwick::text::NoteEntry* note = c.editing
                                                        ? &view->text_controller->session->working
                                                        : doc.text_engine->find_note(1);
            ASSERT_NE(note, nullptr);
            EXPECT_DOUBLE_EQ(note->size, 24 * std::exp2(row.note_twelfths / 12.0));
            EXPECT_DOUBLE_EQ(doc.tool_settings.text_size, 20 * std::exp2(row.tool_twelfths / 12.0));
            EXPECT_EQ(view->text_size_step_count(), row.shown_steps);
            ASSERT_FALSE(frame.shown_steps.empty());
            EXPECT_EQ(frame.shown_steps.back(), row.shown_steps) << "what the palette shows";
        }
        if (c.editing) view->end_text_edit(TextEditEnd::commit);
    }
}

// A size step that is held (the jog wheel still dragged, "text size --hold") and then ends any
// way but its commit leaves the note as the drawing holds it, in the text engine and in the
// frame too, and the tool's text size as it was before the step; nothing is written. The commit
// writes the size as one undo step.
TEST_F(TextToolTest, AHeldSizeStepEndedWithoutItsCommitPutsTheNoteBack) {
    enum class Way {
        escape,
        other_tool,
        select_other,
        create_other,
        click_elsewhere,
        undo,
        redo,
        new_drawing,
        open,
        rebuilt_controller,
        modal_window,
        save,
        commit,
    };
    struct Case {
        const char* name;
        Way way;
        int32_t journal_growth;  // entries the drawing's history gained; -1: another drawing
    };
    const Case cases[] = {
        {"escape", Way::escape, 0},
        {"another tool", Way::other_tool, 0},
        {"another note selected", Way::select_other, 0},
        {"another note created", Way::create_other, 1},
        {"a click elsewhere", Way::click_elsewhere, 0},
        {"undo", Way::undo, 0},
        {"redo", Way::redo, 0},
        {"new", Way::new_drawing, -1},
        {"open", Way::open, -1},
        {"the controller rebuilt", Way::rebuilt_controller, 0},
        {"a modal window", Way::modal_window, 0},
        {"a save", Way::save, 0},
        {"commit", Way::commit, 1},
    };
    constexpr int key_escape = 0x1B;
    const std::string path = testing::TempDir() + "held_size_step.dmr";
    for (const bool editing : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (editing ? ", edited" : ", selected"));
            // The new drawing's controller takes the tool the window has then.
            doc.tool_settings.tool = ToolKind::text;
            new_drawing_with_a_selected_note(20);
            if (HasFatalFailure()) return;
            add_note(doc, 2, U"Other", {-100, 50}, 24);
            // A step of the drawing's history for the undo: a third note, away from the others.
            ASSERT_NE(controller().create_note({200, 20}, U"Third", 0), 0u);
            // The frame drawn afresh with all three.
            view->OnUpdate();
            controller().select_note(1);
            ASSERT_TRUE(doc.OnSaveDocument(path));
            if (editing) edit(1);
            const size_t journal = doc.document->journal.size();
            paint();

            view->step_text_size(2, false);
            view->step_text_size(1, false);
            paint();
            const double held = 24 * std::exp2(3 / 12.0);
            ASSERT_DOUBLE_EQ(doc.text_engine->find_note(1)->size, held);
            ASSERT_DOUBLE_EQ(doc.tool_settings.text_size, 20 * std::exp2(3 / 12.0));
            ASSERT_DOUBLE_EQ(doc.document->find_text(1)->size, 24) << "held, not written";

            switch (c.way) {
                case Way::escape:
                    EXPECT_TRUE(view->text_key_down(key_escape, false, false));
                    break;
                case Way::other_tool:
                    doc.tool_settings.tool = ToolKind::pen;
                    view->tool_changed(true);
                    break;
                case Way::select_other:
                    view->text_pointer_press(client_point(2, {5, 5}), false, false, false);
                    view->text_pointer_release();
                    EXPECT_EQ(view->text_controller->active_id, 2u);
                    break;
                case Way::create_other: {
                    view->ensure_text_controller();
                    const uint64_t made = view->text_controller->create_note({200, 170}, U"New", 0);
                    ASSERT_NE(made, 0u);
                    view->refresh_text_overlay();
                    EXPECT_DOUBLE_EQ(doc.document->find_text(made)->size, 20)
                        << "the tool's size from before the step";
                    break;
                }
                case Way::click_elsewhere:
                    view->text_pointer_press(QPoint(60, 20), false, false, false);
                    view->text_pointer_release();
                    break;
                case Way::undo:
                case Way::redo:
                    capture_log([&] { view->undo_redo(c.way == Way::redo); });
                    break;
                case Way::new_drawing:
                    ASSERT_TRUE(doc.OnNewDocument());
                    view->OnInitialUpdate();
                    break;
                case Way::open:
                    ASSERT_TRUE(doc.OnOpenDocument(path));
                    break;
                case Way::rebuilt_controller:
                    ++doc.generation;
                    view->ensure_text_controller();
                    break;
                case Way::modal_window: {
                    // Any modal window: a file dialog, a message box, the colour dialog.
                    QDialog dialog;
                    dialog.setModal(true);
                    QTimer::singleShot(0, &dialog, &QDialog::reject);
                    dialog.exec();
                    break;
                }
                case Way::save:
                    capture_log([&] { ASSERT_TRUE(doc.OnSaveDocument(path)); });
                    break;
                case Way::commit:
                    view->step_text_size(0, true);
                    break;
            }
            // Every way ends the hold at once, also where an edit stays open.
            if (view->text_controller) {
                EXPECT_EQ(view->text_controller->size_held, 0);
            }
            // An edit still open keeps the note's size in the engine until it ends.
            if (view->text_controller && view->text_controller->session) {
                view->end_text_edit(TextEditEnd::commit);
            }
            const bool committed = c.way == Way::commit;
            const tarnwick::TextNote* stored = doc.document->find_text(1);
            if (c.way != Way::new_drawing) {
                ASSERT_NE(stored, nullptr);
                const tarnwick::text::NoteEntry* shown = doc.text_engine->find_note(1);
                ASSERT_NE(shown, nullptr);
                EXPECT_DOUBLE_EQ(shown->size, committed ? held : 24);
                EXPECT_TRUE(tarnwick::text::make_text_note(*shown).equals(*stored))
                    << "the engine's note is the drawing's";
            }
            EXPECT_DOUBLE_EQ(doc.tool_settings.text_size,
                             committed ? 20 * std::exp2(3 / 12.0) : 20);
            if (c.journal_growth >= 0) {
                EXPECT_EQ(doc.document->journal.size(), journal + c.journal_growth);
            }
            if (c.way == Way::save) {
                tarnwick::Document saved;
                ASSERT_TRUE(tarnwick::load_document_file(path, &saved));
                ASSERT_NE(saved.find_text(1), nullptr);
                EXPECT_TRUE(saved.find_text(1)->equals(*stored)) << "the file holds what shows";
            }
            ASSERT_FALSE(frame.shown_steps.empty());
            EXPECT_EQ(frame.shown_steps.back(), committed ? 3 : 0) << "what the palette shows";
            // A new or opened drawing is drawn afresh anyway.
            if (c.way != Way::new_drawing && c.way != Way::open) expect_frame_is_a_full_render();
        }
    }
}

// An undo while a size step is held puts the step back and then applies the undo: the frame,
// patched where the note was held larger and where the drawing's notes changed, is what a full
// render shows, after the first undo (the note one committed step smaller) and after the second
// (the note gone).
TEST_F(TextToolTest, AnUndoDuringAHeldSizeStepLeavesTheFrameAFullRenderShows) {
    doc.tool_settings.text_size = 15;
    view->ensure_text_controller();
    const uint64_t id = view->text_controller->create_note({60, 60}, U"Held", 0);
    ASSERT_NE(id, 0u);
    view->step_text_size(1, true);
    paint();
    ASSERT_TRUE(view->frame_cache.valid);
    view->step_text_size(6, false);
    paint();
    const auto expect_full_render = [&](const char* when) {
        SCOPED_TRACE(when);
        paint();
        EXPECT_FALSE(view->statistics.full_redraw) << "patched, not rendered again";
        expect_frame_is_a_full_render();
    };
    capture_log([&] { view->undo_redo(false); });
    EXPECT_DOUBLE_EQ(doc.document->find_text(id)->size, 15);
    EXPECT_DOUBLE_EQ(doc.text_engine->find_note(id)->size, 15);
    expect_full_render("first undo");
    capture_log([&] { view->undo_redo(false); });
    EXPECT_EQ(doc.document->find_text(id), nullptr);
    expect_full_render("second undo");
}

TEST_F(TextToolTest, ATextChangePatchesOnlyItsRectangleOfAValidFrame) {
    add_note(doc, 1, U"Note", {-100, -20}, 24);
    view->OnUpdate();
    paint();
    ASSERT_TRUE(view->frame_cache.valid);
    edit(1);
    paint();
    ASSERT_TRUE(view->frame_cache.valid);
    view->statistics.text_rect_area_px = 0;
    view->type_char(u'W');
    EXPECT_TRUE(view->frame_cache.valid) << "patched, not dropped";
    EXPECT_GT(view->statistics.text_rect_area_px, 0u);
    EXPECT_LT(view->statistics.text_rect_area_px, uint64_t(view_width) * view_height / 4);
    EXPECT_EQ(view->text_controller->damage_valid, 0);

    // A view that moved since the frame was made cannot be patched.
    doc.view.center_x += 0.5;
    view->type_char(u'X');
    EXPECT_FALSE(view->frame_cache.valid);
    paint();
    ASSERT_TRUE(view->frame_cache.valid);
    // Nor a frame of an older drawing.
    view->frame_generation = doc.generation + 1;
    view->type_char(u'Y');
    EXPECT_FALSE(view->frame_cache.valid);
}

TEST_F(TextToolTest, TheTypingStatisticsAreSet) {
    add_note(doc, 1, U"Note", {-100, -20}, 24);
    view->OnUpdate();
    paint();
    edit(1);
    view->statistics.text_edit_us = 0;
    view->statistics.text_rect_area_px = 0;
    std::u16string many(400, u'm');
    for (const char16_t unit : many) view->type_char(unit);
    EXPECT_GT(view->statistics.text_edit_us + view->statistics.text_repaint_us, 0u);
    EXPECT_GT(view->statistics.text_rect_area_px, 0u);
}

TEST_F(TextToolTest, Callbacks) {
    add_note(doc, 1, U"Note", {-100, -20}, 24);
    view->OnUpdate();
    tarnwick::text::TextNoteCallbacks& callbacks = controller().callbacks;
    doc.tool_settings.text_size = 33;
    doc.tool_settings.color = {1.0, 0.5, 0.0};
    doc.tool_settings.shape_color = {0.0, 0.0, 2.0};
    EXPECT_EQ(callbacks.current_text_size(), 33);
    // 127.5 rounds away from zero.
    EXPECT_EQ(callbacks.current_color(), 0xFFFF8000u);
    doc.tool_settings.tool = ToolKind::arrow;
    EXPECT_EQ(callbacks.current_color(), 0xFF0000FFu);
    doc.tool_settings.tool = ToolKind::text;

    frame.posts.clear();
    callbacks.color_picked(0x00FF8000u);  // not the pen colour exactly: 128 / 255
    ASSERT_EQ(frame.posts.size(), 1u);
    EXPECT_EQ(doc.tool_settings.color[1], 128 / 255.0);
    callbacks.color_picked(0xFFFF8000u);
    EXPECT_EQ(frame.posts.size(), 1u) << "the current colour posts nothing";

    const tarnwick::CanvasView moved{12, 34, 2, 10};
    callbacks.jump_view(moved);
    EXPECT_EQ(doc.view, moved);

    // Without a document the defaults.
    view->set_document(nullptr);
    EXPECT_EQ(callbacks.current_text_size(), 18);
    EXPECT_EQ(callbacks.current_color(), 0xFF24384Au);
    callbacks.color_picked(0xFF000000u);
    EXPECT_EQ(frame.posts.size(), 1u);
    view->set_document(&doc);
}

TEST_F(TextToolTest, SlowPointerStepsEndTheLiveRelayoutAndTheDragTickScrolls) {
    add_note(doc, 1, U"Small", {-100, -20}, 6);
    view->OnUpdate();
    tarnwick::text::TextNoteController& c = controller();
    c.select_note(1);
    // The right grip: 6 pixels outside the box, which is 540 units wide at a third of a pixel.
    const tarnwick::Vec2 grip = client_of(1, {558, 10});
    ASSERT_TRUE(c.on_pointer_down(grip, false, false, false));
    ASSERT_EQ(c.drag_mode, tarnwick::text::TextDragMode::resize_right);
    ASSERT_EQ(c.live_preview, 1);
    // Each pointer step reads the clock before and after; the second reading
    // is `step` milliseconds later.
    double now = 1000;
    double step = 30;
    int readings = 0;
    view->text_clock_ms = [&] { return readings++ % 2 == 0 ? now : now + step; };
    view->text_pointer_move(QPoint(int(grip.x) - 10, int(grip.y)));
    EXPECT_EQ(c.live_preview, 1) << "one slow step";
    step = 10;
    view->text_pointer_move(QPoint(int(grip.x) - 12, int(grip.y)));
    step = 30;
    view->text_pointer_move(QPoint(int(grip.x) - 14, int(grip.y)));
    EXPECT_EQ(c.live_preview, 1) << "slow, fast, slow";
    view->text_pointer_move(QPoint(int(grip.x) - 16, int(grip.y)));
    EXPECT_EQ(c.live_preview, 0) << "two slow steps in a row";

    // The pointer beyond the right edge: each tick scrolls, 0.1 s at most.
    view->text_pointer_move(QPoint(view_width + 220, int(grip.y)));
    const double centre = doc.view.center_x;
    view->text_drag_last_tick = 0;
    view->text_clock_ms = [&] { return now; };
    now = 5000;
    view->text_drag_tick();
    EXPECT_EQ(doc.view.center_x, centre) << "the first tick only starts the clock";
    now = 5500;
    view->text_drag_tick();
    EXPECT_NEAR(doc.view.center_x - centre, 80, 1e-9);
    c.on_pointer_up();
    // A note under 8 logical pixels ends its edit on release; the width stays.
    EXPECT_EQ(c.session, nullptr);
    EXPECT_NEAR(doc.document->find_text(1)->wrap_width, 540 + 3 * (220 + 320 - grip.x) + 3 * 80,
                1e-6);
}

TEST_F(TextToolTest, TheOverlayIsPaintedOnlyWithTheTextTool) {
    add_note(doc, 1, U"Framed", {-100, -20}, 6);
    view->OnUpdate();
    const QImage plain = view->grab().toImage();
    controller().select_note(1);
    const QImage framed = view->grab().toImage();
    EXPECT_NE(plain, framed);
    doc.tool_settings.tool = ToolKind::pen;
    EXPECT_EQ(view->grab().toImage(), plain);
}

TEST_F(TextToolTest, PressTypeCopyAndPasteThroughTheView) {
    constexpr int key_escape = 0x1B;
    constexpr int key_enter = 0x0D;
    // A press in empty space starts a create drag and the drag timer.
    ASSERT_TRUE(view->text_pointer_press(QPoint(60, 60), false, false, false));
    EXPECT_TRUE(view->window_timers().is_active(timer_text_drag));
    view->text_pointer_release();
    EXPECT_FALSE(view->window_timers().is_active(timer_text_drag));
    ASSERT_TRUE(view->text_controller->session);
    for (const char16_t unit : std::u16string(u"copy me")) view->type_char(unit);
    // Ctrl+A, Ctrl+C: the system clipboard holds the text.
    EXPECT_TRUE(view->text_key_down('A', false, true));
    EXPECT_TRUE(view->text_key_down('C', false, true));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("copy me"));
    // Pasted back over the selection, twice.
    EXPECT_TRUE(view->text_key_down('V', false, true));
    EXPECT_TRUE(view->text_key_down('V', false, true));
    EXPECT_EQ(view->text_controller->session->buffer.text(), U"copy mecopy me");
    // An empty clipboard and an oversized one are refused with the message.
    QGuiApplication::clipboard()->clear();
    EXPECT_TRUE(view->text_key_down('V', false, true));
    EXPECT_EQ(view->text_controller->status_message,
              "Paste refused: a paragraph holds at most 2,000,000 characters.");
    QGuiApplication::clipboard()->setText(QString(5000000, QLatin1Char('x')));
    view->type_char(u'!');
    EXPECT_TRUE(view->text_controller->status_message.empty());
    EXPECT_TRUE(view->text_key_down('V', false, true));
    EXPECT_FALSE(view->text_controller->status_message.empty());
    EXPECT_EQ(view->text_controller->session->buffer.text(), U"copy mecopy me!");
    // Ctrl+Enter commits; Escape then deselects; a key with another tool is not taken.
    EXPECT_TRUE(view->text_key_down(key_enter, false, true));
    ASSERT_EQ(doc.document->text_notes.size(), 1u);
    EXPECT_EQ(doc.document->text_notes[0].text, U"copy mecopy me!");
    EXPECT_TRUE(view->text_key_down(key_escape, false, false));
    EXPECT_FALSE(view->text_key_down(key_escape, false, false));
    doc.tool_settings.tool = ToolKind::pen;
    EXPECT_FALSE(view->text_key_down('A', false, true));
}

// The tool pane follows every change of the text tool's state as it happens,
// with no paint or event in between: the count of the edited note's
// characters, a refusal until the next change clears it, the end of the edit
// and of the selection.
TEST_F(TextToolTest, TheToolPaneFollowsTheTextStateAtOnce) {
    constexpr int key_backspace = 0x08;
    constexpr int key_enter = 0x0D;
    constexpr int key_escape = 0x1B;
    const auto editing = [](int characters) {
        return "Text  editing " + std::to_string(characters) +
               " characters | side grips: width | top grip: move | Ctrl+Enter: finish | Esc: "
               "cancel";
    };
    const std::string paste_refused =
        "Paste refused: a paragraph holds at most 2,000,000 characters.";
    view->update_status_bar();
    EXPECT_EQ(frame.tool_pane,
              "Text  click: a paragraph about 80 characters wide | drag: choose the width");
    ASSERT_TRUE(view->text_pointer_press(QPoint(60, 60), false, false, false));
    view->text_pointer_release();
    EXPECT_EQ(frame.tool_pane, editing(0));
    QGuiApplication::clipboard()->clear();
    struct Step {
        const char* name;
        std::function<void()> action;
        std::string expected;
    };
    const Step steps[] = {
        {"typed", [&] { view->type_char(u'a'); }, editing(1)},
        {"typed again", [&] { view->type_char(u'b'); }, editing(2)},
        {"a paste with no text refused", [&] { view->text_key_down('V', false, true); },
         paste_refused},
        {"the caret blinks", [&] { view->text_caret_blink(); }, paste_refused},
        {"typed after the refusal", [&] { view->type_char(u'c'); }, editing(3)},
        {"backspace", [&] { view->text_key_down(key_backspace, false, false); }, editing(2)},
        {"select all", [&] { view->text_key_down('A', false, true); }, editing(2)},
        {"cut", [&] { view->text_key_down('X', false, true); }, editing(0)},
        {"pasted", [&] { view->text_key_down('V', false, true); }, editing(2)},
        {"pasted again", [&] { view->text_key_down('V', false, true); }, editing(4)},
        {"undone", [&] { view->text_key_down('Z', false, true); }, editing(2)},
        {"redone", [&] { view->text_key_down('Y', false, true); }, editing(4)},
        {"undone from the menu", [&] { view->undo_redo(false); }, editing(2)},
        {"finished", [&] { view->text_key_down(key_enter, false, true); },
         "Text  paragraph selected | Enter or double-click: edit | Delete: remove"},
        {"edited again", [&] { view->text_key_down(key_enter, false, false); }, editing(2)},
        {"cancelled", [&] { view->text_key_down(key_escape, false, false); },
         "Text  paragraph selected | Enter or double-click: edit | Delete: remove"},
        {"deselected", [&] { view->text_key_down(key_escape, false, false); },
         "Text  click: a paragraph about 80 characters wide | drag: choose the width"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.action();
        EXPECT_EQ(frame.tool_pane, step.expected);
    }
    ASSERT_EQ(doc.document->text_notes.size(), 1u);
    EXPECT_EQ(doc.document->text_notes[0].text, U"ab");
}

// A selection that a document update drops (its note undone away) leaves
// the pane at once, and a new drawing's view, with no controller yet, shows
// the bare tool.
TEST_F(TextToolTest, TheToolPaneFollowsASelectionTheDocumentDrops) {
    add_note(doc, 1, U"Note", {-100, -20}, 24);
    view->OnUpdate();
    controller().select_note(1);
    view->update_status_bar();
    EXPECT_EQ(frame.tool_pane,
              "Text  paragraph selected | Enter or double-click: edit | Delete: remove");
    doc.document->text_notes.clear();
    view->OnUpdate();
    EXPECT_EQ(frame.tool_pane,
              "Text  click: a paragraph about 80 characters wide | drag: choose the width");
    view->drop_text_controller();
    EXPECT_EQ(frame.tool_pane, "Text");
}

// The mouse reaches the text tool: a click in empty space starts a note, and
// a lost capture ends a drag.
TEST_F(TextToolTest, TheMouseCreatesANoteAndALostGrabEndsItsDrag) {
    const QPointF at(60, 60);
    QMouseEvent press(QEvent::MouseButtonPress, at, view->mapToGlobal(at), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view, &press);
    ASSERT_TRUE(view->text_controller);
    EXPECT_TRUE(view->window_timers().is_active(timer_text_drag));
    EXPECT_TRUE(view->holds_capture);
    QMouseEvent release(QEvent::MouseButtonRelease, at, view->mapToGlobal(at), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(view, &release);
    EXPECT_FALSE(view->window_timers().is_active(timer_text_drag));
    EXPECT_FALSE(view->holds_capture);
    EXPECT_TRUE(view->text_controller->session);

    QApplication::sendEvent(view, &press);
    EXPECT_TRUE(view->window_timers().is_active(timer_text_drag));
    view->mouse_capture_lost();
    EXPECT_FALSE(view->window_timers().is_active(timer_text_drag));
    EXPECT_EQ(view->text_controller->drag_mode, tarnwick::text::TextDragMode::none);
}

TEST_F(TextToolTest, AControllerFailureIsLoggedAndTheViewGoesOn) {
    add_note(doc, 1, U"Good", {-100, -20}, 24);
    tarnwick::TextNote bad = *doc.document->find_text(1);
    bad.id = 2;
    bad.size = 0;  // stored, but no text engine takes it
    ASSERT_TRUE(doc.document->put_text(bad));
    const LogLines lines = capture_log([&] { view->OnUpdate(); });
    EXPECT_NE(lines.err.find("[ERROR] Text tool: update failed: Invalid text note"),
              std::string::npos)
        << lines.err;
    EXPECT_NE(doc.text_engine->find_note(1), nullptr) << "what completed stays";
    // The view still paints and types.
    doc.document->text_notes.erase(doc.document->text_notes.begin() + 1);
    view->OnUpdate();
    paint();
    edit(1);
    view->type_char(u'!');
    EXPECT_EQ(view->text_controller->session->buffer.text(), U"!Good");
}

}  // namespace

namespace {

// Undo and redo during an edit act on the edit, not on the drawing's history.
TEST_F(TextToolTest, UndoAndRedoWhileEditingBelongToTheEdit) {
    ASSERT_TRUE(view->text_pointer_press(QPoint(60, 60), false, false, false));
    view->text_pointer_release();
    ASSERT_TRUE(view->text_controller->session);
    for (const char16_t unit : std::u16string(u"abc")) view->type_char(unit);
    const size_t journal = doc.document->journal.size();
    view->undo_redo(false);
    EXPECT_EQ(view->text_controller->session->buffer.text(), U"");
    EXPECT_FALSE(view->undo_preview_active);
    view->undo_redo(true);
    EXPECT_EQ(view->text_controller->session->buffer.text(), U"abc");
    EXPECT_EQ(doc.document->journal.size(), journal);
}

// The controller draws and finds notes from its own copy: an undone note must
// leave the screen and the hit test, and a redone one come back to both.
TEST_F(TextToolTest, UndoAndRedoOfANoteReachTheScreenAndTheHitTest) {
    std::vector<uint8_t> blank;
    int32_t width = 0;
    int32_t height = 0;
    ASSERT_TRUE(view->render_to_buffer(&blank, &width, &height));

    ASSERT_TRUE(view->text_pointer_press(QPoint(60, 60), false, false, false));
    view->text_pointer_release();
    ASSERT_TRUE(view->text_controller->session);
    for (const char16_t unit : std::u16string(u"Hello")) view->type_char(unit);
    view->text_controller->end_edit(false);
    ASSERT_EQ(doc.document->text_notes.size(), 1u);
    const tarnwick::Vec2 inside{66, 66};
    const uint64_t id = controller().note_at(inside, false);
    ASSERT_NE(id, 0u);
    std::vector<uint8_t> with_note;
    ASSERT_TRUE(view->render_to_buffer(&with_note, &width, &height));
    ASSERT_NE(with_note, blank);

    capture_log([this] { view->undo_redo(false); });
    EXPECT_TRUE(doc.document->text_notes.empty());
    EXPECT_EQ(controller().note_at(inside, false), 0u);
    std::vector<uint8_t> undone;
    ASSERT_TRUE(view->render_to_buffer(&undone, &width, &height));
    EXPECT_TRUE(undone == blank) << "the undone note is still drawn";

    capture_log([this] { view->undo_redo(true); });
    EXPECT_EQ(doc.document->text_notes.size(), 1u);
    EXPECT_EQ(controller().note_at(inside, false), id);
    std::vector<uint8_t> redone;
    ASSERT_TRUE(view->render_to_buffer(&redone, &width, &height));
    EXPECT_TRUE(redone == with_note);
}

}  // namespace
