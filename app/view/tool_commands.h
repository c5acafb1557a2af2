#pragma once

// The rules behind the view's tool commands and keyboard shortcuts, apart
// from any widget: the brush-preset commands, size and opacity steps, the
// colour conversion of the colour dialog, and which command a key stands for.
// The view (view_keys.cpp, view_commands.cpp) applies them to the document's
// tool settings.

#include "engine/tool_settings.h"

#include <QColor>

#include <array>
#include <cstdint>
#include <optional>

// One brush-preset command: its id, the digit key that runs it (0 for none)
// and the preset it selects.
struct PresetCommand {
    int command_id;
    int digit;
    int32_t preset;
};

// The preset commands in id order. The digits 1 to 9 run the first nine;
// note that 9 selects the build-up brush (preset 4) and 5 the calligraphy
// brush (preset 5).
inline constexpr std::array<PresetCommand, 11> preset_commands{{
    {32800, 1, 0},
    {32801, 2, 1},
    {32802, 3, 2},
    {32803, 4, 3},
    {32804, 5, 5},
    {32805, 6, 6},
    {32806, 7, 7},
    {32807, 8, 8},
    {32808, 9, 4},
    {32809, 0, 12},
    {32810, 0, 13},
}};

// The preset a command id selects; nothing for ids outside the table
// (32811 to 32815 belong to the command range but select nothing).
std::optional<int32_t> preset_of_command(int command_id);

// Size steps: small sizes move by whole pixels, large ones by 12 %.
double size_step_up(double size);
double size_step_down(double size);

// Selects built-in preset `preset` for the pen: the custom brush, its
// dynamics, identity and tip go back to their defaults, and size, opacity and
// hardness come from the preset. Not normalised.
void select_brush_preset(ToolSettings& tools, int32_t preset);

// The current tool's colour as the colour dialog starts from it: each channel
// clamped to 0..1, times 255, rounded half away from zero (NaN counts as 0).
QColor dialog_color_of(const std::array<double, 3>& color);

// A colour chosen in the dialog: the shape colour for arrows and rectangles,
// else the pen colour; the eraser becomes the pen. Not normalised.
void apply_chosen_color(ToolSettings& tools, const QColor& chosen);

// What a key stands for once the text tool and Space have had their turn.
enum class KeyAction {
    none,
    fit_drawing,
    reset_view,
    undo,
    redo,
    zoom_in,
    zoom_out,
    delete_shape,
    escape,
    preset,  // with `command_id`
    arrow_tool,
    rect_tool,
    text_tool,
    pen_tool,
    colour_dialog,
    eraser_tool,
    size_down,
    size_up,
    opacity_down,
    opacity_up,
};

struct KeyBinding {
    KeyAction action = KeyAction::none;
    int command_id = 0;  // the preset command of a digit
};

// The shortcut a key press stands for, with Ctrl held or not (Alt is decided
// earlier: it never reaches here).
KeyBinding ctrl_key_binding(int virtual_key, bool shift);
KeyBinding plain_key_binding(int virtual_key, bool shift);

// The sizes a step reaches, in pixels.
constexpr double least_stepped_size = 1.0;
constexpr double largest_stepped_size = 300.0;

// The current tool's size (text size, shape line width or pen size) one step
// up (`direction` > 0) or down, within least_stepped_size..largest_stepped_size
// (a size already beyond them stays where it is). Not normalised.
void step_current_size(ToolSettings& tools, int direction);
// The current tool's opacity (shape or pen) moved by `delta`; normalising
// clamps it.
void add_to_current_opacity(ToolSettings& tools, double delta);
