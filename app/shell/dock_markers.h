#pragma once

// Where a pane dragged by its caption can be dropped, and what the frame
// shows meanwhile: a marker at the middle of each of the frame's four edges
// and, over the canvas or a docked pane under the pointer, a cross of four
// side markers around a centre. The pane docks at the frame's edge, beside
// the canvas, beside the pane, or (the centre) as a tab of that pane; the
// canvas has no centre to drop on. While the pointer is on a marker, a
// translucent rectangle shows where the pane would go. All sizes are in
// pixels at 96 dpi, scaled by the frame's DPI.
//
// Rectangles are in the frame's coordinates.

#include "app/shell/dock_side.h"

#include <QPalette>
#include <QPoint>
#include <QRect>

#include <optional>
#include <vector>

class QDockWidget;
class QPainter;
class QRegion;

enum class MarkerPlace { frame_edge, canvas_side, pane_side, pane_centre };

struct DockMarker {
    MarkerPlace place = MarkerPlace::frame_edge;
    DockSide side = DockSide::left;  // not used for a centre
    QRect rect;
};

// A docked pane the pointer can be over: the rectangle it shows in, and the
// row of its side's arrangement (its rectangle spans that row across the
// side) that a drop above or below it (left or right of it, for a pane at
// the top or bottom) divides.
struct PaneSpot {
    QDockWidget* pane = nullptr;
    DockSide side = DockSide::left;
    QRect rect;
    QRect row;
};

// What the frame holds while the drag runs.
struct DockingScene {
    QRect region;  // the canvas and the docked panes together
    QRect canvas;
    std::vector<PaneSpot> panes;
};

// The target of the cross: a pane of the scene, or the canvas, and where
// the cross's centre lies: the target's centre, moved off the frame's edge
// markers where the cross would cover one (over a low pane at the bottom,
// say), so that every marker can be reached.
struct CrossTarget {
    int pane_index = -1;  // -1: the canvas
    QRect rect;
    QPoint centre;
    friend bool operator==(const CrossTarget&, const CrossTarget&) = default;
};

struct MarkerSet {
    std::vector<DockMarker> markers;  // the frame's edges first, then the cross
    std::optional<CrossTarget> cross;
};

// The sizes of the markers at `dpi`.
struct MarkerMetrics {
    int cell = 32;  // the side of one marker
    int gap = 2;    // between the cross's markers
    int inset = 8;  // of the edge markers from the region's edges
    static MarkerMetrics at(int dpi);
};

// The cross at `target`'s centre (its middle marker only over a pane).
std::vector<DockMarker> cross_markers(const CrossTarget& target, const MarkerMetrics& metrics);

// The markers for the pointer at `pointer`: the cross stays over the target
// it showed last (`shown`) while the pointer is on that cross, so that its
// arms can reach past a small pane.
MarkerSet markers_for(const DockingScene& scene, QPoint pointer,
                      const std::optional<CrossTarget>& shown, int dpi);

// The marker under `pointer` (the cross before the edges), if any.
std::optional<DockMarker> marker_at(const MarkerSet& set, QPoint pointer);

// Where a pane `extent` pixels across (the width it takes at the left or
// right, the height at the top or bottom, already fitted by fitted_extent)
// goes when dropped on `marker`.
QRect drop_preview(const DockingScene& scene, const MarkerSet& set, const DockMarker& marker,
                   int extent);

// The extent a new column at the frame's edge or beside the canvas takes:
// `wanted` within the pane's least extent and half the room it comes out of.
int fitted_extent(int wanted, int least, int room);

// The squares the markers cover (the cross's inert centre over the canvas
// included): the shape of the window they are shown in.
QRegion marker_shapes(const MarkerSet& set, int dpi);

// Paints the markers in the frame's look (frame_look.h), from colours of
// `palette`: each fills its square, on the bars' gradient with its arrow in
// the highlight colour, or, `hovered`, lit as an active pane's caption.
void paint_dock_markers(QPainter& painter, const MarkerSet& set, const DockMarker* hovered,
                        const QPalette& palette, int dpi);

// Paints the translucent rectangle of where a pane would dock, in the
// highlight colour of `palette` (the active caption's dark colour).
void paint_dock_preview(QPainter& painter, const QRect& preview, const QPalette& palette, int dpi);
