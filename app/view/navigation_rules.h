#pragma once

// The arithmetic of view changes, apart from the widget: the zoom limits that
// keep a view within what double precision can show and the whole world at
// least two thirds of the window, the animation's easing, and the views the
// fit command chooses.

#include "engine/canvas_view.h"
#include "engine/geometry.h"

#include <cstdint>

// Largest zoom at a view centre: a client pixel must stay above 256 units in
// the last place of the centre's largest coordinate; within [1, 1e12].
double view_zoom_max(double center_x, double center_y);

// Smallest zoom for a client area: the world's 2e12 width fills two thirds of
// the smaller side; within [1e-12, 1e12].
double view_zoom_min(int32_t width, int32_t height);

// `zoom` within [zoom_min, zoom_max]; the lower limit wins when the two cross
// and a NaN zoom becomes the upper limit.
double clamp_view_zoom(double zoom, double zoom_min, double zoom_max);

// A change of less than 2 % in zoom and 2 pixels in position is made at once,
// without an animation.
bool is_small_view_change(const tarnwick::CanvasView& from, const tarnwick::CanvasView& to);

// (3 - 2f) f^2.
double smoothstep(double f);

// The view a fraction `s` (eased) of the way from `from` to `to`: the zoom
// geometrically, the rotation and centre linearly.
tarnwick::CanvasView interpolate_view(const tarnwick::CanvasView& from,
                                      const tarnwick::CanvasView& to, double s);

// The centre that shows `world` at client point `client` at the view's zoom
// and rotation (no half-pixel offset).
tarnwick::Vec2 center_keeping(const tarnwick::CanvasView& view, tarnwick::Vec2 world,
                              tarnwick::Vec2 client, int32_t width, int32_t height);

// The Fit drawing view: the content's middle at rotation 0 and 92 % of the
// client area, or the current centre at 100 % (the zoom `dpi_scale`) when
// nothing is drawn.
tarnwick::CanvasView fit_drawing_view(const tarnwick::WorldRect& content,
                                      const tarnwick::CanvasView& current, int32_t width,
                                      int32_t height, double dpi_scale);
