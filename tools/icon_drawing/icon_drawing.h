#pragma once

// Drawing helpers of the icon generators: shapes as inside tests on a design
// grid, layers of flat or graded colour, and a renderer that supersamples the
// layers into straight-alpha R, G, B, A pixels at any size. Everything is
// plain arithmetic in a fixed order, so a picture is the same bytes on every
// run.

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace icon_drawing {

struct Colour {
    uint8_t r, g, b, a;
};

// A point is inside a shape; coordinates in design units, y down.
using Shape = std::function<bool(double, double)>;

// The colour of a layer at a point, for fills that change across the shape.
using Paint = std::function<Colour(double, double)>;

// A shape filled with `colour`, or with `paint` where it is set.
struct Layer {
    Shape shape;
    Colour colour{0, 0, 0, 0};
    Paint paint = {};
};

Shape circle(double cx, double cy, double r);
Shape ellipse(double cx, double cy, double rx, double ry);
Shape rectangle(double x0, double y0, double x1, double y1);
Shape rounded(double x0, double y0, double x1, double y1, double r);
// A thick segment with round ends.
Shape capsule(double ax, double ay, double bx, double by, double r);
// A thick line with round ends and joints through the points.
Shape polyline(std::vector<std::pair<double, double>> points, double r);
// Even-odd fill of a closed polygon.
Shape polygon(std::vector<std::pair<double, double>> points);
// A ring between two radii, limited to angles [from, to] in degrees
// (0 = right, counter-clockwise with y up).
Shape arc(double cx, double cy, double inner, double outer, double from, double to);
// The shape moved and turned by `degrees` about (cx, cy).
Shape rotated(Shape shape, double cx, double cy, double degrees);
// The shape moved by (dx, dy).
Shape moved(Shape shape, double dx, double dy);
// The shape grown by `factor` about (cx, cy).
Shape scaled(Shape shape, double cx, double cy, double factor);
Shape united(Shape a, Shape b);
// The points of `a` that are not in `b`.
Shape cut(Shape a, Shape b);
Shape intersected(Shape a, Shape b);

Paint flat(Colour colour);
// From `from` at (x0, y0) to `to` at (x1, y1), constant across that direction
// and clamped beyond the ends.
Paint linear_gradient(double x0, double y0, Colour from, double x1, double y1, Colour to);
// From `centre` at (cx, cy) to `edge` at distance r and beyond.
Paint radial_gradient(double cx, double cy, double r, Colour centre, Colour edge);

// The layers, drawn on a `design` x `design` grid, as `size` x `size` pixels,
// rows top-down, 4 bytes a pixel. Each pixel takes `samples` x `samples`
// points; a layer covers the pixel by the share of the points inside its
// shape, each weighted by its colour's alpha, and is put over the layers
// below it. With one sample a pixel is all or nothing of each layer.
std::vector<uint8_t> render(const std::vector<Layer>& layers, int size, double design, int samples);

}  // namespace icon_drawing
