/*
 * Turns raw pen and mouse readings into bounded values, and builds the two PERF lines of a stroke.
 * Every result depends on the arguments alone, so the functions can be called in any order.
 * Readings out of range are clamped, not refused, and NaN is tested first because std::clamp would
 * pass it through.
 */
#include "app/view/pointer_input_rules.h"

#include <algorithm>
#include <cmath>
#include <locale>
#include <sstream>

double pen_pressure(double pressure, bool device_reports_pressure) {
    if (!device_reports_pressure) return 1.0;
    return press_pressure(pressure);
}

double pen_tilt(double degrees, bool device_reports_tilt) {
    if (!device_reports_tilt || std::isnan(degrees)) return 0.0;
    // 45 degrees gives 0.5, and 120 degrees is held at 1.
    return std::clamp(degrees / 90.0, -1.0, 1.0);
}

double press_pressure(double pressure) {
    if (std::isnan(pressure)) return 1.0;
    return std::clamp(pressure, 0.0, 1.0);
}

double seconds_since_press(uint64_t timestamp_ms, uint64_t base_ms) {
    // Unsigned subtraction wraps; read as signed it is the true difference
    // for any two timestamps less than 2^63 ms apart.
    const auto difference = static_cast<int64_t>(timestamp_ms - base_ms);
    // With a base of 1000, a timestamp of 1250 gives 0.25, while 900 gives -0.1 and so 0.
    return std::max(static_cast<double>(difference) / 1000.0, 0.0);
}

int64_t pen_pointer_key(int64_t system_id, int32_t pointer_type) {
    // Pointer types are single bits below 2^16; the system id fills the rest.
    const uint64_t key =
        (static_cast<uint64_t>(system_id) << 16) ^ (static_cast<uint64_t>(pointer_type) & 0xFFFFu);
    // System id 5 with type 2 gives 5 x 65536 + 2 = 327682. A key of 0 is replaced by 1, since 0
    // is reserved.
    const auto signed_key = static_cast<int64_t>(key);
    return signed_key != 0 ? signed_key : 1;
}

const char* stroke_source_name(InputSource source) {
    if (source == InputSource::pen || source == InputSource::agent) {
        return input_source_name(source);
    }
    return "mouse";
}

namespace {

std::ostringstream classic_stream() {
    std::ostringstream out;
    // The global locale could write a decimal comma or group digits; the classic one keeps numbers
    // in one form. Doubles keep the stream's default six significant digits.
    out.imbue(std::locale::classic());
    return out;
}

}  // namespace

std::string perf_stroke_begin_line(const StrokeBeginFigures& f) {
    std::ostringstream out = classic_stream();
    out << "PERF Stroke begin id=" << f.id << " source=" << stroke_source_name(f.source)
        << " tool=" << (f.eraser ? "eraser" : "pen") << " preset=" << f.preset << " zoom=" << f.zoom
        << " brush_size_px=" << f.size_px << " brush_size_world=" << f.size_world
        << " spacing=" << f.spacing << " pressure=" << f.pressure << " smoothing=" << f.smoothing
        << " stabiliser=" << f.stabiliser << " stabmode=" << f.stabiliser_mode
        << " sharp_corners=" << (f.sharp_corners ? 1 : 0)
        << " smoothing_tolerance_world=" << f.smoothing_tolerance_world;
    return out.str();
}

std::string perf_stroke_end_line(const StrokeEndFigures& f) {
    std::ostringstream out = classic_stream();
    out << "PERF Stroke end duration_ms=" << f.duration_ms << " updates=" << f.updates
        << " source=" << stroke_source_name(f.source) << " spans=" << f.spans
        << " added_objects=" << f.added_objects << " total_objects=" << f.total_objects;
    return out.str();
}
