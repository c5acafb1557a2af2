/*
 * Chooses the cursor shape and paints the ring that replaces it. Both tests compare the size with
 * the same minimum, so the cursor goes blank at the size where the ring appears; change them
 * together. The ring's circles go through the box helper, which converts excluded edges to Qt's
 * outline.
 */
#include "app/view/brush_cursor.h"

#include "app/view/view_frame_rules.h"

#include <QPainter>

Qt::CursorShape view_cursor_shape(const CursorInputs& inputs) {
    // Tested before the document, so panning shows its shape even without one.
    if (inputs.panning || inputs.space_pan) return Qt::SizeAllCursor;
    if (!inputs.has_document) return Qt::CrossCursor;
    const bool brush = inputs.tool == ToolKind::pen || inputs.tool == ToolKind::eraser;
    if (brush && inputs.size_px >= brush_ring_min_size_px && inputs.cursor_in_view) {
        return Qt::BlankCursor;
    }
    return Qt::CrossCursor;
}

bool brush_ring_shown(bool has_document, bool cursor_in_view, bool panning, ToolKind tool,
                      double size_px) {
    if (!has_document || !cursor_in_view || panning) return false;
    if (tool == ToolKind::arrow || tool == ToolKind::rect || tool == ToolKind::text) return false;
    return size_px >= brush_ring_min_size_px;
}

void draw_ellipse_in_box(QPainter& painter, int left, int top, int right, int bottom) {
    // Qt's aliased outline of a rectangle covers its right and bottom edge,
    // hence one less each way.
    painter.drawEllipse(QRect(left, top, right - left - 1, bottom - top - 1));
}

void draw_rectangle_in_box(QPainter& painter, int left, int top, int right, int bottom) {
    painter.drawRect(QRect(left, top, right - left - 1, bottom - top - 1));
}

void draw_brush_ring(QPainter& painter, int x, int y, int radius, RingCross cross) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(QColor(255, 255, 255), 1));
    // With x = 10 and radius 6 the white circle spans pixels 3 to 17 and the black one 4 to 16,
    // both centred on 10.
    draw_ellipse_in_box(painter, x - radius - 1, y - radius - 1, x + radius + 2, y + radius + 2);
    painter.setPen(QPen(QColor(0, 0, 0), 1));
    draw_ellipse_in_box(painter, x - radius, y - radius, x + radius + 1, y + radius + 1);
    // Drawn with the black pen still set from the inner circle.
    if (cross == RingCross::eraser) {
        // Lines from (x - 3) up to but not including (x + 4); Qt draws both ends.
        painter.drawLine(x - 3, y, x + 3, y);
        painter.drawLine(x, y - 3, x, y + 3);
    }
    painter.restore();
}
