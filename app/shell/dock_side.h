#pragma once

// The four sides of the main frame where panes dock, hide automatically or
// are dropped, and the axes that go with each side.

#include <QRect>
#include <QSize>
#include <QString>
#include <Qt>

#include <array>
#include <optional>

enum class DockSide { left, right, top, bottom };

inline constexpr std::array<DockSide, 4> all_dock_sides = {DockSide::left, DockSide::right,
                                                           DockSide::top, DockSide::bottom};

inline Qt::DockWidgetArea dock_area(DockSide side) {
    switch (side) {
        case DockSide::left:
            return Qt::LeftDockWidgetArea;
        case DockSide::right:
            return Qt::RightDockWidgetArea;
        case DockSide::top:
            return Qt::TopDockWidgetArea;
        case DockSide::bottom:
            return Qt::BottomDockWidgetArea;
    }
    return Qt::LeftDockWidgetArea;
}

inline std::optional<DockSide> dock_side_of(Qt::DockWidgetArea area) {
    switch (area) {
        case Qt::LeftDockWidgetArea:
            return DockSide::left;
        case Qt::RightDockWidgetArea:
            return DockSide::right;
        case Qt::TopDockWidgetArea:
            return DockSide::top;
        case Qt::BottomDockWidgetArea:
            return DockSide::bottom;
        default:
            return std::nullopt;
    }
}

// The side across from `side`: the canvas's side of a strip along `side`.
inline DockSide opposite_side(DockSide side) {
    switch (side) {
        case DockSide::left:
            return DockSide::right;
        case DockSide::right:
            return DockSide::left;
        case DockSide::top:
            return DockSide::bottom;
        case DockSide::bottom:
            return DockSide::top;
    }
    return side;
}

// A pane docked on the left or the right lies across the frame's width:
// its extent is a width. On the top or the bottom it is a height.
inline bool is_vertical_side(DockSide side) {
    return side == DockSide::left || side == DockSide::right;
}

// The orientation of a pane's extent away from `side`.
inline Qt::Orientation across_orientation(DockSide side) {
    return is_vertical_side(side) ? Qt::Horizontal : Qt::Vertical;
}

// The orientation along `side`.
inline Qt::Orientation along_orientation(DockSide side) {
    return is_vertical_side(side) ? Qt::Vertical : Qt::Horizontal;
}

// Whether `side` is where coordinates are smallest (left, top): there the
// frame's edge comes first and the canvas last.
inline bool is_leading_side(DockSide side) {
    return side == DockSide::left || side == DockSide::top;
}

// The extent of `rect` across or along an orientation, and its start.
inline int extent_in(Qt::Orientation orientation, const QSize& size) {
    return orientation == Qt::Horizontal ? size.width() : size.height();
}
inline int extent_in(Qt::Orientation orientation, const QRect& rect) {
    return extent_in(orientation, rect.size());
}
inline int start_in(Qt::Orientation orientation, const QRect& rect) {
    return orientation == Qt::Horizontal ? rect.left() : rect.top();
}

// The part of `rect` `extent` pixels thick along its `side` edge.
inline QRect edge_strip(const QRect& rect, DockSide side, int extent) {
    switch (side) {
        case DockSide::left:
            return QRect(rect.left(), rect.top(), extent, rect.height());
        case DockSide::right:
            return QRect(rect.right() + 1 - extent, rect.top(), extent, rect.height());
        case DockSide::top:
            return QRect(rect.left(), rect.top(), rect.width(), extent);
        case DockSide::bottom:
            return QRect(rect.left(), rect.bottom() + 1 - extent, rect.width(), extent);
    }
    return rect;
}

// The names the profile keeps sides under.
inline QString dock_side_name(DockSide side) {
    switch (side) {
        case DockSide::left:
            return QStringLiteral("left");
        case DockSide::right:
            return QStringLiteral("right");
        case DockSide::top:
            return QStringLiteral("top");
        case DockSide::bottom:
            return QStringLiteral("bottom");
    }
    return {};
}

inline std::optional<DockSide> dock_side_named(const QString& name) {
    for (const DockSide side : all_dock_sides) {
        if (dock_side_name(side) == name) return side;
    }
    return std::nullopt;
}
