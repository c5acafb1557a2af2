#include "engine/stroke_stabilizer.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "engine/curve_fit.h"
#include "engine/stroke.h"
#include "engine/tool_settings.h"

namespace tarnwick {
namespace {

// A sample whose time does not advance is placed this many seconds after the previous one.
constexpr double kMinTimeStep = 1e-6;
// Longest gap, in inertia sub-steps of a quarter time constant, that is integrated step by step.
// The explicit spring integration is only stable for steps well below 0.83 time constants, so
// the number of steps grows with the gap instead of their length. Beyond this many steps the
// spring has decayed by a factor of about 1e-74 and is taken as settled on the input.
constexpr double kMaxInertiaSubsteps = 1024.0;
// A jump longer than this many spacings appends only its far end.
constexpr double kMaxResampleSpacings = 1e6;
// Cosine of the turn (about 2 degrees) above which the finishing pass keeps a vertex exactly.
constexpr double kVertexTurnCosine = 0.99939;
// Parameters of the corner detection and the fit in the finishing pass.
constexpr double kCornerAngleDeg = 60.0;
constexpr std::int32_t kCornerWindow = 4;
constexpr std::int32_t kMaxCubics = 4000;

constexpr std::int32_t mode_value(StabiliserMode mode) {
    return static_cast<std::int32_t>(mode);
}

double length(Vec2 v) {
    return std::sqrt(v.x * v.x + v.y * v.y);
}

double distance(const FilteredSample& a, const FilteredSample& b) {
    return length({b.x - a.x, b.y - a.y});
}

// A pressure or brush factor in [0, 1]; a NaN becomes 1.
double factor(double x) {
    return clamp_unit_nan_to_one(x);
}

// A tilt in [-1, 1]; a NaN counts as no tilt.
double tilt(double x) {
    return std::isnan(x) ? 0.0 : std::clamp(x, -1.0, 1.0);
}

double lerp(double a, double b, double f) {
    return a + (b - a) * f;
}

FilteredSample interpolate(const FilteredSample& a, const FilteredSample& b, double f) {
    return {lerp(a.x, b.x, f),           lerp(a.y, b.y, f),
            lerp(a.t, b.t, f),           lerp(a.pressure, b.pressure, f),
            lerp(a.tilt_x, b.tilt_x, f), lerp(a.tilt_y, b.tilt_y, f),
            lerp(a.speed, b.speed, f)};
}

PointerSample clamped(const PointerSample& sample) {
    PointerSample s = sample;
    s.pressure = factor(s.pressure);
    s.tilt_x = tilt(s.tilt_x);
    s.tilt_y = tilt(s.tilt_y);
    return s;
}

// Resampling distances below this are noise: a billionth of the spacing, at most 1e-12.
double resample_epsilon(double spacing) {
    return std::min(spacing * 1e-9, 1e-12);
}

// Two output points closer than this count as the same point.
double same_point_distance(double spacing) {
    return std::min(spacing * 1e-6, 1e-9);
}

}  // namespace

StrokeStabilizer::StrokeStabilizer(const StabilizerSettings& settings) {
    set_settings(settings);
}

void StrokeStabilizer::set_settings(const StabilizerSettings& settings) {
    settings_ = settings;
    if (!std::isfinite(settings_.spacing) || settings_.spacing < 0.0) settings_.spacing = 0.0;
    settings_.smoothing = factor(settings_.smoothing);
}

void StrokeStabilizer::reset() {
    active_ = false;
    carry_ = 0.0;
    history_.clear();
    output_.clear();
    average_window_.clear();
    average_time_total_ = 0.0;
}

void StrokeStabilizer::release_storage() {
    reset();
    history_.shrink_to_fit();
    output_.shrink_to_fit();
    average_window_.shrink_to_fit();
}

void StrokeStabilizer::begin(const StabilizerStart& start) {
    reset();
    last_ = {};
    last_raw_ = {};
    filter_position_ = {};
    inertia_velocity_ = {};
    if (!std::isfinite(start.x) || !std::isfinite(start.y)) return;

    const double size = start.size > 0.0 ? start.size : 0.0;
    response_ = {size,
                 factor(start.opacity),
                 factor(start.hardness),
                 factor(start.pressure_size),
                 factor(start.pressure_flow),
                 factor(start.pressure_hardness)};

    const double t = std::isfinite(start.t) ? start.t : 0.0;
    last_ = {start.x, start.y, t, factor(start.pressure), tilt(start.tilt_x), tilt(start.tilt_y),
             0.0};
    last_raw_ = {start.x, start.y};
    filter_position_ = last_raw_;
    history_.push_back(last_);
    output_.push_back(make_point(last_));
    active_ = true;
}

void StrokeStabilizer::add_sample(const PointerSample& sample) {
    if (!active_ || !std::isfinite(sample.x) || !std::isfinite(sample.y)) return;
    const FilteredSample filtered = filter(clamped(sample));
    resample(history_.back(), filtered);
    last_ = filtered;
    history_.push_back(filtered);
}

std::vector<StrokeSegment> StrokeStabilizer::finish(const PointerSample& sample) {
    if (active_ && std::isfinite(sample.x) && std::isfinite(sample.y)) {
        last_ = filter(clamped(sample));
        history_.push_back(last_);
    }
    return finish();
}

std::vector<StrokeSegment> StrokeStabilizer::finish() {
    if (!active_) return {};
    catch_up();
    finishing_fit();

    const Vec2 last_position{last_.x, last_.y};
    if (output_.empty() || length(Vec2{output_.back().x, output_.back().y} - last_position) >
                               same_point_distance(settings_.spacing)) {
        append_output(last_);
    }
    std::vector<StrokeSegment> segments = take_segments();
    active_ = false;
    carry_ = 0.0;
    return segments;
}

std::vector<StrokeSegment> StrokeStabilizer::take_segments() const {
    std::vector<StrokeSegment> segments;
    if (output_.size() < 2) return segments;
    segments.reserve(output_.size() - 1);
    for (std::size_t i = 1; i < output_.size(); ++i)
        segments.push_back({output_[i - 1], output_[i]});
    return segments;
}

FilteredSample StrokeStabilizer::filter(const PointerSample& sample) {
    double t = sample.t;
    double dt = t - last_.t;
    if (!std::isfinite(dt) || !(dt > 0.0)) {
        dt = kMinTimeStep;
        t = last_.t + kMinTimeStep;
    }
    const Vec2 input{sample.x, sample.y};
    const Vec2 displacement = input - last_raw_;
    last_raw_ = input;
    const Vec2 position = filter_position(input, dt);
    return {position.x,
            position.y,
            t,
            sample.pressure,
            sample.tilt_x,
            sample.tilt_y,
            length(displacement) / dt};
}

Vec2 StrokeStabilizer::filter_position(Vec2 input, double dt) {
    const double string_length = non_negative_nan_to_zero(settings_.stabiliser_distance);
    const double time_constant = non_negative_nan_to_zero(settings_.stabiliser_time);
    const std::int32_t mode = settings_.stabiliser_mode;

    if (mode == mode_value(StabiliserMode::string)) {
        if (string_length > 0.0) {
            const Vec2 pull = input - filter_position_;
            const double d = length(pull);
            if (d > string_length && d > 1e-12) {
                const double move = (d - string_length) / d;
                filter_position_ = filter_position_ + Vec2{pull.x * move, pull.y * move};
            }
        } else {
            filter_position_ = input;
        }
        return filter_position_;
    }

    if (mode == mode_value(StabiliserMode::average)) {
        if (!(time_constant > 0.0)) {
            average_window_.clear();
            return input;
        }
        average_time_total_ += dt;
        average_window_.push_back({average_time_total_, input.x, input.y});
        while (average_window_.size() > 1 &&
               average_time_total_ - time_constant > average_window_.front().time) {
            average_window_.pop_front();
        }
        double sum_x = 0.0;
        double sum_y = 0.0;
        for (const AverageEntry& e : average_window_) {
            sum_x += e.x;
            sum_y += e.y;
        }
        const double count = static_cast<double>(average_window_.size());
        return {sum_x / count, sum_y / count};
    }

    if (mode == mode_value(StabiliserMode::ema)) {
        if (time_constant > 0.0) {
            const double keep = std::exp(-dt / time_constant);
            const double follow = 1.0 - keep;
            filter_position_ = {filter_position_.x + (input.x - filter_position_.x) * follow,
                                filter_position_.y + (input.y - filter_position_.y) * follow};
        } else {
            filter_position_ = input;
        }
        return filter_position_;
    }

    if (mode == mode_value(StabiliserMode::inertia)) {
        integrate_inertia(input, dt, time_constant);
        return filter_position_;
    }

    return input;
}

// A critically damped spring pulls the filter position towards the input, integrated by
// semi-implicit Euler (velocity first, then position with the new velocity) in sub-steps of at
// most a quarter of the time constant W.
void StrokeStabilizer::integrate_inertia(Vec2 input, double dt, double time_constant) {
    const double w = time_constant;
    const double k = 1.0 / (w * w);
    const double c = 2.0 / w;
    const double steps = std::ceil(dt / (0.25 * w));
    // No time constant, or one so small that the spring constants overflow, follows the input
    // at once; so does a gap too long to integrate, which the spring has long settled.
    if (!(w > 0.0) || !std::isfinite(k) || !std::isfinite(c) || !(steps <= kMaxInertiaSubsteps)) {
        filter_position_ = input;
        inertia_velocity_ = {};
        return;
    }
    const int n = std::max(1, static_cast<int>(steps));
    const double h = dt / n;
    Vec2 p = filter_position_;
    Vec2 v = inertia_velocity_;
    for (int i = 0; i < n; ++i) {
        v.x += ((input.x - p.x) * k - c * v.x) * h;
        v.y += ((input.y - p.y) * k - c * v.y) * h;
        p.x += v.x * h;
        p.y += v.y * h;
    }
    // A time constant near the smallest doubles makes distance x k overflow even within a few
    // sub-steps; a spring that stiff has settled on the input.
    if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(v.x) || !std::isfinite(v.y)) {
        p = input;
        v = {};
    }
    filter_position_ = p;
    inertia_velocity_ = v;
}

