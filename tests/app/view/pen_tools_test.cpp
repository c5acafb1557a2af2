// The pen with the arrow, rectangle and text tools, and the pen beside the
// mouse: what the mouse does with a tool, a pen does too; a shape or note drag
// belongs to the device that began it, and the other device's moves, presses
// and loss of range or grab leave it alone; the pen's hover sets the cursor.

#include "app/view/drawmere_view.h"

#include "app/view/drawmere_doc.h"
#include "app/view/shape_overlay.h"
#include "engine/shape_kinds.h"
#include "tests/app/view/pen_test_support.h"
#include "tests/app/view/text_note_test_support.h"
#include "text/text_note_controller.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTabletEvent>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using pen_testing::PenInputTest;
using pen_testing::send_mouse;
using pen_testing::send_pen;
using pen_testing::TestPen;
using view_testing::add_note;

// A kind of drag: the tool, and where the press goes once the drawing is made.
struct DragCase {
    const char* name;
    ToolKind tool;
    std::function<QPointF()> press_point;
};

class PenToolTest : public PenInputTest {
protected:
    void choose_tool(ToolKind tool) {
        doc.tool_settings.tool = tool;
        view->tool_changed(true);
    }
    void press(const QPointingDevice& device, QPointF at) {
        send_pen(view.get(), device, {QEvent::TabletPress, at, 0.7, 0, 0, Qt::LeftButton, stamp()});
    }
    void drag_to(const QPointingDevice& device, QPointF at) {
        send_pen(view.get(), device, {QEvent::TabletMove, at, 0.7, 0, 0, Qt::LeftButton, stamp()});
    }
    void hover(const QPointingDevice& device, QPointF at) {
        send_pen(view.get(), device, {QEvent::TabletMove, at, 0, 0, 0, Qt::NoButton, stamp()});
    }
    void lift(const QPointingDevice& device, QPointF at) {
        send_pen(view.get(), device, {QEvent::TabletRelease, at, 0, 0, 0, Qt::NoButton, stamp()});
    }
    // Press, four moves in contact and the lift.
    void pen_drag(const QPointingDevice& device, QPointF from, QPointF to) {
        press(device, from);
        for (int step = 1; step <= 4; ++step) drag_to(device, from + (to - from) * step / 4.0);
        lift(device, to);
    }
    quint64 stamp() { return next_stamp += 10; }
    void mouse(QEvent::Type type, QPointF at) {
        const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        const Qt::MouseButtons buttons =
            type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(Qt::LeftButton);
        send_mouse(view.get(), type, at, button, buttons, stamp());
    }
    // The pen out of range, as the application's filter passes it on.
    void pen_leaves(const QPointingDevice& device) {
        QTabletEvent leave(QEvent::TabletLeaveProximity, &device, QPointF(), QPointF(), 0, 0, 0, 0,
                           0, 0, Qt::NoModifier, Qt::NoButton, Qt::NoButton);
        view->pen_left_proximity(leave);
    }
    // Note 1, a two-line note left of the middle, in its edit.
    void edit_note() {
        add_note(doc, 1, U"A note to drag about\nand a second line", {-120, -60}, 10);
        view->OnUpdate();
        view->ensure_text_controller();
        ASSERT_TRUE(view->text_controller);
        view->text_controller->begin_edit(1, note_client({0, 5}), false, false);
        ASSERT_TRUE(view->text_controller->session);
    }
    tarnwick::Vec2 note_client(tarnwick::Vec2 local) {
        return tarnwick::text::note_local_to_client(*doc.text_engine->find_note(1), local, doc.view,
                                                    doc.document->world_origin, view->client_width,
                                                    view->client_height);
    }
    int grip_at(QPointF at) {
        return view->text_controller ? view->text_controller->grip_at({at.x(), at.y()}) : -1;
    }
    // The edited note's top edge, which moves it.
    QPointF top_grip() {
        const tarnwick::Vec2 p = note_client({120, -6});
        const QPointF at(std::round(p.x), std::round(p.y));
        EXPECT_EQ(grip_at(at), 3);
        return at;
    }
    // What the drawing holds after a gesture: every shape's parameters, the
    // edited note's place and width, and the history's length.
    std::string outcome() {
        std::ostringstream out;
        out.precision(17);
        for (const tarnwick::Stroke& stroke : doc.document->strokes) {
            const std::optional<tarnwick::Shape> shape =
                tarnwick::Document::shape_for_stroke(doc.document.get(), stroke.id);
            if (!shape) continue;
            out << "shape " << stroke.id;
            for (const auto& [key, point] : shape->points)
                out << ' ' << key << ' ' << point.x << ' ' << point.y;
            for (const auto& [key, value] : shape->scalars) out << ' ' << key << ' ' << value;
            out << '\n';
        }
        if (view->text_controller && view->text_controller->session) {
            const tarnwick::text::NoteEntry& note = view->text_controller->session->working;
            out << "note " << note.id << ' ' << note.anchor.x << ' ' << note.anchor.y << ' '
                << note.layout->wrap_width << '\n';
        }
        out << "entries " << doc.document->journal.size();
        return out.str();
    }
    // The drag of `c` by the pen or the mouse in a fresh drawing after a
    // stroke of `pen` (which stays in range): a press, a move, `meanwhile`
    // with the drag running, a second move and the release. What the drawing
    // holds then.
    std::string drag_outcome(const DragCase& c, const TestPen& pen, bool by_pen,
                             const std::function<void()>& meanwhile) {
        new_drawing_after_a_pen_stroke(pen.tip, c.tool);
        const QPointF at = c.press_point();
        const QPointF first = at + QPointF(10, 6);
        const QPointF last = at + QPointF(40, 24);
        if (by_pen) {
            press(pen.tip, at);
            drag_to(pen.tip, first);
        } else {
            mouse(QEvent::MouseButtonPress, at);
            mouse(QEvent::MouseMove, first);
        }
        EXPECT_TRUE(view->tool_drag_running());
        if (meanwhile) meanwhile();
        if (by_pen) {
            drag_to(pen.tip, last);
            lift(pen.tip, last);
        } else {
            mouse(QEvent::MouseMove, last);
            mouse(QEvent::MouseButtonRelease, last);
        }
        EXPECT_FALSE(view->tool_drag_running());
        return outcome();
    }
    // Where drags begin: a rectangle's right edge and an arrow's head end,
    // each of a shape made for it, and the top edge of note 1 in its edit.
    QPointF rectangle_edge() {
        return handle_at(view->create_shape(tarnwick::rect_shape_kind, {90, 60}, {220, 170}), "e");
    }
    QPointF arrow_end() {
        return handle_at(view->create_shape(tarnwick::arrow_shape_kind, {90, 120}, {220, 120}),
                         "b");
    }
    QPointF note_top() {
        edit_note();
        return top_grip();
    }
    // A fresh drawing in which the pen has drawn a stroke and stays in range.
    void new_drawing_after_a_pen_stroke(const QPointingDevice& device, ToolKind tool) {
        ASSERT_TRUE(doc.OnNewDocument());
        view->OnInitialUpdate();
        choose_tool(ToolKind::pen);
        pen_drag(device, {20, 20}, {60, 30});
        ASSERT_EQ(doc.document->strokes.size(), 1u);
        choose_tool(tool);
    }
    std::vector<int32_t> shape_strokes() const {
        std::vector<int32_t> ids;
        for (const tarnwick::Stroke& stroke : doc.document->strokes) {
            if (stroke.shape_id != 0) ids.push_back(stroke.id);
        }
        return ids;
    }
    // The client position of a handle of a shape, rounded to a pixel.
    QPointF handle_at(int32_t id, const std::string& name) {
        ShapeOverlay overlay;
        EXPECT_TRUE(view->shape_overlay_geometry(id, overlay));
        for (const ShapeOverlayHandle& handle : overlay.handles) {
            if (handle.name == name)
                return {std::round(handle.position.x), std::round(handle.position.y)};
        }
        ADD_FAILURE() << "no handle " << name;
        return {};
    }
    quint64 next_stamp = 1000;
};

