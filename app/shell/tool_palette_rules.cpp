/*
 * Turns tool settings into what the palette shows and slider positions into brush sizes, and
 * computes the rectangle of each control. The functions keep no state. Fractions go through
 * clamp_unit or rounded_position, which give NaN and out-of-range values a defined result before a
 * cast to an integer. For the layout, palette_metrics first derives the scaled sizes, and
 * layout_palette then stacks the controls from top to bottom with them, so both need the same dpi.
 */
#include "app/shell/tool_palette_rules.h"

#include "app/view/dpi_provider.h"
#include "engine/brush_settings.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <string>

namespace {

constexpr double largest_size_px = 300.0;
constexpr int size_slider_end = 200;
constexpr double sharpness_floor = 0.75;

double clamp_unit(double value) {
    if (!(value > 0)) return 0;  // NaN too
    return value < 1 ? value : 1;
}

// printf("%.1f") without the process locale.
QString fixed_one_decimal(double value) {
    char buffer[64];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 1);
    // A value too long for the buffer, such as 1e80, ends here.
    if (result.ec != std::errc()) return QStringLiteral("0.0");
    // to_chars writes no terminating zero, so the length comes from the end pointer.
    return QString::fromLatin1(buffer, static_cast<int>(result.ptr - buffer));
}

// The fraction is rounded but not clamped: 0.456 reads 46%, and 1.2 would read 120%.
QString percent_text(const char* prefix, double fraction) {
    return QString::fromLatin1(prefix) + QString::number(rounded_position(fraction, 100)) +
           QLatin1Char('%');
}

QString size_text(const ToolSettings& settings, TextSizeSteps text_steps) {
    switch (settings.tool) {
        case ToolKind::text:
            if (!text_steps) return QStringLiteral("Size  (select text to resize)");
            // QString::number writes a minus but no plus, so the plus is added for positive
            // counts: +2, 0, -1.
            return QStringLiteral("Size  ") + (*text_steps > 0 ? QStringLiteral("+") : QString()) +
                   QString::number(*text_steps);
        case ToolKind::arrow:
        case ToolKind::rect:
            return QStringLiteral("Line width: ") + fixed_one_decimal(settings.line_width) +
                   QStringLiteral(" px");
        default:
            return QStringLiteral("Size: ") + fixed_one_decimal(settings.size_px) +
                   QStringLiteral(" px");
    }
}

// The order of the tests matters: a custom brush wins over the eraser, and the eraser over the
// preset, whose stored hardness is then not read.
QString hardness_text(const ToolSettings& settings) {
    if (settings.custom) return QStringLiteral("Hardness: from the brush");
    if (settings.tool == ToolKind::eraser) return QStringLiteral("Hardness: 100%  (eraser)");
    if (preset_shows_hardness(settings.preset))
        return percent_text("Hardness: ", settings.hardness);
    return percent_text("Sharpness: ", sharpness_of(settings.hardness));
}

}  // namespace

QString preset_name(std::int32_t type) {
    const std::string_view name = tarnwick::brush_preset_name(type);
    return QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
}

// Position is 200 * ln(size) / ln(300), so equal slider steps multiply the size by equal factors.
// Sizes up to 1 give 0, sizes from 300 on give 200, and NaN ends at 0 through clamp_unit.
int size_to_slider(double size_px) {
    const double logarithm = std::log(std::max(size_px, 1.0));  // NaN gives ln 1
    const double fraction = clamp_unit(logarithm / std::log(largest_size_px));
    return static_cast<int>(std::lround(fraction * size_slider_end));
}

// The inverse of size_to_slider up to rounding: position 100 gives 17.32, rounded to 17, and 17
// maps back to 99. Code that writes the slider back from the size can therefore move it by a step.
double slider_to_size(int position) {
    const double fraction = clamp_unit(static_cast<double>(position) / size_slider_end);
    const double size = std::exp(std::log(largest_size_px) * fraction);
    // std::round rounds half away from zero.
    if (size < 10) return std::round(size * 2) / 2;
    return std::round(size);
}

bool preset_shows_hardness(std::int32_t preset) {
    return preset == 3 || preset == 4 || preset == 12 || preset == 13;
}

double sharpness_of(double hardness) {
    // The factor 4 stretches the window's width of 0.25 to 1, so hardness 0.9 gives sharpness 0.6
    // and anything up to 0.75 gives 0.
    return clamp_unit((hardness - sharpness_floor) * 4);
}

double hardness_slider_fraction(const ToolSettings& settings) {
    if (settings.custom || preset_shows_hardness(settings.preset)) return settings.hardness;
    return sharpness_of(settings.hardness);
}

