#pragma once

// How pen and mouse readings become the engine's pointer samples, and the
// performance lines a live stroke writes. Kept apart from the widget so each
// rule can be checked on its own.

#include "app/view/view_frame_rules.h"

#include <cstdint>
#include <string>

// A pressure reading in [0, 1]: clamped, NaN as 1, and 1 for a device that
// reports no pressure.
double pen_pressure(double pressure, bool device_reports_pressure);

// A tilt in degrees as a fraction of a right angle in [-1, 1]: NaN as 0, and 0
// for an axis the device does not report.
double pen_tilt(double degrees, bool device_reports_tilt);

// The pressure of a stroke's first sample: clamped to [0, 1], NaN as 1.
double press_pressure(double pressure);

// Seconds from `base_ms` to `timestamp_ms`, both event timestamps in
// milliseconds; the difference is taken in signed 64 bits, so a timestamp
// before the base (or one wrapped around) gives 0.
double seconds_since_press(uint64_t timestamp_ms, uint64_t base_ms);

// One key for a pen pointer from its device's system id and pointer type
// (the tip and the eraser end of one pen are two pointers). Never 0, which
// means "no pen".
int64_t pen_pointer_key(int64_t system_id, int32_t pointer_type);

struct StrokeBeginFigures {
    int32_t id = 0;
    InputSource source = InputSource::mouse;
    bool eraser = false;  // the effective tool is the eraser
    int32_t preset = 0;
    double zoom = 1.0;  // the clamped zoom the brush was made for
    double size_px = 0.0;
    double size_world = 0.0;
    double spacing = 0.0;
    double pressure = 0.0;  // as passed, before clamping
    double smoothing = 0.0;
    double stabiliser = 0.0;
    int32_t stabiliser_mode = 0;
    bool sharp_corners = false;
    double smoothing_tolerance_world = 0.0;
};
std::string perf_stroke_begin_line(const StrokeBeginFigures& figures);

struct StrokeEndFigures {
    double duration_ms = 0.0;
    uint64_t updates = 0;
    InputSource source = InputSource::mouse;
    uint64_t spans = 0;
    uint64_t added_objects = 0;
    uint64_t total_objects = 0;
};
std::string perf_stroke_end_line(const StrokeEndFigures& figures);

// The name a stroke line gives its source: "pen", "agent", else "mouse".
const char* stroke_source_name(InputSource source);
