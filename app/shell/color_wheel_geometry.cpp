/*
 * Turns colours into pixels and positions, and mouse points back into colours. A ColorWheelLayout
 * has to be computed first, since the renderers, the marker and both picks read its centre, radii
 * or vertices. Drawing and picking mirror each other: render_hue_ring and hue_at share one angle
 * formula, and triangle_marker_position undoes pick_in_triangle, so each pair must change
 * together. The triangle's vertices turn with the hue, so its image goes stale when the hue or the
 * size changes, while the ring's depends on the size alone.
 */
#include "app/shell/color_wheel_geometry.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

constexpr float pi = std::numbers::pi_v<float>;

// Truncates rather than rounds: 0.45 gives 114.75 and so 114. The clamp keeps the cast within a
// byte.
uint8_t channel_byte(float value) {
    return static_cast<uint8_t>(std::clamp(value, 0.0f, 1.0f) * 255.0f);
}

// One channel of the HSL formula at position t of the hue circle.
float hue_channel(float p, float q, float t) {
    // Callers pass a hue position within 0..1 shifted by at most a third, so one turn either way
    // is enough to wrap it.
    if (t < 0.0f) t += 1.0f;
    if (t > 1.0f) t -= 1.0f;
    // The channel climbs from p to q over the first sixth, stays at q up to one half, falls back
    // to p by two thirds and stays there.
    if (t < 1.0f / 6.0f) return p + (q - p) * 6.0f * t;
    if (t < 0.5f) return q;
    if (t < 2.0f / 3.0f) return p + (q - p) * (2.0f / 3.0f - t) * 6.0f;
    return p;
}

// Eases 0..1 with a flat slope at both ends, leaving 0, 0.5 and 1 unchanged. Callers clamp u
// first, as the curve turns back outside that range.
float smooth(float u) {
    return u * u * (3.0f - 2.0f * u);
}

float distance(QPointF a, QPointF b) {
    const float dx = static_cast<float>(a.x() - b.x());
    const float dy = static_cast<float>(a.y() - b.y());
    return std::sqrt(dx * dx + dy * dy);
}

// Distance of `p` from the line a-b, positive on the triangle's inner side
// (`sign` gives the winding); edges shorter than 1e-6 count as far outside.
float signed_edge_distance(QPointF p, QPointF a, QPointF b, float sign) {
    const float length = distance(a, b);
    // Also avoids dividing by zero. The triangle renderer takes the smallest edge distance, so one
    // collapsed edge leaves every pixel undrawn.
    if (length < 1e-6f) return -1000000.0f;
    const float cross =
        static_cast<float>((p.y() - a.y()) * (b.x() - a.x()) - (p.x() - a.x()) * (b.y() - a.y()));
    return cross * sign / length;
}

// Nothing is masked here: a channel above 255 would spill into its neighbour, so callers limit the
// values first.
uint32_t argb(uint32_t alpha, uint32_t r, uint32_t g, uint32_t b) {
    return (alpha << 24) | (r << 16) | (g << 8) | b;
}

}  // namespace

uint32_t hsl_to_argb(float hue, float saturation, float lightness) {
    float r = lightness;
    float g = lightness;
    float b = lightness;
    if (!(saturation < 1e-6f)) {
        // Adding a full turn before fmod brings hues from -360 upwards into 0..1; 360 becomes 0.
        const float hh = std::fmod(hue / 360.0f + 1.0f, 1.0f);
        // q is the largest channel and p the smallest. For hue 200, saturation 0.85, lightness
        // 0.45: q = 0.8325 and p = 0.0675, giving the bytes 17, 147, 212.
        const float q = lightness < 0.5f ? lightness * (1.0f + saturation)
                                         : lightness + saturation - lightness * saturation;
        const float p = 2.0f * lightness - q;
        r = hue_channel(p, q, hh + 1.0f / 3.0f);
        g = hue_channel(p, q, hh);
        b = hue_channel(p, q, hh - 1.0f / 3.0f);
    }
    return argb(0xFF, channel_byte(r), channel_byte(g), channel_byte(b));
}

Rgb rgb_of_argb(uint32_t value) {
    return {static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 8),
            static_cast<uint8_t>(value)};
}