void StrokeStabilizer::resample(const FilteredSample& from, const FilteredSample& to) {
    const double spacing = settings_.spacing;
    const double d = distance(from, to);
    const double epsilon = resample_epsilon(spacing);
    if (!std::isfinite(d) || d <= epsilon) return;
    if (!(spacing > 0.0) || d > kMaxResampleSpacings * spacing) {
        append_output(to);
        carry_ = 0.0;
        return;
    }
    for (double m = spacing - carry_; m <= d + epsilon; m += spacing) {
        const double f = std::clamp(m / d, 0.0, 1.0);
        if (!append_output(interpolate(from, to, f))) break;
    }
    carry_ = std::fmod(d + carry_, spacing);
    const double snap = std::min(spacing * 1e-9, 1e-9);
    if (carry_ < snap || spacing - carry_ < snap) carry_ = 0.0;
}

// Filters that lag (average, ema, inertia) end the stroke where the pen was lifted: the gap to
// the last raw position is drawn as if the filter had caught up. The string keeps its lag.
void StrokeStabilizer::catch_up() {
    const std::int32_t mode = settings_.stabiliser_mode;
    const bool lagging_filter = mode == mode_value(StabiliserMode::average) ||
                                mode == mode_value(StabiliserMode::ema) ||
                                mode == mode_value(StabiliserMode::inertia);
    if (!lagging_filter || history_.empty()) return;
    const FilteredSample& newest = history_.back();
    if (newest.x == last_raw_.x && newest.y == last_raw_.y) return;
    FilteredSample at_pen = last_;
    at_pen.x = last_raw_.x;
    at_pen.y = last_raw_.y;
    resample(newest, at_pen);
    history_.push_back(at_pen);
    last_ = at_pen;
}

