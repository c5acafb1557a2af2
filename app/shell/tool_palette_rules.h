#pragma once

// The arithmetic of the tool palette, apart from its widgets: the logarithmic
// size slider, the sharpness window onto hardness, the texts of the value
// labels and the placement of every control. Numbers in texts are written in
// the "C" locale whatever locale the process runs in.

#include "engine/tool_settings.h"

#include <QRect>
#include <QString>

#include <cstdint>
#include <map>
#include <optional>

// Control ids of the palette.
enum PaletteControl : int {
    id_brush_label = 2001,
    id_brush_list = 2002,
    id_tip_label = 2003,
    id_tip_list = 2004,
    id_edit_button = 2005,
    id_pen_radio = 2006,
    id_eraser_radio = 2007,
    id_arrow_radio = 2008,
    id_rectangle_radio = 2009,
    id_text_radio = 2010,
    id_size_label = 2011,
    id_size_slider = 2012,
    id_jog_wheel = 2013,
    id_hardness_label = 2014,
    id_hardness_slider = 2015,
    id_opacity_label = 2016,
    id_opacity_slider = 2017,
    id_smoothing_label = 2018,
    id_smoothing_slider = 2019,
    id_stabiliser_label = 2020,
    id_stabiliser_slider = 2021,
    id_sharp_corners_box = 2022,
    id_stabiliser_mode_list = 2023,
    id_color_wheel = 2024,
    id_help_text = 2025,
};

// Item data of the brush list.
inline constexpr std::uint64_t brush_item_library = 0x10000;
inline constexpr std::uint64_t brush_item_document = 0x20000;
inline constexpr std::uint64_t brush_item_separator = 0xF0000000;

// The presets the palette offers, in list order (the order of the number keys).
inline constexpr std::int32_t palette_presets[] = {0, 1, 2, 3, 5, 6, 7, 8, 4, 12, 13};

// The display name of preset `type`; "Brush" for any other value.
QString preset_name(std::int32_t type);

// Size slider: positions 0..200 cover 1..300 pixels logarithmically.
int size_to_slider(double size_px);
// Below 10 px the size comes in half pixels, from 10 px on in whole pixels.
double slider_to_size(int position);

// Presets 3, 4, 12 and 13 show hardness; every other preset shows sharpness.
bool preset_shows_hardness(std::int32_t preset);
// Sharpness is hardness seen through the window 0.75..1, clamped to 0..1.
double sharpness_of(double hardness);
// What the hardness slider shows, 0..1: the hardness itself for a custom brush
// or a hardness-showing preset, else the sharpness.
double hardness_slider_fraction(const ToolSettings& settings);

// The text tool's size gesture as the size label shows it: nothing when no
// note is selected or edited, else the accumulated step count.
using TextSizeSteps = std::optional<std::int32_t>;

struct PaletteLabelTexts {
    QString size;
    QString hardness;
    QString opacity;
    QString smoothing;
    QString stabiliser;
};

PaletteLabelTexts palette_label_texts(const ToolSettings& settings, TextSizeSteps text_steps);

// lround(clamp(value, 0, 1) * 255); NaN gives 0.
std::uint8_t color_channel_byte(double value);
// lround(value * scale) limited to the int range (NaN gives 0).
int rounded_position(double value, double scale);

// The sizes the layout works with, in pixels.
struct PaletteMetrics {
    int margin = 10;         // M
    int row_height = 16;     // rowH
    int control_row = 26;    // C: a slider, button or list row
    int radio_height = 20;   // R
    int control_width = 60;  // W
};

// M, C, R and W for a client `client_width` wide at `dpi`, with rows `row_height` high.
PaletteMetrics palette_metrics(int client_width, int row_height, int dpi);

// Where every control goes (ids above), in unscrolled palette coordinates,
// and the total height of the content. Drop-down lists get the height of a
// list row; their lists open as popups.
struct PaletteLayout {
    std::map<int, QRect> rects;
    int content_height = 0;
};

// `wheel_height` is the colour wheel's height for the control width (0 without a wheel).
PaletteLayout layout_palette(const PaletteMetrics& metrics, int wheel_height, int dpi);
