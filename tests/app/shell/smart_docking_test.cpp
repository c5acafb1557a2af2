// Smart docking: where the markers lie and what a drop on each does, in the
// geometry alone and in the main frame with a pane dragged by its caption.

#include "app/shell/smart_docking.h"
#include "app/shell/auto_hide_layer.h"
#include "app/shell/auto_hide_panel.h"
#include "app/shell/dock_arrangement.h"
#include "app/shell/dock_markers.h"
#include "app/shell/frame_look.h"
#include "app/shell/pane_docking.h"
#include "app/view/command_ids.h"
#include "tests/app/shell/dpi_scale.h"
#include "tests/app/shell/frame_fixture.h"

#include <QApplication>
#include <QDockWidget>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTabBar>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>

namespace {

// A frame 1000 x 600 with a pane at the left (its upper half a pane of its
// own) and one at the right, the canvas between.
DockingScene sample_scene() {
    // Neighbours lie 6 pixels apart: the left panes end at 194 and the canvas starts at 200, the
    // upper one ends at 297 and the lower starts at 303. The order of the panes matters, as the
    // tests name them by index: 0 upper left, 1 lower left, 2 right. Their dock pointers are null,
    // so the geometry has to work without widgets.
    DockingScene scene;
    scene.region = QRect(0, 0, 1000, 600);
    scene.canvas = QRect(200, 0, 600, 600);
    scene.panes.push_back({nullptr, DockSide::left, QRect(0, 0, 194, 297), QRect(0, 0, 194, 297)});
    scene.panes.push_back(
        {nullptr, DockSide::left, QRect(0, 303, 194, 297), QRect(0, 303, 194, 297)});
    scene.panes.push_back(
        {nullptr, DockSide::right, QRect(806, 0, 194, 600), QRect(806, 0, 194, 600)});
    return scene;
}

// Keeps the order of the set, so the comparisons below also fix the order of the markers: left,
// right, top, bottom.
std::vector<QRect> rects_of(const MarkerSet& set, MarkerPlace place) {
    std::vector<QRect> rects;
    for (const DockMarker& marker : set.markers) {
        if (marker.place == place) rects.push_back(marker.rect);
    }
    return rects;
}

// The frame's markers lie at the middle of its four edges, 8 pixels in (at
// 96 dpi); the cross lies over the pane or the canvas under the pointer, with
// a centre over a pane only; all of it twice as large at scale 2.
TEST(DockMarkers, EdgeMarkersAndTheCrossOverWhatIsUnderThePointer) {
    const DockingScene scene = sample_scene();
    // QRect's centre and right edge are whole, inclusive pixels, which explains the odd numbers.
    // The region's centre is (499, 299), so a square of 32 starts at 483 and 283; its right edge
    // is 999, so the right marker starts at 999 - 8 - 32 = 959. The arms of the cross lie 34
    // pixels from its centre, a square and a gap of 2: 483 - 34 = 449.
    const MarkerSet over_canvas = markers_for(scene, QPoint(500, 300), std::nullopt, 96);
    EXPECT_EQ(rects_of(over_canvas, MarkerPlace::frame_edge),
              (std::vector<QRect>{QRect(8, 283, 32, 32), QRect(959, 283, 32, 32),
                                  QRect(483, 8, 32, 32), QRect(483, 559, 32, 32)}));
    ASSERT_TRUE(over_canvas.cross);
    EXPECT_EQ(over_canvas.cross->pane_index, -1);
    EXPECT_EQ(rects_of(over_canvas, MarkerPlace::canvas_side),
              (std::vector<QRect>{QRect(449, 283, 32, 32), QRect(517, 283, 32, 32),
                                  QRect(483, 249, 32, 32), QRect(483, 317, 32, 32)}));
    EXPECT_TRUE(rects_of(over_canvas, MarkerPlace::pane_centre).empty());

    // The lower left pane spans x 0 to 193 and y 303 to 599, so its centre is (96, 451) and the
    // middle square starts 16 pixels before that, at (80, 435).
    const MarkerSet over_pane = markers_for(scene, QPoint(100, 400), std::nullopt, 96);
    ASSERT_TRUE(over_pane.cross);
    EXPECT_EQ(over_pane.cross->pane_index, 1);
    EXPECT_EQ(rects_of(over_pane, MarkerPlace::pane_centre),
              std::vector<QRect>{QRect(80, 435, 32, 32)});
    EXPECT_EQ(rects_of(over_pane, MarkerPlace::pane_side).size(), 4u);

    // Below the region, which ends at y 599, there is neither pane nor canvas for a cross; the
    // four edge markers remain.
    const MarkerSet outside = markers_for(scene, QPoint(500, 700), std::nullopt, 96);
    EXPECT_FALSE(outside.cross);
    EXPECT_EQ(outside.markers.size(), 4u);

    // The scene keeps its pixels and just the markers grow: 16 in from the edge, 64 wide, and 299
    // - 32 = 267 from the top.
    const MarkerSet large = markers_for(scene, QPoint(500, 300), std::nullopt, 192);
    EXPECT_EQ(rects_of(large, MarkerPlace::frame_edge)[0], QRect(16, 267, 64, 64));
}

// The cross stays over its pane while the pointer is on one of its markers,
// also where they reach past the pane; the markers of the cross come before
// the frame's where they lie over one another.
TEST(DockMarkers, TheCrossStaysWhileThePointerIsOnItAndComesFirst) {
    DockingScene scene = sample_scene();
    // A pane too low for the cross.
    scene.panes.push_back(
        {nullptr, DockSide::bottom, QRect(200, 560, 600, 40), QRect(200, 560, 600, 40)});
    // The canvas has to give way to the new pane, 554 + 6 = 560, so that a pointer at y 580 is
    // over the pane alone.
    scene.canvas = QRect(200, 0, 600, 554);
    const MarkerSet first = markers_for(scene, QPoint(500, 580), std::nullopt, 96);
    ASSERT_TRUE(first.cross);
    ASSERT_EQ(first.cross->pane_index, 3);
    // Up onto its top marker, which lies over the canvas.
    const QPoint on_top_arm(499, 470);
    // The cross shown before is passed in, and this is what holds it: by position alone (499, 470)
    // belongs to the canvas. The top arm spans y 506 - 50 = 456 to 487, so the pointer is on it.
    const MarkerSet kept = markers_for(scene, on_top_arm, first.cross, 96);
    ASSERT_TRUE(kept.cross);
    EXPECT_EQ(kept.cross->pane_index, 3);
    const std::optional<DockMarker> hit = marker_at(kept, on_top_arm);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->place, MarkerPlace::pane_side);
    EXPECT_EQ(hit->side, DockSide::top);
    // Away from the cross the canvas has it again.
    const MarkerSet moved = markers_for(scene, QPoint(300, 300), kept.cross, 96);
    ASSERT_TRUE(moved.cross);
    // (300, 300) is on none of the old cross's markers, so passing that cross in no longer has an
    // effect and the canvas, index -1, takes over.
    EXPECT_EQ(moved.cross->pane_index, -1);
    // The cross keeps clear of the bottom edge marker it would cover, which
    // stays within reach; where markers meet, the cross comes first.
    EXPECT_EQ(first.cross->centre, QPoint(499, 506));
    // The pane's own centre would be y 579, where the middle square would cover the bottom edge
    // marker at y 559 to 590. Moved up to 506, the cross ends with its lower arm at y 524 to 555,
    // and (499, 575) reaches the edge marker.
    const std::optional<DockMarker> edge = marker_at(first, QPoint(499, 575));
    ASSERT_TRUE(edge);
    EXPECT_EQ(edge->place, MarkerPlace::frame_edge);
    MarkerSet overlapping = first;
    // The extra square has the same rectangle as the frame's left edge marker, so (20, 290) lies
    // in both. It is appended after the frame's marker and must still be the one found.
    overlapping.markers.push_back(
        {MarkerPlace::pane_centre, DockSide::left, QRect(8, 283, 32, 32)});
    const std::optional<DockMarker> over = marker_at(overlapping, QPoint(20, 290));
    ASSERT_TRUE(over);
    EXPECT_EQ(over->place, MarkerPlace::pane_centre);
}

