#pragma once

// The pointer over the canvas: which cursor shape the view shows, and the
// brush ring that stands in for the cursor while a large enough pen or eraser
// is over the view.

#include "engine/tool_settings.h"

#include <Qt>

class QPainter;

// What the cursor shape depends on (the text tool's grips aside).
struct CursorInputs {
    bool panning = false;    // a pan drag runs
    bool space_pan = false;  // Space is held
    bool has_document = false;
    ToolKind tool = ToolKind::pen;
    double size_px = 0.0;  // the pen size of the tool settings
    bool cursor_in_view = false;
};

// Size-all while panning, a cross without a document, no cursor (the ring
// stands for it) for a pen or eraser of at least 12 px over the view, else a
// cross.
Qt::CursorShape view_cursor_shape(const CursorInputs& inputs);

// Whether the ring is drawn: a document, the pointer over the view, no pan,
// a brush tool (not arrow, rectangle or text) of at least 12 px.
bool brush_ring_shown(bool has_document, bool cursor_in_view, bool panning, ToolKind tool,
                      double size_px);

enum class RingCross { none, eraser };

// Draws the ring around client point (x, y): a white circle one pixel outside
// a black one of `radius`, and with the eraser a small black cross in the
// middle; aliased, one pixel wide, nothing filled. The painter's state is
// kept.
void draw_brush_ring(QPainter& painter, int x, int y, int radius, RingCross cross);

// An ellipse or a rectangle inside the box (left, top) to (right, bottom),
// right and bottom excluded, outlined with the painter's pen and filled with
// its brush, as the view's overlays draw their markers.
void draw_ellipse_in_box(QPainter& painter, int left, int top, int right, int bottom);
void draw_rectangle_in_box(QPainter& painter, int left, int top, int right, int bottom);