TEST_F(PenToolTest, APenDragMakesOneShapeAsOneHistoryEntry) {
    struct Case {
        const char* name;
        ToolKind tool;
        bool eraser_end;
        int32_t kind;
    };
    const Case cases[] = {
        {"arrow", ToolKind::arrow, false, tarnwick::arrow_shape_kind},
        {"rectangle", ToolKind::rect, false, tarnwick::rect_shape_kind},
        {"rectangle with the eraser end", ToolKind::rect, true, tarnwick::rect_shape_kind},
    };
    TestPen pen(71);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(doc.OnNewDocument());
        view->OnInitialUpdate();
        choose_tool(c.tool);
        pen_drag(c.eraser_end ? pen.eraser : pen.tip, {60, 60}, {220, 170});
        const std::vector<int32_t> shapes = shape_strokes();
        ASSERT_EQ(shapes.size(), 1u);
        EXPECT_EQ(doc.document->strokes.size(), 1u) << "no pen stroke besides";
        EXPECT_EQ(doc.document->journal.size(), 1u);
        EXPECT_EQ(tarnwick::Document::shape_for_stroke(doc.document.get(), shapes[0])->kind,
                  c.kind);
        EXPECT_EQ(view->selected_shape_id, shapes[0]);
        EXPECT_FALSE(view->shape_create);
        EXPECT_FALSE(view->live_stroke);
        EXPECT_EQ(view->pen_pointer_id, 0) << "the lift ended the drag";
        // The undo step takes the whole shape.
        view->undo_redo(false);
        EXPECT_FALSE(shape_stroke_present(doc.document.get(), shapes[0]));
    }
}

