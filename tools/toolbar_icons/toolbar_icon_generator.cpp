// Draws the toolbar icons as 64 x 64 RGBA PNG files: simple flat shapes with
// an outline, anti-aliased by 4 x 4 supersampling. The output is the same
// bytes on every run.
//
// Usage: toolbar_icon_generator <folder>

#include "automation/png_writer.h"
#include "tools/icon_drawing/icon_drawing.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace {

// Builds ten hard-coded pictures as lists of layers and has main render each one and write it
// under its own file name. The order of a list is the drawing order: a dark shape usually comes
// first and a smaller fill goes over it, so the strip left uncovered becomes the outline. The
// coordinates are written for a 64-unit grid, and main passes this constant as both the pixel size
// and the grid size. Changing it alone would therefore crop the pictures rather than scale them:
// at 32 just the top left quarter would be drawn.
constexpr int icon_size = 64;
// Gives 16 points per pixel, so an opaque layer covers an edge pixel in steps of 1/16.
constexpr int samples = 4;  // per axis

using icon_drawing::arc;
using icon_drawing::capsule;
using icon_drawing::circle;
using icon_drawing::Colour;
using icon_drawing::Layer;
using icon_drawing::polygon;
using icon_drawing::rectangle;
using icon_drawing::rotated;
using icon_drawing::rounded;
using icon_drawing::Shape;

constexpr Colour outline{52, 64, 80, 255};
constexpr Colour white{255, 255, 255, 255};
constexpr Colour paper{246, 248, 251, 255};
constexpr Colour blue{58, 123, 213, 255};
constexpr Colour light_blue{168, 200, 240, 255};
constexpr Colour yellow{240, 190, 70, 255};
constexpr Colour dark_yellow{205, 150, 40, 255};
constexpr Colour pink{236, 120, 140, 255};
constexpr Colour wood{246, 214, 160, 255};
constexpr Colour green{60, 170, 90, 255};

// The paper leaves a 4-unit border and steps around the folded corner, where the dark layer shows
// behind the light blue triangle. The two green bars both reach 11 units from (33, 38), which
// makes an even plus sign.
std::vector<Layer> new_icon() {
    return {
        {polygon({{14, 6}, {40, 6}, {52, 18}, {52, 58}, {14, 58}}), outline},
        {polygon({{18, 10}, {38, 10}, {38, 20}, {48, 20}, {48, 54}, {18, 54}}), paper},
        {polygon({{42, 11}, {47, 16}, {42, 16}}), light_blue},
        {capsule(33, 30, 33, 46, 3), green},
        {capsule(25, 38, 41, 38, 3), green},
    };
}

// The back of the folder has to come before the front flap, whose outline covers the lower part of
// the back.
std::vector<Layer> open_icon() {
    return {
        {polygon({{6, 14}, {24, 14}, {29, 20}, {52, 20}, {52, 54}, {6, 54}}), outline},
        {polygon({{10, 18}, {22, 18}, {27, 24}, {48, 24}, {48, 50}, {10, 50}}), dark_yellow},
        {polygon({{14, 30}, {60, 30}, {52, 54}, {6, 54}}), outline},
        {polygon({{17, 34}, {55, 34}, {49, 50}, {11, 50}}), yellow},
    };
}

std::vector<Layer> save_icon() {
    return {
        {rounded(8, 8, 56, 56, 6), outline},     {rounded(12, 12, 52, 52, 3), blue},
        {rectangle(20, 12, 44, 26), paper},      {rectangle(36, 15, 41, 23), outline},
        {rounded(18, 34, 46, 52, 2), paper},     {rectangle(23, 40, 41, 42), light_blue},
        {rectangle(23, 45, 41, 47), light_blue},
    };
}

// A curved arrow turning back to the left; redo is its mirror image.
std::vector<Layer> undo_icon(bool mirrored) {
    // Mirrors by asking the original shape about the point at 64 - x, so an arrow tip at x = 4
    // shows up at x = 60. The inner lambda holds the shape by value because it is called long
    // after flip has returned.
    auto flip = [mirrored](Shape shape) -> Shape {
        if (!mirrored) return shape;
        return [shape](double x, double y) { return shape(icon_size - x, y); };
    };
    // The arrowhead comes last so that its dark triangle covers the left end of the blue curve and
    // separates it from the blue head.
    return {
        {flip(arc(34, 38, 10, 20, 0, 180)), outline},
        {flip(capsule(54, 38, 54, 48, 5)), outline},
        {flip(arc(34, 38, 13.5, 16.5, 0, 180)), blue},
        {flip(capsule(51.5, 38, 51.5, 46, 1.5)), blue},
        {flip(polygon({{4, 38}, {24, 26}, {24, 52}})), outline},
        {flip(polygon({{9.5, 38}, {21, 31}, {21, 45}})), blue},
    };
}

