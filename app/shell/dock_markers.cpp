/*
 * Works out where the drop markers of a pane drag lie, which one the pointer is on and where the
 * pane would land, and paints both markers and preview. markers_for builds a MarkerSet from the
 * scene and the pointer; marker_at, drop_preview, marker_shapes and paint_dock_markers then read
 * that set. No state is kept here: the caller hands the last cross back in as `shown`, which is
 * what keeps it in place between moves. The set does not record its DPI, so the shapes and the
 * painting need the same value that built it.
 */
#include "app/shell/dock_markers.h"

#include "app/shell/frame_look.h"
#include "app/view/dpi_provider.h"

#include <QPainter>
#include <QPolygonF>
#include <QRegion>

#include <algorithm>

namespace {

QRect cell_at(QPoint centre, int cell) {
    // With a cell of 32 and a centre at (100, 50) the square starts at (84, 34) and covers x
    // 84..115 and y 34..65.
    return {centre.x() - cell / 2, centre.y() - cell / 2, cell, cell};
}

// The centre of the marker for `side` at the middle of `region`'s edge.
QPoint edge_marker_centre(const QRect& region, DockSide side, const MarkerMetrics& metrics) {
    // The inset is measured to the marker's near edge, so half a cell is added to reach its
    // centre. At 96 dpi that is 8 + 16 = 24, and a region starting at x 0 gets its left marker at
    // 8..39.
    const int from_edge = metrics.inset + metrics.cell / 2;
    const QPoint middle = region.center();
    switch (side) {
        case DockSide::left:
            return {region.left() + from_edge, middle.y()};
        case DockSide::right:
            return {region.right() - from_edge, middle.y()};
        case DockSide::top:
            return {middle.x(), region.top() + from_edge};
        case DockSide::bottom:
            return {middle.x(), region.bottom() - from_edge};
    }
    return middle;
}

QPoint side_offset(DockSide side, int distance) {
    // Widget coordinates grow downwards, so top is the negative direction.
    switch (side) {
        case DockSide::left:
            return {-distance, 0};
        case DockSide::right:
            return {distance, 0};
        case DockSide::top:
            return {0, -distance};
        case DockSide::bottom:
            return {0, distance};
    }
    return {};
}

// Half of `rect` on the `side` of it.
QRect half_on(const QRect& rect, DockSide side) {
    const int extent = is_vertical_side(side) ? rect.width() : rect.height();
    // Kept to at least one pixel, so that a pane one pixel wide or high still gives a strip.
    return edge_strip(rect, side, std::max(1, extent / 2));
}

// The cross's inert centre over the canvas.
QRect canvas_hub(const MarkerSet& set, const MarkerMetrics& metrics) {
    // Over a pane the middle square is a real marker in the set, so the hub exists only for the
    // canvas; otherwise the null rectangle tells callers to skip it.
    if (!set.cross || set.cross->pane_index >= 0) return {};
    return cell_at(set.cross->centre, metrics.cell);
}

// The square the whole cross covers about `centre`.
QRect cross_area(QPoint centre, const MarkerMetrics& metrics) {
    // From the centre to the outer edge of an arm: half the middle cell, the gap and a whole cell.
    // At 96 dpi this is 32 + 2 + 16 = 50. The square includes the corners between the arms, which
    // hold no marker.
    const int reach = metrics.cell + metrics.gap + metrics.cell / 2;
    return QRect(centre - QPoint(reach, reach), centre + QPoint(reach, reach));
}

// The centre of the cross over `rect`, moved away from every edge marker it
// would cover, across that marker's edge.
QPoint cross_centre(const QRect& rect, const std::vector<DockMarker>& edge_markers,
                    const MarkerMetrics& metrics) {
    QPoint centre = rect.center();
    for (const DockMarker& marker : edge_markers) {
        const QRect clear =
            marker.rect.adjusted(-metrics.gap, -metrics.gap, metrics.gap, metrics.gap);
        // Measured anew for each marker, because an earlier one may already have moved the centre.
        const QRect covered = cross_area(centre, metrics);
        if (!covered.intersects(clear)) continue;
        switch (marker.side) {
            case DockSide::left:
                // Moves the cross until its first column is the one just past the marker and its
                // gap. At 96 dpi, with the marker at 8..39, clear ends at 41; a centre at x 60
                // covers from 10, so it moves by 41 + 1 - 10 = 32 to 92 and then covers from 42.
                centre.rx() += clear.right() + 1 - covered.left();
                break;
            case DockSide::right:
                centre.rx() -= covered.right() + 1 - clear.left();
                break;
            case DockSide::top:
                centre.ry() += clear.bottom() + 1 - covered.top();
                break;
            case DockSide::bottom:
                centre.ry() -= covered.bottom() + 1 - clear.top();
                break;
        }
    }
    return centre;
}

void paint_arrow(QPainter& painter, const QRectF& cell, DockSide side, const QColor& color) {
    // A triangle pointing to the side, over a bar that stands for the pane.
    const double unit = cell.width() / 16.0;
    painter.save();
    painter.translate(cell.center());
    const double turn = side == DockSide::left    ? 180.0
                        : side == DockSide::top   ? 270.0
                        : side == DockSide::right ? 0.0
                                                  : 90.0;
    // The angles turn clockwise on screen, as y grows downwards: 90 points down and 270 up.
    // Translating first puts the origin at the cell's centre, so the arrow turns in place.
    painter.rotate(turn);
    painter.scale(unit, unit);
    // Drawn pointing right, centred on the origin.
    QPolygonF triangle;
    // The shapes are laid out in sixteenths of the cell, so at a width of 32 each unit is 2
    // pixels. The tip at x 3 stops one unit short of the bar at 4..6, and the shaft joins the
    // triangle's base at -1.
    triangle << QPointF(-1, -4) << QPointF(3, 0) << QPointF(-1, 4);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawPolygon(triangle);
    painter.fillRect(QRectF(4, -5, 2, 10), color);
    painter.fillRect(QRectF(-5, -1, 4, 2), color);
    painter.restore();
}

void paint_tab_glyph(QPainter& painter, const QRectF& cell, const QColor& color) {
    // A pane with a tab below its body.
    const double unit = cell.width() / 16.0;
    painter.save();
    painter.translate(cell.topLeft());
    painter.scale(unit, unit);
    QPen pen(color);
    // The pen is scaled with the painter, so this is one sixteenth of the cell, not one pixel.
    pen.setWidthF(1.0);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(QRectF(4.5, 4.5, 7, 5));
    painter.fillRect(QRectF(4.5, 4.5, 7, 1.5), color);
    painter.fillRect(QRectF(4.5, 10, 3, 2), color);
    painter.restore();
}

// A marker's square in the frame's look, opaque to its edges (the markers lie
// in a window shaped to their squares, over whatever windows cover the
// frame): on the bars' gradient in the menus' border, or lit as an active
// pane's caption.
void paint_marker_cell(QPainter& painter, const QRect& cell, const QPalette& palette, bool lit,
                       int line) {
    // The background goes first in both branches, since it would otherwise cover the outline.
    const FrameLookColours colours = frame_look_colours(palette);
    if (lit) {
        draw_caption_background(painter, cell, PaneActivity::active, palette);
        draw_outline(painter, cell, colours.active_caption_dark, line);
    } else {
        draw_bar_background(painter, cell, cell, colours);
        draw_outline(painter, cell, colours.menu_border, line);
    }
}

}  // namespace

