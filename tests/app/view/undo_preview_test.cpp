// Undo and redo on the canvas view: a change that can be seen applies at the
// first press; a tiny or far-away one is framed, outlined and named first and
// applied at the second press of the same command.

#include "app/view/undo_preview.h"
#include "app/view/command_ids.h"
#include "app/view/drawmere_doc.h"
#include "app/view/drawmere_view.h"
#include "automation/md5.h"
#include "engine/history.h"
#include "tests/app/view/drawmere_doc_test_support.h"

#include <QApplication>
#include <QImage>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace {

using drawmere_doc_testing::add_test_stroke;
using drawmere_doc_testing::capture_log;
using drawmere_doc_testing::CountingFrame;
using tarnwick::HistoryPreview;
using tarnwick::WorldRect;

// Checks the preview rules first as plain functions over a HistoryPreview and a ClientMapping,
// then through a CDrawmereView bound to a document. In the view tests time moves by hand: `now`
// feeds the view's clock, and each press carries the framing animation to its end before the test
// looks at anything. Between presses the tests move doc.view to put content out of sight, then
// read the view's preview fields, its timer and the engine's journal to tell a preview from an
// applied change.
constexpr int view_width = 400;
constexpr int view_height = 300;

// Both rectangles are stored even when `bounds` is false, so that case rests on the has_bounds
// flag alone. The zoom keeps its default; a test that needs the cap sets it afterwards.
HistoryPreview preview_with(WorldRect before, WorldRect after, bool bounds = true) {
    HistoryPreview preview;
    preview.valid = true;
    preview.name = "brush stroke";
    preview.has_bounds = bounds;
    preview.before = before;
    preview.after = after;
    return preview;
}

TEST(UndoPreviewRules, AChangeAppliesAtOnceOnlyWhenItCanBeSeen) {
    // The world's (0, 0) is at the middle of a 400 x 300 view at zoom 1.
    const ClientMapping mapping{{0.0, 0.0, 1.0, 0.0}, view_width, view_height};
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        HistoryPreview preview;
        bool on_screen;
    };
    // World x maps to pixel x + 200, so 201 lands at 401, past the edge, while 200 lands at 400
    // and still counts as touching. One long side is enough: 3 by 6 passes where 3 by 3 fails. The
    // 2-pixel box that moves away passes too, so size is not judged on the before box alone. A
    // change without bounds has no rectangle to frame and applies at once; a NaN corner in one box
    // rules the change out even though the other box is finite and visible.
    const Case cases[] = {
        {"no bounds", preview_with({}, {}, false), true},
        {"36 pixels on screen", preview_with({-3, -3, 33, 5}, {-3, -3, 33, 5}), true},
        {"3 pixels each way", preview_with({0, 0, 3, 3}, {0, 0, 3, 3}), false},
        {"3 wide, 6 high", preview_with({0, 0, 3, 6}, {0, 0, 3, 6}), true},
        {"beyond the right edge", preview_with({201, 0, 240, 9}, {201, 0, 240, 9}), false},
        {"touching the right edge", preview_with({200, 0, 240, 9}, {200, 0, 240, 9}), true},
        {"before on screen, after away", preview_with({0, 0, 2, 2}, {5000, 5000, 5002, 5002}),
         true},
        {"a NaN corner", preview_with({nan, 0, 10, 10}, {0, 0, 10, 10}), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(preview_on_screen(c.preview, mapping), c.on_screen);
    }
}

TEST(UndoPreviewRules, TheFramingZoomIsCappedByTheZoomTheContentWasMadeAt) {
    const ClientMapping mapping{{0.0, 0.0, 0.5, 30.0}, view_width, view_height};
    // The default-built before rectangle must not pull on the target: the centre is the middle of
    // the after box alone, (1000 + 1100) / 2 = 1050 and (1000 + 1050) / 2 = 1025.
    HistoryPreview preview = preview_with({}, {1000, 1000, 1100, 1050});
    tarnwick::CanvasView target = undo_preview_target(preview, mapping, 1.0);
    EXPECT_DOUBLE_EQ(target.center_x, 1050.0);
    EXPECT_DOUBLE_EQ(target.center_y, 1025.0);
    // Rotation is carried over from the current mapping while its zoom of 0.5 is replaced. The fit
    // uses the box's own 100 by 50 sides, not its larger extent when turned by 30 degrees.
    EXPECT_DOUBLE_EQ(target.rotation_deg, 30.0);
    EXPECT_DOUBLE_EQ(target.zoom, 3.0);  // 0.75 x min(300 / 50, 400 / 100)
    // A recorded zoom of 1.5 is below the fit of 3.0 and wins. With 2.0 as the third argument the
    // cap no longer bites, and the fit comes back.
    preview.zoom = 1.5;
    EXPECT_DOUBLE_EQ(undo_preview_target(preview, mapping, 1.0).zoom, 1.5);
    EXPECT_DOUBLE_EQ(undo_preview_target(preview, mapping, 2.0).zoom, 3.0);
}

