#pragma once

#include <array>
#include <cstdint>

#include "engine/brush_settings.h"
#include "engine/geometry.h"
#include "engine/shape.h"

// The active tool of the editor.
enum class ToolKind : std::int32_t {
    pen = 0,
    eraser = 1,
    arrow = 2,
    rect = 3,
    text = 4,
};

// How the live stroke is stabilised.
enum class StabiliserMode : std::int32_t {
    off = 0,
    string = 1,
    average = 2,
    ema = 3,
    inertia = 4,
};

// The user's current tool choices. Editors store raw values and call normalize() afterwards; the
// pen size and the shape line width are screen pixels, turned into world units per stroke by
// make_brush_settings.
struct ToolSettings {
    ToolKind tool = ToolKind::pen;
    std::int32_t preset = 1;  // brush preset type, 0 to 13 (1 is the Paintbrush)
    std::int32_t tip_id = 0;  // signed-distance-field tip of the document, 0 for none
    bool custom = false;      // a custom brush from the brush library is selected
    tarnwick::BrushDynamics dynamics;
    std::array<std::uint64_t, 2> brush_hash = {0, 0};  // identity of the selected custom brush
    double size_px = 6;
    double opacity = 1;
    double hardness = 1;
    double smoothing = 0.05;
    StabiliserMode stabiliser_mode = StabiliserMode::ema;
    double stabiliser = 0.1;  // stabiliser amount in [0, 1]
    bool sharp_corners = false;
    std::array<double, 3> color = {0.07, 0.07, 0.07};  // pen colour r, g, b
    double line_width = 4;                             // arrows and rectangles, screen pixels
    double shape_opacity = 1;
    std::array<double, 3> shape_color = {0.16, 0.36, 0.9};
    double text_size = 18;

    // Clamps every field into its range, then keeps the hardness of a preset brush inside the
    // range its preset allows.
    void normalize();

    // Sets hardness from a sharpness in [0, 1] mapped onto [0.75, 1]; a NaN counts as 1.
    void set_sharpness(double sharpness);

    // Size, opacity and colour of the current tool: the text size for the text tool, the shape
    // settings for arrows and rectangles, else the pen's.
    double current_size() const;
    double current_opacity() const;
    std::array<double, 3>& current_color();
    const std::array<double, 3>& current_color() const;

    // The brush for a new stroke seen at `zoom` (screen pixels per world unit) on a screen with
    // `dpi_scale` (dots per inch / 96). The result is not sanitised.
    tarnwick::BrushSettings make_brush_settings(double zoom, double dpi_scale) const;

    // The shape of kind `kind` that a drag from `start` to `end` (world points) draws, normalised,
    // with the shape line width (pixels over `zoom`, the view's zoom divided by its DPI scale)
    // and the shape opacity and colour. An unknown kind gives the fallback record of kind 0.
    tarnwick::Shape make_shape_from_drag(std::int32_t kind, tarnwick::Vec2 start,
                                         tarnwick::Vec2 end, double zoom) const;
};