MarkerMetrics MarkerMetrics::at(int dpi) {
    // At 96 dpi these are the same values as the struct's defaults.
    MarkerMetrics metrics;
    metrics.cell = scale_px(32, dpi);
    metrics.gap = scale_px(2, dpi);
    metrics.inset = scale_px(8, dpi);
    return metrics;
}

std::vector<DockMarker> cross_markers(const CrossTarget& target, const MarkerMetrics& metrics) {
    std::vector<DockMarker> markers;
    const QPoint centre = target.centre;
    const bool over_pane = target.pane_index >= 0;
    for (const DockSide side : all_dock_sides) {
        DockMarker marker;
        marker.place = over_pane ? MarkerPlace::pane_side : MarkerPlace::canvas_side;
        marker.side = side;
        // Neighbouring centres are a cell and a gap apart, 34 pixels at 96 dpi, which leaves just
        // the gap between an arm and the middle square.
        marker.rect = cell_at(centre + side_offset(side, metrics.cell + metrics.gap), metrics.cell);
        markers.push_back(marker);
    }
    // Added after the arms and only over a pane, as a canvas takes no tabs. The marker keeps its
    // default side, which means nothing here.
    if (over_pane) {
        DockMarker marker;
        marker.place = MarkerPlace::pane_centre;
        marker.rect = cell_at(centre, metrics.cell);
        markers.push_back(marker);
    }
    return markers;
}

