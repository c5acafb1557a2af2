// Arrows and rectangles on the canvas view, driven by mouse events on Qt's
// offscreen platform: presses select, drag handles or create; history entries
// per gesture; deleted shapes leave the selection; the overlay's pixels.

#include "app/view/drawmere_doc.h"
#include "app/view/drawmere_view.h"
#include "app/view/shape_overlay.h"
#include "automation/md5.h"
#include "engine/history.h"
#include "tests/app/view/drawmere_doc_test_support.h"

#include <QApplication>
#include <QImage>
#include <QMouseEvent>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

namespace {

using drawmere_doc_testing::add_test_stroke;
using drawmere_doc_testing::CountingFrame;
using tarnwick::Document;
using tarnwick::Vec2;

// The tests' numbers rest on this size. At zoom 1 and with the view centred on the origin, client
// pixel (x, y) stands for the world point (x + 0.5 - 200, y + 0.5 - 150), the centre of the pixel.
constexpr int view_width = 400;
constexpr int view_height = 300;

// Drives a shown view with synthetic mouse events and reads its public state and the document's
// journal afterwards. Each test starts with an empty drawing, the arrow tool and nothing in the
// journal.
class ShapeViewTest : public testing::Test {
public:
    void SetUp() override {
        doc.set_frame(&frame);
        view = new CDrawmereView();
        view->set_document(&doc);
        view->resize(view_width, view_height);
        view->OnInitialUpdate();
        view->show();
        QApplication::processEvents();
        choose_tool(ToolKind::arrow);
    }
    void TearDown() override {
        delete view;
        doc.set_frame(nullptr);
    }

    // The setting is written before the view is told, as the view reads it from the document. True
    // marks a finished change; the slider test passes false for the steps in between.
    void choose_tool(ToolKind tool) {
        doc.tool_settings.tool = tool;
        view->tool_changed(true);
    }

    void mouse(QEvent::Type type, QPoint point, Qt::MouseButton button) {
        // A move reports the left button as held even when nothing was pressed, so hovering and
        // dragging look alike in the event, and only the view's own state tells them apart.
        const Qt::MouseButtons buttons =
            type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(Qt::LeftButton);
        QMouseEvent event(type, QPointF(point), view->mapToGlobal(QPointF(point)), button, buttons,
                          Qt::NoModifier);
        // sendEvent delivers before it returns, so the event can live on the stack and the view's
        // state can be checked on the next line.
        QApplication::sendEvent(view, &event);
    }
    void press(QPoint point) { mouse(QEvent::MouseButtonPress, point, Qt::LeftButton); }
    void move(QPoint point) { mouse(QEvent::MouseMove, point, Qt::NoButton); }
    void release(QPoint point) { mouse(QEvent::MouseButtonRelease, point, Qt::LeftButton); }
    // The moves are spread evenly and the last lands exactly on the target: (100, 150) to (300,
    // 150) in four steps visits x = 150, 200, 250 and 300. steps must be at least 1, or the
    // release comes with no move before it.
    void drag(QPoint from, QPoint to, int steps = 4) {
        press(from);
        for (int step = 1; step <= steps; ++step) {
            move(from + (to - from) * step / steps);
        }
        release(to);
    }

    Document& engine() { return *doc.document; }
    // Undone entries still count here until a new edit drops them; journal_cursor tells how many
    // are applied.
    uint64_t entries() { return engine().journal.size(); }

    ShapeOverlay overlay_of(int32_t id) {
        ShapeOverlay overlay;
        EXPECT_TRUE(view->shape_overlay_geometry(id, overlay));
        return overlay;
    }
    // Gives the whole pixel nearest to the handle, so a press there can be up to half a pixel off
    // on each axis. An unknown name fails the test and yields (0, 0).
    QPoint marker(int32_t id, const std::string& name) {
        for (const ShapeOverlayHandle& handle : overlay_of(id).handles) {
            if (handle.name == name) {
                return {static_cast<int>(std::lround(handle.position.x)),
                        static_cast<int>(std::lround(handle.position.y))};
            }
        }
        ADD_FAILURE() << "no handle " << name;
        return {};
    }