std::vector<Layer> pen_icon() {
    // Drawn upright, then turned 45 degrees.
    const double cx = 32, cy = 32, turn = -45;
    // Every part turns about the same point by the same angle, which keeps them aligned. The
    // farthest corner, (24, 2), is about 31 units from (32, 32), so the turned pen stays inside
    // the grid.
    return {
        {rotated(polygon({{24, 2}, {40, 2}, {40, 44}, {32, 60}, {24, 44}}), cx, cy, turn), outline},
        {rotated(rectangle(27.5, 5.5, 36.5, 42), cx, cy, turn), yellow},
        {rotated(polygon({{27.5, 45}, {36.5, 45}, {32, 54}}), cx, cy, turn), wood},
        {rotated(polygon({{30, 50}, {34, 50}, {32, 57}}), cx, cy, turn), outline},
        {rotated(rectangle(27.5, 5.5, 36.5, 11), cx, cy, turn), pink},
    };
}

std::vector<Layer> eraser_icon() {
    // The centre is the middle of the body (20..44 by 4..56), so the body turns in place; the line
    // under it is not turned.
    const double cx = 32, cy = 30, turn = 45;
    return {
        {rotated(rounded(20, 4, 44, 56, 5), cx, cy, turn), outline},
        {rotated(rounded(24, 8, 40, 30, 3), cx, cy, turn), light_blue},
        {rotated(rounded(24, 32, 40, 52, 3), cx, cy, turn), pink},
        {capsule(30, 58, 58, 58, 2), outline},
    };
}

std::vector<Layer> colour_icon() {
    const Colour sectors[] = {{230, 60, 60, 255},  {240, 180, 40, 255}, {90, 190, 70, 255},
                              {50, 180, 200, 255}, {60, 100, 220, 255}, {170, 80, 200, 255}};
    std::vector<Layer> layers{{circle(32, 32, 27), outline}};
    // An inner radius of 0 turns the ring segment into a pie slice; index 1 covers 60 to 120
    // degrees.
    for (int index = 0; index < 6; ++index)
        layers.push_back({arc(32, 32, 0, 24, index * 60.0, index * 60.0 + 60.0), sectors[index]});
    layers.push_back({circle(32, 32, 9), outline});
    layers.push_back({circle(32, 32, 6), white});
    return layers;
}

std::vector<Layer> reset_view_icon() {
    // The handle goes first: its round end reaches into the lens and would otherwise lie on the
    // paper disc.
    return {
        {capsule(40, 40, 56, 56, 6), outline}, {circle(27, 27, 21), outline},
        {circle(27, 27, 16.5), paper},         {capsule(27, 17, 27, 37, 2.5), blue},
        {capsule(17, 27, 37, 27, 2.5), blue},
    };
}

std::vector<Layer> tools_panel_icon() {
    return {
        {rounded(6, 10, 58, 54, 4), outline},    {rectangle(10, 18, 54, 50), paper},
        {rectangle(36, 18, 54, 50), light_blue}, {rectangle(34, 18, 36, 50), outline},
        {rectangle(39, 23, 51, 26), blue},       {rectangle(39, 30, 51, 33), blue},
        {rectangle(39, 37, 47, 40), blue},
    };
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: toolbar_icon_generator <folder>\n");
        return 2;
    }
    const std::string folder = argv[1];
    const std::pair<const char*, std::vector<Layer>> icons[] = {
        {"new.png", new_icon()},
        {"open.png", open_icon()},
        {"save.png", save_icon()},
        {"undo.png", undo_icon(false)},
        {"redo.png", undo_icon(true)},
        {"pen.png", pen_icon()},
        {"eraser.png", eraser_icon()},
        {"colour.png", colour_icon()},
        {"reset-view.png", reset_view_icon()},
        {"tools-panel.png", tools_panel_icon()},
    };
    for (const auto& [name, layers] : icons) {
        const std::vector<uint8_t> rgba =
            icon_drawing::render(layers, icon_size, icon_size, samples);
        const std::string path = folder + "/" + name;
        // The first failure ends the run, and files already written stay in the folder.
        if (!agentdrive::write_png_file(path, rgba.data(), icon_size, icon_size)) {
            std::fprintf(stderr, "could not write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