PaletteLabelTexts palette_label_texts(const ToolSettings& settings, TextSizeSteps text_steps) {
    PaletteLabelTexts texts;
    texts.size = size_text(settings, text_steps);
    texts.hardness = hardness_text(settings);
    texts.opacity = percent_text("Opacity: ", settings.current_opacity());
    texts.smoothing = percent_text("Smoothing: ", settings.smoothing);
    texts.stabiliser = percent_text("Stabiliser: ", settings.stabiliser);
    return texts;
}

std::uint8_t color_channel_byte(double value) {
    // Clamping first keeps the product within 0..255, so the cast cannot wrap; 0.5 gives 127.5,
    // which rounds to 128.
    return static_cast<std::uint8_t>(std::lround(clamp_unit(value) * 255));
}

int rounded_position(double value, double scale) {
    const double scaled = value * scale;
    // Only NaN differs from itself. The limits are tested before lround, since a value beyond the
    // integer range has no defined result there; infinities end at the limits too.
    if (!(scaled == scaled)) return 0;
    if (scaled >= static_cast<double>(INT_MAX)) return INT_MAX;
    if (scaled <= static_cast<double>(INT_MIN)) return INT_MIN;
    return static_cast<int>(std::lround(scaled));
}

PaletteMetrics palette_metrics(int client_width, int row_height, int dpi) {
    PaletteMetrics metrics;
    metrics.row_height = row_height;
    metrics.margin = scale_px(10, dpi);
    // The lower bound keeps the width positive when the client is narrower than its margins; the
    // controls may then reach past the client's right edge.
    metrics.control_width = std::max(scale_px(60, dpi), client_width - 2 * metrics.margin);
    metrics.control_row = std::max(scale_px(26, dpi), row_height + scale_px(8, dpi));
    metrics.radio_height = std::max(scale_px(20, dpi), row_height + scale_px(4, dpi));
    return metrics;
}

// y is the top of the next control. Placing does not move it, so each row must add its own height
// and gap, and a control inserted without that would lie under the next one.
PaletteLayout layout_palette(const PaletteMetrics& metrics, int wheel_height, int dpi) {
    const auto L = [dpi](int px) { return scale_px(px, dpi); };
    const int M = metrics.margin;
    const int W = metrics.control_width;
    const int C = metrics.control_row;
    const int R = metrics.radio_height;
    const int row = metrics.row_height;
    const int half = W / 2;

    PaletteLayout layout;
    int y = M;
    const auto place = [&](int id, int height) { layout.rects[id] = QRect(M, y, W, height); };
    const auto label_and_slider = [&](int label, int slider, int gap) {
        place(label, row);
        y += row;
        place(slider, C);
        y += C + L(gap);
    };
    // The right button takes W - half, so an odd width loses no pixel: 61 splits into 30 and 31.
    // The gap comes off the left button, and a right id of 0 leaves that half empty.
    const auto radio_pair = [&](int left, int right) {
        layout.rects[left] = QRect(M, y, half - L(4), R);
        if (right) layout.rects[right] = QRect(M + half, y, W - half, R);
    };

    place(id_brush_label, row);
    y += row + L(2);
    place(id_brush_list, C);
    y += C + L(8);
    place(id_tip_label, row);
    y += row + L(2);
    place(id_tip_list, C);
    y += C + L(4);
    place(id_edit_button, C);
    y += C + L(2);
    radio_pair(id_pen_radio, id_eraser_radio);
    y += R + L(4);
    radio_pair(id_arrow_radio, id_rectangle_radio);
    y += R + L(4);
    radio_pair(id_text_radio, 0);
    y += R + L(10);
    place(id_size_label, row);
    y += row;
    place(id_size_slider, C);
    // Shares the size slider's rectangle, as y has not moved since; which of the two is visible is
    // not decided here.
    place(id_jog_wheel, C);
    y += C + L(8);
    label_and_slider(id_hardness_label, id_hardness_slider, 8);
    label_and_slider(id_opacity_label, id_opacity_slider, 8);
    label_and_slider(id_smoothing_label, id_smoothing_slider, 10);
    label_and_slider(id_stabiliser_label, id_stabiliser_slider, 4);
    place(id_stabiliser_mode_list, C);
    y += C + L(10);
    place(id_sharp_corners_box, C);
    y += C + L(8);
    // With a wheel height of 0 the rectangle is empty, but the gap below it stays.
    place(id_color_wheel, wheel_height);
    y += wheel_height + L(10);
    place(id_help_text, 6 * row + L(8));
    // Adds the bottom margin, so that the content height includes the same space below the help
    // text as above the first label.
    y += 6 * row + L(8) + M;
    layout.content_height = y;
    return layout;
}
