/*
 * Writes the texts of the status bar: tool, zoom, scale, extent and coordinates. The format
 * functions work from their arguments; the two CDrawmereView methods collect those from the
 * document, the text controller and the window, and send the strings to the frame's panes. A
 * figure is formatted in two steps: a row of a unit or number-word table is chosen first, then the
 * value is divided by that row's entry. Keeping the steps apart lets two figures share one unit,
 * chosen from the larger.
 */
#include "app/view/status_texts.h"

#include "app/view/command_ids.h"
#include "app/view/drawmere_doc.h"
#include "app/view/drawmere_view.h"
#include "app/view/frame_services.h"
#include "app/view/navigation_rules.h"
#include "app/view/view_frame_rules.h"
#include "engine/brush_settings.h"
#include "text/text_note_controller.h"

#include <QString>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

namespace {

// The threshold is both the smallest length shown in the unit and the number of metres that
// format_length divides by.
struct Unit {
    double threshold;
    const char* name;
};

// Must stay in ascending order, because length_unit_row keeps the last row that fits.
constexpr std::array<Unit, 7> unit_table{{
    {1e-6, "µm"},
    {0.001, "mm"},
    {1, "m"},
    {1000, "km"},
    {1e9, "million km"},
    {1.496e11, "Earth-Sun distances"},
    {9.4607e15, "light years"},
}};

struct LargeCount {
    double value;
    const char* word;
};

// Must stay in descending order, because large_count_row takes the first row that fits.
constexpr std::array<LargeCount, 8> large_count_table{{
    {1e24, "septillion"},
    {1e21, "sextillion"},
    {1e18, "quintillion"},
    {1e15, "quadrillion"},
    {1e12, "trillion"},
    {1e9, "billion"},
    {1e6, "million"},
    {1000, "thousand"},
}};

struct Comparison {
    double metres;
    const char* text;
};

// Sizes must be above 0, since nearest_size_comparison takes their logarithms.
constexpr std::array<Comparison, 41> comparison_table{{
    {0.0005, "a grain of sand"},
    {0.002, "a pencil lead"},
    {0.008, "a grain of rice"},
    {0.024, "a coin"},
    {0.086, "a credit card"},
    {0.297, "a sheet of A4"},
    {0.9, "a doorway"},
    {1.8, "a person"},
    {4.5, "a car"},
    {10, "a house"},
    {30, "a blue whale"},
    {105, "a football pitch"},
    {330, "the Eiffel Tower"},
    {828, "the Burj Khalifa"},
    {2700, "the Golden Gate Bridge"},
    {8850, "Mount Everest"},
    {21000, "Manhattan"},
    {50000, "Greater London"},
    {100000, "Greater Tokyo"},
    {235000, "Jamaica"},
    {560000, "England"},
    {1e6, "France"},
    {3.475e6, "the Moon"},
    {1.2742e7, "the Earth"},
    {4.9e7, "Neptune"},
    {1.4e8, "Jupiter"},
    {3.844e8, "the distance to the Moon"},
    {1.392e9, "the Sun"},
    {1.8e10, "a light minute"},
    {1.496e11, "the distance to the Sun"},
    {4.5e11, "the asteroid belt"},
    {1.08e12, "a light hour"},
    {4.5e12, "the distance to Neptune"},
    {1.8e13, "the edge of the solar system"},
    {2.59e14, "a light day"},
    {1.81e15, "a light week"},
    {9.4607e15, "a light year"},
    {4.01e16, "the nearest star"},
    {8.1e16, "the distance to Sirius"},
    {2.37e17, "the distance to Vega"},
    {6.1e17, "the distance to Aldebaran"},
}};

// printf's "%.Nf", in the "C" locale.
std::string fixed(double value, int precision) {
    // The largest double has 309 digits before the point, so a sign and the few decimals used here
    // fit as well.
    char buffer[512];
    const std::to_chars_result result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, precision);
    if (result.ec != std::errc()) return "?";
    return std::string(buffer, result.ptr);
}

// printf's "%.3g", in the "C" locale.
std::string general3(double value) {
    char buffer[64];
    const std::to_chars_result result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 3);
    if (result.ec != std::errc()) return "?";
    return std::string(buffer, result.ptr);
}

// Keeps about three significant digits and drops decimals from a value within 0.005 of a whole
// number. So 3.002 gives "3", 2.646 gives "2.65", 12.34 gives "12.3" and 123.4 gives "123".
std::string format_figure(double x) {
    const double rounded = round_half_away(x);
    if (std::fabs(x - rounded) < 0.005 || std::fabs(x) >= 100.0) return fixed(x, 0);
    if (std::fabs(x) >= 10.0) return fixed(x, 1);
    return fixed(x, 2);
}

// The information texts read a zoom that is not finite and above 0 as 1.
double usable_zoom(double zoom) {
    return std::isfinite(zoom) && zoom > 0.0 ? zoom : 1.0;
}

}  // namespace

