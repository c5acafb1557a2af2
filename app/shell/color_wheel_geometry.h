#pragma once

// What the colour wheel computes without a window: the HSL and RGB
// conversions, the layout of its parts in client pixels, the two cached
// images (hue ring and HSL triangle), the theme colours and its height for a
// width. All sizes are raw client pixels: the palette gives the wheel its
// size, and nothing here scales with DPI.

#include <QImage>
#include <QPointF>
#include <QRectF>

#include <array>
#include <cstdint>

// A colour as hue in degrees (0..360), saturation and lightness (0..1).
struct Hsl {
    float hue = 0.0f;
    float saturation = 0.0f;
    float lightness = 0.0f;
};

struct Rgb {
    uint8_t r = 0;
    uint8_t g = 0;
    uint8_t b = 0;
    bool operator==(const Rgb&) const = default;
};

// 0xFFRRGGBB of an HSL colour; each channel is clamped to 0..1, multiplied by
// 255 and truncated (float arithmetic). A saturation below 1e-6 gives the
// grey of the lightness.
uint32_t hsl_to_argb(float hue, float saturation, float lightness);
Rgb rgb_of_argb(uint32_t argb);
// HSL of RGB bytes (float arithmetic); greys have hue and saturation 0.
Hsl rgb_to_hsl(uint8_t r, uint8_t g, uint8_t b);

// The wheel's height for the palette's control width `width`.
int color_wheel_height_for_width(int width);

// The wheel's colours, 0xAARRGGBB.
enum ThemeColor {
    theme_background = 0,
    theme_slider_track,
    theme_slider_knob,
    theme_row_label,  // also the inactive mode label
    theme_value_text,
    theme_typing_box,
    theme_replace_highlight,
    theme_typed_text,  // also the caret
    theme_active_mode_label,
};
using ColorWheelTheme = std::array<uint32_t, 9>;
extern const ColorWheelTheme color_wheel_dark_theme;
extern const ColorWheelTheme color_wheel_light_theme;
// The dark set for a background whose luminance (0.2126 R + 0.7152 G +
// 0.0722 B) / 255 is below 0.55, else the light set.
const ColorWheelTheme& color_wheel_theme_for_background(int r, int g, int b);

// Where everything sits for a client of width x height, in client pixels.
// Angles grow clockwise on screen from the positive x axis.
struct ColorWheelLayout {
    QPointF centre;
    float outer_radius = 0.0f;
    float inner_radius = 0.0f;
    float triangle_radius = 0.0f;
    // At the hue's angle (pure hue), then white, then black.
    std::array<QPointF, 3> vertices;
    QPointF current_swatch;
    QPointF previous_swatch;
    float swatch_radius = 17.5f;
    QRectF hsl_label;
    QRectF rgb_label;
    std::array<float, 3> row_y{};  // centre line of each slider row
    float bar_x = 22.0f;
    float bar_width = 0.0f;
    float bar_half_height = 5.0f;
    float box_x = 0.0f;
    float box_width = 42.0f;
};
ColorWheelLayout compute_color_wheel_layout(int width, int height, float hue, bool show_previous);

// Barycentric weights of `point` for the triangle (hue, white, black); all 0
// for a triangle whose determinant is below 1e-6 in magnitude.
std::array<float, 3> triangle_weights(const ColorWheelLayout& layout, QPointF point);

// The hue ring over the whole client (straight-alpha ARGB32), edges smoothed
// over 3 pixels on both sides.
QImage render_hue_ring(int width, int height, const ColorWheelLayout& layout);
// The triangle of `hue`, edges smoothed over 1.2 pixels; transparent outside.
QImage render_hsl_triangle(int width, int height, const ColorWheelLayout& layout, float hue);

// The point of the triangle that shows `saturation` and `lightness`.
QPointF triangle_marker_position(const ColorWheelLayout& layout, float saturation, float lightness);
// Saturation and lightness picked at `point` in the triangle; false (nothing
// picked) when the weights clamped at 0 sum to almost nothing.
bool pick_in_triangle(const ColorWheelLayout& layout, QPointF point, float* saturation,
                      float* lightness);
// The hue at `point` around the centre, 0..360.
float hue_at(const ColorWheelLayout& layout, QPointF point);