namespace {

// A thinned history point: its position, the history's path length up to it and its index.
struct KeptPoint {
    Vec2 position;
    double length = 0.0;
    std::size_t index = 0;
};

// Keeps the first and last samples and every sample more than a tenth of the spacing from the
// previously kept one; lengths are measured along the whole history.
std::vector<KeptPoint> thin_history(const std::vector<FilteredSample>& history, double spacing) {
    std::vector<KeptPoint> kept;
    double total = 0.0;
    for (std::size_t i = 0; i < history.size(); ++i) {
        const Vec2 p{history[i].x, history[i].y};
        if (i > 0) total += distance(history[i - 1], history[i]);
        if (i == 0 || i + 1 == history.size() || length(p - kept.back().position) > 0.1 * spacing) {
            kept.push_back({p, total, i});
        }
    }
    return kept;
}

// Pulls every interior point that is not a corner towards the 1-2-1 average of itself and its
// unsmoothed neighbours, by at most half the tolerance.
std::vector<Vec2> smooth_points(const std::vector<Vec2>& points, bool keep_corners,
                                double tolerance) {
    std::vector<Vec2> smoothed = points;
    if (points.size() <= 2) return smoothed;
    std::vector<bool> corner(points.size(), false);
    if (keep_corners) {
        for (std::uint64_t c : find_corners(points, kCornerAngleDeg, kCornerWindow))
            corner[c] = true;
    }
    const double max_move = tolerance / 2.0;
    for (std::size_t i = 1; i + 1 < points.size(); ++i) {
        if (corner[i]) continue;
        const Vec2 prev = points[i - 1];
        const Vec2 self = points[i];
        const Vec2 next = points[i + 1];
        const Vec2 target{0.25 * prev.x + 0.5 * self.x + 0.25 * next.x,
                          0.25 * prev.y + 0.5 * self.y + 0.25 * next.y};
        Vec2 move = target - self;
        const double d = length(move);
        if (d > max_move) {
            const double shorten = max_move / d;
            move = {move.x * shorten, move.y * shorten};
        }
        smoothed[i] = self + move;
    }
    return smoothed;
}

}  // namespace