TEST_F(PenToolTest, APenHoverHighlightsAHandleAndAPenDragOnItResizesUntilTheLift) {
    TestPen pen(72);
    choose_tool(ToolKind::rect);
    pen_drag(pen.tip, {60, 60}, {220, 170});
    const int32_t rect = shape_strokes().at(0);
    ASSERT_EQ(view->selected_shape_id, rect);
    const tarnwick::Shape before = *tarnwick::Document::shape_for_stroke(doc.document.get(), rect);
    const uint64_t entries = doc.document->journal.size();

    // Hovering over the right edge's handle highlights it; away, nothing is.
    const QPointF east = handle_at(rect, "e");
    hover(pen.tip, east);
    EXPECT_EQ(view->hover_handle, "e");
    hover(pen.tip, {300, 20});
    EXPECT_EQ(view->hover_handle, "");

    // Twice, so that a later drag works as the first did.
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        const QPointF from = handle_at(rect, "e");
        const double hw =
            tarnwick::Document::shape_for_stroke(doc.document.get(), rect)->scalars.at("hw");
        press(pen.tip, from);
        EXPECT_TRUE(view->handle_drag);
        EXPECT_EQ(view->drag_handle, "e");
        drag_to(pen.tip, from + QPointF(10, 0));
        drag_to(pen.tip, from + QPointF(20, 0));
        lift(pen.tip, from + QPointF(20, 0));
        EXPECT_FALSE(view->handle_drag);
        EXPECT_EQ(view->pen_pointer_id, 0);
        EXPECT_EQ(doc.document->journal.size(), entries + round);
        const tarnwick::Shape now = *tarnwick::Document::shape_for_stroke(doc.document.get(), rect);
        // The edge comes under the pen's pixel, within the half pixel the handle's
        // drawn place was rounded by.
        EXPECT_NEAR(now.scalars.at("hw"), hw + 10, 0.75) << "the right edge went 20 px right";
        // Hovering after the lift moves nothing.
        hover(pen.tip, from + QPointF(60, 30));
        EXPECT_TRUE(tarnwick::shapes_equal(
            now, *tarnwick::Document::shape_for_stroke(doc.document.get(), rect)));
    }
    EXPECT_FALSE(tarnwick::shapes_equal(
        before, *tarnwick::Document::shape_for_stroke(doc.document.get(), rect)));

    // A pen that leaves range in the middle of a drag ends it as a lost mouse grab does: the
    // rectangle springs back and no entry is added.
    const tarnwick::Shape kept = *tarnwick::Document::shape_for_stroke(doc.document.get(), rect);
    const QPointF from = handle_at(rect, "e");
    press(pen.tip, from);
    drag_to(pen.tip, from + QPointF(30, 0));
    ASSERT_TRUE(view->handle_drag);
    QTabletEvent leave(QEvent::TabletLeaveProximity, &pen.tip, QPointF(), QPointF(), 0, 0, 0, 0, 0,
                       0, Qt::NoModifier, Qt::NoButton, Qt::NoButton);
    view->pen_left_proximity(leave);
    EXPECT_FALSE(view->handle_drag);
    EXPECT_TRUE(tarnwick::shapes_equal(
        kept, *tarnwick::Document::shape_for_stroke(doc.document.get(), rect)));
    EXPECT_EQ(doc.document->journal.size(), entries + 2);
}