    // An arrow from client (100, 150) to (300, 150), made by a drag.
    int32_t drag_out_arrow() {
        drag({100, 150}, {300, 150});
        return last_shape_stroke();
    }
    int32_t last_shape_stroke() {
        // Searches from the end of the list, so the shape added last is found first. Strokes with
        // shape_id 0 are not shapes and are passed over; 0 is returned when there is no shape.
        for (auto stroke = engine().strokes.rbegin(); stroke != engine().strokes.rend(); ++stroke) {
            if (stroke->shape_id != 0) return stroke->id;
        }
        return 0;
    }

    CountingFrame frame;
    CDrawmereDoc doc;
    CDrawmereView* view = nullptr;
};

TEST_F(ShapeViewTest, APressSelectsDragsAHandleOrCreatesByWhatIsUnderIt) {
    struct Case {
        const char* name;
        // A function rather than a point, because the handles' places are known only once the
        // arrow exists. The lambdas capture nothing, so they convert to this plain pointer.
        QPoint (*point)(ShapeViewTest&, int32_t arrow);
        bool handle_drag;
        const char* handle;
        bool create;
        bool selects_arrow;
    };
    const Case cases[] = {
        {"a click on the line selects without a drag",
         [](ShapeViewTest&, int32_t) { return QPoint(150, 150); }, false, "", false, true},
        {"a press on an end point drags it",
         [](ShapeViewTest& t, int32_t id) { return t.marker(id, "b"); }, true, "b", false, true},
        {"a press on the curve handle drags it",
         [](ShapeViewTest& t, int32_t id) { return t.marker(id, "curve"); }, true, "curve", false,
         true},
        {"a press on empty canvas starts a shape",
         [](ShapeViewTest&, int32_t) { return QPoint(200, 40); }, false, "", true, false},
    };
    const int32_t arrow = drag_out_arrow();
    ASSERT_GT(arrow, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Creating the arrow, or the case before, may have left it selected; clearing that shows
        // that the press itself selects.
        view->selected_shape_id = 0;
        const uint64_t before = entries();
        press(c.point(*this, arrow));
        EXPECT_EQ(view->handle_drag, c.handle_drag);
        EXPECT_EQ(view->drag_handle, c.handle);
        EXPECT_EQ(view->shape_create, c.create);
        EXPECT_EQ(view->selected_shape_id == arrow, c.selects_arrow);
        // Ending by cancel instead of release keeps the cases independent: the journal must be as
        // long as before, even for the press that began a shape.
        view->cancel_shape_interaction();
        EXPECT_FALSE(view->handle_drag || view->shape_create);
        EXPECT_EQ(entries(), before);
    }
}

TEST_F(ShapeViewTest, EachGestureIsOneHistoryEntry) {
    // A create drag adds the shape once, on the first move that makes it
    // valid; a pointer still at the press point makes nothing.
    press({100, 150});
    move({100, 150});
    EXPECT_EQ(entries(), 0u);
    EXPECT_EQ(view->created_shape_id, 0);
    // The first move with any length. It adds the arrow and its entry at once; the moves after it
    // reshape that same arrow without adding entries.
    move({200, 150});
    ASSERT_EQ(entries(), 1u);
    const int32_t arrow = view->created_shape_id;
    ASSERT_GT(arrow, 0);
    move({250, 170});
    move({300, 150});
    release({300, 150});
    EXPECT_EQ(entries(), 1u);
    EXPECT_EQ(view->selected_shape_id, arrow);
    EXPECT_FALSE(view->shape_create);

    // A handle drag of many moves is one entry.
    const Vec2 tip_before = Document::shape_for_stroke(&engine(), arrow)->points.at("b");
    // The arrow's tip was left at client (300, 150), so this drag moves it by 20 and -50 pixels,
    // which are world units at zoom 1. The tolerance of 1 covers the rounding in marker().
    drag(marker(arrow, "b"), {320, 100}, 6);
    EXPECT_EQ(entries(), 2u);
    EXPECT_FALSE(view->handle_drag);
    const Vec2 tip_after = Document::shape_for_stroke(&engine(), arrow)->points.at("b");
    EXPECT_NEAR(tip_after.x, tip_before.x + 20.0, 1.0);
    EXPECT_NEAR(tip_after.y, tip_before.y - 50.0, 1.0);

    // Ten steps of the line-width slider, then its release: one entry.
    const double width_before = Document::shape_for_stroke(&engine(), arrow)->width;
    // The widths run from 5 to 14. While the slider moves, the changes gather in an open shape
    // session and the journal stays at two entries; the final call with true closes the session
    // and writes the third.
    for (int step = 1; step <= 10; ++step) {
        doc.tool_settings.line_width = 4.0 + step;
        view->tool_changed(false);
    }
    EXPECT_TRUE(engine().shape_session.active);
    EXPECT_EQ(entries(), 2u);
    view->tool_changed(true);
    EXPECT_FALSE(engine().shape_session.active);
    EXPECT_EQ(entries(), 3u);
    EXPECT_DOUBLE_EQ(Document::shape_for_stroke(&engine(), arrow)->width, 14.0);
    // Had the arrow been 14 wide before, the third entry would have recorded no change.
    EXPECT_NE(width_before, 14.0);

    // A width that comes back within 1e-9 relative keeps the old one exactly.
    doc.tool_settings.line_width = 14.0 * (1.0 + 1e-12);
    view->tool_changed(true);
    EXPECT_EQ(entries(), 3u);
    EXPECT_EQ(Document::shape_for_stroke(&engine(), arrow)->width, 14.0);
}

TEST_F(ShapeViewTest, SelectingAShapeShowsItsStyleInThePalette) {
    choose_tool(ToolKind::rect);
    doc.tool_settings.line_width = 6.0;
    doc.tool_settings.shape_color = {0.9, 0.2, 0.1};
    const int32_t rect = view->create_shape(tarnwick::rect_shape_kind, {100, 80}, {300, 220});
    ASSERT_GT(rect, 0);
    view->selected_shape_id = 0;
    // Seen twice as close, the line is twice as wide on screen.
    doc.view.zoom = 2.0;
    // Both settings now differ from the rectangle's, so the checks pass only if the press writes
    // the shape's style back.
    doc.tool_settings.line_width = 1.0;
    doc.tool_settings.shape_color = {0.0, 0.0, 0.0};
    frame.posts.clear();
    // The top edge, world y -69.5, lies at client y 11 at zoom 2.
    press({200, 11});
    release({200, 11});
    EXPECT_EQ(view->selected_shape_id, rect);
    // The palette holds the width as seen on screen: 6 world units at zoom 2 give 12.
    EXPECT_DOUBLE_EQ(doc.tool_settings.line_width, 12.0);
    EXPECT_DOUBLE_EQ(doc.tool_settings.shape_color[0], 0.9);
    ASSERT_FALSE(frame.posts.empty());
    EXPECT_FALSE(frame.posts.back());
}

TEST_F(ShapeViewTest, SmallShapesAreNeitherHoveredNorGrabbed) {
    // 30 pixels long: its handles span less than 48 pixels.
    const int32_t arrow = view->create_shape(tarnwick::arrow_shape_kind, {185, 150}, {215, 150});
    ASSERT_GT(arrow, 0);
    view->selected_shape_id = 0;
    // Editability depends on the size on screen, not in the world: 30 pixels fall short of the 48
    // needed, while at zoom 4 the same arrow spans 120.
    EXPECT_FALSE(view->is_shape_editable(arrow));
    move({200, 150});
    EXPECT_EQ(view->hover_shape_id, 0);
    EXPECT_EQ(view->shape_handle_at(arrow, {215, 150}), "");
    // The press falls right on the small arrow, yet it starts a new shape instead of selecting.
    press({200, 150});
    EXPECT_TRUE(view->shape_create);
    view->cancel_shape_interaction();

    // Zoomed in, the same arrow can be hovered and grabbed.
    doc.view.zoom = 4.0;
    EXPECT_TRUE(view->is_shape_editable(arrow));
    // At zoom 4 the arrow runs from client x 142 to 262 at y 152, so this point is close to its
    // line. At zoom 1 it would have lain left of the arrow's start at 185.
    move({180, 150});
    EXPECT_EQ(view->hover_shape_id, arrow);
}

TEST_F(ShapeViewTest, AToolChangeMidCreateKeepsTheShapeMadeSoFar) {
    press({100, 150});
    move({250, 150});
    const int32_t arrow = view->created_shape_id;
    ASSERT_GT(arrow, 0);
    // Changing tools ends the gesture but does not undo it: the arrow and its one entry remain,
    // and only the selection is cleared.
    choose_tool(ToolKind::pen);
    EXPECT_FALSE(view->shape_create);
    EXPECT_EQ(view->selected_shape_id, 0);
    EXPECT_TRUE(Document::shape_for_stroke(&engine(), arrow).has_value());
    EXPECT_EQ(entries(), 1u);
    // The release that follows belongs to nothing.
    release({260, 150});
    EXPECT_EQ(entries(), 1u);
}

TEST_F(ShapeViewTest, ALostCaptureEndsADragAsCancelled) {
    const int32_t arrow = drag_out_arrow();
    // A copy, since the drag below edits the shape in the document.
    const tarnwick::Shape before = *Document::shape_for_stroke(&engine(), arrow);
    press(marker(arrow, "b"));
    move({350, 60});
    // Shows that the drag really changed the arrow; otherwise finding the old shape afterwards
    // would prove nothing.
    ASSERT_FALSE(tarnwick::shapes_equal(*Document::shape_for_stroke(&engine(), arrow), before));
    view->shape_capture_lost();
    EXPECT_FALSE(view->handle_drag);
    EXPECT_TRUE(tarnwick::shapes_equal(*Document::shape_for_stroke(&engine(), arrow), before));
    EXPECT_EQ(entries(), 1u);
    // Later moves no longer drag.
    move({360, 70});
    EXPECT_TRUE(tarnwick::shapes_equal(*Document::shape_for_stroke(&engine(), arrow), before));

    // Losing the capture treats the two gestures differently. A handle drag goes back to the shape
    // before it and leaves no entry, while a shape being created stays as far as it was drawn,
    // with its entry.
    press({100, 40});
    move({250, 40});
    ASSERT_GT(view->created_shape_id, 0);
    const int32_t made = view->created_shape_id;
    view->shape_capture_lost();
    EXPECT_FALSE(view->shape_create);
    EXPECT_TRUE(shape_stroke_present(&engine(), made));
    EXPECT_EQ(entries(), 2u);
}

TEST_F(ShapeViewTest, AResizeMarkerStaysUnderThePointer) {
    choose_tool(ToolKind::rect);
    const int32_t rect = view->create_shape(tarnwick::rect_shape_kind, {120, 90}, {280, 210});
    ASSERT_GT(rect, 0);
    for (const char* name : {"se", "e", "nw"}) {
        SCOPED_TRACE(name);
        // The three drags work on the same rectangle in turn, so the marker's place is read afresh
        // each time.
        const QPoint from = marker(rect, name);
        const QPoint to = from + QPoint(23, 17);
        drag(from, to, 3);
        for (const ShapeOverlayHandle& handle : overlay_of(rect).handles) {
            if (handle.name != name) continue;
            // The marker sits at the centre of the pixel the pointer is on,
            // along the axes the handle moves.
            EXPECT_NEAR(handle.position.x, to.x() + 0.5, 0.5);
            // The "e" handle moves along x only, so its y does not follow the pointer's 17 pixels.
            if (std::string(name) != "e") {
                EXPECT_NEAR(handle.position.y, to.y() + 0.5, 0.5);
            }
        }
    }
}

TEST_F(ShapeViewTest, EqualDistancesTakeTheLaterHandle) {
    ShapeOverlay overlay;
    overlay.handles = {{"first", tarnwick::ShapeHandleKind::end_point, {10.0, 10.0}, {}},
                       {"second", tarnwick::ShapeHandleKind::end_point, {16.0, 10.0}, {}},
                       {"far", tarnwick::ShapeHandleKind::end_point, {40.0, 10.0}, {}}};
    // x = 13 is 3 away from both 10 and 16, and the later entry wins. At 12.9 the distances are
    // 2.9 and 3.1, so the first wins outright.
    EXPECT_EQ(nearest_overlay_handle(overlay, {13.0, 10.0}), "second");
    EXPECT_EQ(nearest_overlay_handle(overlay, {12.9, 10.0}), "first");
    // The reach is 8 pixels, with the limit included: 48 is exactly 8 from the handle at 40 and
    // still hits, while 48.1 finds nothing and gives an empty name.
    EXPECT_EQ(nearest_overlay_handle(overlay, {48.0, 10.0}), "far");
    EXPECT_EQ(nearest_overlay_handle(overlay, {48.1, 10.0}), "");
}

TEST_F(ShapeViewTest, ADeletedShapeLeavesTheSelectionAndIsNotEdited) {
    // [create A, delete A, stroke S]: Undo, Undo, select A, Redo (A hidden
    // again), then a line-width change must not touch A nor drop S's redo.
    const int32_t arrow = drag_out_arrow();
    ASSERT_GT(arrow, 0);
    ASSERT_TRUE(view->delete_selected_shape());
    EXPECT_EQ(view->selected_shape_id, 0);
    ASSERT_GT(add_test_stroke(&engine(), 40.0), 0);
    // Three entries: create, delete, stroke. After two undos the cursor stands at 1 with the arrow
    // visible; the redo below moves it to 2 and hides the arrow again.
    const uint64_t all = entries();
    view->undo_redo(false);
    view->undo_redo(false);
    ASSERT_EQ(engine().journal_cursor, all - 2);
    // Selecting must not write to the journal, or the two undone entries would be lost and the
    // redo below would have nothing to do.
    press({150, 150});
    release({150, 150});
    ASSERT_EQ(view->selected_shape_id, arrow);
    view->undo_redo(true);
    ASSERT_EQ(engine().journal_cursor, all - 1);
    EXPECT_EQ(view->selected_shape_id, 0);

    view->selected_shape_id = arrow;  // as a view that missed the redo would hold it
    // Each step would open a shape session if the hidden arrow still passed as selected. The view
    // has to notice that the shape is gone, drop the selection and leave the session closed.
    for (double width : {9.0, 11.0}) {
        doc.tool_settings.line_width = width;
        view->tool_changed(false);
    }
    view->tool_changed(true);
    EXPECT_EQ(view->selected_shape_id, 0);
    EXPECT_FALSE(engine().shape_session.active);
    EXPECT_EQ(entries(), all);
    // The stroke is still next in line to be redone, which shows that no edit has cut the journal
    // at the cursor.
    EXPECT_EQ(engine().history_preview(true).name, "brush stroke");
    view->selected_shape_id = arrow;
    EXPECT_FALSE(view->delete_selected_shape());
    // Direct calls with the hidden shape's id are refused as well, without an entry.
    EXPECT_EQ(view->drag_shape_handle(arrow, "b", {350, 150}), ShapeChange::refused);
    EXPECT_EQ(view->restyle_shape(arrow, true, 3.0, false, 0, 0, 0), ShapeChange::refused);
    EXPECT_EQ(entries(), all);
}

TEST_F(ShapeViewTest, DeleteThenUndoBringsTheArrowBack) {
    const int32_t arrow = drag_out_arrow();
    // A finished create drag leaves its shape selected, and the delete below relies on that.
    ASSERT_EQ(view->selected_shape_id, arrow);
    ASSERT_TRUE(view->delete_selected_shape());
    EXPECT_FALSE(shape_stroke_present(&engine(), arrow));
    view->undo_redo(false);
    EXPECT_TRUE(shape_stroke_present(&engine(), arrow));
    EXPECT_TRUE(view->is_shape_editable(arrow));
}

TEST_F(ShapeViewTest, AutomationMakesReshapesAndRestylesAsTheUserWould) {
    const int32_t arrow = view->create_shape(tarnwick::arrow_shape_kind, {100, 100}, {300, 100});
    ASSERT_GT(arrow, 0);
    EXPECT_EQ(view->selected_shape_id, arrow);
    EXPECT_EQ(view->drag_shape_handle(arrow, "a", {100, 200}), ShapeChange::changed);
    // Client y 200 is the pixel centre 200.5, less half the view's height of 150: 50.5.
    EXPECT_NEAR(Document::shape_for_stroke(&engine(), arrow)->points.at("a").y, 50.5, 1e-9);
    EXPECT_EQ(view->drag_shape_handle(arrow, "no such handle", {100, 200}), ShapeChange::refused);
    EXPECT_EQ(view->restyle_shape(arrow, true, 8.0, true, 0.5, 0.25, 1.0), ShapeChange::changed);
    const tarnwick::Shape shape = *Document::shape_for_stroke(&engine(), arrow);
    EXPECT_DOUBLE_EQ(shape.width, 8.0);
    EXPECT_DOUBLE_EQ(shape.color[1], 0.25);
    // Creating, dragging and restyling make one entry each; the refused drag adds none.
    EXPECT_EQ(entries(), 3u);
    // Both points are the same, so no valid arrow results and the id returned is 0.
    EXPECT_EQ(view->create_shape(tarnwick::arrow_shape_kind, {50, 50}, {50, 50}), 0);
}

TEST(ShapeColor, ChannelsRoundHalfAwayAndClamp) {
    EXPECT_EQ(color_to_argb(0.0, 0.0, 0.0), 0xFF000000u);
    // 0.5 * 255 = 127.5 rounds up to 128, hex 80, and 2.0 is clamped to 255.
    EXPECT_EQ(color_to_argb(1.0, 0.5, 2.0), 0xFFFF80FFu);
    // Not-a-number comes out as a full channel, -1 is clamped to 0, and 0.1 * 255 = 25.5 rounds to
    // 26, hex 1A.
    EXPECT_EQ(color_to_argb(std::nan(""), -1.0, 0.1), 0xFFFF001Au);
}

// The overlay's pixels: hashes of the whole view over an empty drawing, with
// the colours that must and must not be there checked on their own.
class ShapeOverlayPixels : public ShapeViewTest {
protected:
    QImage shown() { return view->grab().toImage().convertToFormat(QImage::Format_RGB32); }
    static std::string hash_of(const QImage& image) {
        return agentdrive::md5_pixel_hash(image.constBits(), image.width(), image.height(),
                                          static_cast<int>(image.bytesPerLine()));
    }
    // Only exact matches count, with the alpha byte masked off. Pixels blended at smoothed edges
    // are missed, which is why the tests compare with lower bounds instead of exact counts.
    static int count_colour(const QImage& image, QRgb colour) {
        int count = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                if ((image.pixel(x, y) & 0xFFFFFFu) == (colour & 0xFFFFFFu)) ++count;
            }
        }
        return count;
    }
    // On a mismatch the image is saved as a PNG under the given name, in the test's output folder
    // or in /tmp when that variable is unset. Names must differ between calls, or a later image
    // overwrites an earlier one.
    void expect_hash(const QImage& image, const char* expected, const char* name) {
        const std::string actual = hash_of(image);
        EXPECT_EQ(actual, expected) << name;
        if (actual != expected) {
            const char* folder = std::getenv("TEST_UNDECLARED_OUTPUTS_DIR");
            image.save(QString::fromUtf8(
                (std::string(folder ? folder : "/tmp") + "/" + name + ".png").c_str()));
        }
    }
};