std::optional<int> large_count_row(double count) {
    // Counts that would round to 9999 or less are written out in digits, without a word. The
    // negated test also sends NaN this way.
    if (!(count >= 9999.5)) return std::nullopt;
    for (size_t row = 0; row < large_count_table.size(); ++row) {
        if (large_count_table[row].value <= count) return static_cast<int>(row);
    }
    return std::nullopt;
}

// The row is used as an index without a check, so it must come from large_count_row.
const char* large_count_word(int row) {
    return large_count_table[static_cast<size_t>(row)].word;
}

int length_unit_row(double metres) {
    // Lengths below the smallest threshold stay in the first unit, so a billionth of a metre is
    // shown as 0 µm.
    int found = 0;
    for (size_t row = 0; row < unit_table.size(); ++row) {
        if (unit_table[row].threshold <= metres) found = static_cast<int>(row);
    }
    return found;
}

const char* length_unit_name(int row) {
    return unit_table[static_cast<size_t>(row)].name;
}

std::string format_count(double value, std::optional<int> row) {
    // Without a row the value is shown as it is; with the "thousand" row, 12000 becomes "12".
    const double x = row ? value / large_count_table[static_cast<size_t>(*row)].value : value;
    return format_figure(x);
}

std::string format_length(double metres, int row) {
    return format_figure(metres / unit_table[static_cast<size_t>(row)].threshold);
}

double screen_pixel_metres(double zoom) {
    return metres_per_world_unit / usable_zoom(zoom);
}

std::string nearest_size_comparison(double zoom) {
    // In logarithms, so that a zoom near the smallest double cannot overflow
    // the metres to infinity.
    const double log_metres = std::log(metres_per_world_unit) - std::log(usable_zoom(zoom));
    size_t best = 0;
    double best_distance = INFINITY;
    for (size_t row = 0; row < comparison_table.size(); ++row) {
        // The difference of logarithms measures a ratio, so a row half the size is as far away as
        // one twice the size. On a tie the earlier row stays.
        const double distance = std::fabs(std::log(comparison_table[row].metres) - log_metres);
        if (distance < best_distance) {
            best_distance = distance;
            best = row;
        }
    }
    return comparison_table[best].text;
}

std::string format_scale_text(double zoom) {
    const double z = usable_zoom(zoom);
    const double metres = metres_per_world_unit / z;
    // Counts pixels of the largest zoom, 1e12, that fit along one screen pixel. Zoom 1e6 gives 1e6
    // of them and about 264.6 metres, so the text reads "1 million pixels", "265 m" and "the
    // Eiffel Tower".
    const double count = 1e12 / z;
    std::string count_text;
    if (const std::optional<int> row = large_count_row(count)) {
        count_text = format_count(count, row) + " " + large_count_word(*row) + " pixels";
    } else if (count < 1.005) {
        count_text = "1 pixel";
    } else {
        // Reached for counts from 1.005 to just under 9999.5, which are shown as whole numbers.
        count_text = fixed(count, 0) + " pixels";
    }
    const int unit = length_unit_row(metres);
    return "1 screen pixel = " + count_text + " \u00b7 " + format_length(metres, unit) + " " +
           length_unit_name(unit) + " \u00b7 " + nearest_size_comparison(z);
}

std::string format_view_size_text(double zoom, int32_t width, int32_t height) {
    const double z = usable_zoom(zoom);
    const double w = std::max(width, 1);
    const double h = std::max(height, 1);
    const double metres_w = w * metres_per_world_unit / z;
    const double metres_h = h * metres_per_world_unit / z;
    // The larger side picks the unit, and below the number word, for both sides. A 1000 by 500
    // client at zoom 1e12 reads "view 1000 × 500 pixels (265 × 132 mm)".
    const int unit = length_unit_row(std::max(metres_w, metres_h));
    const double pixels_w = 1e12 / z * w;
    const double pixels_h = 1e12 / z * h;
    const std::optional<int> row = large_count_row(std::max(pixels_w, pixels_h));
    const std::string word = row ? std::string(" ") + large_count_word(*row) : std::string();
    return "view " + format_count(pixels_w, row) + " \u00d7 " + format_count(pixels_h, row) + word +
           " pixels (" + format_length(metres_w, unit) + " \u00d7 " +
           format_length(metres_h, unit) + " " + length_unit_name(unit) + ")";
}

std::string format_coordinates_text(tarnwick::Vec2 center, tarnwick::Vec2 sheet_corner) {
    const double x = (center.x - sheet_corner.x) * metres_per_world_unit;
    const double y = (center.y - sheet_corner.y) * metres_per_world_unit;
    // Signs are ignored when choosing the unit but kept in the figures. A centre 1 unit right of
    // the corner in x and 0.5 below it in value in y gives "264583, -132292 km".
    const int unit = length_unit_row(std::max(std::fabs(x), std::fabs(y)));
    return "Coordinates: " + format_length(x, unit) + ", " + format_length(y, unit) + " " +
           length_unit_name(unit);
}

