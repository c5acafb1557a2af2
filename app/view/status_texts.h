#pragma once

// The texts of the status bars: the tool and zoom panes of the main bar, and
// the information bar's three panes, which say in physical terms what one
// screen pixel covers, how much of the sheet the window shows and where its
// middle lies. The sheet is the world origin plus or minus 1e12 world units,
// sized so that at the largest zoom one screen pixel is one pixel printed at
// 96 dots per inch. Numbers are written in the "C" locale whatever the
// process's locale is.

#include "engine/geometry.h"
#include "engine/tool_settings.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Metres per world unit: 0.0254 / 96 x 1e12.
inline constexpr double metres_per_world_unit = 264583333.3333333;

// Row of the large-count table ("thousand" to "septillion") for a count of at
// least 9999.5, else none.
std::optional<int> large_count_row(double count);
const char* large_count_word(int row);
// Row of the unit table ("µm" to "light years") for a length in metres.
int length_unit_row(double metres);
const char* length_unit_name(int row);

// `value` (divided by the row's value when a row is given) with no decimals
// when it is within 0.005 of a whole number or at least 100, one from 10 on,
// else two.
std::string format_count(double value, std::optional<int> row = std::nullopt);
// `metres` in the unit of `row`, formatted as format_count does.
std::string format_length(double metres, int row);

// The familiar object nearest in size (on a logarithmic scale) to one screen
// pixel at `zoom`.
// Metres one screen pixel covers at `zoom` (a zoom that is not finite and
// above 0 counts as 1).
double screen_pixel_metres(double zoom);
std::string nearest_size_comparison(double zoom);
// Information pane 0: what one screen pixel covers.
std::string format_scale_text(double zoom);
// Information pane 1: the size of the client area in document pixels and metres.
std::string format_view_size_text(double zoom, int32_t width, int32_t height);
// Information pane 2: the view centre measured from the sheet's corner.
std::string format_coordinates_text(tarnwick::Vec2 center, tarnwick::Vec2 sheet_corner);

// What the text tool's controller tells the tool pane.
struct TextToolStatus {
    // A refusal to show until the controller clears it; empty for none.
    std::string_view message;
    bool editing = false;
    // Of the edited note.
    uint64_t characters = 0;
    bool note_selected = false;
};

// Main pane 1: the tool with its size (and the pen's brush and opacity); for
// the text tool what it is doing, from `text`, or just "Text" without a text
// controller (`text` null).
std::string format_tool_text(const ToolSettings& tools, const TextToolStatus* text = nullptr);
// Main pane 2: the zoom as the user sees it (`screen_zoom` / `dpi_scale`),
// with the precision warning when the zoom is within 8 times of what this
// place allows and moving the origin would not help.
std::string format_zoom_text(double screen_zoom, double dpi_scale, tarnwick::Vec2 center,
                             bool origin_shift_would_help);
