/*
 * Turns the words of pointer, stroke, wheel and key commands into calls on a PointerTarget and
 * reports the outcome as a Response. Each command checks its words first and returns a usage error
 * before the target is touched. Drag and stroke then make one whole gesture: a press, evenly
 * spaced moves and a release, with the number of moves capped. The last function turns frame
 * statistics into JSON and uses no target.
 */
#include "automation_host/pointer_commands.h"

#include "app/view/drawmere_view.h"
#include "app/view/virtual_keys.h"
#include "automation/c_number.h"
#include "automation_host/host_names.h"

#include <cmath>
#include <optional>
#include <string>
#include <vector>

namespace {

using agentdrive::Command;
using agentdrive::JsonValue;
using agentdrive::Response;

// An action that the target refused is still a successful response; the refusal shows only in
// "did" being false.
Response with_did(bool did) {
    JsonValue result = JsonValue::object();
    result.set("did", did);
    return Response::success(std::move(result));
}

// Pressure from an optional third word: the pressure rule on a number, else 1.
double pressure_word(const Command& command, size_t index) {
    const std::optional<double> value = command.number(index);
    return value ? command_pressure(*value) : 1.0;
}

// A step count as the C library's atol reads it (saturated instead of
// overflowing), at least 1.
int64_t steps_word(const std::string& word) {
    const long read = agentdrive::c_atol(word);
    return read < 1 ? 1 : static_cast<int64_t>(read);
}

// A pressure as the C library's atof reads it (a word that is no number reads 0).
double pressure_option(const std::string& word) {
    const agentdrive::CStrtodResult read = agentdrive::c_strtod(word);
    return command_pressure(read.consumed == 0 ? 0.0 : read.value);
}

// Moves from `from` to `to` in `steps` equal parts, the start not sent again;
// the fraction is computed first, so the last move lands exactly on `to`.
void send_moves(PointerTarget& target, double from_x, double from_y, double to_x, double to_y,
                int64_t steps, double pressure) {
    for (int64_t k = 1; k <= steps; ++k) {
        const double fraction = static_cast<double>(k) / static_cast<double>(steps);
        target.pointer_move(from_x + (to_x - from_x) * fraction,
                            from_y + (to_y - from_y) * fraction, pressure);
    }
}

}  // namespace

// Limits a pressure to the range 0 to 1: 2 gives 1, -0.5 gives 0 and 0.4 stays. The form of the
// first comparison matters for NaN, which fails it and so becomes 1 instead of passing through.
double command_pressure(double value) {
    const double below_one = value < 1.0 ? value : 1.0;
    return below_one > 0.0 ? below_one : 0.0;
}

Response pointer_down_command(const Command& command, PointerTarget& target) {
    const std::optional<double> x = command.number(0);
    const std::optional<double> y = command.number(1);
    if (!x || !y)
        return Response::error("usage", "usage: pointer down <x> <y> [pressure] [middle]");
    // Either spelling is accepted here, while pointer_drag_command takes only the bare word.
    const bool middle = command.has("middle") || command.has("--middle");
    return with_did(target.pointer_down(*x, *y, pressure_word(command, 2), middle));
}

Response pointer_move_command(const Command& command, PointerTarget& target) {
    const std::optional<double> x = command.number(0);
    const std::optional<double> y = command.number(1);
    if (!x || !y) return Response::error("usage", "usage: pointer move <x> <y> [pressure]");
    return with_did(target.pointer_move(*x, *y, pressure_word(command, 2)));
}

// The point is optional, so there is no usage error: with both numbers the pointer is first moved
// there and then released, and with one or none it is released without a position, which the false
// flag tells the target.
Response pointer_up_command(const Command& command, PointerTarget& target) {
    const std::optional<double> x = command.number(0);
    const std::optional<double> y = command.number(1);
    if (x && y) {
        target.pointer_move(*x, *y, 1.0);
        return with_did(target.pointer_up(*x, *y, true));
    }
    return with_did(target.pointer_up(0.0, 0.0, false));
}

// The four coordinates must be the first four words, with options and the middle flag after them.
// The response gives the step count really used, so "--steps 0" reports 1.
Response pointer_drag_command(const Command& command, PointerTarget& target) {
    double ends[4];
    for (size_t index = 0; index < 4; ++index) {
        const std::optional<double> value = command.number(index);
        if (!value) {
            return Response::error(
                "usage",
                "usage: pointer drag <x0> <y0> <x1> <y1> [--steps n] [--pressure p] [middle]");
        }
        ends[index] = *value;
    }
    const std::optional<std::string> steps_text = command.option("--steps");
    const int64_t steps = steps_text ? steps_word(*steps_text) : 16;
    // Checked before the press, so a refused drag leaves the pointer as it was.
    if (steps > max_moves_per_command)
        return Response::error("usage", "pointer drag: at most 1000000 moves");
    const std::optional<std::string> pressure_text = command.option("--pressure");
    const double pressure = pressure_text ? pressure_option(*pressure_text) : 1.0;
    // Only the bare word pans here; "--middle" is an ignored extra word.
    const bool middle = command.has("middle");

    // A press that the shape or text tool would take is not made: it could begin no stroke,
    // and no release would follow it.
    if ((!middle && !target.press_draws()) ||
        !target.pointer_down(ends[0], ends[1], pressure, middle)) {
        return Response::error("state", "pointer drag: could not press (pointer already active?)");
    }
    send_moves(target, ends[0], ends[1], ends[2], ends[3], steps, pressure);
    // Reached only after a successful press, and no return lies between the two, so each press
    // made here gets its release.
    target.pointer_up(ends[2], ends[3], true);
    JsonValue result = JsonValue::object();
    result.set("did", true);
    result.set("steps", steps);
    return Response::success(std::move(result));
}