Hsl rgb_to_hsl(uint8_t red, uint8_t green, uint8_t blue) {
    const float r = red / 255.0f;
    const float g = green / 255.0f;
    const float b = blue / 255.0f;
    const float mx = std::max({r, g, b});
    const float mn = std::min({r, g, b});
    Hsl hsl;
    hsl.lightness = (mx + mn) / 2.0f;
    const float d = mx - mn;
    if (d < 1e-6f) return hsl;
    // Neither divisor can be 0 here, because the channels differ and none exceeds 1.
    hsl.saturation = hsl.lightness > 0.5f ? d / (2.0f - mx - mn) : d / (mx + mn);
    // Adding 6 keeps reds that lean to blue positive: (255, 0, 128) gives about -0.5, then 5.5,
    // then 330 degrees.
    if (mx == r)
        hsl.hue = std::fmod((g - b) / d + 6.0f, 6.0f) * 60.0f;
    else if (mx == g)
        hsl.hue = ((b - r) / d + 2.0f) * 60.0f;
    else
        hsl.hue = ((r - g) / d + 4.0f) * 60.0f;
    return hsl;
}

int color_wheel_height_for_width(int width) {
    // x is the ring's lower edge when the width limits its size; the 128.5 below makes room for
    // labels and sliders. Width 200 gives 199.28 + 128.5 = 327.78, rounded up to 328. Changes to
    // the vertical offsets in compute_color_wheel_layout must be matched here.
    const float x = static_cast<float>(std::max(std::max(width, 0) - 16, 0)) * 0.92f + 30.0f;
    return std::max(static_cast<int>(std::ceil(x + 128.5f)), 0);
}

// Both tables are indexed by ThemeColor, so their entries must keep the order of that enum.
const ColorWheelTheme color_wheel_dark_theme = {
    0xFF282B31, 0xFF14161A, 0xFFECEEF4, 0xB4949BA8, 0xD2ACB2C0,
    0xE62C384E, 0xC82260BE, 0xFFFFFFFF, 0xE6E1E6EE,
};
const ColorWheelTheme color_wheel_light_theme = {
    0xFFF4F5F8, 0xFFD6DAE2, 0xFFFAFBFD, 0xDC585F6C, 0xFF343A48,
    0xFFDDE8F7, 0xDC96BEF0, 0xFF222834, 0xFF1C222E,
};

const ColorWheelTheme& color_wheel_theme_for_background(int r, int g, int b) {
    const double luminance = (0.2126 * r + 0.7152 * g + 0.0722 * b) / 255.0;
    // On greys the switch falls between 140 (0.549, dark) and 141 (0.553, light).
    return luminance < 0.55 ? color_wheel_dark_theme : color_wheel_light_theme;
}

ColorWheelLayout compute_color_wheel_layout(int width, int height, float hue, bool show_previous) {
    ColorWheelLayout layout;
    const float w = static_cast<float>(width);
    layout.centre.setX(w * 0.5f);
    // The smaller of the two available sides sets the ring, with 8% of it left as margin. At 200 x
    // 328 that is min(180, 184) = 180, so the radius is 82.8 and the centre's y 112.8.
    layout.outer_radius =
        static_cast<float>(std::min(std::max(height - 148, 150), std::max(width - 16, 0))) * 0.92f *
        0.5f;
    layout.centre.setY(layout.outer_radius + 30.0f);
    layout.inner_radius = 0.7f * layout.outer_radius;
    layout.triangle_radius = 0.7f * layout.outer_radius - 4.0f;
    // Hue 0 puts the pure hue right of the centre, white at the lower left and black at the upper
    // left, as y grows downwards.
    const float hue_radians = hue * pi / 180.0f;
    for (int i = 0; i < 3; ++i) {
        const float angle = hue_radians + static_cast<float>(i) * 2.0f * pi / 3.0f;
        layout.vertices[static_cast<size_t>(i)] =
            QPointF(layout.centre.x() + std::cos(angle) * layout.triangle_radius,
                    layout.centre.y() + std::sin(angle) * layout.triangle_radius);
    }
    layout.current_swatch = QPointF(25.5, 25.5);
    layout.previous_swatch = show_previous ? QPointF(36.35, 36.35) : layout.current_swatch;
    // Top of the label area: 12 pixels below the ring, but at least 180 so that a small ring does
    // not pull the rows up. At 200 x 328 it is 207.6, which puts the rows at 242.6, 268.6 and
    // 294.6.
    const float g =
        std::max(layout.outer_radius + static_cast<float>(layout.centre.y()) + 12.0f, 180.0f);
    layout.hsl_label = QRectF(8, g - 2.0f, 28, 18);
    layout.rgb_label = QRectF(40, g - 2.0f, 28, 18);
    for (int k = 0; k < 3; ++k)
        layout.row_y[static_cast<size_t>(k)] = g + 18.0f + 4.0f + 13.0f + 26.0f * k;
    layout.bar_width = w - 22.0f - 42.0f - 6.0f;
    layout.box_x = w - 42.0f - 2.0f;
    return layout;
}