TEST_F(PenToolTest, APenTapWithTheTextToolStartsANoteThatTakesTypedCharacters) {
    TestPen pen(73);
    choose_tool(ToolKind::text);
    QApplication::setActiveWindow(view.get());
    view->clearFocus();
    ASSERT_FALSE(view->hasFocus());
    press(pen.tip, {80, 90});
    EXPECT_TRUE(view->hasFocus()) << "the keys go where the pen tapped";
    ASSERT_TRUE(view->text_controller);
    EXPECT_NE(view->text_controller->drag_mode, tarnwick::text::TextDragMode::none);
    EXPECT_TRUE(view->window_timers().is_active(timer_text_drag));
    lift(pen.tip, {80, 90});
    EXPECT_EQ(view->text_controller->drag_mode, tarnwick::text::TextDragMode::none);
    EXPECT_FALSE(view->window_timers().is_active(timer_text_drag));
    EXPECT_EQ(view->pen_pointer_id, 0);
    ASSERT_TRUE(view->text_controller->session);
    for (const char* key : {"H", "i"}) {
        QKeyEvent typed(QEvent::KeyPress, key[0] == 'H' ? Qt::Key_H : Qt::Key_I,
                        key[0] == 'H' ? Qt::ShiftModifier : Qt::NoModifier,
                        QString::fromLatin1(key));
        QApplication::sendEvent(view.get(), &typed);
    }
    EXPECT_EQ(view->text_controller->session->buffer.text(), U"Hi");
}

// Each kind of drag the mouse makes goes on, and ends as it would have, when
// a pen that drew before leaves range meanwhile. Before, the shape sprang back
// or the drag was cut.
TEST_F(PenToolTest, APenLeavingRangeLeavesEachKindOfMouseDragRunning) {
    const auto empty_canvas = [] { return QPointF(40, 190); };
    const DragCase cases[] = {
        {"a rectangle's handle", ToolKind::rect, [this] { return rectangle_edge(); }},
        {"a rectangle being made", ToolKind::rect, empty_canvas},
        {"an arrow's end", ToolKind::arrow, [this] { return arrow_end(); }},
        {"an arrow being made", ToolKind::arrow, empty_canvas},
        {"a note's top grip", ToolKind::text, [this] { return note_top(); }},
        {"a note being made", ToolKind::text, empty_canvas},
    };
    TestPen pen(74);
    for (const DragCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string undisturbed = drag_outcome(c, pen, false, {});
        const std::string left = drag_outcome(c, pen, false, [&] {
            pen_leaves(pen.tip);
            EXPECT_TRUE(view->tool_drag_running());
            EXPECT_EQ(view->drag_source, InputSource::mouse);
        });
        EXPECT_EQ(left, undisturbed);
    }
}