// Draws through all the points in one press. The options may stand anywhere between the numbers,
// hold for the whole stroke, and the last of a repeated option wins. "0 0 10 0 10 10 --steps 2"
// has three points and therefore two segments of two moves each, four moves in all.
Response stroke_command(const Command& command, PointerTarget& target) {
    int64_t steps = 6;
    double pressure = 1.0;
    std::vector<double> coordinates;
    const std::vector<std::string>& words = command.args;
    for (size_t index = 0; index < words.size(); ++index) {
        const std::string& word = words[index];
        // An option as the last word has no value, so it falls through to the number branch and is
        // reported as not a number.
        const bool has_value = index + 1 < words.size();
        if (word == "--steps" && has_value) {
            steps = steps_word(words[++index]);
        } else if (word == "--pressure" && has_value) {
            pressure = pressure_option(words[++index]);
        } else {
            // An infinity or NaN is no point to draw through.
            const std::optional<double> value = command.number(index);
            if (!value || !std::isfinite(*value))
                return Response::error("usage", "stroke: not a number: " + word);
            coordinates.push_back(*value);
        }
    }
    // This check also guarantees at least two points, so the division by points - 1 below cannot
    // be by zero.
    if (coordinates.size() < 4 || coordinates.size() % 2 != 0)
        return Response::error("usage", "stroke: give at least two x y pairs");
    const int64_t points = static_cast<int64_t>(coordinates.size() / 2);
    // Dividing the limit avoids the product of steps and segments, which could overflow for a huge
    // step count. With three points, each segment may use at most half of max_moves_per_command.
    if (steps > max_moves_per_command / (points - 1))
        return Response::error("usage", "stroke: at most 1000000 moves");

    if (!target.press_draws() ||
        !target.pointer_down(coordinates[0], coordinates[1], pressure, false))
        return Response::error("state", "stroke: could not press (pointer already active?)");
    // Each round draws from the previous point to this one; the first point was already sent by
    // the press.
    for (size_t point = 2; point < coordinates.size(); point += 2) {
        send_moves(target, coordinates[point - 2], coordinates[point - 1], coordinates[point],
                   coordinates[point + 1], steps, pressure);
    }
    target.pointer_up(coordinates[coordinates.size() - 2], coordinates.back(), true);
    JsonValue result = JsonValue::object();
    result.set("did", true);
    result.set("points", points);
    return Response::success(std::move(result));
}

// All three numbers are required. The target reports nothing back, so the result is an empty
// object without "did".
Response wheel_command(const Command& command, PointerTarget& target) {
    const std::optional<double> x = command.number(0);
    const std::optional<double> y = command.number(1);
    const std::optional<double> notches = command.number(2);
    if (!x || !y || !notches) return Response::error("usage", "usage: wheel <x> <y> <notches>");
    target.wheel(*x, *y, *notches);
    return Response::success(JsonValue::object());
}

Response key_command(const Command& command, PointerTarget& target) {
    if (command.args.empty()) return Response::error("usage", "usage: key <name> [ctrl] [shift]");
    const std::string& name = command.args[0];
    bool name_shift = false;
    const KeyChoice key = parse_key_name(name, &name_shift);
    // An unknown name is "not_found", while a missing one is a usage error, so a caller can tell
    // the two apart.
    if (!key.found) return Response::error("not_found", "key: unknown key '" + name + "'");
    const agentdrive::Modifiers modifiers = command.modifiers();
    // Shift holds if it was given as a word or if the key name itself asks for it, which
    // parse_key_name reports through name_shift.
    const bool shift = modifiers.shift || name_shift;
    const bool handled = target.key_press(key.virtual_key, modifiers.ctrl, shift, modifiers.alt);
    // A key is only pressed, never released, except Space: a held Space would
    // leave the view panning.
    if (key.virtual_key == VK_SPACE && !modifiers.ctrl && !modifiers.alt) target.release_space();
    JsonValue result = JsonValue::object();
    // A key that the target did not handle is still a success, with "handled" false.
    result.set("handled", handled);
    return Response::success(std::move(result));
}

// Copies the fields unchanged, each under its own name, so the units are those of FrameStatistics.
// A field added there is reported only once it is also set here.
JsonValue perf_result(const FrameStatistics& statistics) {
    JsonValue result = JsonValue::object();
    result.set("elapsed_us", statistics.elapsed_us);
    result.set("render_us", statistics.render_us);
    result.set("full_redraw", statistics.full_redraw);
    result.set("reprojected", statistics.reprojected);
    result.set("rects", statistics.rects);
    result.set("rect_area_px", statistics.rect_area_px);
    result.set("threads", statistics.threads);
    result.set("refine_us", statistics.refine_us);
    result.set("frames", statistics.frames);
    result.set("refine_tiles", statistics.refine_tiles);
    result.set("refine_ticks", statistics.refine_ticks);
    result.set("refine_tile_px", statistics.refine_tile_px);
    result.set("refine_render_us", statistics.refine_render_us);
    result.set("render_us_per_px", statistics.render_us_per_px);
    result.set("preview_downsample", statistics.preview_downsample);
    result.set("nav_elapsed_us", statistics.nav_elapsed_us);
    result.set("nav_preview_downsample", statistics.nav_preview_downsample);
    result.set("text_edit_us", statistics.text_edit_us);
    result.set("text_repaint_us", statistics.text_repaint_us);
    result.set("text_rect_area_px", statistics.text_rect_area_px);
    return result;
}
