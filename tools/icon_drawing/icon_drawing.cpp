/*
 * Draws icons by sampling: shapes are inside tests over a point, paints map a point to a colour,
 * and render turns a stack of layers into RGBA pixels. The builders return closures that hold
 * their inputs by value, so shapes can be nested freely and outlive the arguments they were made
 * from. Transforms leave the shape alone and map the queried point back into its frame.
 * Coordinates are in design units with y growing downwards, and nothing is evaluated until render
 * asks for a sample point.
 */
#include "tools/icon_drawing/icon_drawing.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace icon_drawing {

Shape circle(double cx, double cy, double r) {
    return [=](double x, double y) { return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r; };
}

Shape ellipse(double cx, double cy, double rx, double ry) {
    return [=](double x, double y) {
        const double dx = (x - cx) / rx, dy = (y - cy) / ry;
        return dx * dx + dy * dy <= 1.0;
    };
}

Shape rectangle(double x0, double y0, double x1, double y1) {
    return [=](double x, double y) { return x >= x0 && x <= x1 && y >= y0 && y <= y1; };
}

// Measures how far the point lies into a corner zone; both distances are 0 along the straight
// parts. For a box 0..10 with r = 2, (1, 1) gives 1 + 1 <= 4 and is inside, while (0.5, 0.5) gives
// 4.5 and is cut off.
Shape rounded(double x0, double y0, double x1, double y1, double r) {
    return [=](double x, double y) {
        const double dx = std::max({x0 + r - x, 0.0, x - (x1 - r)});
        const double dy = std::max({y0 + r - y, 0.0, y - (y1 - r)});
        return x >= x0 && x <= x1 && y >= y0 && y <= y1 && dx * dx + dy * dy <= r * r;
    };
}

Shape capsule(double ax, double ay, double bx, double by, double r) {
    return [=](double x, double y) {
        const double vx = bx - ax, vy = by - ay;
        // Position of the nearest point on the segment, 0 at a and 1 at b. The clamp makes the
        // ends round; a and b must differ, because their squared distance is the divisor.
        const double t =
            std::clamp(((x - ax) * vx + (y - ay) * vy) / (vx * vx + vy * vy), 0.0, 1.0);
        const double dx = x - (ax + t * vx), dy = y - (ay + t * vy);
        return dx * dx + dy * dy <= r * r;
    };
}

// Joins and ends come out round because neighbouring capsules share an end point. Fewer than two
// points give a shape that covers nothing.
Shape polyline(std::vector<std::pair<double, double>> points, double r) {
    std::vector<Shape> pieces;
    for (size_t index = 1; index < points.size(); ++index) {
        pieces.push_back(capsule(points[index - 1].first, points[index - 1].second,
                                 points[index].first, points[index].second, r));
    }
    return [pieces = std::move(pieces)](double x, double y) {
        return std::any_of(pieces.begin(), pieces.end(),
                           [x, y](const Shape& piece) { return piece(x, y); });
    };
}

Shape polygon(std::vector<std::pair<double, double>> points) {
    return [points = std::move(points)](double x, double y) {
        bool inside = false;
        // Starting j at the last point closes the outline without repeating the first one.
        for (size_t i = 0, j = points.size() - 1; i < points.size(); j = i++) {
            const auto [xi, yi] = points[i];
            const auto [xj, yj] = points[j];
            // Even-odd rule: each edge crossed to the right of the point flips the result.
            // Comparing both ends with the same strict test counts a shared vertex once and skips
            // horizontal edges, so yj - yi is never 0 in the division.
            if ((yi > y) != (yj > y) && x < (xj - xi) * (y - yi) / (yj - yi) + xi) inside = !inside;
        }
        return inside;
    };
}

// Angles are in degrees, counterclockwise on screen from the positive x axis, hence cy - y. They
// are compared within 0..360, so from must not exceed to: 350 to 10 covers nothing, and a sector
// across 0 needs two arcs united.
Shape arc(double cx, double cy, double inner, double outer, double from, double to) {
    return [=](double x, double y) {
        const double dx = x - cx, dy = cy - y;
        const double d2 = dx * dx + dy * dy;
        if (d2 < inner * inner || d2 > outer * outer) return false;
        double angle = std::atan2(dy, dx) * 180.0 / std::numbers::pi;
        if (angle < 0) angle += 360.0;
        return angle >= from && angle <= to;
    };
}

// Turns the queried point backwards, which turns the shape clockwise on screen for positive
// degrees. At 90, a point just below the centre reads the shape just right of it.
Shape rotated(Shape shape, double cx, double cy, double degrees) {
    const double radians = degrees * std::numbers::pi / 180.0;
    const double c = std::cos(radians), s = std::sin(radians);
    return [=](double x, double y) {
        const double dx = x - cx, dy = y - cy;
        return shape(cx + c * dx + s * dy, cy - s * dx + c * dy);
    };
}

Shape moved(Shape shape, double dx, double dy) {
    return [=](double x, double y) { return shape(x - dx, y - dy); };
}

// A factor of 2 doubles the shape: a point 10 from the centre is tested at 5. The factor must not
// be 0.
Shape scaled(Shape shape, double cx, double cy, double factor) {
    return
        [=](double x, double y) { return shape(cx + (x - cx) / factor, cy + (y - cy) / factor); };
}

