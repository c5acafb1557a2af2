#pragma once

// Filtering and resampling of the pointer samples of one stroke. While the pen moves, positions
// are filtered by the chosen stabiliser mode and the filtered path is resampled at the brush
// spacing; when the stroke ends the stabiliser catches up with the pen, smooths the whole path,
// fits cubic curves to it and resamples the flattened result, keeping sharp turns as exact
// vertices. Everything runs on the user-interface thread.

#include <cstdint>
#include <deque>
#include <vector>

#include "engine/geometry.h"
#include "engine/numeric.h"

namespace tarnwick {

struct PointerSample;  // engine/stroke.h

// Taken from the stroke style by whoever starts the stabiliser. Distances are world units,
// times seconds.
struct StabilizerSettings {
    double spacing = 0.0;              // resampling distance; negative or non-finite becomes 0
    double smoothing = 0.0;            // brush smoothing amount, clamped to [0, 1]; carried only
    double smoothing_tolerance = 0.0;  // fit tolerance; the finishing fit runs only when > 0
    std::int32_t stabiliser_mode = 0;  // StabiliserMode: 0 off, 1 string, 2 average, 3 ema,
                                       // 4 inertia; any other value filters like off
    double stabiliser_distance = 0.0;  // string length (string mode)
    double stabiliser_time = 0.0;      // time constant (average, ema and inertia modes)
    bool sharp_corners = false;        // keep corners out of smoothing and fitting
    bool build_up = false;             // build-up brush: no exact vertices at turns
};

// The first sample of a stroke and the brush response that turns samples into points.
struct StabilizerStart {
    double x = 0.0;
    double y = 0.0;
    double t = 0.0;
    double pressure = 1.0;
    double tilt_x = 0.0;
    double tilt_y = 0.0;
    double size = 8.0;  // brush diameter, world units
    double opacity = 1.0;
    double hardness = 1.0;
    double pressure_size = 1.0;  // share of the size that pressure does not affect
    double pressure_flow = 1.0;
    double pressure_hardness = 1.0;
};

// A sample after filtering; speed is the raw pen speed in world units per second.
struct FilteredSample {
    double x = 0.0;
    double y = 0.0;
    double t = 0.0;
    double pressure = 1.0;
    double tilt_x = 0.0;
    double tilt_y = 0.0;
    double speed = 0.0;
};

// One point of the resampled path with the brush response applied.
struct StrokePoint {
    double x = 0.0;
    double y = 0.0;
    double t = 0.0;
    double pressure = 1.0;
    double tilt_x = 0.0;
    double tilt_y = 0.0;
    double speed = 0.0;
    double diameter = 8.0;
    double opacity = 1.0;
    double hardness = 1.0;
};

// Two consecutive output points.
struct StrokeSegment {
    StrokePoint start;
    StrokePoint end;
};

class StrokeStabilizer {
public:
    StrokeStabilizer() = default;
    explicit StrokeStabilizer(const StabilizerSettings& settings);

    // Stores the settings (spacing and smoothing sanitised); they apply from the next begin.
    void set_settings(const StabilizerSettings& settings);
    const StabilizerSettings& settings() const { return settings_; }

    // Resets everything but the settings and starts a stroke at the given sample, which becomes
    // the first history entry and the first output point. A start with a non-finite position
    // leaves the stabiliser inactive.
    void begin(const StabilizerStart& start);

    // Filters one more sample and resamples the path up to it. Ignored while inactive, and for a
    // sample with a non-finite position.
    void add_sample(const PointerSample& sample);

    // Ends the stroke: catches up with the pen, runs the finishing fit, appends the final point
    // and returns all segments. Nothing while inactive.
    std::vector<StrokeSegment> finish();
    // As finish(), after filtering the final sample (without resampling up to it). A sample with
    // a non-finite position is passed over.
    std::vector<StrokeSegment> finish(const PointerSample& sample);

    // Most output points a stroke gets: one more than it may have spans. Resampling stops
    // there, so a path of any length costs memory in proportion to this bound.
    static constexpr std::uint64_t kMaxOutputPoints = kMaxStrokeSpans + 1;

    // The output points taken pairwise in order; empty with fewer than two points. The output
    // stays in place, so the live builder can take them provisionally while the pen moves.
    std::vector<StrokeSegment> take_segments() const;

    // Makes the stabiliser inactive with an empty history and output (capacity is kept).
    void reset();
    // As reset, and gives the history and output storage back.
    void release_storage();

    bool active() const { return active_; }
    const std::vector<StrokePoint>& output() const { return output_; }
    const std::vector<FilteredSample>& history() const { return history_; }
    // Distance travelled since the last resampled point.
    double carry() const { return carry_; }

private:
    // The brush values that map pressure to diameter, opacity and hardness.
    struct BrushResponse {
        double size = 8.0;
        double opacity = 1.0;
        double hardness = 1.0;
        double pressure_size = 1.0;
        double pressure_flow = 1.0;
        double pressure_hardness = 1.0;
    };
    struct AverageEntry {
        double time = 0.0;  // running time total when the entry was added
        double x = 0.0;
        double y = 0.0;
    };

    FilteredSample filter(const PointerSample& sample);
    Vec2 filter_position(Vec2 input, double dt);
    void integrate_inertia(Vec2 input, double dt, double time_constant);
    void resample(const FilteredSample& from, const FilteredSample& to);
    void catch_up();
    void finishing_fit();
    StrokePoint make_point(const FilteredSample& sample) const;
    bool output_full() const { return output_.size() >= kMaxOutputPoints; }
    // Appends to the output unless it is full; false when it was.
    bool append_output(const FilteredSample& sample);

    StabilizerSettings settings_;
    BrushResponse response_;
    bool active_ = false;
    FilteredSample last_;
    Vec2 last_raw_;
    Vec2 filter_position_;
    Vec2 inertia_velocity_;
    std::deque<AverageEntry> average_window_;
    double average_time_total_ = 0.0;
    double carry_ = 0.0;
    std::vector<FilteredSample> history_;
    std::vector<StrokePoint> output_;
};

}  // namespace tarnwick