// A pen's shape or note drag follows the pen alone: the mouse's moves and
// presses meanwhile, and a lost mouse grab, change nothing of it; the pen
// leaving range ends it.
TEST_F(PenToolTest, APensDragFollowsThePenAlone) {
    const DragCase cases[] = {
        {"a rectangle's handle", ToolKind::rect, [this] { return rectangle_edge(); }},
        {"a note's top grip", ToolKind::text, [this] { return note_top(); }},
    };
    TestPen pen(75);
    for (const DragCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string undisturbed = drag_outcome(c, pen, true, {});
        const std::string with_mouse = drag_outcome(c, pen, true, [&] {
            mouse(QEvent::MouseMove, {300, 220});
            mouse(QEvent::MouseButtonPress, {300, 220});
            mouse(QEvent::MouseMove, {250, 200});
            mouse(QEvent::MouseButtonRelease, {250, 200});
            view->mouse_capture_lost();
            EXPECT_TRUE(view->tool_drag_running());
            EXPECT_EQ(view->drag_source, InputSource::pen);
        });
        EXPECT_EQ(with_mouse, undisturbed);

        // Out of range in the middle of the drag: it ends there.
        new_drawing_after_a_pen_stroke(pen.tip, c.tool);
        if (HasFatalFailure()) return;
        const QPointF at = c.press_point();
        press(pen.tip, at);
        drag_to(pen.tip, at + QPointF(10, 6));
        ASSERT_TRUE(view->tool_drag_running());
        pen_leaves(pen.tip);
        EXPECT_FALSE(view->tool_drag_running());
    }
}

// A pan follows the device that began it. The pen touching and lifted, or
// hovering, while the mouse pans leaves the mouse's pan as it is; the mouse's
// moves, clicks and lost grab leave the pen's. Before, the pen's lift ended
// the mouse's pan and its hover moved it.
TEST_F(PenToolTest, APanFollowsTheDeviceThatBeganIt) {
    TestPen pen(78);
    new_drawing_after_a_pen_stroke(pen.tip, ToolKind::pen);
    if (HasFatalFailure()) return;
    send_mouse(view.get(), QEvent::MouseButtonPress, {100, 100}, Qt::MiddleButton, Qt::MiddleButton,
               stamp());
    send_mouse(view.get(), QEvent::MouseMove, {120, 100}, Qt::NoButton, Qt::MiddleButton, stamp());
    ASSERT_TRUE(view->panning);
    tarnwick::CanvasView held = doc.view;
    press(pen.tip, {200, 150});
    hover(pen.tip, {240, 180});
    lift(pen.tip, {240, 180});
    hover(pen.tip, {20, 20});
    EXPECT_TRUE(view->panning) << "the mouse still pans";
    EXPECT_EQ(doc.view.center_x, held.center_x);
    EXPECT_EQ(doc.view.center_y, held.center_y);
    send_mouse(view.get(), QEvent::MouseMove, {140, 110}, Qt::NoButton, Qt::MiddleButton, stamp());
    EXPECT_NE(doc.view.center_x, held.center_x) << "the mouse's move pans";
    send_mouse(view.get(), QEvent::MouseButtonRelease, {140, 110}, Qt::MiddleButton, Qt::NoButton,
               stamp());
    EXPECT_FALSE(view->panning);

    // The barrel held as the tip touches: the pen's pan.
    send_pen(
        view.get(), pen.tip,
        {QEvent::TabletPress, {100, 100}, 0.5, 0, 0, Qt::LeftButton | Qt::MiddleButton, stamp()});
    ASSERT_TRUE(view->panning);
    held = doc.view;
    mouse(QEvent::MouseMove, {10, 10});
    mouse(QEvent::MouseButtonPress, {10, 10});
    mouse(QEvent::MouseButtonRelease, {30, 20});
    view->mouse_capture_lost();
    EXPECT_TRUE(view->panning) << "the pen still pans";
    EXPECT_EQ(doc.view.center_x, held.center_x);
    EXPECT_EQ(doc.document->strokes.size(), 1u) << "the click drew nothing";
    drag_to(pen.tip, {130, 120});
    EXPECT_NE(doc.view.center_x, held.center_x) << "the pen's move pans";
    lift(pen.tip, {130, 120});
    EXPECT_FALSE(view->panning);
}