TEST(UndoPreviewRules, BannerTextAndOutline) {
    EXPECT_EQ(undo_banner_text(false, "brush stroke"),
              "Undo: brush stroke  (press again to apply)");
    EXPECT_EQ(undo_banner_text(true, "delete arrow"), "Redo: delete arrow  (press again to apply)");
    const ClientMapping mapping{{0.0, 0.0, 2.0, 0.0}, view_width, view_height};
    // World (10, 10) maps to pixel (220, 170) and moves out by 4 to (216, 166); the opposite
    // corner (20, 15) maps to (240, 180) and moves out to (244, 184).
    const auto points = undo_outline_points({10, 10, 20, 15}, mapping);
    // Grown by 4 pixels (2 world units at zoom 2) and closed.
    EXPECT_EQ(points[0], (std::array<int32_t, 2>{216, 166}));
    EXPECT_EQ(points[2], (std::array<int32_t, 2>{244, 184}));
    EXPECT_EQ(points[4], points[0]);
    // At zoom 2 these corners lie far outside int32_t, where converting a double is undefined, so
    // the coordinates have to be limited to 32000 either way first.
    const auto far = undo_outline_points({-1e30, 0, 1e30, 1}, mapping);
    EXPECT_EQ(far[0][0], -32000);
    EXPECT_EQ(far[1][0], 32000);
}

// The view keeps using the document it was given, so TearDown deletes it while `doc` and `frame`
// are still alive; the members themselves are destroyed only later.
class UndoViewTest : public testing::Test {
protected:
    void SetUp() override {
        doc.set_frame(&frame);
        view = new CDrawmereView();
        view->set_document(&doc);
        view->resize(view_width, view_height);
        view->OnInitialUpdate();
        // The view reads the fixture's `now`, so no animation advances until a test assigns it.
        view->set_steady_clock([this] { return now; });
        view->show();
        QApplication::processEvents();
    }
    void TearDown() override {
        delete view;
        doc.set_frame(nullptr);
    }

    tarnwick::Document& engine() { return *doc.document; }
    // Dereferences the lookup without a check, so the id must exist. Undone strokes can still be
    // looked up: undo clears `visible` rather than removing them.
    const tarnwick::Stroke& stroke(int32_t id) {
        return *tarnwick::Document::stroke_with_id(&engine(), id);
    }
    std::string press(bool redo) {
        return capture_log([&] { undo_redo_framed(redo); }).out;
    }
    // Undo or redo, then the framing animation to its end.
    void undo_redo_framed(bool redo) {
        view->undo_redo(redo);
        // No animation runs when the change was applied at once or there was nothing to undo.
        if (!view->animating) return;
        // Jumping to exactly start plus duration lets a single tick finish the animation.
        // ASSERT_FALSE needs a function returning void, so it can stand here but not in press(); a
        // failure ends this helper, not the calling test.
        now = view->anim_start + std::chrono::milliseconds(undo_preview_animation_ms);
        view->animation_tick();
        ASSERT_FALSE(view->animating);
    }
    bool timer_running() { return view->window_timers().is_active(timer_undo_preview); }

    CountingFrame frame;
    CDrawmereDoc doc;
    CDrawmereView* view = nullptr;
    CDrawmereView::Clock::time_point now{std::chrono::seconds(1000)};
};

TEST_F(UndoViewTest, AVisibleStrokeIsUndoneAtTheFirstPress) {
    const int32_t id = add_test_stroke(&engine(), 0.0);
    ASSERT_GT(id, 0);
    const std::string log = press(false);
    EXPECT_FALSE(stroke(id).visible);
    EXPECT_FALSE(view->undo_preview_active);
    EXPECT_NE(log.find("[INFO] Undo: brush stroke"), std::string::npos) << log;
    press(true);
    EXPECT_TRUE(stroke(id).visible);
}