namespace {

// The text tool's pane: a refusal while the controller holds one, else what
// the tool does next.
std::string format_text_tool_text(const TextToolStatus* text) {
    // The order of these tests sets the priority: a message hides the editing text, and editing
    // hides the selection hint.
    if (!text) return "Text";
    if (!text->message.empty()) return std::string(text->message);
    if (text->editing) {
        return "Text  editing " + std::to_string(text->characters) +
               " characters | side grips: width | top grip: move | Ctrl+Enter: finish | Esc: "
               "cancel";
    }
    if (text->note_selected) {
        return "Text  paragraph selected | Enter or double-click: edit | Delete: remove";
    }
    return "Text  click: a paragraph about 80 characters wide | drag: choose the width";
}

}  // namespace

std::string format_tool_text(const ToolSettings& tools, const TextToolStatus* text) {
    switch (tools.tool) {
        case ToolKind::pen:
            // The percentage is rounded before formatting because std::to_chars rounds an exact
            // half to even: an opacity of 0.125 gives 13%, not 12%.
            return std::string(tarnwick::brush_preset_name(tools.preset)) + "  " +
                   fixed(tools.size_px, 0) + " px  " +
                   fixed(round_half_away(tools.opacity * 100.0), 0) + "%";
        case ToolKind::eraser:
            return "Eraser  " + fixed(tools.size_px, 0) + " px";
        case ToolKind::arrow:
            return "Arrow  " + fixed(tools.line_width, 0) + " px";
        case ToolKind::rect:
            return "Rectangle  " + fixed(tools.line_width, 0) + " px";
        case ToolKind::text:
            return format_text_tool_text(text);
    }
    // Reached only when the tool has a value that no case names.
    return std::string();
}

std::string format_zoom_text(double screen_zoom, double dpi_scale, tarnwick::Vec2 center,
                             bool origin_shift_would_help) {
    // The percentage leaves out the display scaling: a screen zoom of 2 at a DPI scale of 2 reads
    // "100.0%".
    const double z = screen_zoom / dpi_scale;
    std::string text = "Zoom ";
    // Decimals shrink as the zoom grows: 12.5 gives "1250%", 1 gives "100.0%" and 0.01234 gives
    // "1.23%".
    if (z >= 10.0) {
        text += fixed(z * 100.0, 0);
    } else if (z >= 0.1) {
        text += fixed(z * 100.0, 1);
    } else {
        text += general3(z * 100.0);
    }
    text += "%";
    const double limit = view_zoom_max(center.x, center.y) / dpi_scale;
    // The note appears only if the limit at this centre is below the general 1e12, the zoom is
    // within a factor of 8 of it, and an origin shift would not help. With a limit of 4000, a zoom
    // of 600 shows it and 400 does not.
    if (1e12 / dpi_scale > limit && limit <= z * 8.0 && !origin_shift_would_help) {
        text += "  (max " + fixed(limit * 100.0, 0) + "% here: beyond the sheet edge)";
    }
    return text;
}

void CDrawmereView::update_tool_pane() {
    const CDrawmereDoc* doc = GetDocument();
    FrameServices* frame = frame_services();
    if (!doc || !frame) return;
    std::string text;
    if (doc->tool_settings.tool == ToolKind::text && text_controller) {
        const tarnwick::text::TextNoteController& controller = *text_controller;
        TextToolStatus status;
        status.message = controller.status_message;
        status.editing = controller.session != nullptr;
        // The character count is read only while a session exists, as there is no buffer to ask
        // otherwise.
        if (controller.session) status.characters = controller.session->buffer.size();
        status.note_selected = controller.active_id != 0;
        text = format_tool_text(doc->tool_settings, &status);
    } else {
        text = format_tool_text(doc->tool_settings);
    }
    frame->set_status_pane(ID_INDICATOR_TOOL, QString::fromStdString(text));
}

void CDrawmereView::update_status_bar() {
    const CDrawmereDoc* doc = GetDocument();
    FrameServices* frame = frame_services();
    if (!doc || !frame) return;
    // The tool pane is refreshed here too, so a caller of this method need not call
    // update_tool_pane as well.
    update_tool_pane();
    const tarnwick::CanvasView& view = doc->view;
    const tarnwick::Document& document = *doc->document;
    // Only the zoom text takes the DPI scale. The scale and extent texts describe screen pixels
    // and so use the view's zoom directly.
    const double scale = dpi_scale();
    const tarnwick::Vec2 center{view.center_x, view.center_y};
    const bool shift_helps = document.needs_origin_shift(view.center_x, view.center_y, view.zoom);
    // The zero point of the coordinates lies 1e12 world units below world_origin on both axes.
    const tarnwick::Vec2 corner{document.world_origin.x - 1e12, document.world_origin.y - 1e12};
    auto set = [frame](int id, const std::string& text) {
        frame->set_status_pane(id, QString::fromStdString(text));
    };
    set(ID_INDICATOR_ZOOM, format_zoom_text(view.zoom, scale, center, shift_helps));
    set(ID_INDICATOR_SCALE, format_scale_text(view.zoom));
    set(ID_INDICATOR_EXTENT, format_view_size_text(view.zoom, client_width, client_height));
    set(ID_INDICATOR_COORDINATES, format_coordinates_text(center, corner));
}
