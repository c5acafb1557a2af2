#pragma once

// Smart docking: a pane dragged by its caption shows the frame's docking
// markers (see dock_markers.h). The pane itself stays where it is while it
// is dragged: on a marker a translucent rectangle over the frame shows where
// it would dock, elsewhere an outline follows the pointer where it would
// float, on any screen. Releasing on a marker docks it there, releasing
// elsewhere floats it at the outline; Escape ends the drag and leaves it as
// it was. The rectangle is drawn in a layer over the frame's widgets, which
// blends it with them without a compositing window manager; the markers and
// the outline are windows of their own, shaped to their squares and to its
// border, above every window, a floating pane over the frame among them.

#include "app/shell/dock_arrangement.h"
#include "app/shell/dock_markers.h"

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QSize>

#include <array>
#include <functional>
#include <map>
#include <optional>
#include <vector>

class QDockWidget;
class QMainWindow;
class QWidget;

class SmartDocking : public QObject {
public:
    explicit SmartDocking(QMainWindow& frame);
    ~SmartDocking() override;

    // Runs as a drag begins (a pane that is slid out goes away).
    std::function<void()> before_drag;

    // The caption of `pane` pressed at `press` has been dragged to `now`
    // (global points).
    void begin(QDockWidget& pane, QPoint press, QPoint now);
    void move(QPoint now);
    void release(QPoint now);
    // Ends the drag and leaves everything as it was.
    void cancel();

    bool dragging() const { return dragged != nullptr; }
    QDockWidget* dragged_pane() const { return dragged; }
    const DockingScene& scene() const { return drag_scene; }
    const MarkerSet& markers() const { return shown; }
    const std::optional<DockMarker>& hovered() const { return hovered_marker; }
    // Where the pane would dock (frame coordinates), null when not on a marker.
    QRect preview() const { return preview_rect; }
    // Where it would float (global), null while on a marker.
    QRect outline() const { return outline_rect; }
    QWidget* overlay() const { return marker_layer; }
    QWidget* marker_window() const { return marker_shape; }
    QWidget* outline_window() const { return outline_shape; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Where each pane spot of the scene lies in its side's arrangement.
    struct SpotPlace {
        DockSide side;
        CellPlace place;
    };
    void build_scene();
    // The extent across `side` the pane would take in a new column there,
    // fitted into `room`.
    int column_extent(DockSide side, int room) const;
    void update_view(QPoint now);
    void dock_on(const DockMarker& marker);
    void float_at(const QRect& rect);
    void end();
    int dpi() const;

    QMainWindow& frame;
    QPointer<QDockWidget> dragged;
    QPoint grab_offset;  // of the press from the pane's top left corner
    QSize float_size;
    // The size each pane floated at last.
    std::map<const QDockWidget*, QSize> floating_sizes;
    DockingScene drag_scene;
    std::array<SideArrangement, 4> arrangements;
    std::vector<SpotPlace> spot_places;
    MarkerSet shown;
    std::optional<DockMarker> hovered_marker;
    QRect preview_rect;
    QRect outline_rect;
    QWidget* marker_layer = nullptr;  // the preview's, in the frame
    QWidget* marker_shape = nullptr;
    QWidget* outline_shape = nullptr;
};
