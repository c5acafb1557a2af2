/*
 * Looks up what a command id or a key stands for and writes brush, size, opacity and colour
 * changes straight into a ToolSettings. The lookups return plain values and change nothing. The
 * functions that write leave values as computed, so a caller normalises the settings afterwards.
 * Which field a size, opacity or colour change reaches depends on tools.tool at the time of the
 * call.
 */
#include "app/view/tool_commands.h"

#include "app/view/view_frame_rules.h"
#include "app/view/virtual_keys.h"
#include "engine/brush_settings.h"

#include <algorithm>
#include <cmath>

std::optional<int32_t> preset_of_command(int command_id) {
    for (const PresetCommand& entry : preset_commands) {
        if (entry.command_id == command_id) return entry.preset;
    }
    return std::nullopt;
}

// The two rules meet at about 8.33: size 5 gives max(6, 5.6) = 6, while size 50 gives max(51, 56)
// = 56.
double size_step_up(double size) {
    return std::max(size + 1.0, size * 1.12);
}

// The rules change over at about 9.33, which is 8.33 stepped up, so a step down undoes a step up
// apart from rounding: 28 gives min(27, 25) = 25. Size 1 would give 0; step_current_size applies
// the lower limit.
double size_step_down(double size) {
    // The reciprocal of 1.12 as a constant: dividing by 1.12 differs from it
    // in the last bit for some sizes.
    return std::min(size - 1.0, size * 0.8928571428571428);
}

// Colours, text size and the shape fields keep their values; a preset replaces just the brush side
// of the settings.
void select_brush_preset(ToolSettings& tools, int32_t preset) {
    tools.custom = false;
    tools.dynamics = tarnwick::BrushDynamics{};
    tools.brush_hash = {0, 0};
    tools.tip_id = 0;
    tools.preset = preset;
    const tarnwick::BrushSettings brush = tarnwick::brush_preset(preset);
    tools.tool = ToolKind::pen;
    tools.size_px = brush.size;
    tools.opacity = brush.opacity;
    tools.hardness = brush.hardness;
}

namespace {

int dialog_channel(double value) {
    // Written as a negation because `value <= 0.0` is false for NaN, which would then reach the
    // cast to int, where its result is undefined.
    if (!(value > 0.0)) return 0;  // NaN too
    // Capping comes before scaling: 1.5 gives 255, and 0.5 gives 127.5, which rounds to 128.
    return static_cast<int>(round_half_away(std::min(value, 1.0) * 255.0));
}

}  // namespace

QColor dialog_color_of(const std::array<double, 3>& color) {
    return QColor(dialog_channel(color[0]), dialog_channel(color[1]), dialog_channel(color[2]));
}

void apply_chosen_color(ToolSettings& tools, const QColor& chosen) {
    const std::array<double, 3> color = {chosen.red() / 255.0, chosen.green() / 255.0,
                                         chosen.blue() / 255.0};
    if (tools.tool == ToolKind::arrow || tools.tool == ToolKind::rect) {
        tools.shape_color = color;
    } else {
        tools.color = color;
    }
    if (tools.tool == ToolKind::eraser) tools.tool = ToolKind::pen;
}

// Virtual-key codes of letters and digits equal their uppercase ASCII characters, so one case
// serves both shift states. A binding without a command id leaves it at 0.
KeyBinding ctrl_key_binding(int virtual_key, bool shift) {
    switch (virtual_key) {
        case 'R':
            return {shift ? KeyAction::fit_drawing : KeyAction::reset_view};
        case '0':
            return {KeyAction::reset_view};
        case 'Z':
            return {shift ? KeyAction::redo : KeyAction::undo};
        case 'Y':
            return {KeyAction::redo};
        case VK_ADD:
        case VK_OEM_PLUS:
            return {KeyAction::zoom_in};
        case VK_SUBTRACT:
        case VK_OEM_MINUS:
            return {KeyAction::zoom_out};
        default:
            return {};
    }
}

KeyBinding plain_key_binding(int virtual_key, bool shift) {
    if (virtual_key >= '1' && virtual_key <= '9') {
        // The table is indexed by position, not by its digit field, so its first nine entries must
        // stay in digit order: '9' reads index 8, command 32808.
        return {KeyAction::preset,
                preset_commands[static_cast<size_t>(virtual_key - '1')].command_id};
    }
    switch (virtual_key) {
        case VK_BACK:
        case VK_DELETE:
            return {KeyAction::delete_shape};
        case VK_ESCAPE:
            return {KeyAction::escape};
        case 'A':
            return {KeyAction::arrow_tool};
        case 'R':
            return {KeyAction::rect_tool};
        case 'B':
            return {KeyAction::pen_tool};
        case 'C':
            return {KeyAction::colour_dialog};
        case 'E':
            return {KeyAction::eraser_tool};
        case 'T':
            return {KeyAction::text_tool};
        case VK_ADD:
        case VK_OEM_PLUS:
            return {KeyAction::zoom_in};
        case VK_SUBTRACT:
        case VK_OEM_MINUS:
            return {KeyAction::zoom_out};
        // On a US keyboard these two keys are [ and ].
        case VK_OEM_4:
            return {shift ? KeyAction::opacity_down : KeyAction::size_down};
        case VK_OEM_6:
            return {shift ? KeyAction::opacity_up : KeyAction::size_up};
        default:
            return {};
    }
}

// From 290 a step up gives min(324.8, 300) = 300. A width of 400 stays at 400 going up and drops
// to about 357 going down; 0.5 stays at 0.5 going down. A direction of 0 counts as down.
void step_current_size(ToolSettings& tools, int direction) {
    const double size = tools.current_size();
    // Steps stay within 1..300 pixels, what strokes, lines and text are drawn
    // at; the normalisation keeps brush and text sizes there, but not a line
    // width, which a shape's own (seen from afar or close up) can put outside
    // that range. Such a width is never stepped further out of it.
    const double stepped = direction > 0
                               ? std::min(size_step_up(size), std::max(size, largest_stepped_size))
                               : std::max(size_step_down(size), std::min(size, least_stepped_size));
    // The step must go back to the field that current_size() read for this tool.
    if (tools.tool == ToolKind::text) {
        tools.text_size = stepped;
    } else if (tools.tool == ToolKind::arrow || tools.tool == ToolKind::rect) {
        tools.line_width = stepped;
    } else {
        tools.size_px = stepped;
    }
}

void add_to_current_opacity(ToolSettings& tools, double delta) {
    if (tools.tool == ToolKind::arrow || tools.tool == ToolKind::rect) {
        tools.shape_opacity += delta;
    } else {
        tools.opacity += delta;
    }
}
