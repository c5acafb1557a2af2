/*
 * Lets the user drag a dock pane over the main window and drop it on a marker or leave it
 * floating. begin takes a snapshot of the docked panes, and update_view then turns each pointer
 * position into either a hovered marker with its preview or an outline of the floating pane.
 * release acts on the last of these through dock_on or float_at, while cancel drops the drag
 * without moving the pane. The three overlay widgets only display this state; they are created at
 * the first drag and reused, and the remembered floating sizes also outlive a drag.
 */
#include "app/shell/smart_docking.h"

#include "app/view/dpi_provider.h"

#include <QApplication>
#include <QDockWidget>
#include <QKeyEvent>
#include <QMainWindow>
#include <QPainter>
#include <QRegion>
#include <QScreen>

#include <algorithm>

namespace {

// The layer over the frame that shows the translucent preview, blended with
// what the frame shows below it.
class PreviewLayer : public QWidget {
public:
    PreviewLayer(QMainWindow& frame, const SmartDocking& docking)
        : QWidget(&frame), docking(docking) {
        setObjectName(QStringLiteral("DockPreview"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        // Without a system background Qt does not fill the layer before painting, so the frame
        // shows through wherever the preview paints nothing.
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
        hide();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        paint_dock_preview(painter, docking.preview(), palette(),
                           get_window_dpi(window_handle(parentWidget())));
    }

private:
    const SmartDocking& docking;
};

// The markers: a window of their own above every other, over the frame and
// shaped to the markers' squares, so that a floating pane over the frame
// does not hide them.
class MarkerWindow : public QWidget {
public:
    explicit MarkerWindow(const SmartDocking& docking)
        : QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowTransparentForInput |
                               Qt::WindowDoesNotAcceptFocus | Qt::NoDropShadowWindowHint),
          docking(docking) {
        setObjectName(QStringLiteral("DockMarkers"));
        // Showing the markers must not activate their window, or the frame would lose activation
        // in the middle of the drag.
        setAttribute(Qt::WA_ShowWithoutActivating);
        setFocusPolicy(Qt::NoFocus);
    }
    // Over `frame`'s rectangle `area` (global) at `dpi`.
    void place(const QRect& area, int scale_dpi) {
        dpi = scale_dpi;
        if (geometry() != area) setGeometry(area);
        // The mask is set on every call, even when the geometry is unchanged, because the set of
        // markers changes as the pointer moves. The DPI is stored so that paintEvent draws at the
        // scale the mask was cut for.
        setMask(marker_shapes(docking.markers(), dpi));
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        const std::optional<DockMarker>& hovered = docking.hovered();
        paint_dock_markers(painter, docking.markers(), hovered ? &*hovered : nullptr, palette(),
                           dpi);
    }

private:
    const SmartDocking& docking;
    int dpi = 96;
};

// The outline of where a pane would float: a window shaped to its border,
// which needs no compositing to show what lies inside it.
class OutlineWindow : public QWidget {
public:
    OutlineWindow()
        : QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowTransparentForInput |
                               Qt::WindowDoesNotAcceptFocus | Qt::NoDropShadowWindowHint) {
        setObjectName(QStringLiteral("DockOutline"));
        setAttribute(Qt::WA_ShowWithoutActivating);
        setFocusPolicy(Qt::NoFocus);
    }
    void place(const QRect& rect, int border) {
        setGeometry(rect);
        // Only a ring of `border` pixels stays visible: for a 300 by 200 rectangle and a border of
        // 3, the inner 294 by 194 are cut from the mask. paintEvent can therefore fill the whole
        // widget.
        const QRect inside =
            QRect(QPoint(0, 0), rect.size()).adjusted(border, border, -border, -border);
        setMask(QRegion(QRect(QPoint(0, 0), rect.size())) - QRegion(inside));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), palette().color(QPalette::Highlight));
    }
};

}  // namespace

SmartDocking::SmartDocking(QMainWindow& frame) : frame(frame) {}

SmartDocking::~SmartDocking() {
    // Ending the drag first removes the application's event filter and hides the overlays. The two
    // windows below have no parent and are deleted here; the preview layer is a child of the
    // frame, which deletes it.
    if (dragging()) end();
    delete outline_shape;
    delete marker_shape;
}

int SmartDocking::dpi() const {
    return get_window_dpi(window_handle(&frame));
}