MarkerSet markers_for(const DockingScene& scene, QPoint pointer,
                      const std::optional<CrossTarget>& shown, int dpi) {
    const MarkerMetrics metrics = MarkerMetrics::at(dpi);
    MarkerSet set;
    // The edge markers have to be in the set before a target is chosen, because cross_centre moves
    // the cross away from them.
    for (const DockSide side : all_dock_sides) {
        DockMarker marker;
        marker.place = MarkerPlace::frame_edge;
        marker.side = side;
        marker.rect = cell_at(edge_marker_centre(scene.region, side, metrics), metrics.cell);
        set.markers.push_back(marker);
    }
    std::optional<CrossTarget> target;
    if (shown) {
        // The scene may differ from the one the cross was shown for, so its index must still be in
        // range and its rectangle unchanged. The range is checked first because the second test
        // indexes the panes; the cast to int keeps -1, the canvas, from turning into a huge
        // unsigned number.
        const bool valid =
            shown->pane_index < static_cast<int>(scene.panes.size()) &&
            (shown->pane_index < 0 ? shown->rect == scene.canvas
                                   : shown->rect == scene.panes[shown->pane_index].rect);
        // The whole square counts, gaps and corners included, so the cross does not jump to
        // another target while the pointer passes from one arm to the next. The old centre is kept
        // as it was.
        if (valid && cross_area(shown->centre, metrics).contains(pointer)) target = shown;
    }
    // Refers to set.markers itself, so it has to be called while that holds the edge markers
    // alone, before the cross is appended below.
    const auto target_at = [&](int pane_index, const QRect& rect) {
        return CrossTarget{pane_index, rect, cross_centre(rect, set.markers, metrics)};
    };
    if (!target) {
        for (size_t index = 0; index < scene.panes.size(); ++index) {
            if (scene.panes[index].rect.contains(pointer)) {
                target = target_at(static_cast<int>(index), scene.panes[index].rect);
                break;
            }
        }
    }
    // The canvas comes after the panes. With the pointer over neither, the set has only the edge
    // markers and no cross.
    if (!target && scene.canvas.contains(pointer)) target = target_at(-1, scene.canvas);
    if (target) {
        set.cross = target;
        for (const DockMarker& marker : cross_markers(*target, metrics))
            set.markers.push_back(marker);
    }
    return set;
}

std::optional<DockMarker> marker_at(const MarkerSet& set, QPoint pointer) {
    // Searched from the back because the cross was appended after the edges and takes precedence.
    // The canvas hub is not in the list, so it gives no marker of its own.
    for (auto marker = set.markers.rbegin(); marker != set.markers.rend(); ++marker) {
        if (marker->rect.contains(pointer)) return *marker;
    }
    return std::nullopt;
}

int fitted_extent(int wanted, int least, int room) {
    // The least extent wins over half the room: wanted 300 and least 120 give 200 in a room of
    // 400, but 120 in a room of 200, where half would be 100. The 1 keeps the result positive when
    // the other values are zero.
    return std::max({std::min(wanted, room / 2), least, 1});
}