const QRgb head_orange = qRgb(240, 150, 40);
const QRgb end_red = qRgb(232, 64, 64);
const QRgb resize_white = qRgb(255, 255, 255);
const QRgb frame_blue = qRgb(40, 110, 240);

TEST_F(ShapeOverlayPixels, SelectedArrowHoveredRectangleAndRotatedRectangle) {
    const int32_t arrow = view->create_shape(tarnwick::arrow_shape_kind, {80, 200}, {300, 120});
    ASSERT_GT(arrow, 0);
    const QImage selected_arrow = shown();
    EXPECT_GT(count_colour(selected_arrow, head_orange), 20);
    EXPECT_GT(count_colour(selected_arrow, end_red), 40);
    // The hash covers every pixel of the view, so any change in how the arrow or its overlay is
    // drawn needs a new value. The counts above it help to tell a missing handle from a small
    // shift.
    expect_hash(selected_arrow, "80d25b52a6b4d1853d7d49875114bfb9", "selected_arrow");
    // The handle under the pointer is drawn larger, in amber.
    move(marker(arrow, "a"));
    EXPECT_EQ(view->hover_handle, "a");
    EXPECT_GT(count_colour(shown(), qRgb(255, 200, 40)), 60);

    choose_tool(ToolKind::rect);
    const int32_t rect = view->create_shape(tarnwick::rect_shape_kind, {100, 80}, {300, 220});
    ASSERT_GT(rect, 0);
    // A new shape is selected; clearing that leaves only the hover to bring up the overlay.
    view->selected_shape_id = 0;
    move({200, 80});
    ASSERT_EQ(view->hover_shape_id, rect);
    const QImage hovered_rect = shown();
    // A hovered rectangle shows its frame without the orange handles, which appear once it is
    // selected. The arrow, no longer selected, adds no orange either.
    EXPECT_EQ(count_colour(hovered_rect, head_orange), 0);
    EXPECT_GT(count_colour(hovered_rect, frame_blue), 200);
    expect_hash(hovered_rect, "945f1a62fbb361d8dd231cab1c6a6db0", "hovered_rectangle");

    // Turned by its rotate handle and selected: frame, stem and the radius handle.
    view->selected_shape_id = rect;
    ASSERT_EQ(view->drag_shape_handle(rect, "rotate", {290, 60}), ShapeChange::changed);
    // Takes the pointer off the rectangle, so that no handle is drawn in its hovered form and the
    // hash does not depend on where the pointer was.
    move({5, 5});
    const QImage rotated_rect = shown();
    EXPECT_GT(count_colour(rotated_rect, head_orange), 20);
    expect_hash(rotated_rect, "f38d7d710365ed16f4e4496606ec0190", "rotated_rectangle");
}