// A press of the left button while a stroke or a pan runs starts nothing with
// the arrow, rectangle or text tool, as with the pen tool. Before, a press
// during a pen stroke (the tool chosen by its key meanwhile) or a middle-button
// pan began a shape or note drag; the pan's end took the left release, and the
// drag went on after both buttons were up, drawing an arrow where the pointer
// merely hovered.
TEST_F(PenToolTest, ALeftPressDuringAStrokeOrAPanStartsNoShapeOrNote) {
    struct Case {
        const char* name;
        ToolKind tool;
        bool during_pan;  // else during a pen stroke
        bool double_click;
    };
    const Case cases[] = {
        {"the arrow tool during a pen stroke", ToolKind::arrow, false, false},
        {"the rectangle tool during a pen stroke", ToolKind::rect, false, false},
        {"the text tool during a pen stroke", ToolKind::text, false, false},
        {"a double click of the text tool during a pen stroke", ToolKind::text, false, true},
        {"the arrow tool during a middle-button pan", ToolKind::arrow, true, false},
        {"the text tool during a middle-button pan", ToolKind::text, true, false},
    };
    TestPen pen(79);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(doc.OnNewDocument());
        view->OnInitialUpdate();
        choose_tool(ToolKind::pen);
        const Qt::MouseButtons held = c.during_pan ? Qt::MiddleButton : Qt::NoButton;
        if (c.during_pan) {
            send_mouse(view.get(), QEvent::MouseButtonPress, {40, 40}, Qt::MiddleButton, held,
                       stamp());
            ASSERT_TRUE(view->panning);
        } else {
            press(pen.tip, {40, 40});
            drag_to(pen.tip, {60, 50});
            ASSERT_TRUE(view->live_stroke);
        }
        choose_tool(c.tool);
        const QEvent::Type press_type =
            c.double_click ? QEvent::MouseButtonDblClick : QEvent::MouseButtonPress;
        send_mouse(view.get(), press_type, {150, 100}, Qt::LeftButton, held | Qt::LeftButton,
                   stamp());
        EXPECT_FALSE(view->tool_drag_running());
        send_mouse(view.get(), QEvent::MouseMove, {250, 160}, Qt::NoButton, held | Qt::LeftButton,
                   stamp());
        send_mouse(view.get(), QEvent::MouseButtonRelease, {250, 160}, Qt::LeftButton, held,
                   stamp());
        if (c.during_pan) {
            send_mouse(view.get(), QEvent::MouseButtonRelease, {250, 160}, Qt::MiddleButton,
                       Qt::NoButton, stamp());
        } else {
            drag_to(pen.tip, {80, 60});
            lift(pen.tip, {80, 60});
        }
        // Both buttons up, the pointer hovers on.
        mouse(QEvent::MouseMove, {290, 200});
        EXPECT_FALSE(view->tool_drag_running());
        EXPECT_FALSE(view->live_stroke);
        EXPECT_FALSE(view->panning);
        EXPECT_TRUE(shape_strokes().empty());
        EXPECT_TRUE(doc.text_engine->notes().empty());
        EXPECT_EQ(doc.document->strokes.size(), c.during_pan ? 0u : 1u);
    }
}