std::array<float, 3> triangle_weights(const ColorWheelLayout& layout, QPointF point) {
    const QPointF& a = layout.vertices[0];
    const QPointF& b = layout.vertices[1];
    const QPointF& c = layout.vertices[2];
    const float det =
        static_cast<float>((b.y() - c.y()) * (a.x() - c.x()) + (c.x() - b.x()) * (a.y() - c.y()));
    // All-zero weights make pick_in_triangle report that nothing was picked.
    if (std::fabs(det) < 1e-6f) return {0.0f, 0.0f, 0.0f};
    const float px = static_cast<float>(point.x() - c.x());
    const float py = static_cast<float>(point.y() - c.y());
    const float w0 =
        (static_cast<float>(b.y() - c.y()) * px + static_cast<float>(c.x() - b.x()) * py) / det;
    const float w1 =
        (static_cast<float>(c.y() - a.y()) * px + static_cast<float>(a.x() - c.x()) * py) / det;
    // The weights sum to 1, so a point outside the triangle has at least one negative weight.
    // Callers clamp these themselves.
    return {w0, w1, 1.0f - w0 - w1};
}

QImage render_hue_ring(int width, int height, const ColorWheelLayout& layout) {
    QImage image(std::max(width, 1), std::max(height, 1), QImage::Format_ARGB32);
    const float cx = static_cast<float>(layout.centre.x());
    const float cy = static_cast<float>(layout.centre.y());
    // Widening both radii by half of the 3-pixel fade puts the nominal edge at the fade's middle,
    // where alpha is 127.
    const float inner = layout.inner_radius - 1.5f;
    const float outer = layout.outer_radius + 1.5f;
    for (int y = 0; y < image.height(); ++y) {
        auto* row = reinterpret_cast<uint32_t*>(image.scanLine(y));
        // Distances are measured from pixel centres, hence the half pixel.
        const float dy = static_cast<float>(y) + 0.5f - cy;
        for (int x = 0; x < image.width(); ++x) {
            const float dx = static_cast<float>(x) + 0.5f - cx;
            const float r = std::sqrt(dx * dx + dy * dy);
            if (r < inner || r > outer) {
                row[x] = 0;
                continue;
            }
            const float degrees = std::fmod(std::atan2(dy, dx) * 180.0f / pi + 360.0f, 360.0f);
            const float fade_in = std::clamp((r - inner) / 3.0f, 0.0f, 1.0f);
            const float fade_out = std::clamp((outer - r) / 3.0f, 0.0f, 1.0f);
            const auto alpha = static_cast<uint32_t>(smooth(fade_out) * smooth(fade_in) * 255.0f);
            // The colour's opaque alpha is replaced by the fade. The channels stay unmultiplied,
            // as Format_ARGB32 expects.
            row[x] = (hsl_to_argb(degrees, 1.0f, 0.5f) & 0x00FFFFFFu) | (alpha << 24);
        }
    }
    return image;
}