Shape united(Shape a, Shape b) {
    return [=](double x, double y) { return a(x, y) || b(x, y); };
}

Shape cut(Shape a, Shape b) {
    return [=](double x, double y) { return a(x, y) && !b(x, y); };
}

Shape intersected(Shape a, Shape b) {
    return [=](double x, double y) { return a(x, y) && b(x, y); };
}

Paint flat(Colour colour) {
    return [colour](double, double) { return colour; };
}

namespace {

uint8_t mix_channel(uint8_t from, uint8_t to, double t) {
    // The subtraction is done in int, so falling channels work: 200 to 100 at 0.25 gives 175. The
    // result fits a byte only because mix clamps t first.
    return static_cast<uint8_t>(std::lround(from + (to - from) * t));
}

Colour mix(Colour from, Colour to, double t) {
    t = std::clamp(t, 0.0, 1.0);
    return {mix_channel(from.r, to.r, t), mix_channel(from.g, to.g, t),
            mix_channel(from.b, to.b, t), mix_channel(from.a, to.a, t)};
}

}  // namespace

Paint linear_gradient(double x0, double y0, Colour from, double x1, double y1, Colour to) {
    const double vx = x1 - x0, vy = y1 - y0;
    const double length2 = vx * vx + vy * vy;
    return [=](double x, double y) {
        // Projection onto the gradient's axis: from (0, 0) to (10, 0), x = 5 gives 50 / 100 = 0.5.
        // Beyond either end mix holds the end colour. The two points must differ.
        return mix(from, to, ((x - x0) * vx + (y - y0) * vy) / length2);
    };
}

Paint radial_gradient(double cx, double cy, double r, Colour centre, Colour edge) {
    return [=](double x, double y) { return mix(centre, edge, std::hypot(x - cx, y - cy) / r); };
}

std::vector<uint8_t> render(const std::vector<Layer>& layers, int size, double design,
                            int samples) {
    std::vector<uint8_t> rgba(static_cast<size_t>(size) * size * 4, 0);
    // Design units per pixel. With design 64, size 16 and samples 4 this is 4, and the first pixel
    // is sampled at 0.5, 1.5, 2.5 and 3.5 on each axis.
    const double unit = design / size;
    const int sample_count = samples * samples;
    for (int py = 0; py < size; ++py) {
        for (int px = 0; px < size; ++px) {
            // Straight-alpha "over" of each layer's covered fraction.
            double r = 0, g = 0, b = 0, a = 0;
            // Layers are composited in order, so later ones lie on top.
            for (const Layer& layer : layers) {
                double cover = 0, lr = 0, lg = 0, lb = 0;
                if (!layer.paint) {
                    int inside = 0;
                    for (int sy = 0; sy < samples; ++sy)
                        for (int sx = 0; sx < samples; ++sx)
                            inside += layer.shape((px + (sx + 0.5) / samples) * unit,
                                                  (py + (sy + 0.5) / samples) * unit);
                    if (inside == 0) continue;
                    cover = inside / double(sample_count) * (layer.colour.a / 255.0);
                    lr = layer.colour.r;
                    lg = layer.colour.g;
                    lb = layer.colour.b;
                } else {
                    // The paint's colours at the covered points, weighted by their alpha.
                    double weight = 0;
                    for (int sy = 0; sy < samples; ++sy) {
                        for (int sx = 0; sx < samples; ++sx) {
                            const double x = (px + (sx + 0.5) / samples) * unit;
                            const double y = (py + (sy + 0.5) / samples) * unit;
                            if (!layer.shape(x, y)) continue;
                            const Colour colour = layer.paint(x, y);
                            // Weighting by alpha keeps a fully transparent sample from tinting the
                            // pixel's average colour.
                            const double w = colour.a / 255.0;
                            weight += w;
                            lr += colour.r * w;
                            lg += colour.g * w;
                            lb += colour.b * w;
                        }
                    }
                    if (weight <= 0) continue;
                    cover = weight / sample_count;
                    lr /= weight;
                    lg /= weight;
                    lb /= weight;
                }
                // A flat colour with alpha 0 gets this far; skipping it keeps out_a above 0 for
                // the divisions below.
                if (cover <= 0) continue;
                const double out_a = cover + a * (1 - cover);
                // Colour 200 at cover 0.5 over 100 at alpha 0.5 gives out_a 0.75 and (100 + 25) /
                // 0.75, about 167. The old a is needed for all three channels, so it is replaced
                // last.
                r = (lr * cover + r * a * (1 - cover)) / out_a;
                g = (lg * cover + g * a * (1 - cover)) / out_a;
                b = (lb * cover + b * a * (1 - cover)) / out_a;
                a = out_a;
            }
            uint8_t* out = &rgba[(static_cast<size_t>(py) * size + px) * 4];
            out[0] = static_cast<uint8_t>(std::lround(r));
            out[1] = static_cast<uint8_t>(std::lround(g));
            out[2] = static_cast<uint8_t>(std::lround(b));
            // Colours already run 0..255 here, while alpha runs 0..1 and has to be scaled.
            out[3] = static_cast<uint8_t>(std::lround(a * 255));
        }
    }
    return rgba;
}

}  // namespace icon_drawing