// Hovering over a note's grips, the pen shows the cursors the mouse shows:
// the move cursor on the top edge, the sideways one on a side edge, the text
// cursor elsewhere. Before, the text cursor stayed.
TEST_F(PenToolTest, ThePensHoverShowsTheGripCursors) {
    TestPen pen(76);
    choose_tool(ToolKind::text);
    edit_note();
    std::optional<QPointF> side;
    for (int y = 0; y < view->height() && !side; ++y) {
        for (int x = 0; x < view->width() && !side; ++x) {
            const int grip = grip_at(QPointF(x, y));
            if (grip == 4 || grip == 5) side = QPointF(x, y);
        }
    }
    ASSERT_TRUE(side);
    const tarnwick::Vec2 inside = note_client({20, 10});
    const QPointF text(std::round(inside.x), std::round(inside.y));
    ASSERT_EQ(grip_at(text), 0);
    const struct {
        const char* name;
        QPointF at;
        Qt::CursorShape cursor;
    } hovers[] = {
        {"top edge", top_grip(), Qt::SizeAllCursor},
        {"in the text", text, Qt::IBeamCursor},
        {"side edge", *side, Qt::SizeHorCursor},
        {"top edge again", top_grip(), Qt::SizeAllCursor},
    };
    for (const auto& hover_case : hovers) {
        SCOPED_TRACE(hover_case.name);
        hover(pen.tip, hover_case.at);
        EXPECT_EQ(view->cursor().shape(), hover_case.cursor);
    }
}

// A handle pressed and released where it was pressed, by the mouse or the pen,
// leaves the drawing as it was: no new revision, no modified mark, no entry.
TEST_F(PenToolTest, AHandlePressedAndReleasedWithoutAMoveChangesNothing) {
    struct Case {
        const char* name;
        ToolKind tool;
        int32_t kind;
        const char* handle;
        bool pen;
    };
    const Case cases[] = {
        {"a rectangle's corner, by the mouse", ToolKind::rect, tarnwick::rect_shape_kind, "se",
         false},
        {"a rectangle's corner, by the pen", ToolKind::rect, tarnwick::rect_shape_kind, "se", true},
        {"an arrow's end, by the mouse", ToolKind::arrow, tarnwick::arrow_shape_kind, "b", false},
        {"an arrow's curve, by the pen", ToolKind::arrow, tarnwick::arrow_shape_kind, "curve",
         true},
    };
    TestPen pen(77);
    const std::string path = testing::TempDir() + "handle_click.dmr";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(doc.OnNewDocument());
        view->OnInitialUpdate();
        choose_tool(c.tool);
        const int32_t id = view->create_shape(c.kind, {90, 60}, {220, 170});
        ASSERT_GT(id, 0);
        drawmere_doc_testing::capture_log([&] { ASSERT_TRUE(doc.OnSaveDocument(path)); });
        ASSERT_FALSE(doc.IsModified());
        const uint64_t revision = doc.document->revision;
        const uint64_t entries = doc.document->journal.size();
        const std::string before = outcome();
        // Off the marker's centre, as a hand presses it.
        const QPointF at = handle_at(id, c.handle) + QPointF(3, -2);
        if (c.pen) {
            press(pen.tip, at);
            EXPECT_TRUE(view->handle_drag);
            lift(pen.tip, at);
        } else {
            mouse(QEvent::MouseButtonPress, at);
            EXPECT_TRUE(view->handle_drag);
            mouse(QEvent::MouseButtonRelease, at);
        }
        EXPECT_FALSE(view->handle_drag);
        EXPECT_EQ(doc.document->revision, revision);
        EXPECT_FALSE(doc.IsModified());
        EXPECT_EQ(doc.document->journal.size(), entries);
        EXPECT_EQ(outcome(), before);
    }
}