void SmartDocking::build_scene() {
    drag_scene = {};
    spot_places.clear();
    drag_scene.region = docking_region(frame);
    const QWidget* canvas = frame.centralWidget();
    // Without a central widget the whole docking region counts as canvas, so markers at the
    // frame's edge and at the canvas get the same room.
    drag_scene.canvas = canvas ? canvas->geometry() : drag_scene.region;
    for (const DockSide side : all_dock_sides) {
        SideArrangement& arrangement = arrangements[static_cast<size_t>(side)];
        arrangement = arrange_side(side, docked_units(frame, side, dragged));
        // Each cell adds one entry to drag_scene.panes and one to spot_places, so an index into
        // one is valid in the other; dock_on relies on this to turn a pane index back into a
        // place. If the first column of the first side has one row of two cells, they get indexes
        // 0 and 1, and the next column starts at 2 with place {1, 0, 0}.
        for (size_t column = 0; column < arrangement.columns.size(); ++column) {
            const DockColumn& rows = arrangement.columns[column];
            for (size_t row = 0; row < rows.rows.size(); ++row) {
                const DockRow& cells = rows.rows[row];
                for (size_t cell = 0; cell < cells.cells.size(); ++cell) {
                    drag_scene.panes.push_back(
                        {cells.cells[cell].current, side, cells.cells[cell].rect, cells.rect});
                    spot_places.push_back({side,
                                           {static_cast<int>(column), static_cast<int>(row),
                                            static_cast<int>(cell)}});
                }
            }
        }
    }
}

void SmartDocking::begin(QDockWidget& pane, QPoint press, QPoint now) {
    if (dragging()) end();
    if (before_drag) before_drag();
    dragged = &pane;
    // Where in the pane it was grabbed, so that the outline keeps that point under the pointer: a
    // pane at (500, 300) pressed at (510, 305) gives (10, 5), and with the pointer at (800, 400)
    // the outline starts at (790, 395).
    grab_offset = press - pane.mapToGlobal(QPoint(0, 0));
    // Floating, it keeps the size it had floating last; the first time, the
    // size it has docked, within its screen.
    if (pane.isFloating()) floating_sizes[&pane] = pane.size();
    const auto known = floating_sizes.find(&pane);
    float_size = known != floating_sizes.end() ? known->second : pane.size();
    if (const QScreen* screen = pane.screen())
        float_size = float_size.boundedTo(screen->availableGeometry().size());
    // Applied after the screen limit, so the minimum size wins when the two conflict.
    float_size = float_size.expandedTo(pane.minimumSize());
    // Needs `dragged`, which it passes on when collecting the docked units. The scene is built
    // once here and stays fixed during the drag.
    build_scene();
    if (!marker_layer) marker_layer = new PreviewLayer(frame, *this);
    marker_layer->setGeometry(frame.rect());
    marker_layer->raise();
    marker_layer->show();
    if (!marker_shape) marker_shape = new MarkerWindow(*this);
    if (!outline_shape) outline_shape = new OutlineWindow;
    // Installed on the application, not on one widget, so that Escape is seen whichever widget has
    // the keys.
    qApp->installEventFilter(this);
    update_view(now);
}

int SmartDocking::column_extent(DockSide side, int room) const {
    const QDockWidget& pane = *dragged;
    const Qt::Orientation across = across_orientation(side);
    // The pane's own extent where it has one that way: docked at a side
    // like this one, or floating; else the extent it asks for.
    const std::optional<DockSide> at = dock_side_of(frame.dockWidgetArea(dragged.data()));
    // The size hint is the fallback for a pane docked at a side of the other orientation: a pane
    // along the bottom is as wide as that side makes it, which says nothing about a sensible
    // column width at the left.
    int wanted = extent_in(across, pane.sizeHint());
    if (pane.isFloating() || (at && across_orientation(*at) == across))
        wanted = extent_in(across, float_size);
    const int least = extent_in(across, pane.minimumSize());
    return fitted_extent(wanted, least, room);
}

void SmartDocking::update_view(QPoint now) {
    if (!dragged) return;
    const QPoint local = frame.mapFromGlobal(now);
    // The cross shown so far is passed back in, so the new set of markers can depend on the
    // previous one.
    shown = markers_for(drag_scene, local, shown.cross, dpi());
    hovered_marker = marker_at(shown, local);
    preview_rect = QRect();
    outline_rect = QRect();
    if (hovered_marker) {
        // Only the markers that open a new column need an extent; for those on a pane it stays 0.
        int extent = 0;
        if (hovered_marker->place == MarkerPlace::frame_edge ||
            hovered_marker->place == MarkerPlace::canvas_side) {
            const QRect& room = hovered_marker->place == MarkerPlace::frame_edge
                                    ? drag_scene.region
                                    : drag_scene.canvas;
            extent = column_extent(hovered_marker->side,
                                   extent_in(across_orientation(hovered_marker->side), room));
        }
        preview_rect = drop_preview(drag_scene, shown, *hovered_marker, extent);
        outline_shape->hide();
    } else {
        // Set only when no marker is hovered, so release can tell from a null rectangle that there
        // is nowhere to float the pane.
        outline_rect = QRect(now - grab_offset, float_size);
        static_cast<OutlineWindow*>(outline_shape)->place(outline_rect, scale_px(3, dpi()));
        outline_shape->show();
        outline_shape->raise();
    }
    marker_layer->update();
    static_cast<MarkerWindow*>(marker_shape)
        ->place(QRect(frame.mapToGlobal(QPoint(0, 0)), frame.size()), dpi());
    if (marker_shape->isHidden()) marker_shape->show();
    // Raised after the marker window, which may just have been shown, so that the outline lies
    // above the markers.
    if (!outline_shape->isHidden()) outline_shape->raise();
}