TEST_F(ShapeOverlayPixels, ARectangleSeenFromVeryCloseDrawsItsFrame) {
    choose_tool(ToolKind::rect);
    const int32_t rect = view->create_shape(tarnwick::rect_shape_kind, {100, 80}, {300, 220});
    ASSERT_GT(rect, 0);
    // A million times closer, centred just outside the top-left corner of
    // the line, where the frame's corner comes to lie near the middle: the
    // frame's other corners are about 1e8 pixels away.
    const tarnwick::Shape shape = *Document::shape_for_stroke(&engine(), rect);
    tarnwick::ShapeGeometry geometry;
    ASSERT_TRUE(tarnwick::build_shape_geometry(shape, &geometry));
    ASSERT_TRUE(geometry.has_frame);
    const double half_line = shape.width * 0.5;
    // The centre is the outer corner of the line: the frame's centre less its half size and half
    // the line width, on both axes. The frame is drawn 8 pixels outside the line, so its corner
    // appears at (200 - 8, 150 - 8) = (192, 142).
    doc.view = {geometry.frame_center.x - geometry.frame_half_width - half_line,
                geometry.frame_center.y - geometry.frame_half_height - half_line, 1e6, 0.0};
    view->selected_shape_id = rect;
    EXPECT_TRUE(view->is_shape_editable(rect));
    const QImage close = shown();
    // The frame's top and left edges cross the view from its corner at (192, 142).
    EXPECT_GT(count_colour(close, frame_blue), 50);
    EXPECT_GT(count_colour(close, resize_white), 50);
}

}  // namespace