// A shape edit whose steps went somewhere and came back, or that was cancelled,
// leaves the shape as it began and records nothing, so a saved drawing stays
// saved although each step raised the revision: a handle dragged away and back
// by the mouse or the pen, a handle drag that the R key or the pen leaving
// range cancels, and the line width slider moved and moved back. Saved in the
// middle of such an edit, the drawing is modified once the edit goes back to
// what it was before the save.
TEST_F(PenToolTest, AShapeEditThatEndsAsItBeganLeavesASavedDrawingSaved) {
    enum class Gesture { mouse_drag, pen_drag, key_cancel, pen_cancel, slider, saved_meanwhile };
    struct Case {
        const char* name;
        Gesture gesture;
        bool modified;
    };
    const Case cases[] = {
        {"a corner dragged away and back by the mouse", Gesture::mouse_drag, false},
        {"a corner dragged away and back by the pen", Gesture::pen_drag, false},
        {"a corner drag cancelled by the R key", Gesture::key_cancel, false},
        {"a pen's corner drag cancelled as it leaves range", Gesture::pen_cancel, false},
        {"the line width slider moved away and back", Gesture::slider, false},
        {"a drawing saved in the middle of the drag", Gesture::saved_meanwhile, true},
    };
    TestPen pen(78);
    const std::string path = testing::TempDir() + "edit_and_back.dmr";
    const auto save = [&] {
        drawmere_doc_testing::capture_log([&] { ASSERT_TRUE(doc.OnSaveDocument(path)); });
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(doc.OnNewDocument());
        view->OnInitialUpdate();
        choose_tool(ToolKind::rect);
        const int32_t id = view->create_shape(tarnwick::rect_shape_kind, {90, 60}, {220, 170});
        ASSERT_GT(id, 0);
        // The corner where a first drag left it: a drag back to that pixel
        // makes the same shape again.
        const QPointF start = handle_at(id, "se") + QPointF(3, -2);
        const QPointF corner = start + QPointF(12, 9);
        mouse(QEvent::MouseButtonPress, start);
        mouse(QEvent::MouseMove, corner);
        mouse(QEvent::MouseButtonRelease, corner);
        view->adopt_shape_style(id);
        view->tool_changed(true);
        save();
        ASSERT_FALSE(doc.IsModified());
        const uint64_t revision = doc.document->revision;
        const uint64_t entries = doc.document->journal.size();
        const std::string before = outcome();

        const QPointF away = corner + QPointF(30, 20);
        switch (c.gesture) {
            case Gesture::mouse_drag:
            case Gesture::saved_meanwhile:
                mouse(QEvent::MouseButtonPress, corner);
                mouse(QEvent::MouseMove, away);
                if (c.gesture == Gesture::saved_meanwhile) save();
                mouse(QEvent::MouseMove, corner);
                mouse(QEvent::MouseButtonRelease, corner);
                break;
            case Gesture::pen_drag:
                press(pen.tip, corner);
                drag_to(pen.tip, away);
                drag_to(pen.tip, corner);
                lift(pen.tip, corner);
                break;
            case Gesture::key_cancel:
                mouse(QEvent::MouseButtonPress, corner);
                mouse(QEvent::MouseMove, away);
                EXPECT_TRUE(view->handle_key('R', true, false, false, false));
                EXPECT_FALSE(view->handle_drag);
                mouse(QEvent::MouseButtonRelease, away);
                break;
            case Gesture::pen_cancel:
                press(pen.tip, corner);
                drag_to(pen.tip, away);
                pen_leaves(pen.tip);
                EXPECT_FALSE(view->handle_drag);
                break;
            case Gesture::slider: {
                ToolSettings& tools = doc.tool_settings;
                const double width = tools.line_width;
                for (const double step : {width * 2.0, width * 3.0, width}) {
                    tools.line_width = step;
                    view->tool_changed(false);
                }
                view->tool_changed(true);
                break;
            }
        }
        EXPECT_FALSE(view->handle_drag);
        EXPECT_GT(doc.document->revision, revision) << "the steps drew the shape elsewhere";
        EXPECT_EQ(outcome(), before);
        EXPECT_EQ(doc.document->journal.size(), entries);
        EXPECT_EQ(doc.IsModified(), c.modified);
    }
}

}  // namespace
