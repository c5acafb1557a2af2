#pragma once

// The pointer, stroke, wheel and key commands: how each reads its words and
// what it sends to the view, apart from finding the view. Every function
// returns the command's own result keys on success (the caller appends the
// state) or its error; words that are refused send nothing.

#include "automation/command.h"
#include "automation/json_value.h"

#include <cstdint>

struct FrameStatistics;

// What the commands drive: the active view's automation hooks (client
// coordinates, pressure 0..1) and its key handler.
class PointerTarget {
public:
    virtual ~PointerTarget() = default;
    // True when a stroke or a pan began.
    virtual bool pointer_down(double x, double y, double pressure, bool middle) = 0;
    virtual bool pointer_move(double x, double y, double pressure) = 0;
    virtual bool pointer_up(double x, double y, bool has_point) = 0;
    // Zooms by 1.2 per notch about the point; positive notches zoom in.
    virtual void wheel(double x, double y, double notches) = 0;
    // A key press (no release); true when the view took it.
    virtual bool key_press(int virtual_key, bool ctrl, bool shift, bool alt) = 0;
    // Space let go: ends a space pan, unless the key went into an edited note.
    virtual void release_space() = 0;
    // Whether a press without the middle button would go to a stroke: false
    // while the arrow, rectangle or text tool takes presses its own way.
    virtual bool press_draws() = 0;
};

// At most this many moves are sent by one drag or stroke; more would hold
// the user-interface thread for as long as the client liked.
inline constexpr int64_t max_moves_per_command = 1000000;

// v when below 1, else 1 (NaN included); then 0 unless above 0.
double command_pressure(double value);

agentdrive::Response pointer_down_command(const agentdrive::Command& command,
                                          PointerTarget& target);
agentdrive::Response pointer_move_command(const agentdrive::Command& command,
                                          PointerTarget& target);
agentdrive::Response pointer_up_command(const agentdrive::Command& command, PointerTarget& target);
agentdrive::Response pointer_drag_command(const agentdrive::Command& command,
                                          PointerTarget& target);
agentdrive::Response stroke_command(const agentdrive::Command& command, PointerTarget& target);
agentdrive::Response wheel_command(const agentdrive::Command& command, PointerTarget& target);
agentdrive::Response key_command(const agentdrive::Command& command, PointerTarget& target);

// The twenty figures `perf` reports, in reply order.
agentdrive::JsonValue perf_result(const FrameStatistics& statistics);