QRect drop_preview(const DockingScene& scene, const MarkerSet& set, const DockMarker& marker,
                   int extent) {
    switch (marker.place) {
        case MarkerPlace::frame_edge:
            return edge_strip(scene.region, marker.side, extent);
        case MarkerPlace::canvas_side:
            return edge_strip(scene.canvas, marker.side, extent);
        case MarkerPlace::pane_side:
        case MarkerPlace::pane_centre: {
            // A pane marker means something only with a cross over a pane of this scene, so the
            // index is checked before it is used. The null rectangle returned otherwise makes
            // paint_dock_preview draw nothing.
            if (!set.cross || set.cross->pane_index < 0 ||
                set.cross->pane_index >= static_cast<int>(scene.panes.size()))
                return {};
            const PaneSpot& spot = scene.panes[set.cross->pane_index];
            if (marker.place == MarkerPlace::pane_centre) return spot.rect;
            // Across the pane's side the drop divides the pane; along it,
            // the pane's row.
            const bool across = is_vertical_side(marker.side) == is_vertical_side(spot.side);
            // For a pane docked at the left, the left and right markers halve the pane's own
            // rectangle, while top and bottom halve its whole row. This is the same choice
            // insert_beside makes between cell and row.
            return half_on(across ? spot.rect : spot.row, marker.side);
        }
    }
    return {};
}

QRegion marker_shapes(const MarkerSet& set, int dpi) {
    QRegion shapes;
    const QRect hub = canvas_hub(set, MarkerMetrics::at(dpi));
    // The hub has to be added by itself, since it is painted but is not among the markers.
    if (!hub.isNull()) shapes += hub;
    for (const DockMarker& marker : set.markers) shapes += marker.rect;
    return shapes;
}

void paint_dock_markers(QPainter& painter, const MarkerSet& set, const DockMarker* hovered,
                        const QPalette& palette, int dpi) {
    painter.save();
    // At least one pixel, so that outlines do not vanish at a low DPI.
    const int line = std::max(1, scale_px(1, dpi));
    const QRect hub = canvas_hub(set, MarkerMetrics::at(dpi));
    if (!hub.isNull()) paint_marker_cell(painter, hub, palette, false, line);
    painter.setRenderHint(QPainter::Antialiasing, true);
    for (const DockMarker& marker : set.markers) {
        // Compared by value, because marker_at hands out a copy and not a pointer into the set.
        // The place is needed as well as the side: an edge marker and an arm of the cross can
        // share a side. Without a hovered marker none is lit.
        const bool lit = hovered && hovered->place == marker.place &&
                         hovered->side == marker.side && hovered->rect == marker.rect;
        paint_marker_cell(painter, marker.rect, palette, lit, line);
        // The glyph in the active caption's colours: its text on the lit
        // square, its dark end on the others.
        const QColor glyph = lit ? caption_text_colour(PaneActivity::active, palette)
                                 : frame_look_colours(palette).active_caption_dark;
        if (marker.place == MarkerPlace::pane_centre) {
            paint_tab_glyph(painter, marker.rect, glyph);
        } else {
            paint_arrow(painter, marker.rect, marker.side, glyph);
        }
    }
    painter.restore();
}

void paint_dock_preview(QPainter& painter, const QRect& preview, const QPalette& palette, int dpi) {
    // drop_preview returns a null rectangle when a marker has no target.
    if (preview.isNull()) return;
    painter.save();
    const int line = std::max(1, scale_px(1, dpi));
    // In the active caption's dark colour, the desktop's highlight.
    const QColor frame = frame_look_colours(palette).active_caption_dark;
    QColor fill = frame;
    // Set on the copy, so only the fill is translucent and the border below keeps the full colour.
    fill.setAlpha(96);
    painter.fillRect(preview, fill);
    // A frame two lines wide inside the rectangle.
    for (const DockSide side : all_dock_sides)
        painter.fillRect(edge_strip(preview, side, 2 * line), frame);
    painter.restore();
}