QImage render_hsl_triangle(int width, int height, const ColorWheelLayout& layout, float hue) {
    QImage image(std::max(width, 1), std::max(height, 1), QImage::Format_ARGB32);
    // The loops below visit only the triangle's bounding box, and a new QImage holds uninitialised
    // pixels.
    image.fill(0);
    const std::array<QPointF, 3>& v = layout.vertices;
    const double left = std::min({v[0].x(), v[1].x(), v[2].x()}) - 2.0;
    const double right = std::max({v[0].x(), v[1].x(), v[2].x()}) + 2.0;
    const double top = std::min({v[0].y(), v[1].y(), v[2].y()}) - 2.0;
    const double bottom = std::max({v[0].y(), v[1].y(), v[2].y()}) + 2.0;
    // Coordinates are truncated, then clipped to the image.
    const int x0 = std::max(static_cast<int>(std::max(left, -1.0)), 0);
    const int x1 = std::min(static_cast<int>(std::min(right, 1e9)), image.width() - 1);
    const int y0 = std::max(static_cast<int>(std::max(top, -1.0)), 0);
    const int y1 = std::min(static_cast<int>(std::min(bottom, 1e9)), image.height() - 1);

    // The same cross product as in signed_edge_distance, taken for the third vertex, which lies on
    // the inner side; its sign therefore makes inner distances positive.
    const float winding = static_cast<float>((v[1].x() - v[0].x()) * (v[2].y() - v[0].y()) -
                                             (v[1].y() - v[0].y()) * (v[2].x() - v[0].x()));
    const float sign = winding >= 0.0f ? 1.0f : -1.0f;
    const Rgb pure = rgb_of_argb(hsl_to_argb(hue, 1.0f, 0.5f));
    for (int y = y0; y <= y1; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(image.scanLine(y));
        for (int x = x0; x <= x1; ++x) {
            const QPointF p(x + 0.5, y + 0.5);
            // The nearest edge decides: the minimum is positive only when the pixel lies inside
            // all three.
            const float m = std::min({signed_edge_distance(p, v[0], v[1], sign),
                                      signed_edge_distance(p, v[1], v[2], sign),
                                      signed_edge_distance(p, v[2], v[0], sign)});
            if (m < -1.2f) continue;
            // Opaque from the edge inwards, fading over the 1.2 pixels outside it: m = -0.6 gives
            // 127.
            const auto alpha =
                static_cast<uint32_t>(smooth(std::clamp((m + 1.2f) / 1.2f, 0.0f, 1.0f)) * 255.0f);
            std::array<float, 3> w = triangle_weights(layout, p);
            // Pixels in the soft edge lie outside the triangle. Dropping negative weights and
            // rescaling to a sum of 1 gives them a colour from its border.
            for (float& weight : w) weight = std::max(weight, 0.0f);
            const float sum = w[0] + w[1] + w[2];
            if (sum > 0.0f) {
                for (float& weight : w) weight /= sum;
            }
            // White contributes 255 to every channel, black nothing.
            const auto r = static_cast<uint32_t>(w[0] * pure.r + w[1] * 255.0f);
            const auto g = static_cast<uint32_t>(w[0] * pure.g + w[1] * 255.0f);
            const auto b = static_cast<uint32_t>(w[0] * pure.b + w[1] * 255.0f);
            row[x] = argb(alpha, std::min(r, 255u), std::min(g, 255u), std::min(b, 255u));
        }
    }
    return image;
}

QPointF triangle_marker_position(const ColorWheelLayout& layout, float saturation,
                                 float lightness) {
    // Converts HSL to HSV, whose value and saturation give the vertex weights directly. Saturation
    // 0.85 and lightness 0.45 give value 0.8325 and HSV saturation 0.919, so the weights are hue
    // 0.765, white 0.0675 and black 0.1675.
    const float value = lightness + saturation * std::min(lightness, 1.0f - lightness);
    const float value_saturation = value > 1e-6f ? 2.0f * (1.0f - lightness / value) : 0.0f;
    const QPointF& hue_vertex = layout.vertices[0];
    const QPointF& white = layout.vertices[1];
    const QPointF& black = layout.vertices[2];
    return white * (value * (1.0f - value_saturation)) + hue_vertex * (value * value_saturation) +
           black * (1.0f - value);
}

bool pick_in_triangle(const ColorWheelLayout& layout, QPointF point, float* saturation,
                      float* lightness) {
    std::array<float, 3> w = triangle_weights(layout, point);
    // A point outside is pulled onto the border, so a pick there still yields a colour: weights
    // 0.5, 0.8, -0.3 become value 1, lightness 0.81, saturation 1.
    for (float& weight : w) weight = std::max(weight, 0.0f);
    const float total = w[0] + w[1] + w[2];
    if (total < 1e-6f) return false;
    // The triangle is the HSV triangle: hue and white make the value.
    const float value = (w[0] + w[1]) / total;
    const float value_saturation = value > 1e-6f ? (w[0] / total) / value : 0.0f;
    const float l = value * (1.0f - value_saturation / 2.0f);
    const float m = std::min(l, 1.0f - l);
    // At pure white or black m is 0 and every saturation looks the same, so 0 is chosen instead of
    // dividing.
    const float s = m > 1e-6f ? (value - l) / m : 0.0f;
    *saturation = std::clamp(s, 0.0f, 1.0f);
    *lightness = std::clamp(l, 0.0f, 1.0f);
    return true;
}

// Only the direction counts, not the distance, so points off the ring give a hue too; the exact
// centre gives 0.
float hue_at(const ColorWheelLayout& layout, QPointF point) {
    const float dy = static_cast<float>(point.y() - layout.centre.y());
    const float dx = static_cast<float>(point.x() - layout.centre.x());
    return std::fmod(std::atan2(dy, dx) * 180.0f / pi + 360.0f, 360.0f);
}