TEST_F(UndoViewTest, TinyAndFarAwayStrokesAreFramedThenAppliedAtTheSecondPress) {
    struct Case {
        const char* name;
        tarnwick::CanvasView view;
    };
    const Case cases[] = {
        {"3 pixels on screen", {0.0, 0.0, 0.08, 0.0}},
        {"panned far away", {50000.0, -20000.0, 1.0, 0.0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int32_t id = add_test_stroke(&engine(), 0.0);
        ASSERT_GT(id, 0);
        doc.view = c.view;
        // Both passes share one document and its journal, so the cursor is read after this pass's
        // stroke is added and later compared relative to that value.
        const uint64_t cursor = engine().journal_cursor;

        const std::string first = press(false);
        EXPECT_TRUE(stroke(id).visible);
        EXPECT_EQ(engine().journal_cursor, cursor);
        EXPECT_TRUE(view->undo_preview_active);
        EXPECT_FALSE(view->undo_preview_redo);
        EXPECT_EQ(view->undo_preview_label, "brush stroke");
        EXPECT_TRUE(view->undo_preview_visible);
        EXPECT_TRUE(timer_running());
        EXPECT_NE(first.find("[INFO] Undo preview: brush stroke"), std::string::npos) << first;
        // Framed: centred on the stroke, no closer than the zoom it was drawn at.
        EXPECT_NEAR(doc.view.center_x, 15.0, 0.5);
        EXPECT_NEAR(doc.view.center_y, 1.0, 0.5);
        EXPECT_DOUBLE_EQ(doc.view.zoom, 1.0);

        const std::string second = press(false);
        EXPECT_FALSE(stroke(id).visible);
        // The two presses together move the journal back by one step only: the first was a
        // preview.
        EXPECT_EQ(engine().journal_cursor, cursor - 1);
        EXPECT_FALSE(view->undo_preview_active);
        EXPECT_FALSE(timer_running());
        EXPECT_NE(second.find("[INFO] Undo: brush stroke"), std::string::npos) << second;
    }
}

TEST_F(UndoViewTest, AnUnconfirmedPreviewEndsWithoutChangingAnything) {
    const int32_t id = add_test_stroke(&engine(), 0.0);
    doc.view = {9000.0, 0.0, 1.0, 0.0};
    press(false);
    ASSERT_TRUE(view->undo_preview_active);
    // Taken after the first press, so the comparison below covers the timeout itself.
    const uint64_t revision = engine().revision;
    // Called directly, so the test does not wait for the real timer.
    view->undo_preview_timeout();
    EXPECT_FALSE(view->undo_preview_active);
    EXPECT_TRUE(view->undo_preview_label.empty());
    EXPECT_FALSE(timer_running());
    EXPECT_EQ(engine().revision, revision);
    EXPECT_TRUE(stroke(id).visible);

    // Away again, the next press frames it again rather than applying it.
    doc.view = {9000.0, 0.0, 1.0, 0.0};
    press(false);
    EXPECT_TRUE(view->undo_preview_active);
    EXPECT_TRUE(stroke(id).visible);
}

TEST_F(UndoViewTest, AContentChangeOrANewDocumentEndsThePreview) {
    add_test_stroke(&engine(), 0.0);
    doc.view = {9000.0, 0.0, 1.0, 0.0};
    press(false);
    ASSERT_TRUE(view->undo_preview_active);
    doc.tool_settings.tool = ToolKind::arrow;
    ASSERT_GT(view->create_shape(tarnwick::arrow_shape_kind, {100, 100}, {300, 100}), 0);
    EXPECT_FALSE(view->undo_preview_active);
    EXPECT_FALSE(timer_running());

    // The newest change is now the arrow at x 100 to 300, which is out of sight from x 9000, so
    // this press previews it.
    doc.view = {9000.0, 0.0, 1.0, 0.0};
    press(false);
    ASSERT_TRUE(view->undo_preview_active);
    view->OnUpdate();
    EXPECT_FALSE(view->undo_preview_active);
    EXPECT_EQ(view->selected_shape_id, 0);
}

TEST_F(UndoViewTest, RedoDuringAnUndoPreviewPreviewsTheRedo) {
    const int32_t near = add_test_stroke(&engine(), 0.0);
    const int32_t far = add_test_stroke(&engine(), 8000.0);
    // Two calls are needed because the first only frames the stroke at 8000; the second applies
    // the undo.
    undo_redo_framed(false);  // the far stroke: framed first
    undo_redo_framed(false);
    ASSERT_FALSE(stroke(far).visible);
    doc.view = {-30000.0, 0.0, 1.0, 0.0};

    press(false);
    ASSERT_TRUE(view->undo_preview_active);
    ASSERT_FALSE(view->undo_preview_redo);
    // The view now frames the near stroke; the far one is still off screen.
    press(true);
    // A redo press does not confirm a pending undo: the near stroke stays, and the preview
    // switches direction instead of applying either change.
    EXPECT_TRUE(stroke(near).visible);
    EXPECT_FALSE(stroke(far).visible);
    EXPECT_TRUE(view->undo_preview_active);
    EXPECT_TRUE(view->undo_preview_redo);
    press(true);
    EXPECT_TRUE(stroke(far).visible);
    EXPECT_FALSE(view->undo_preview_active);
}

TEST_F(UndoViewTest, AnOriginMoveWhilePreviewingKeepsTheOutlineOnTheContent) {
    add_test_stroke(&engine(), 0.0);
    doc.view = {0.0, 0.0, 0.08, 0.0};
    press(false);
    ASSERT_TRUE(view->undo_preview_active);
    tarnwick::Vec2 offset;
    ASSERT_TRUE(engine().rebase_origin({3e9, -2e9}, &offset));
    // With a zero offset the checks below would pass even if the shift did nothing.
    ASSERT_NE(offset.x, 0.0);
    view->shift_undo_preview(offset);
    // A fresh preview from the engine is already in the new coordinates and serves as the
    // reference for the rectangles the view stored before the move. This `now` hides the fixture's
    // clock value.
    const HistoryPreview now = engine().history_preview(false);
    EXPECT_DOUBLE_EQ(view->undo_preview_before.min_x, now.before.min_x);
    EXPECT_DOUBLE_EQ(view->undo_preview_after.max_y, now.after.max_y);
}

TEST_F(UndoViewTest, NothingToUndoAndLiveStrokesAreRefused) {
    CommandState state;
    view->update_command_state(ID_EDIT_UNDO, state);
    EXPECT_FALSE(state.enabled);
    press(false);
    EXPECT_FALSE(view->undo_preview_active);

    const int32_t id = add_test_stroke(&engine(), 0.0);
    // Reset before each query so that an earlier answer cannot carry over.
    state = {};
    view->update_command_state(ID_EDIT_UNDO, state);
    EXPECT_TRUE(state.enabled);
    state = {};
    view->update_command_state(ID_EDIT_REDO, state);
    EXPECT_FALSE(state.enabled);
    view->live_stroke = true;
    state = {};
    view->update_command_state(ID_EDIT_UNDO, state);
    EXPECT_FALSE(state.enabled);
    // The command is sent although its state is disabled, to show that it refuses by itself. The
    // same command works once the flag is cleared, so the flag was the cause.
    view->on_command(ID_EDIT_UNDO);
    EXPECT_TRUE(stroke(id).visible);
    view->live_stroke = false;
    view->on_command(ID_EDIT_UNDO);
    EXPECT_FALSE(stroke(id).visible);
}

TEST_F(UndoViewTest, TheBannerNamesTheChangeAndOutlinesIt) {
    add_test_stroke(&engine(), 0.0);
    doc.view = {0.0, 0.0, 0.08, 0.0};
    press(false);
    ASSERT_TRUE(view->undo_preview_active);
    // At full detail: a busy machine draws approximate frames first.
    for (int pass = 0; pass < 100000 && view->frame_cache.needs_refine; ++pass) {
        view->refine_tick();
    }
    ASSERT_FALSE(view->frame_cache.needs_refine);
    const QImage shown = view->grab().toImage().convertToFormat(QImage::Format_RGB32);
    int green = 0;
    int dark_text = 0;
    for (int y = 0; y < shown.height(); ++y) {
        for (int x = 0; x < shown.width(); ++x) {
            // The mask drops the top byte, leaving only the colour to compare. Matches are exact,
            // so blended edge pixels do not count.
            const QRgb pixel = shown.pixel(x, y) & 0xFFFFFFu;
            if (pixel == (qRgb(40, 170, 90) & 0xFFFFFFu)) ++green;
            // Only the top 40 rows count as banner text; the framed stroke sits around the middle
            // of the view, near row 150.
            if (pixel == (qRgb(20, 20, 20) & 0xFFFFFFu) && y < 40) ++dark_text;
        }
    }
    EXPECT_GT(green, 20);
    EXPECT_GT(dark_text, 30);
    // Covers the whole image, so any change in how the banner, outline or stroke is drawn, fonts
    // included, alters it even when the counts above still pass.
    const std::string hash = agentdrive::md5_pixel_hash(
        shown.constBits(), shown.width(), shown.height(), static_cast<int>(shown.bytesPerLine()));
    EXPECT_EQ(hash, "ff0d80adbe2844d76478d803bef14420");
    if (hash != "ff0d80adbe2844d76478d803bef14420") {
        shown.save(QStringLiteral("/tmp/undo_banner.png"));
    }

    // Once the preview ends, the banner goes with it.
    view->undo_preview_timeout();
    const QImage after = view->grab().toImage().convertToFormat(QImage::Format_RGB32);
    int dark_after = 0;
    for (int y = 0; y < 40; ++y) {
        for (int x = 0; x < after.width(); ++x) {
            if ((after.pixel(x, y) & 0xFFFFFFu) == (qRgb(20, 20, 20) & 0xFFFFFFu)) ++dark_after;
        }
    }
    // Exactly zero can be asked for because the stroke, still framed at mid-height, stays out of
    // this strip.
    EXPECT_EQ(dark_after, 0);
}

}  // namespace