// On an edge of the frame or canvas the preview is a strip as deep as the extent, for example x
// 200 + 600 - 260 = 540 at the canvas's right. Beside a pane it is half of that pane and over its
// centre the whole of it, so those cases pass an extent of 0. An odd pixel stays with the old
// pane: of 297, the lower half gets 148 and starts at 303 + 149 = 452.
TEST(DockMarkers, ThePreviewShowsWhereThePaneWouldGo) {
    const DockingScene scene = sample_scene();
    struct Case {
        const char* name;
        QPoint pointer;
        MarkerPlace place;
        DockSide side;
        int extent;
        QRect expected;
    };
    const Case cases[] = {
        {"frame's left edge",
         {500, 300},
         MarkerPlace::frame_edge,
         DockSide::left,
         250,
         QRect(0, 0, 250, 600)},
        {"frame's bottom edge",
         {500, 300},
         MarkerPlace::frame_edge,
         DockSide::bottom,
         120,
         QRect(0, 480, 1000, 120)},
        {"canvas's top",
         {500, 300},
         MarkerPlace::canvas_side,
         DockSide::top,
         100,
         QRect(200, 0, 600, 100)},
        {"canvas's right",
         {500, 300},
         MarkerPlace::canvas_side,
         DockSide::right,
         260,
         QRect(540, 0, 260, 600)},
        {"right of the lower left pane",
         {100, 400},
         MarkerPlace::pane_side,
         DockSide::right,
         0,
         QRect(97, 303, 97, 297)},
        {"below the lower left pane",
         {100, 400},
         MarkerPlace::pane_side,
         DockSide::bottom,
         0,
         QRect(0, 452, 194, 148)},
        {"as a tab of the right pane",
         {900, 300},
         MarkerPlace::pane_centre,
         DockSide::left,
         0,
         QRect(806, 0, 194, 600)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const MarkerSet set = markers_for(scene, c.pointer, std::nullopt, 96);
        const DockMarker* marker = nullptr;
        // A centre marker is matched by its place alone, as its side carries no meaning; the side
        // given in that case is just a filler.
        for (const DockMarker& candidate : set.markers) {
            if (candidate.place == c.place &&
                (c.place == MarkerPlace::pane_centre || candidate.side == c.side))
                marker = &candidate;
        }
        ASSERT_NE(marker, nullptr);
        EXPECT_EQ(drop_preview(scene, set, *marker, c.extent), c.expected);
    }
    // A new column takes what it wants within half the room, and never
    // less than the pane's least extent.
    EXPECT_EQ(fitted_extent(260, 220, 1000), 260);
    // Half of 1000 caps the wish for 800 at 500.
    EXPECT_EQ(fitted_extent(800, 220, 1000), 500);
    // The least extent outranks the cap: half of 300 is 150, yet the result is 220.
    EXPECT_EQ(fitted_extent(100, 220, 300), 220);
}

// The markers in the frame's look, clear at a glance: each square on the
// bars' light gradient in the menus' border with its glyph in the highlight
// colour, the one under the pointer lit as an active caption (its gradient
// from the highlight colour, the glyph in the highlighted text). The preview
// is the highlight colour, translucent inside a frame of it.
TEST(DockMarkers, MarkersAndThePreviewAreInTheFramesLook) {
    const QPalette palette = QApplication::palette();
    const FrameLookColours colours = frame_look_colours(palette);
    const DockingScene scene = sample_scene();
    for (const int dpi : {96, 192}) {
        SCOPED_TRACE(dpi);
        // Width of a border line in pixels, 1 at 96 dpi and 2 at 192; the sample points and the
        // pixel counts below are derived from it.
        const int line = dpi / 96;
        // The pointer is over the right pane, so the set holds all three kinds needed here: edge
        // markers, pane sides and a pane centre.
        const MarkerSet set = markers_for(scene, {900, 300}, std::nullopt, dpi);
        const DockMarker* lit = nullptr;
        // `lit` points into set.markers and is compared by address further down, so the set must
        // not be changed or copied between the two.
        for (const DockMarker& marker : set.markers) {
            if (marker.place == MarkerPlace::pane_side && marker.side == DockSide::left)
                lit = &marker;
        }
        ASSERT_NE(lit, nullptr);
        QImage picture(scene.region.size(), QImage::Format_RGB32);
        picture.fill(Qt::white);
        QPainter painter(&picture);
        paint_dock_markers(painter, set, lit, palette, dpi);
        painter.end();
        // Counts exact matches of the colour; blended pixels at a glyph's smoothed edges do not
        // count. QRect's bottom() and right() are the last pixels inside, hence the `<=`.
        const auto count = [&](const QRect& rect, const QColor& colour) {
            int found = 0;
            for (int y = rect.top(); y <= rect.bottom(); ++y) {
                for (int x = rect.left(); x <= rect.right(); ++x)
                    found += QColor(picture.pixel(x, y)) == colour;
            }
            return found;
        };
        for (const DockMarker& marker : set.markers) {
            const bool hovered = &marker == lit;
            SCOPED_TRACE(hovered ? "lit" : "not lit");
            const QRect& cell = marker.rect;
            // The cell without its border, so that its first pixel is where the gradient starts
            // and the border's colour is not counted as glyph.
            const QRect inside = cell.adjusted(line, line, -line, -line);
            EXPECT_EQ(QColor(picture.pixel(cell.topLeft())),
                      hovered ? colours.active_caption_dark : colours.menu_border);
            const QColor start(picture.pixel(inside.topLeft()));
            const QColor glyph =
                hovered ? colours.active_caption_text : colours.active_caption_dark;
            if (hovered) {
                EXPECT_LE(std::abs(start.lightness() - colours.active_caption_dark.lightness()), 4);
            } else {
                // Compared by lightness with some slack, because the first pixel of a gradient
                // need not have exactly its starting colour.
                EXPECT_LE(std::abs(start.lightness() - colours.bar_light.lightness()), 4);
            }
            // The glyph's area grows with the square of the scale, so the lower limit is 12 pixels
            // at 96 dpi and 48 at 192.
            EXPECT_GT(count(inside, glyph), 12 * line * line) << "the glyph";
        }

        QImage preview(200, 100, QImage::Format_RGB32);
        preview.fill(Qt::white);
        QPainter preview_painter(&preview);
        paint_dock_preview(preview_painter, preview.rect(), palette, dpi);
        preview_painter.end();
        // Samples the innermost pixel of a frame two lines thick, halfway down the left side: x 1
        // at 96 dpi, x 3 at 192.
        EXPECT_EQ(QColor(preview.pixel(2 * line - 1, 50)), colours.active_caption_dark);
        // The highlight at 96 of 255 over white, within rounding.
        const QColor fill(preview.pixel(100, 50));
        const QColor highlight = colours.active_caption_dark;
        // A channel of 0 gives 255 - 96 = 159 and one of 255 stays 255. The integer division cuts
        // off fractions, which is part of the reason for the slack of 2 below.
        const auto blended = [](int colour) { return 255 + (colour - 255) * 96 / 255; };
        EXPECT_LE(std::abs(fill.red() - blended(highlight.red())), 2);
        EXPECT_LE(std::abs(fill.green() - blended(highlight.green())), 2);
        EXPECT_LE(std::abs(fill.blue() - blended(highlight.blue())), 2);
    }
}

// Panes by where they lie: columns across the side, rows along it, cells
// side by side in a row.
TEST(DockArrangement, PanesFallIntoColumnsRowsAndCells) {
    // Made-up addresses that stand for panes without building any. They work because the
    // arrangement functions just store and compare the pointers; reading through one of them would
    // crash.
    auto* a = reinterpret_cast<QDockWidget*>(0x10);
    auto* b = reinterpret_cast<QDockWidget*>(0x20);
    auto* c = reinterpret_cast<QDockWidget*>(0x30);
    auto* d = reinterpret_cast<QDockWidget*>(0x40);
    // The cells are given out of order on purpose, the result has to come from the rectangles.
    // Those of a, b and d lie within x 0 to 99 and form column 0, with b and d sharing y 306 as
    // one row; c starts at 106 and makes column 1.
    const SideArrangement left = arrange_side(DockSide::left, {{c, {c}, QRect(106, 0, 150, 600)},
                                                               {b, {b}, QRect(0, 306, 50, 294)},
                                                               {a, {a}, QRect(0, 0, 100, 300)},
                                                               {d, {d}, QRect(56, 306, 44, 294)}});
    ASSERT_EQ(left.columns.size(), 2u);
    ASSERT_EQ(left.columns[0].rows.size(), 2u);
    EXPECT_EQ(left.columns[0].rows[0].cells.size(), 1u);
    EXPECT_EQ(left.columns[0].rows[0].cells[0].current, a);
    ASSERT_EQ(left.columns[0].rows[1].cells.size(), 2u);
    EXPECT_EQ(left.columns[0].rows[1].cells[0].current, b);
    EXPECT_EQ(left.columns[0].rows[1].cells[1].current, d);
    // The row's rectangle spans its cells and the gap between them: from 0 to 56 + 44 = 100.
    EXPECT_EQ(left.columns[0].rows[1].rect, QRect(0, 306, 100, 294));
    EXPECT_EQ(left.columns[1].rows[0].cells[0].current, c);

    // At the bottom, columns are bands one above the other.
    const SideArrangement bottom =
        arrange_side(DockSide::bottom, {{a, {a}, QRect(0, 500, 1000, 100)},
                                        {b, {b}, QRect(0, 394, 500, 100)},
                                        {c, {c}, QRect(506, 394, 494, 100)}});
    // Columns are ordered by position, not from the frame's edge inward: the upper band at y 394
    // is column 0, although the band at y 500 lies nearer the edge. Rows now run from left to
    // right, so b and c are two rows of that band.
    ASSERT_EQ(bottom.columns.size(), 2u);
    EXPECT_EQ(bottom.columns[0].rows.size(), 2u);
    EXPECT_EQ(bottom.columns[0].rows[0].cells[0].current, b);
    EXPECT_EQ(bottom.columns[1].rows[0].cells[0].current, a);

    // Beside a cell across the side, the cell's room is shared; along it, the row's.
    auto* x = reinterpret_cast<QDockWidget*>(0x50);
    // Each insertion works on its own copy of `left`, and the cell is looked up in that copy, so
    // the cases do not affect one another.
    SideArrangement beside = left;
    insert_beside(beside, x, find_cell(beside, a), DockSide::right);
    ASSERT_EQ(beside.columns[0].rows[0].cells.size(), 2u);
    // On the left side, right of a cell means across the side: the new pane joins a's row and a's
    // width of 100 is split into 50 and 50. No gap is left between the two rectangles.
    EXPECT_EQ(beside.columns[0].rows[0].cells[0].rect, QRect(0, 0, 50, 300));
    EXPECT_EQ(beside.columns[0].rows[0].cells[1].current, x);
    EXPECT_EQ(beside.columns[0].rows[0].cells[1].rect, QRect(50, 0, 50, 300));
    SideArrangement below = left;
    insert_beside(below, x, find_cell(below, b), DockSide::top);
    // Above a cell means along the side, so a new row is made and the whole row gives up half, not
    // b alone: 294 / 2 = 147, and the old row starts at 306 + 147 = 453. The new row is as wide as
    // the old one, 100, though b is 50 wide.
    ASSERT_EQ(below.columns[0].rows.size(), 3u);
    EXPECT_EQ(below.columns[0].rows[1].cells[0].current, x);
    EXPECT_EQ(below.columns[0].rows[1].rect, QRect(0, 306, 100, 147));
    EXPECT_EQ(below.columns[0].rows[2].rect, QRect(0, 453, 100, 147));
    SideArrangement first = left;
    // Inserted at index 0, the new column pushes the others up by one.
    insert_column(first, x, 0, 250);
    ASSERT_EQ(first.columns.size(), 3u);
    EXPECT_EQ(first.columns[0].rows[0].cells[0].current, x);
    EXPECT_EQ(first.columns[0].rows[0].cells[0].rect.width(), 250);
    SideArrangement tabbed = left;
    // The new pane goes behind the existing tabs and becomes the current one.
    insert_tab(tabbed, x, find_cell(tabbed, c));
    EXPECT_EQ(tabbed.columns[1].rows[0].cells[0].tabs, (std::vector<QDockWidget*>{c, x}));
    EXPECT_EQ(tabbed.columns[1].rows[0].cells[0].current, x);
}

// Several passes, because handling one round of events, such as a layout, can post further ones.
// Call it before reading any geometry that a command or a drop has changed.
void settle() {
    for (int pass = 0; pass < 3; ++pass) {
        QApplication::processEvents();
        QApplication::sendPostedEvents();
    }
}

// Sends the event straight to the widget and returns when it has been handled, whatever lies under
// the real pointer. `buttons` is the state after the event, so a release passes NoButton there,
// while `button` names the one that changed and is NoButton for a move.
void send_mouse(QWidget& widget, QEvent::Type type, QPoint global, Qt::MouseButtons buttons) {
    const Qt::MouseButton button =
        type == QEvent::MouseMove ? Qt::NoButton : Qt::MouseButton(Qt::LeftButton);
    const QPoint local = widget.mapFromGlobal(global);
    QMouseEvent event(type, QPointF(local), QPointF(global), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(&widget, &event);
}

// Presses `pane`'s caption and drags it to `to` (frame coordinates); then
// on to where `release_at` says, given what the drag shows there, and
// releases there.
void drag_caption(FrameFixture& fixture, QDockWidget& pane, QPoint to,
                  const std::function<QPoint(SmartDocking&)>& release_at = {}) {
    PaneCaption* caption = fixture.frame.docking().caption_of(pane);
    // A failed ASSERT leaves this helper only; the test that called it carries on with its next
    // statement.
    ASSERT_NE(caption, nullptr);
    const QPoint press = caption->mapToGlobal(QPoint(20, caption->height() / 2));
    send_mouse(*caption, QEvent::MouseButtonPress, press, Qt::LeftButton);
    // A first short move starts the drag near the press, before the pointer goes on to `to`.
    send_mouse(*caption, QEvent::MouseMove, press + QPoint(12, 6), Qt::LeftButton);
    send_mouse(*caption, QEvent::MouseMove, fixture.frame.mapToGlobal(to), Qt::LeftButton);
    SmartDocking& docking = fixture.frame.docking().smart_docking();
    ASSERT_TRUE(docking.dragging());
    // `release_at` is called in the middle of the drag, with the pointer at `to`, so it sees the
    // markers that belong to that place and can check the drag's windows. Left empty, the release
    // is at `to` itself.
    const QPoint release = fixture.frame.mapToGlobal(release_at ? release_at(docking) : to);
    // The move to the release point comes first, so that the marker there is under the pointer by
    // the time the button goes up.
    send_mouse(*caption, QEvent::MouseMove, release, Qt::LeftButton);
    send_mouse(*caption, QEvent::MouseButtonRelease, release, Qt::NoButton);
    settle();
}

// The centre of the marker of `place` (and `side`) that the drag shows.
QPoint marker_centre(SmartDocking& docking, MarkerPlace place, DockSide side) {
    for (const DockMarker& marker : docking.markers().markers) {
        if (marker.place == place && (place == MarkerPlace::pane_centre || marker.side == side))
            return marker.rect.center();
    }
    // ASSERT cannot be used in a function that returns a value, so the failure is recorded and the
    // drag goes on to (0, 0).
    ADD_FAILURE() << "no such marker";
    return {};
}

QPoint centre_of(QWidget& widget, QWidget& frame) {
    // `frame` has to be an ancestor of `widget`, as mapTo requires; the result is in the frame's
    // coordinates, as drag_caption expects.
    return widget.mapTo(&frame, widget.rect().center());
}

// One case of the table below. `check` runs after the release and gets the preview recorded while
// the pointer was on the marker, so it can compare the promise with the result.
struct Drop {
    const char* name;
    std::vector<int> shown;  // panes shown before (Tools always is)
    int target_pane;         // 0: the canvas or the frame
    MarkerPlace place;
    DockSide side;
    std::function<void(FrameFixture&, const QRect& preview)> check;
};

// Tools dragged by its caption onto each kind of marker docks where the
// marker says, where the preview showed, and the markers go.
TEST(SmartDocking, ADropOnAMarkerDocksWhereTheMarkerSays) {
    // The checks capture this lambda by reference, so it has to be declared before the table and
    // outlive it.
    const auto pane = [](FrameFixture& fixture, int id) { return fixture.frame.pane(id); };
    const Drop drops[] = {
        {"the frame's left edge",
         {},
         0,
         MarkerPlace::frame_edge,
         DockSide::left,
         [&](FrameFixture& fixture, const QRect& preview) {
             QDockWidget* tools = pane(fixture, ID_VIEW_RIGHT_PANEL);
             EXPECT_EQ(fixture.frame.dockWidgetArea(tools), Qt::LeftDockWidgetArea);
             EXPECT_EQ(tools->geometry(), preview);
         }},
        {"the frame's left edge, outside Panel A",
         {ID_VIEW_PANEL_A},
         0,
         MarkerPlace::frame_edge,
         DockSide::left,
         [&](FrameFixture& fixture, const QRect& preview) {
             QDockWidget* tools = pane(fixture, ID_VIEW_RIGHT_PANEL);
             QDockWidget* panel_a = pane(fixture, ID_VIEW_PANEL_A);
             EXPECT_EQ(fixture.frame.dockWidgetArea(tools), Qt::LeftDockWidgetArea);
             EXPECT_EQ(tools->geometry(), preview);
             // Tools takes the outer place and Panel A moves inward, although Panel A was there
             // first.
             EXPECT_GT(panel_a->x(), tools->geometry().right());
             EXPECT_TRUE(shown_docked(fixture.frame, *panel_a));
             // Panel B, closed, stays closed, in Panel A's group.
             QDockWidget* panel_b = pane(fixture, ID_VIEW_PANEL_B);
             EXPECT_TRUE(panel_b->isHidden());
             EXPECT_TRUE(fixture.frame.tabifiedDockWidgets(panel_a).contains(panel_b));
         }},
        {"the canvas's left side, inside Panel A",
         {ID_VIEW_PANEL_A},
         0,
         MarkerPlace::canvas_side,
         DockSide::left,
         [&](FrameFixture& fixture, const QRect&) {
             QDockWidget* tools = pane(fixture, ID_VIEW_RIGHT_PANEL);
             QDockWidget* panel_a = pane(fixture, ID_VIEW_PANEL_A);
             EXPECT_EQ(fixture.frame.dockWidgetArea(tools), Qt::LeftDockWidgetArea);
             EXPECT_GT(tools->x(), panel_a->geometry().right());
             // Together with the line above, this fixes the order from the left: Panel A, Tools,
             // canvas.
             EXPECT_LT(tools->geometry().right(), fixture.view->x());
         }},
        {"the canvas's top side",
         {},
         0,
         MarkerPlace::canvas_side,
         DockSide::top,
         [&](FrameFixture& fixture, const QRect&) {
             QDockWidget* tools = pane(fixture, ID_VIEW_RIGHT_PANEL);
             EXPECT_EQ(fixture.frame.dockWidgetArea(tools), Qt::TopDockWidgetArea);
             EXPECT_LT(tools->geometry().bottom(), fixture.view->y());
         }},
        {"the frame's bottom edge, below Output",
         {ID_VIEW_OUTPUT},
         0,
         MarkerPlace::frame_edge,
         DockSide::bottom,
         [&](FrameFixture& fixture, const QRect& preview) {
             QDockWidget* tools = pane(fixture, ID_VIEW_RIGHT_PANEL);
             QDockWidget* output = pane(fixture, ID_VIEW_OUTPUT);
             EXPECT_EQ(fixture.frame.dockWidgetArea(tools), Qt::BottomDockWidgetArea);
             EXPECT_GT(tools->y(), output->geometry().bottom());
             EXPECT_EQ(tools->geometry(), preview);
         }},
        {"the centre of Output",
         {ID_VIEW_OUTPUT},
         ID_VIEW_OUTPUT,
         MarkerPlace::pane_centre,
         DockSide::left,
         [&](FrameFixture& fixture, const QRect& preview) {
             QDockWidget* tools = pane(fixture, ID_VIEW_RIGHT_PANEL);
             QDockWidget* output = pane(fixture, ID_VIEW_OUTPUT);
             // The list leaves out the pane asked about, so Output alone means a group of exactly
             // two.
             EXPECT_EQ(fixture.frame.tabifiedDockWidgets(tools), QList<QDockWidget*>{output});
             EXPECT_TRUE(shown_docked(fixture.frame, *tools));
             EXPECT_FALSE(shown_docked(fixture.frame, *output)) << "Tools is the tab shown";
             EXPECT_EQ(fixture.frame.dockWidgetArea(tools), Qt::BottomDockWidgetArea);
             EXPECT_TRUE(preview.contains(tools->geometry().center()));
             // One tab bar shows: an empty one that Qt may leave under it is hidden.
             int shown_bars = 0;
             // Direct children only, so that tab bars inside the panes' contents are not counted.
             for (QTabBar* bar : fixture.frame.findChildren<QTabBar*>(Qt::FindDirectChildrenOnly))
                 shown_bars += bar->isVisible() && bar->geometry().intersects(fixture.frame.rect());
             EXPECT_EQ(shown_bars, 1);
             // And it stays hidden: the window comes to rest.
             settle_paints();
             // Created after the paints have settled, so it counts just what follows. A tab bar
             // that kept being shown and hidden again would repaint during these passes and give a
             // total above 0.
             PaintCounter counter;
             for (int pass = 0; pass < 5; ++pass) {
                 QApplication::processEvents(QEventLoop::AllEvents, 20);
                 QApplication::sendPostedEvents();
             }
             EXPECT_EQ(counter.total(), 0);
         }},
        {"above Output",
         {ID_VIEW_OUTPUT},
         ID_VIEW_OUTPUT,
         MarkerPlace::pane_side,
         DockSide::top,
         [&](FrameFixture& fixture, const QRect&) {
             QDockWidget* tools = pane(fixture, ID_VIEW_RIGHT_PANEL);
             QDockWidget* output = pane(fixture, ID_VIEW_OUTPUT);
             EXPECT_EQ(fixture.frame.dockWidgetArea(tools), Qt::BottomDockWidgetArea);
             EXPECT_LT(tools->geometry().bottom(), output->y());
             // The two panes share the height Output had; the slack leaves room for the separator
             // between them and for rounding.
             EXPECT_NEAR(tools->height(), output->height(), 8);
         }},
        {"left of Output",
         {ID_VIEW_OUTPUT},
         ID_VIEW_OUTPUT,
         MarkerPlace::pane_side,
         DockSide::left,
         [&](FrameFixture& fixture, const QRect&) {
             QDockWidget* tools = pane(fixture, ID_VIEW_RIGHT_PANEL);
             QDockWidget* output = pane(fixture, ID_VIEW_OUTPUT);
             EXPECT_EQ(fixture.frame.dockWidgetArea(tools), Qt::BottomDockWidgetArea);
             EXPECT_LT(tools->geometry().right(), output->x());
             // An equal top edge shows that the two stand side by side in the bottom area and not
             // one above the other.
             EXPECT_EQ(tools->y(), output->y());
         }},
        {"right of Panel A",
         {ID_VIEW_PANEL_A},
         ID_VIEW_PANEL_A,
         MarkerPlace::pane_side,
         DockSide::right,
         [&](FrameFixture& fixture, const QRect&) {
             QDockWidget* tools = pane(fixture, ID_VIEW_RIGHT_PANEL);
             QDockWidget* panel_a = pane(fixture, ID_VIEW_PANEL_A);
             EXPECT_EQ(fixture.frame.dockWidgetArea(tools), Qt::LeftDockWidgetArea);
             EXPECT_GT(tools->x(), panel_a->geometry().right());
             EXPECT_EQ(tools->y(), panel_a->y());
         }},
    };
    for (const Drop& drop : drops) {
        SCOPED_TRACE(drop.name);
        // A new frame for each case, as a drop changes the layout that the next one would start
        // from.
        FrameFixture fixture;
        fixture.show_at(QSize(1200, 800));
        for (const int id : drop.shown) fixture.frame.router().execute(id);
        settle();
        QDockWidget* tools = fixture.frame.pane(ID_VIEW_RIGHT_PANEL);
        QRect preview;
        // The pointer is first taken to this place because it decides what the cross lies over.
        // Over the canvas there are canvas markers; for a pane's side or centre the pointer has to
        // be over that pane, or marker_centre finds nothing.
        QPoint target = fixture.view->geometry().center();
        if (drop.target_pane != 0)
            target = centre_of(*fixture.frame.pane(drop.target_pane), fixture.frame);
        drag_caption(fixture, *tools, target, [&](SmartDocking& docking) {
            const QPoint on = marker_centre(docking, drop.place, drop.side);
            // Moves the drag directly, so that the hovered marker and the preview can be read
            // before drag_caption sends the same position as a mouse move and releases.
            docking.move(fixture.frame.mapToGlobal(on));
            EXPECT_TRUE(docking.hovered() && docking.hovered()->place == drop.place);
            preview = docking.preview();
            EXPECT_FALSE(preview.isNull());
            EXPECT_TRUE(docking.overlay()->isVisible());
            EXPECT_TRUE(docking.marker_window()->isVisible());
            // On a marker the preview takes the place of the outline that follows the pointer
            // elsewhere.
            EXPECT_FALSE(docking.outline_window()->isVisible());
            return on;
        });
        SmartDocking& docking = fixture.frame.docking().smart_docking();
        EXPECT_FALSE(docking.dragging());
        EXPECT_FALSE(docking.overlay()->isVisible());
        EXPECT_FALSE(docking.marker_window()->isVisible());
        EXPECT_FALSE(tools->isFloating());
        drop.check(fixture, preview);
    }
}

// Released away from every marker, the pane floats where its outline was,
// at its size; Escape ends the drag and leaves it docked as it was; a
// floating pane dropped on a marker docks.
TEST(SmartDocking, ElsewhereThePaneFloatsAndEscapeLeavesItAsItWas) {
    FrameFixture fixture;
    fixture.show_at(QSize(1200, 800));
    QDockWidget* tools = fixture.frame.pane(ID_VIEW_RIGHT_PANEL);
    // Kept for both halves of the test: after Escape the pane must have this geometry again, and
    // later the floating pane must have its size.
    const QRect docked = tools->geometry();
    SmartDocking& docking = fixture.frame.docking().smart_docking();

    PaneCaption* caption = fixture.frame.docking().caption_of(*tools);
    const QPoint press = caption->mapToGlobal(QPoint(20, caption->height() / 2));
    send_mouse(*caption, QEvent::MouseButtonPress, press, Qt::LeftButton);
    // The drag is sent by hand here, since drag_caption would release the button before Escape
    // could be sent.
    send_mouse(*caption, QEvent::MouseMove, press + QPoint(-300, 200), Qt::LeftButton);
    ASSERT_TRUE(docking.dragging());
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(caption, &escape);
    EXPECT_FALSE(docking.dragging());
    EXPECT_FALSE(docking.overlay()->isVisible());
    EXPECT_FALSE(docking.marker_window()->isVisible());
    EXPECT_FALSE(docking.outline_window()->isVisible());
    // The button is still down after Escape, so its release arrives later and must not count as a
    // drop.
    send_mouse(*caption, QEvent::MouseButtonRelease, press + QPoint(-300, 200), Qt::NoButton);
    settle();
    EXPECT_FALSE(tools->isFloating());
    EXPECT_EQ(tools->geometry(), docked);

    // Over the canvas, between the markers.
    const QPoint away = fixture.view->geometry().topLeft() + QPoint(150, 120);
    QRect outline;
    drag_caption(fixture, *tools, away, [&](SmartDocking& drag) {
        EXPECT_FALSE(drag.hovered());
        EXPECT_TRUE(drag.preview().isNull());
        // The outline is in global coordinates, unlike the preview, which is in the frame's; this
        // is why it can be compared with a window's geometry and with the floating pane's.
        outline = drag.outline();
        EXPECT_TRUE(drag.outline_window()->isVisible());
        EXPECT_EQ(drag.outline_window()->geometry(), outline);
        return away;
    });
    EXPECT_TRUE(tools->isFloating());
    EXPECT_EQ(outline.size(), docked.size());
    // The terms add up to `away` minus (20, half the caption's height): the 12 and 6 of the first
    // move cancel out. The pane keeps the point where it was pressed under the pointer.
    EXPECT_EQ(outline.topLeft(), fixture.frame.mapToGlobal(away) - QPoint(20 + 12, 0) -
                                     QPoint(0, caption->height() / 2 + 6) + QPoint(12, 6));
    EXPECT_EQ(tools->geometry(), outline);
    EXPECT_TRUE(caption->auto_hide_button()->isHidden()) << "a floating pane has no pin";

    // Floating, onto the frame's left edge.
    drag_caption(fixture, *tools, fixture.view->geometry().center(), [&](SmartDocking& drag) {
        return marker_centre(drag, MarkerPlace::frame_edge, DockSide::left);
    });
    EXPECT_FALSE(tools->isFloating());
    EXPECT_EQ(fixture.frame.dockWidgetArea(tools), Qt::LeftDockWidgetArea);
    // The frame's left edge for docking is the left of the docking region, which need not be x 0
    // of the window.
    EXPECT_EQ(tools->x(), docking_region(fixture.frame).x());
    EXPECT_FALSE(caption->auto_hide_button()->isHidden());
}

// A pane slid out goes away as a drag begins; at scale 2 the markers are
// twice as large and the preview as wide as the pane is there.
TEST(SmartDocking, MarkersScaleAndASlidOutPaneGoesAway) {
    // Has to come before the fixture, so that the frame is built at scale 2. The frame's size is
    // doubled as well, from 1200 x 800 in the other tests.
    DpiScale scale("2");
    FrameFixture fixture;
    fixture.show_at(QSize(2400, 1600));
    QDockWidget* output = fixture.frame.pane(ID_VIEW_OUTPUT);
    fixture.frame.router().execute(ID_VIEW_OUTPUT);
    settle();
    AutoHideLayer& layer = fixture.frame.docking().auto_hide();
    // Without a duration the pane is fully out as soon as it is shown, and the test need not wait
    // for a slide.
    layer.panel()->set_slide_duration(0);
    ASSERT_TRUE(layer.pin(*output));
    layer.show_pane(*output, false);
    settle();
    // Makes sure that the pane is out before the drag; otherwise the check during the drag would
    // pass without proving anything.
    ASSERT_TRUE(layer.out_pane());
    QDockWidget* tools = fixture.frame.pane(ID_VIEW_RIGHT_PANEL);
    const int tools_width = tools->width();
    drag_caption(fixture, *tools, fixture.view->geometry().center(), [&](SmartDocking& drag) {
        // Checked while the button is still down, so the pane went away through the start of the
        // drag and not through the drop.
        EXPECT_FALSE(layer.out_pane());
        const DockMarker& left = drag.markers().markers.front();
        EXPECT_EQ(left.rect.size(), QSize(64, 64));
        const QPoint on = left.rect.center();
        drag.move(fixture.frame.mapToGlobal(on));
        // The pane's docked width is the extent of the preview and is taken as it is, not
        // multiplied by the scale again; after the drop the real pane must have it too.
        EXPECT_EQ(drag.preview().width(), tools_width);
        return on;
    });
    EXPECT_EQ(fixture.frame.dockWidgetArea(tools), Qt::LeftDockWidgetArea);
    EXPECT_EQ(tools->width(), tools_width);
}

}  // namespace
