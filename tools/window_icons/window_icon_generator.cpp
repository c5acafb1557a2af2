// Draws the program's icon and the docking panes' icons as square RGBA PNG
// files, one file per size:
//   program-<size>.png                 the program (its windows, dialogs, task bar)
//   pane-<pane>-<set>-<size>.png       Panel A, Panel B, Output and Tools
// The "high" set has graded fills and anti-aliased edges; the "plain" set has
// the flat colours of the old 16-colour icons and hard edges. Sizes up to 16
// pixels (24 in the plain set) are drawn from their own pictures on a 16-unit
// grid, larger ones from detailed pictures on a 64-unit grid. The output is the same bytes on
// every run.
//
// Usage: window_icon_generator <folder>

#include "automation/png_writer.h"
#include "tools/icon_drawing/icon_drawing.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

namespace {

using icon_drawing::capsule;
using icon_drawing::circle;
using icon_drawing::Colour;
using icon_drawing::cut;
using icon_drawing::ellipse;
using icon_drawing::flat;
using icon_drawing::Layer;
using icon_drawing::linear_gradient;
using icon_drawing::moved;
using icon_drawing::Paint;
using icon_drawing::polygon;
using icon_drawing::polyline;
using icon_drawing::rectangle;
using icon_drawing::rotated;
using icon_drawing::rounded;
using icon_drawing::Shape;
using icon_drawing::united;

// The sizes the program loads; keep them in step with its lists.
constexpr int program_sizes[] = {16, 20, 24, 32, 40, 48, 64, 128, 256};
// Each size here gives eight files, four panes in two sets, so the seven sizes make 56 pane files
// beside the nine program ones.
constexpr int pane_sizes[] = {16, 20, 24, 32, 40, 48, 64};

// Up to these sizes an icon is drawn from its small picture: the plain set's
// hard edges lose the detailed pictures' lines where they are thinner than a
// pixel.
constexpr int largest_small_high_size = 16;
constexpr int largest_small_plain_size = 24;
// At 16 pixels one unit is exactly one pixel, so edges at whole coordinates stay sharp even in the
// anti-aliased set.
constexpr double small_grid = 16;
constexpr double large_grid = 64;

// Points per pixel and axis of the high-colour set; the plain set takes one.
constexpr int high_samples = 8;

enum class ColourSet { high, plain };

// The 16 colours of the plain set.
namespace vga {
// These all need a non-zero alpha, since a plain colour with alpha 0 makes layers_of drop the
// part.
constexpr Colour black{0, 0, 0, 255};
constexpr Colour maroon{128, 0, 0, 255};
constexpr Colour green{0, 128, 0, 255};
constexpr Colour olive{128, 128, 0, 255};
constexpr Colour navy{0, 0, 128, 255};
constexpr Colour purple{128, 0, 128, 255};
constexpr Colour teal{0, 128, 128, 255};
constexpr Colour silver{192, 192, 192, 255};
constexpr Colour grey{128, 128, 128, 255};
constexpr Colour red{255, 0, 0, 255};
constexpr Colour lime{0, 255, 0, 255};
constexpr Colour yellow{255, 255, 0, 255};
constexpr Colour blue{0, 0, 255, 255};
constexpr Colour aqua{0, 255, 255, 255};
constexpr Colour white{255, 255, 255, 255};
}  // namespace vga

// Serves twice: as the mark of a part without a plain colour, and as the filler colour of high-set
// layers, where the paint decides instead.
constexpr Colour none{0, 0, 0, 0};

// One part of an icon: its shape, its fill in the high-colour set and its
// colour in the plain set. A part without a plain colour (alpha 0) is left
// out of the plain set: shading and highlights.
struct Part {
    // Both sets share this shape, so moving a part moves it in both.
    Shape shape;
    // A paint even for a single colour, which solid wraps with flat; layers_of can then treat all
    // high-set parts alike.
    Paint high;
    Colour plain;
};

Part solid(Shape shape, Colour high, Colour plain) {
    return {std::move(shape), flat(high), plain};
}

Part shading(Shape shape, Paint high) {
    return {std::move(shape), std::move(high), none};
}

// Both ends have x = 0, so the colour depends on y alone. With y0 = 2 and y1 = 14, a point at y =
// 8 gets the halfway colour wherever it lies across the shape.
Paint vertical(double y0, Colour top, double y1, Colour bottom) {
    return linear_gradient(0, y0, top, 0, y1, bottom);
}

constexpr Colour with_alpha(Colour colour, uint8_t alpha) {
    return {colour.r, colour.g, colour.b, alpha};
}

// Soft shadow of a rounded rectangle: rings of faint grey, wider and fainter outwards.
std::vector<Part> soft_shadow(double x0, double y0, double x1, double y1, double r, double offset) {
    // The rings are full rounded rectangles laid over one another, not hollow bands. Each has the
    // same alpha of 22, about 9 percent, and the fading comes from the overlap: the outermost band
    // is covered once, while the middle is covered three times and reaches about 24 percent. The
    // caller has to draw the body afterwards to hide that middle.
    std::vector<Part> parts;
    for (int ring = 3; ring >= 1; --ring) {
        // The growth is also added to the corner radius so that the rings stay evenly spaced
        // around the corners. For the frame of program_large, ring 3 runs from (3.2, 11.8) to
        // (54.2, 62.8) with radius 7.
        const double grow = ring * 1.0;
        parts.push_back(shading(rounded(x0 - grow + offset, y0 - grow + offset * 1.5,
                                        x1 + grow + offset, y1 + grow + offset * 1.5, r + grow),
                                flat({20, 24, 32, static_cast<uint8_t>(22)})));
    }
    return parts;
}

// A letter of a 5 x 7 pixel font at (x, y), one unit a pixel; '#' marks ink.
Shape pixel_letter(const std::vector<const char*>& rows, double x, double y, double unit) {
    std::vector<Shape> cells;
    for (size_t row = 0; row < rows.size(); ++row) {
        // Reads up to the terminating zero, so rows may differ in length, but each must be a
        // terminated string.
        for (size_t column = 0; rows[row][column] != '\0'; ++column) {
            if (rows[row][column] != '#') continue;
            // For a letter at (5, 6) with unit 1, a '#' in row 0, column 1 becomes the square from
            // (6, 6) to (7, 7).
            const double left = x + column * unit, top = y + row * unit;
            cells.push_back(rectangle(left, top, left + unit, top + unit));
        }
    }
    // The cells move into the returned shape, which has to own them because it is used after this
    // function has ended. Without any ink the shape contains no point.
    return [cells = std::move(cells)](double px, double py) {
        for (const Shape& cell : cells)
            if (cell(px, py)) return true;
        return false;
    };
}

// ---------------------------------------------------------------- program

// The pen nib drawn upright, tip down at (32, 60), before it is turned into place.
struct Nib {
    // All the pieces share one upright coordinate system and fit together only if placed_nib gets
    // the same tip for each of them.
    Shape outline, metal, highlight, hole, slit, section, section_shine, collar;
};

Nib upright_nib() {
    Nib nib;
    // Starts far above the grid so that the barrel, once shrunk and turned, still runs out of the
    // picture at the top right instead of ending inside it.
    nib.section = rounded(21, -24, 43, 17, 4);
    nib.section_shine = rounded(25, -24, 29, 15, 2);
    nib.collar = rounded(19, 13, 45, 19, 1.5);
    nib.outline = polygon({{20, 18},
                           {44, 18},
                           {45.5, 28},
                           {43, 39},
                           {38, 49},
                           {32, 61},
                           {26, 49},
                           {21, 39},
                           {18.5, 28}});
    // Lies inside the outline on every side, about 2 units at the top and 4.2 at the tip; that
    // difference is the dark rim.
    nib.metal = polygon({{22, 20},
                         {42, 20},
                         {43.2, 28},
                         {41, 38.4},
                         {36.4, 47.6},
                         {32, 56.8},
                         {27.6, 47.6},
                         {23, 38.4},
                         {20.8, 28}});
    nib.highlight = polygon(
        {{23.5, 21}, {28, 21}, {27.5, 36}, {30.5, 50}, {28.6, 46.5}, {24.6, 38}, {22.5, 28}});
    nib.hole = circle(32, 34, 2.8);
    // Begins inside the hole and ends past the metal's tip at y = 56.8, so it joins the hole to
    // the dark rim without a gap.
    nib.slit = capsule(32, 35, 32, 58.5, 0.9);
    return nib;
}

// The nib turned so that its tip points down and to the left, shrunk, with
// the tip at (tip_x, tip_y).
Shape placed_nib(Shape shape, double tip_x, double tip_y) {
    constexpr double degrees = 42, factor = 0.72, centre = 32;
    // Where the upright tip (32, 61) lands after turning and shrinking.
    const double radians = degrees * std::numbers::pi / 180.0;
    // The 61 is the lowest point of nib.outline and has to follow it if that polygon changes.
    const double tip_offset = 61 - centre;
    // Turns the vector (0, 29) by 42 degrees, giving about (-19.4, 21.6). The signs have to match
    // the direction in which rotated turns, or the tip would miss its place.
    const double turned_x = -std::sin(radians) * tip_offset;
    const double turned_y = std::cos(radians) * tip_offset;
    Shape turned = rotated(std::move(shape), centre, centre, degrees);
    Shape small = icon_drawing::scaled(std::move(turned), centre, centre, factor);
    // The move comes last because it is measured from where the tip lies after the other two
    // steps. Shrunk by 0.72 the tip is at about (18.0, 47.5), so a wanted tip of (33.5, 38) needs
    // a move of about (15.5, -9.5).
    return moved(std::move(small), tip_x - (centre + factor * turned_x),
                 tip_y - (centre + factor * turned_y));
}

std::vector<Part> program_large() {
    // The shadow starts the list, so everything added later is drawn over it.
    std::vector<Part> parts = soft_shadow(5, 13, 50, 58, 4, 1.2);
    // The picture frame and its canvas.
    parts.push_back(solid(rounded(4, 12, 50, 58, 4), {70, 50, 34, 255}, vga::black));
    parts.push_back({rounded(6, 14, 48, 56, 3),
                     linear_gradient(6, 14, {232, 186, 126, 255}, 48, 56, {168, 112, 62, 255}),
                     vga::olive});
    // One unit larger than the canvas on each side, which leaves a thin dark edge between frame
    // and canvas.
    parts.push_back(solid(rectangle(10.5, 18.5, 43.5, 51.5), {120, 84, 50, 255}, vga::black));
    parts.push_back(
        {rectangle(11.5, 19.5, 42.5, 50.5),
         linear_gradient(11.5, 19.5, {255, 255, 255, 255}, 42.5, 50.5, {226, 230, 240, 255}),
         vga::white});
    // What has been painted: a warm dab and a long cool stroke that ends under the nib.
    parts.push_back(solid(ellipse(19.5, 27.5, 5.2, 4.2), {246, 168, 60, 255}, vga::yellow));
    parts.push_back(shading(ellipse(18.5, 26.5, 2.2, 1.6), flat({255, 226, 160, 255})));
    parts.push_back(
        {polyline({{14, 45}, {17, 41.5}, {21, 40}, {25, 41.5}, {28.5, 42.5}, {31, 41}, {33, 38.5}},
                  2.6),
         linear_gradient(14, 45, {40, 120, 230, 255}, 33, 38, {150, 60, 210, 255}), vga::blue});
    // The pen.
    const Nib nib = upright_nib();
    // Lies within the round end of the stroke, whose last point is (33, 38.5) with radius 2.6, so
    // the pen seems to be drawing it.
    const double tip_x = 33.5, tip_y = 38;
    // The gradient ends are given in final picture coordinates, because placed_nib moves the shape
    // and not its paint. Moving the tip means shifting the gradients of the section, collar and
    // metal by hand.
    parts.push_back({placed_nib(nib.section, tip_x, tip_y),
                     linear_gradient(50, 2, {38, 56, 96, 255}, 64, 14, {14, 22, 44, 255}),
                     vga::navy});
    parts.push_back(
        shading(placed_nib(nib.section_shine, tip_x, tip_y), flat({255, 255, 255, 70})));
    parts.push_back({placed_nib(nib.collar, tip_x, tip_y),
                     linear_gradient(40, 20, {250, 230, 150, 255}, 48, 28, {170, 120, 30, 255}),
                     vga::olive});
    // Comes after the collar so that the top of the nib overlaps it; metal, highlight, hole and
    // slit then build up on this dark base.
    parts.push_back(solid(placed_nib(nib.outline, tip_x, tip_y), {92, 62, 14, 255}, vga::black));
    parts.push_back({placed_nib(nib.metal, tip_x, tip_y),
                     linear_gradient(36, 26, {255, 228, 128, 255}, 46, 36, {206, 146, 38, 255}),
                     vga::yellow});
    parts.push_back(shading(placed_nib(nib.highlight, tip_x, tip_y), flat({255, 250, 220, 150})));
    parts.push_back(solid(placed_nib(nib.hole, tip_x, tip_y), {92, 62, 14, 255}, vga::black));
    parts.push_back(solid(placed_nib(nib.slit, tip_x, tip_y), {92, 62, 14, 255}, vga::black));
    return parts;
}

// A band along the diagonal from (tip_x, tip_y) towards the top right: at
// each (distance from the tip, half width) of the profile, widened by `grow`
// on every side.
Shape diagonal_band(std::vector<std::pair<double, double>> profile, double tip_x, double tip_y,
                    double grow) {
    // The square root of 1/2, the share of a diagonal unit step that falls on each axis.
    constexpr double half_root = 0.7071067811865476;
    std::vector<std::pair<double, double>> left, right;
    for (size_t index = 0; index < profile.size(); ++index) {
        // Profile points have to run outwards from the tip. Only the first is pulled back by
        // `grow`, so an outline also reaches past the tip, while the far end keeps its distance.
        double distance = profile[index].first;
        if (index == 0) distance -= grow;
        const double width = profile[index].second + grow;
        const double x = tip_x + distance * half_root, y = tip_y - distance * half_root;
        // The band runs along (1, -1), so its sides lie along (1, 1), one on either hand. With the
        // tip at (7.6, 9.4), a first point of (0, 0) and a `grow` of 0.9, the corners are about
        // (6.33, 9.40) and (7.60, 10.67), which gives the outline a blunt end.
        left.emplace_back(x - width * half_root, y - width * half_root);
        right.emplace_back(x + width * half_root, y + width * half_root);
    }
    // The right side is added in reverse, so the polygon goes up one side and back down the other;
    // in the same order its edges would cross.
    left.insert(left.end(), right.rbegin(), right.rend());
    return polygon(std::move(left));
}

std::vector<Part> program_small() {
    std::vector<Part> parts;
    // Frame and canvas, one pixel each at 16.
    parts.push_back(solid(rectangle(0, 3, 13, 16), {70, 50, 34, 255}, vga::black));
    parts.push_back({rectangle(1, 4, 12, 15),
                     vertical(4, {226, 178, 118, 255}, 15, {176, 120, 68, 255}), vga::olive});
    // Each rectangle is one unit inside the one before: 0..13, 1..12 and 2..11 across.
    parts.push_back({rectangle(2, 5, 11, 14),
                     linear_gradient(2, 5, {255, 255, 255, 255}, 11, 14, {228, 232, 242, 255}),
                     vga::white});
    parts.push_back(solid(rectangle(3, 6, 5, 8), {246, 168, 60, 255}, vga::yellow));
    parts.push_back(
        {polygon({{3, 13}, {3, 11}, {5, 10}, {6, 11}, {8, 9}, {8, 11}, {6, 13}, {5, 12}}),
         linear_gradient(3, 12, {40, 120, 230, 255}, 8, 11, {150, 60, 210, 255}), vga::blue});
    // The pen from the top right corner, its nib's tip on the end of the stroke.
    const double tip_x = 7.6, tip_y = 9.4;
    // Captures the tip by reference, which is fine as long as it is called only within this
    // function.
    const auto along = [&](std::vector<std::pair<double, double>> profile, double grow) {
        return diagonal_band(std::move(profile), tip_x, tip_y, grow);
    };
    // The metal ends at distance 6.2 and the barrel begins at 6.8, so the dark outline shows
    // between them as a narrow collar.
    const std::vector<std::pair<double, double>> nib = {{0, 0}, {3, 1.5}, {5.2, 2.1}, {6.2, 2.1}};
    // Distance 14 ends at about (17.5, -0.5), beyond the top right corner, so the edge of the
    // picture cuts the pen off.
    parts.push_back(solid(along({{0, 0}, {3, 1.5}, {5.2, 2.1}, {14, 2.1}}, 0.9), {60, 40, 10, 255},
                          vga::black));
    parts.push_back({along(nib, 0),
                     linear_gradient(8, 5, {255, 232, 140, 255}, 12, 9, {212, 150, 40, 255}),
                     vga::yellow});
    parts.push_back(solid(along({{6.8, 1.7}, {14, 1.7}}, 0), {38, 56, 96, 255}, vga::navy));
    parts.push_back(solid(along({{0, 0.35}, {3.6, 0.35}}, 0), {60, 40, 10, 255}, vga::black));
    return parts;
}

// ---------------------------------------------------------------- panes

constexpr Colour slate{52, 64, 80, 255};
constexpr Colour paper{248, 250, 252, 255};

// A panel window: outline, light body and a title bar in `accent`; the rest
// of the picture goes on the body.
std::vector<Part> panel_frame(bool small, Colour accent_light, Colour accent_dark,
                              Colour accent_plain) {
    std::vector<Part> parts;
    // The small frame has no shadow or rounding: a one-unit border and a two-unit title bar,
    // leaving y = 4 to 14 for the letter.
    if (small) {
        parts.push_back(solid(rectangle(1, 1, 15, 15), slate, vga::black));
        parts.push_back(
            {rectangle(2, 2, 14, 14), vertical(2, paper, 14, {226, 232, 240, 255}), vga::white});
        parts.push_back(
            {rectangle(2, 2, 14, 4), vertical(2, accent_light, 4, accent_dark), accent_plain});
        return parts;
    }
    // The shadow has to precede the outline, which covers its middle.
    for (Part& part : soft_shadow(6, 6, 58, 58, 5, 1)) parts.push_back(std::move(part));
    parts.push_back(solid(rounded(5, 5, 59, 59, 5), slate, vga::black));
    parts.push_back({rounded(7.5, 7.5, 56.5, 56.5, 3), vertical(8, paper, 56, {224, 230, 238, 255}),
                     vga::white});
    parts.push_back(
        {rounded(7.5, 7.5, 56.5, 18, 3), vertical(8, accent_light, 18, accent_dark), accent_plain});
    // Squares off the lower corners that the rounded title bar would otherwise leave open above
    // the dividing line.
    parts.push_back(solid(rectangle(7.5, 14, 56.5, 18), accent_dark, accent_plain));
    // White at alpha 70, about 27 percent, lightens the top of the bar and exists only in the high
    // set.
    parts.push_back(shading(rounded(9, 8.5, 55, 11.5, 1.5), flat({255, 255, 255, 70})));
    parts.push_back(solid(rectangle(7.5, 18, 56.5, 20), slate, vga::black));
    return parts;
}

std::vector<Part> panel_a(bool small) {
    constexpr Colour light{64, 196, 190, 255}, dark{18, 128, 130, 255};
    std::vector<Part> parts = panel_frame(small, light, dark, vga::teal);
    if (small) {
        // Five columns and six rows from (5, 6) fill x = 5 to 10 and y = 6 to 12, inside the body.
        parts.push_back(
            solid(pixel_letter({".###.", "#...#", "#...#", "#####", "#...#", "#...#"}, 5, 6, 1),
                  dark, vga::teal));
        return parts;
    }
    // The gap between the legs is part of the outer polygon, and only the closed triangle has to
    // be cut out. The crossbar is what remains between y = 39.5 and y = 45.
    const Shape letter = cut(polygon({{18, 52},
                                      {28.5, 25},
                                      {35.5, 25},
                                      {46, 52},
                                      {39, 52},
                                      {36.6, 45},
                                      {27.4, 45},
                                      {25, 52}}),
                             polygon({{29.4, 39.5}, {34.6, 39.5}, {32, 31.5}}));
    parts.push_back({letter, vertical(25, light, 52, dark), vga::teal});
    return parts;
}

std::vector<Part> panel_b(bool small) {
    constexpr Colour light{250, 176, 72, 255}, dark{214, 108, 22, 255};
    std::vector<Part> parts = panel_frame(small, light, dark, vga::red);
    if (small) {
        parts.push_back(
            solid(pixel_letter({"####.", "#...#", "####.", "#...#", "#...#", "####."}, 5, 6, 1),
                  dark, vga::red));
        return parts;
    }
    // The upper bowl ends at y = 38.5 and the lower one starts at 37.5; this overlap of one unit
    // joins them.
    const Shape outer = united(united(rectangle(21, 25, 33, 52), ellipse(33, 31.75, 9, 6.75)),
                               ellipse(34, 44.75, 10, 7.25));
    // Both holes start at x = 27.5, leaving the stem 6.5 units wide from its left edge at 21.
    const Shape holes =
        united(united(rectangle(27.5, 30, 32.5, 33.5), ellipse(32.5, 31.75, 3, 1.75)),
               united(rectangle(27.5, 42, 33.5, 47.5), ellipse(33.5, 44.75, 3.8, 2.75)));
    parts.push_back({cut(outer, holes), vertical(25, light, 52, dark), vga::red});
    return parts;
}

std::vector<Part> output_pane(bool small) {
    constexpr Colour console{16, 16, 16, 255};
    constexpr Colour log_green{80, 220, 120, 255};
    constexpr Colour log_dim{44, 150, 80, 255};
    std::vector<Part> parts;
    if (small) {
        parts.push_back(solid(rectangle(0, 1, 16, 15), slate, vga::black));
        parts.push_back(solid(rectangle(1, 2, 15, 4), {150, 160, 174, 255}, vga::silver));
        parts.push_back(solid(rectangle(1, 4, 15, 14), console, vga::black));
        parts.push_back(solid(rectangle(2, 5, 9, 6), log_dim, vga::green));
        parts.push_back(solid(rectangle(2, 7, 12, 8), log_dim, vga::green));
        // The 3 x 3 prompt fills y = 10 to 13, and the cursor after it sits on its lowest row.
        parts.push_back(solid(pixel_letter({"#..", ".#.", "#.."}, 2, 10, 1), log_green, vga::lime));
        parts.push_back(solid(rectangle(5, 12, 8, 13), log_green, vga::lime));
        return parts;
    }
    for (Part& part : soft_shadow(4, 8, 60, 56, 5, 1)) parts.push_back(std::move(part));
    parts.push_back(solid(rounded(3, 7, 61, 57, 5), slate, vga::black));
    parts.push_back({rounded(5.5, 9.5, 58.5, 18, 3),
                     vertical(9, {196, 204, 216, 255}, 18, {140, 150, 166, 255}), vga::silver});
    parts.push_back(solid(circle(10.5, 13.75, 1.8), {236, 98, 90, 255}, vga::red));
    parts.push_back(solid(circle(16, 13.75, 1.8), {242, 190, 70, 255}, vga::yellow));
    parts.push_back(solid(rounded(5.5, 17, 58.5, 54.5, 3), console, vga::black));
    // Fills the top corners of the rounded console so that it meets the title bar in a straight
    // edge.
    parts.push_back(solid(rectangle(5.5, 17, 58.5, 19), console, vga::black));
    // Both ends are white and only the alpha falls, from 18 to 0, so the console gets a faint
    // sheen that fades out at the bottom.
    parts.push_back(shading(rounded(5.5, 17, 58.5, 54.5, 3),
                            vertical(17, {255, 255, 255, 18}, 54.5, {255, 255, 255, 0})));
    // Log lines, older ones dimmer, then the prompt and its cursor.
    const double left = 11;
    // Each entry is a line's right edge and its colour; the left edge is shared.
    const std::pair<double, Colour> lines[] = {{34, log_dim}, {46, log_dim}, {28, log_green}};
    double top = 23;
    for (const auto& [right, colour] : lines) {
        // The plain colour follows from the green channel: log_green has 220 and becomes lime,
        // log_dim has 150 and becomes green. Another log colour would be sorted by the same limit
        // of 200.
        parts.push_back(solid(rounded(left, top, right, top + 3.2, 1.2), colour,
                              colour.g > 200 ? vga::lime : vga::green));
        // The tops are 23, 30 and 37, and the next step would be 44, where the prompt begins. A
        // fourth line would run into it.
        top += 7;
    }
    parts.push_back(solid(polyline({{11, 44}, {16, 47.5}, {11, 51}}, 1.6), log_green, vga::lime));
    parts.push_back(solid(rectangle(20, 48.5, 27, 51.5), log_green, vga::lime));
    return parts;
}

std::vector<Part> tools_pane(bool small) {
    constexpr Colour wood_light{236, 196, 140, 255}, wood_dark{190, 132, 74, 255};
    constexpr Colour outline{84, 56, 30, 255};
    std::vector<Part> parts;
    if (small) {
        // The palette: an oval with a thumb hole and three colours.
        const Shape board = cut(polygon({{1, 8},
                                         {2, 5},
                                         {5, 3},
                                         {9, 3},
                                         {12, 5},
                                         {12.5, 8},
                                         {11, 11},
                                         {8, 13},
                                         {4, 13},
                                         {1, 11}}),
                                rectangle(3, 9, 5, 11));
        parts.push_back(solid(board, outline, vga::black));
        // The fill's hole is half a unit larger on each side than the board's, so a dark rim stays
        // around the thumb hole.
        parts.push_back({cut(polygon({{2, 8},
                                      {3, 6},
                                      {5, 4},
                                      {9, 4},
                                      {11, 5.6},
                                      {11.5, 8},
                                      {10.3, 10.4},
                                      {8, 12},
                                      {4, 12},
                                      {2, 10.5}}),
                             rectangle(2.5, 8.5, 5.5, 11.5)),
                         vertical(3, wood_light, 13, wood_dark), vga::olive});
        parts.push_back(solid(rectangle(4, 5, 6, 7), {226, 52, 52, 255}, vga::red));
        parts.push_back(solid(rectangle(7, 5, 9, 7), {48, 110, 226, 255}, vga::blue));
        parts.push_back(solid(rectangle(7, 9, 9, 11), {250, 206, 40, 255}, vga::yellow));
        // The brush across it, handle to the top right, tip to the bottom left.
        parts.push_back(solid(capsule(10.5, 9.5, 15, 1, 1.5), outline, vga::black));
        // Radius 0.6 inside the black 1.5 leaves an outline of about 0.9 along the handle.
        parts.push_back(solid(capsule(11.5, 8, 14.7, 1.8, 0.6), {200, 60, 40, 255}, vga::maroon));
        parts.push_back(solid(polygon({{8, 15}, {8.5, 12}, {10, 10}, {12, 11}, {11, 13}}), outline,
                              vga::black));
        parts.push_back(
            solid(polygon({{9, 14}, {9.3, 12.4}, {10.3, 11.2}, {11, 11.6}, {10.4, 12.8}}),
                  {48, 110, 226, 255}, vga::blue));
        return parts;
    }
    // The palette.
    const Shape hole = ellipse(17, 41, 4.5, 4);
    // The second ellipse takes a bite out of the lower left edge. Both openings are cut from the
    // shape itself, so whatever was drawn before shows through them.
    const Shape board = cut(ellipse(30, 36, 27, 21), united(hole, ellipse(6, 50, 8, 6)));
    // The oval is 2.5 units smaller in both radii and the openings are 2 to 2.5 larger, so the
    // outline colour appears as a rim along every edge, inner ones included. A change to one shape
    // needs the matching change in the other.
    const Shape face = cut(ellipse(30, 36, 24.5, 18.5),
                           united(ellipse(17, 41, 6.5, 6), ellipse(6, 50, 10.5, 8.5)));
    // Uses the board's own shape, so the shadow has the same openings, shifted by (1.2, 2).
    parts.push_back(shading(moved(board, 1.2, 2), flat({20, 24, 32, 50})));
    parts.push_back(solid(board, outline, vga::black));
    parts.push_back({face, linear_gradient(10, 18, wood_light, 50, 56, wood_dark), vga::olive});
    // Each entry holds a centre, then the high-set and the plain colour.
    const std::pair<std::pair<double, double>, std::pair<Colour, Colour>> dabs[] = {
        {{22, 26}, {{226, 52, 52, 255}, vga::red}},
        {{33, 22}, {{250, 206, 40, 255}, vga::yellow}},
        {{44, 27}, {{60, 176, 80, 255}, vga::green}},
        {{29, 46}, {{48, 110, 226, 255}, vga::blue}},
    };
    for (const auto& [centre, colours] : dabs) {
        const auto [x, y] = centre;
        // In the high set the rim is translucent, alpha 120 or about 47 percent, and lets the wood
        // through; in the plain set it is solid black. The fill of radius 4 leaves one unit of it
        // visible.
        parts.push_back(solid(circle(x, y, 5), with_alpha(outline, 120), vga::black));
        parts.push_back(solid(circle(x, y, 4), colours.first, colours.second));
        parts.push_back(shading(circle(x - 1.3, y - 1.3, 1.4), flat({255, 255, 255, 150})));
    }
    // The brush: drawn upright with its tip at the bottom, then turned.
    const double cx = 42, cy = 32, turn = 40;
    // Every brush part goes through this one turn, so the parts can be laid out upright and still
    // fit together afterwards.
    const auto brush = [&](Shape shape) { return rotated(std::move(shape), cx, cy, turn); };
    // Works down from the handle to the metal sleeve, the bristles and the paint on them; each
    // part covers the end of the one before.
    parts.push_back(solid(brush(capsule(42, -4, 42, 30, 4.2)), outline, vga::black));
    parts.push_back({brush(capsule(42, -4, 42, 30, 2.6)),
                     linear_gradient(38, 0, {226, 84, 60, 255}, 46, 0, {150, 34, 24, 255}),
                     vga::maroon});
    parts.push_back(solid(brush(rounded(37.5, 28, 46.5, 40, 1.5)), outline, vga::black));
    parts.push_back({brush(rectangle(39, 29.5, 45, 38.5)),
                     linear_gradient(39, 0, {236, 240, 246, 255}, 45, 0, {150, 158, 170, 255}),
                     vga::silver});
    parts.push_back(solid(brush(polygon({{37.5, 40}, {46.5, 40}, {45, 50}, {42, 58}, {39, 50}})),
                          outline, vga::black));
    parts.push_back({brush(polygon({{39.3, 41.5}, {44.7, 41.5}, {43.6, 49}, {42, 54}, {40.4, 49}})),
                     vertical(40, {120, 90, 60, 255}, 54, {60, 40, 26, 255}), vga::olive});
    parts.push_back(
        solid(brush(polygon({{40.6, 48}, {43.4, 48}, {42.9, 51}, {42, 54.5}, {41.1, 51}})),
              {48, 110, 226, 255}, vga::blue));
    return parts;
}

// ---------------------------------------------------------------- output

std::vector<Layer> layers_of(const std::vector<Part>& parts, ColourSet set) {
    // Keeps the order of the parts, since that is the order in which they cover one another.
    std::vector<Layer> layers;
    for (const Part& part : parts) {
        if (set == ColourSet::high) {
            // The paint takes precedence over the colour, so `none` never reaches the picture.
            layers.push_back({part.shape, none, part.high});
        } else if (part.plain.a != 0) {
            // Without a paint the layer falls back on its flat plain colour.
            layers.push_back({part.shape, part.plain});
        }
    }
    return layers;
}

// At 24 pixels the answer depends on the set: the high set already uses the large picture, the
// plain set still the small one. From 32 up both use the large one.
bool is_small(int size, ColourSet set) {
    return size <= (set == ColourSet::high ? largest_small_high_size : largest_small_plain_size);
}

bool write_icon(const std::string& path, const std::vector<Part>& parts, ColourSet set, int size,
                double grid) {
    // The high set takes 8 x 8 = 64 points a pixel. With one point and opaque plain colours, a
    // pixel of the plain set is either exactly one of those colours or fully transparent.
    const int samples = set == ColourSet::high ? high_samples : 1;
    const std::vector<uint8_t> rgba =
        icon_drawing::render(layers_of(parts, set), size, grid, samples);
    if (agentdrive::write_png_file(path, rgba.data(), size, size)) return true;
    std::fprintf(stderr, "could not write %s\n", path.c_str());
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: window_icon_generator <folder>\n");
        return 2;
    }
    const std::string folder = argv[1];
    for (const int size : program_sizes) {
        const bool small = is_small(size, ColourSet::high);
        const std::string path = folder + "/program-" + std::to_string(size) + ".png";
        // Picture and grid both have to follow `small`: the large picture on the 16-unit grid
        // would show just its top left sixteenth.
        if (!write_icon(path, small ? program_small() : program_large(), ColourSet::high, size,
                        small ? small_grid : large_grid))
            return 1;
    }
    using PaneDrawing = std::vector<Part> (*)(bool small);
    // The first member becomes part of the file name, so changing it renames the files.
    const std::pair<const char*, PaneDrawing> panes[] = {
        {"panel-a", panel_a},
        {"panel-b", panel_b},
        {"output", output_pane},
        {"tools", tools_pane},
    };
    const std::pair<const char*, ColourSet> sets[] = {{"high", ColourSet::high},
                                                      {"plain", ColourSet::plain}};
    for (const auto& [pane, drawing] : panes) {
        for (const auto& [set_name, set] : sets) {
            for (const int size : pane_sizes) {
                // Worked out anew for each set and size, because the limit differs between the
                // sets.
                const bool small = is_small(size, set);
                const std::string path =
                    folder + "/pane-" + pane + "-" + set_name + "-" + std::to_string(size) + ".png";
                // write_icon has already reported the failure, so main just stops; files written
                // before it remain.
                if (!write_icon(path, drawing(small), set, size, small ? small_grid : large_grid))
                    return 1;
            }
        }
    }
    return 0;
}