void SmartDocking::move(QPoint now) {
    update_view(now);
}

void SmartDocking::release(QPoint now) {
    if (!dragged) return;
    update_view(now);
    const std::optional<DockMarker> marker = hovered_marker;
    // The target is copied before end() clears it together with `dragged`. The pane is then put
    // back, because dock_on, column_extent and float_at read it from there; the QPointer turns
    // null if the pane is destroyed meanwhile. The overlays and the event filter are thus gone
    // before the frame is rearranged.
    const QRect floating = outline_rect;
    QPointer<QDockWidget> pane = dragged;
    end();
    dragged = pane;
    if (marker) {
        dock_on(*marker);
    } else if (!floating.isNull()) {
        float_at(floating);
    }
    dragged = nullptr;
}

void SmartDocking::cancel() {
    if (dragging()) end();
}

// Leaves `shown`, the arrangements and spot_places as they are, because release calls this before
// dock_on, which still reads them.
void SmartDocking::end() {
    qApp->removeEventFilter(this);
    if (marker_layer) marker_layer->hide();
    if (marker_shape) marker_shape->hide();
    if (outline_shape) outline_shape->hide();
    dragged = nullptr;
    hovered_marker.reset();
    preview_rect = QRect();
    outline_rect = QRect();
}

void SmartDocking::dock_on(const DockMarker& marker) {
    QDockWidget* pane = dragged;
    if (!pane) return;
    SideArrangement arrangement;
    switch (marker.place) {
        case MarkerPlace::frame_edge:
        case MarkerPlace::canvas_side: {
            // A copy, so the insertion does not change the arrangement stored for the drag.
            arrangement = arrangements[static_cast<size_t>(marker.side)];
            const bool edge = marker.place == MarkerPlace::frame_edge;
            // At a leading side (left, top) the frame's edge comes first; at
            // a trailing side the canvas does.
            const bool first = edge == is_leading_side(marker.side);
            const QRect& room = edge ? drag_scene.region : drag_scene.canvas;
            // The same calculation and room as in update_view, so the column opens at the extent
            // that was previewed.
            const int extent =
                column_extent(marker.side, extent_in(across_orientation(marker.side), room));
            insert_column(arrangement, pane,
                          first ? 0 : static_cast<int>(arrangement.columns.size()), extent);
            break;
        }
        case MarkerPlace::pane_side:
        case MarkerPlace::pane_centre: {
            // Without a valid pane under the cross nothing is changed and the pane stays where it
            // was.
            if (!shown.cross || shown.cross->pane_index < 0 ||
                shown.cross->pane_index >= static_cast<int>(spot_places.size()))
                return;
            // Two sides are in play: spot.side is the side of the frame where the target pane is
            // docked, and marker.side is the side of that pane to drop at. A top marker on a pane
            // docked at the left changes the left arrangement.
            const SpotPlace& spot = spot_places[shown.cross->pane_index];
            arrangement = arrangements[static_cast<size_t>(spot.side)];
            if (marker.place == MarkerPlace::pane_centre) {
                insert_tab(arrangement, pane, spot.place);
            } else {
                insert_beside(arrangement, pane, spot.place, marker.side);
            }
            break;
        }
    }
    // A floating pane comes back into the frame first, where it was docked last.
    if (pane->isFloating()) pane->setFloating(false);
    apply_arrangement(frame, arrangement);
}

void SmartDocking::float_at(const QRect& rect) {
    QDockWidget* pane = dragged;
    if (!pane) return;
    // It must float before the geometry is set, since the frame's layout decides the geometry of a
    // docked pane. The size is then remembered for the next drag.
    if (!pane->isFloating()) pane->setFloating(true);
    pane->setGeometry(rect);
    floating_sizes[pane] = rect.size();
}

bool SmartDocking::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress && dragging() &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        cancel();
        // Consumes the key, so the Escape that ends the drag does not also act on the focused
        // widget.
        return true;
    }
    return QObject::eventFilter(watched, event);
}