// Rebuilds the output of a finished stroke from its whole history: thin, smooth, fit cubics,
// flatten, then re-time the flattened path from the history and resample it, keeping vertices
// where the path turns by more than about 2 degrees (except for build-up brushes, whose stamps
// must stay evenly spaced).
void StrokeStabilizer::finishing_fit() {
    const double tolerance = non_negative_nan_to_zero(settings_.smoothing_tolerance);
    const double spacing = settings_.spacing;
    const std::vector<FilteredSample>& h = history_;
    if (!(tolerance > 0.0) || h.size() < 8) return;

    if (output_.size() > 1) output_.resize(1);
    if (output_.empty()) output_.push_back(make_point(h.front()));
    carry_ = 0.0;

    const std::vector<KeptPoint> kept = thin_history(h, spacing);
    const double history_length = kept.back().length;
    if (!(history_length > 0.0) || kept.size() < 2) return;

    const auto resample_history = [&] {
        for (std::size_t i = 1; i < h.size() && !output_full(); ++i) resample(h[i - 1], h[i]);
    };
    // A jump of more than a million spacings is drawn as one straight piece. Fitted, it would be
    // flattened into thousands of vertices each just short of that limit and every one
    // resampled: millions of points for a single jump. Such a stroke keeps its unfitted path.
    if (spacing > 0.0) {
        for (std::size_t i = 1; i < h.size(); ++i) {
            if (distance(h[i - 1], h[i]) > kMaxResampleSpacings * spacing) {
                resample_history();
                return;
            }
        }
    }

    std::vector<Vec2> points;
    points.reserve(kept.size());
    for (const KeptPoint& k : kept) points.push_back(k.position);
    points = smooth_points(points, settings_.sharp_corners, tolerance);

    CubicFitOptions options;
    options.tolerance = tolerance;
    options.corner_angle_deg = settings_.sharp_corners ? kCornerAngleDeg : 0.0;
    options.corner_window = kCornerWindow;
    options.tangent_distance = spacing > 0.0 ? 0.4 * spacing : 0.0;
    options.max_cubics = kMaxCubics;
    const std::vector<CubicBezier> cubics = fit_cubic_beziers(points, points.size() - 1, options);
    if (cubics.empty()) {
        resample_history();
        return;
    }

    std::vector<Vec2> polyline{cubics.front().p0};
    const double flat_tolerance = spacing > 0.0 ? 0.05 * spacing : 0.25 * tolerance;
    const double flat_step = spacing > 0.0 ? 0.25 * spacing : 0.0;
    for (const CubicBezier& c : cubics) flatten_cubic(c, flat_tolerance, flat_step, &polyline);

    double polyline_length = 0.0;
    for (std::size_t i = 1; i < polyline.size(); ++i) {
        polyline_length += length(polyline[i] - polyline[i - 1]);
    }

    const double tiny = same_point_distance(spacing);
    FilteredSample previous = h.front();
    previous.x = polyline.front().x;
    previous.y = polyline.front().y;
    bool emitted = false;
    Vec2 anchor;
    Vec2 travel;
    std::size_t interval = 0;
    double arc = 0.0;

    // Resamples up to the vertex; when that emits, the direction of travel follows the newest
    // output step and its end becomes the anchor.
    const auto resample_to = [&](const FilteredSample& sample) {
        const std::size_t before = output_.size();
        resample(previous, sample);
        if (output_.size() == before) return;
        emitted = true;
        const StrokePoint& newest = output_.back();
        const StrokePoint& prior = output_[output_.size() - 2];
        const Vec2 step{newest.x - prior.x, newest.y - prior.y};
        const double d = length(step);
        if (d > tiny) travel = {step.x / d, step.y / d};
        anchor = {newest.x, newest.y};
    };

    for (std::size_t v = 1; v < polyline.size() && !output_full(); ++v) {
        const Vec2 vertex = polyline[v];
        arc += length(vertex - polyline[v - 1]);
        const double ratio = polyline_length > 0.0 ? arc / polyline_length : 0.0;
        const double along = history_length * ratio;
        while (interval + 2 < kept.size() && along > kept[interval + 1].length) ++interval;
        const KeptPoint& a = kept[interval];
        const KeptPoint& b = kept[interval + 1];
        const double span = b.length - a.length;
        double f = span > 0.0 ? (along - a.length) / span : 0.0;
        f = std::isnan(f) ? 0.0 : std::clamp(f, 0.0, 1.0);
        FilteredSample sample = interpolate(h[a.index], h[b.index], f);
        sample.x = vertex.x;
        sample.y = vertex.y;

        if (!emitted || settings_.build_up) {
            resample_to(sample);
        } else {
            const Vec2 to_vertex = vertex - anchor;
            const double d = length(to_vertex);
            const Vec2 direction{to_vertex.x / d, to_vertex.y / d};
            if (d > tiny && direction.x * travel.x + direction.y * travel.y < kVertexTurnCosine) {
                if (!append_output(sample)) break;
                carry_ = 0.0;
                anchor = vertex;
                travel = direction;
            } else {
                resample_to(sample);
            }
        }
        previous = sample;
    }
}

bool StrokeStabilizer::append_output(const FilteredSample& sample) {
    if (output_full()) return false;
    reserve_within(output_, output_.size() + 1, kMaxOutputPoints);
    output_.push_back(make_point(sample));
    return true;
}

StrokePoint StrokeStabilizer::make_point(const FilteredSample& s) const {
    const double p = factor(s.pressure);
    const BrushResponse& r = response_;
    StrokePoint point;
    point.x = s.x;
    point.y = s.y;
    point.t = s.t;
    point.pressure = p;
    point.tilt_x = tilt(s.tilt_x);
    point.tilt_y = tilt(s.tilt_y);
    point.speed = non_negative_nan_to_zero(s.speed);
    point.diameter = std::max(0.0, ((1.0 - r.pressure_size) * p + r.pressure_size) * r.size);
    point.opacity = clamp01(((1.0 - r.pressure_flow) * p + r.pressure_flow) * r.opacity);
    point.hardness = clamp01(((1.0 - r.pressure_hardness) * p + r.pressure_hardness) * r.hardness);
    return point;
}

}  // namespace tarnwick
