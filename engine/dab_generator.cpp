#include "engine/dab_generator.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>

namespace tarnwick {
namespace {

// Conditioned samples that do not advance in time are placed one pointer frame later.
constexpr double kSampleStep = 1.0 / 120.0;
// Constants of the hash: the index offset differs from the seed multiplier on purpose.
constexpr std::uint64_t kIndexOffset = 0x9e377ab97f4a7dc8ULL;
constexpr std::uint64_t kSaltMultiplier = 0x100000001b3ULL;
constexpr std::uint64_t kMantissaMask = (std::uint64_t{1} << 53) - 1;
// Scales a 53-bit integer into [0, 1]; one unit in the last place above 2^-53.
constexpr double kUnitScale = 1.1102230246251568e-16;
static_assert(std::bit_cast<std::uint64_t>(kUnitScale) == 0x3ca0000000000001ULL);

// Keys of the strand hashes: a strand's own key and the multiplier that folds the path point in.
constexpr std::uint64_t kStrandKeyMultiplier = 0x9e3779b1ULL;
constexpr std::uint64_t kStrandPointMultiplier = 0x4e67c6a7ULL;
// Salts of the independent random choices.
constexpr std::uint64_t kSaltAcross = 0;
constexpr std::uint64_t kSaltAlong = 1;
constexpr std::uint64_t kSaltStrandOffset = 3;
constexpr std::uint64_t kSaltStrandWobble = 4;
constexpr std::uint64_t kSaltStrandSize = 7;
constexpr std::uint64_t kSaltStrandOpacity = 9;
constexpr std::uint64_t kSaltStrandDropout = 0x11;

constexpr double kDegreesPerRadian = 57.29577951308232;
// Speed-based taper length per unit of taper and per world unit per second of pen speed.
constexpr double kTaperSecondsPerSpeed = 0.12;
// Number of segments at each end whose speed sets the speed-based taper length.
constexpr std::size_t kTaperSpeedSegments = 8;
// Build-up stamps are never harder than this.
constexpr double kStampMaxHardness = 0.75;

constexpr std::int32_t kBuildUpMode = static_cast<std::int32_t>(StrokeRenderMode::build_up);
constexpr std::int32_t kWashMode = static_cast<std::int32_t>(StrokeRenderMode::wash);

double length_of(Vec2 v) {
    return std::sqrt(v.x * v.x + v.y * v.y);
}

Vec2 scaled(Vec2 v, double s) {
    return {v.x * s, v.y * s};
}

// v / s per component. Unit vectors are made by dividing by the length, never by multiplying
// with its reciprocal, which rounds differently and would change dab positions in the last bits.
Vec2 divided(Vec2 v, double s) {
    return {v.x / s, v.y / s};
}

double finite_or_zero(double x) {
    return std::isfinite(x) ? x : 0.0;
}

// A tilt clamped to [-1, 1]; the upper clamp comes first and so turns a NaN into 1.
double clamp_tilt(double tilt) {
    return clamp_nan_to_high(tilt, -1.0, 1.0);
}

std::uint64_t mix(std::uint64_t z) {
    z ^= z >> 30;
    z *= 0xbf58476d1ce4e5b9ULL;
    z ^= z >> 27;
    z *= 0x94d049bb133111ebULL;
    z ^= z >> 31;
    return z;
}

Vec2 point_of(const StrokePoint& p) {
    return {p.x, p.y};
}

Vec2 direction_of(const StrokeSegment& s) {
    return point_of(s.end) - point_of(s.start);
}

// The per-stroke quantities that every segment uses.
struct PathMeasures {
    double total_length = 0.0;  // L
    double taper_start = 0.0;   // Ts
    double taper_end = 0.0;     // Te
    double min_len = 0.0;       // pieces at most this long are dropped
    double eps = 0.0;           // directions of pieces at most this long are not trusted
};

double fastest_point(std::span<const StrokeSegment> segments) {
    double fastest = 0.0;
    for (const StrokeSegment& s : segments) {
        if (s.start.speed > fastest) fastest = s.start.speed;
        if (s.end.speed > fastest) fastest = s.end.speed;
    }
    return fastest;
}

PathMeasures measure_path(std::span<const StrokeSegment> segments, const StrokeStyle& style,
                          double min_length) {
    PathMeasures m;
    double total = 0.0;
    double widest = 0.0;
    for (const StrokeSegment& s : segments) {
        total += length_of(direction_of(s));
        if (s.start.diameter > widest) widest = s.start.diameter;
        if (s.end.diameter > widest) widest = s.end.diameter;
    }
    m.total_length = non_negative_nan_to_zero(total);

    if (style.taper > 1e-12) {
        const double taper = clamp01(style.taper);
        if (style.taper_by_length) {
            m.taper_start = taper * m.total_length;
            m.taper_end = m.taper_start;
        } else if (taper > 1e-12) {
            const std::size_t ends = std::min(kTaperSpeedSegments, segments.size());
            const double start_speed = fastest_point(segments.first(ends));
            const double end_speed = fastest_point(segments.last(ends));
            if (start_speed > 0.0) m.taper_start = taper * kTaperSecondsPerSpeed * start_speed;
            if (end_speed > 0.0) m.taper_end = taper * kTaperSecondsPerSpeed * end_speed;
        }
    }

    m.min_len = std::min(widest * 1e-6, min_length);
    m.eps = std::min(widest * 1e-9, 1e-12);
    return m;
}

// Opacity of the piece between two path points, after flow (or the wash mode's plain average)
// and the speed fade.
double piece_opacity(const StrokePoint& a, const StrokePoint& b, const StrokeStyle& style) {
    const double average = (a.opacity + b.opacity) / 2.0;
    double o;
    if (style.render_mode == kWashMode) {
        o = clamp01(average);
    } else {
        const double flow = non_negative_nan_to_zero(style.flow);
        o = flow <= 1e-12 ? 0.0
                          : clamp01(1.0 - std::pow(std::max(1.0 - clamp01(average), 0.0), flow));
    }
    const double speed = std::max((a.speed + b.speed) / 2.0, 0.0);
    return clamp01(o / (speed * style.speed_fade + 1.0));
}

// The join at a point between pieces running along `before` and `after` (unit vectors): the
// normal that bisects the turn and the factor that keeps a strand's offset across the piece.
struct Join {
    Vec2 normal;
    double scale = 1.0;
};

Join join_between(Vec2 before, Vec2 after) {
    const Vec2 w{-(before.y + after.y), before.x + after.x};
    const double w_len = length_of(w);
    if (w_len > 1e-6) {
        const Vec2 normal = divided(w, w_len);
        const double c = normal.x * -after.y + normal.y * after.x;
        return {normal, c > 0.5 ? 1.0 / c : 2.0};
    }
    return {{-after.y, after.x}, 1.0};
}

// Everything the dabs of one segment are made from.
struct Piece {
    std::uint64_t k = 0;  // path index of the segment's start point
    Vec2 p0, p1;          // jittered end centres
    double r0 = 0.0, r1 = 0.0;
    double opacity = 0.0;
    double hardness = 0.0;
    double angle = 0.0;
};

StrokeDab make_dab(const StrokeStyle& style, Vec2 p0, Vec2 p1, double r0, double r1, double opacity,
                   double hardness, double angle) {
    StrokeDab d;
    d.p0 = p0;
    d.p1 = p1;
    d.r0 = r0;
    d.r1 = r1;
    d.color = style.color;
    d.opacity = opacity;
    d.hardness = hardness;
    d.angle_deg = angle;
    d.oriented = style.oriented;
    d.aspect = style.aspect;
    d.erase = style.erase;
    d.tip_id = style.tip_id;
    d.stamped = style.stamped;
    return d;
}

// A build-up stamp: a round, untipped dab at p, faded by `fade`.
StrokeDab build_up_stamp(const StrokeStyle& style, Vec2 p, double r, const StrokePoint& q,
                         double fade) {
    const double paint = clamp01(clamp01(style.flow) * q.opacity);
    const double faded =
        finite_or_zero(paint / (non_negative_nan_to_zero(q.speed) * style.speed_fade + 1.0));
    const double opacity = clamp01(finite_or_zero(faded * clamp01(fade)));
    const double radius = non_negative_nan_to_zero(r);
    StrokeDab d = make_dab(style, p, p, radius, radius, opacity,
                           std::min(clamp01(q.hardness), kStampMaxHardness), style.angle);
    d.oriented = false;
    d.aspect = 1.0;
    d.tip_id = 0;
    d.stamped = true;
    return d;
}

// Appends the strand dabs of one piece and returns the number of strands drawn (those not
// dropped out, whether or not they gave a dab).
std::size_t append_strands(std::vector<StrokeDab>& out, const StrokeStyle& style,
                           std::uint64_t seed, const Piece& piece, Join start_join, Join end_join,
                           double min_len, std::int32_t strand_count) {
    const double n = static_cast<double>(strand_count);
    const double avg_r = (piece.r0 + piece.r1) / 2.0;
    const double clump = clamp01(style.strand_clump);
    const double even = 1.0 - clump;
    // strand_count is at most a few dozen, so the rounded product fits an int.
    const std::int32_t groups =
        std::max<std::int32_t>(1, static_cast<std::int32_t>(std::round(n * even)));
    const double spread = std::max(style.strand_spread, 0.05);
    const double size_fraction = std::min(0.62 * spread / ((n - 1.0) + spread), 0.9);
    const double band = spread * avg_r * (1.0 - size_fraction);
    const double jitter = std::min(0.6 * (2.0 * band) / (n - 1.0), avg_r * style.strand_jitter);

    std::size_t drawn = 0;
    for (std::int32_t j = 0; j < strand_count; ++j) {
        const std::uint64_t key = static_cast<std::uint64_t>(j) * kStrandKeyMultiplier;
        if (style.strand_dropout > 1e-12 &&
            style.strand_dropout > hash_unit(seed, key, kSaltStrandDropout)) {
            continue;
        }
        ++drawn;
        const double jd = static_cast<double>(j);
        const double even_pos = 2.0 * jd / (n - 1.0) - 1.0;
        double clumped_pos = 0.0;
        if (groups > 1) {
            const double g1 = static_cast<double>(groups - 1);
            clumped_pos = 2.0 * std::round(g1 * jd / (n - 1.0)) / g1 - 1.0;
        }
        const double offset = (clump * clumped_pos + even * even_pos) * band +
                              (2.0 * hash_unit(seed, key, kSaltStrandOffset) - 1.0) * jitter * 0.75;
        const std::uint64_t start_key = piece.k * kStrandPointMultiplier + key;
        const std::uint64_t end_key = (piece.k + 1) * kStrandPointMultiplier + key;
        const double a0 =
            ((2.0 * hash_unit(seed, start_key, kSaltStrandWobble) - 1.0) * jitter * 0.25 + offset) *
            start_join.scale;
        const double a1 =
            ((2.0 * hash_unit(seed, end_key, kSaltStrandWobble) - 1.0) * jitter * 0.25 + offset) *
            end_join.scale;
        const Vec2 q0 = piece.p0 + scaled(start_join.normal, a0);
        const Vec2 q1 = piece.p1 + scaled(end_join.normal, a1);

        const double z = std::max((2.0 * hash_unit(seed, key, kSaltStrandSize) - 1.0) *
                                          style.strand_size_jitter +
                                      1.0,
                                  0.15) *
                         size_fraction;
        const double r0 = std::max(z * piece.r0, 0.0);
        const double r1 = std::max(z * piece.r1, 0.0);
        const double opacity = clamp01(
            (style.strand_jitter * 0.25 * (2.0 * hash_unit(seed, key, kSaltStrandOpacity) - 1.0) +
             1.0) *
            piece.opacity);

        if (length_of(q1 - q0) <= min_len) {
            // A tipped strand still shows as one stamp; a plain one has nothing to draw.
            if (style.tip_id > 0) {
                out.push_back(
                    make_dab(style, q0, q0, r0, r0, opacity, piece.hardness, piece.angle));
            }
        } else {
            out.push_back(make_dab(style, q0, q1, r0, r1, opacity, piece.hardness, piece.angle));
        }
    }
    return drawn;
}

// Unit direction of a segment, or `fallback` when it is too short to have one.
Vec2 unit_direction(const StrokeSegment& s, double eps, Vec2 fallback) {
    const Vec2 d = direction_of(s);
    const double len = length_of(d);
    return len > eps ? divided(d, len) : fallback;
}

}  // namespace

std::vector<PointerSample> condition_samples(std::span<const PointerSample> samples) {
    std::vector<PointerSample> out;
    out.reserve(samples.size());
    double prev_t = 0.0;
    for (const PointerSample& in : samples) {
        if (!std::isfinite(in.x) || !std::isfinite(in.y)) continue;
        PointerSample s = in;
        if (out.empty()) {
            if (!std::isfinite(s.t)) s.t = 0.0;
        } else if (!std::isfinite(s.t) || s.t <= prev_t) {
            s.t = prev_t + kSampleStep;
        }
        prev_t = s.t;
        s.pressure = clamp01(s.pressure);
        s.tilt_x = clamp_tilt(s.tilt_x);
        s.tilt_y = clamp_tilt(s.tilt_y);
        out.push_back(s);
    }
    return out;
}

std::vector<PointerSample> samples_from_points(std::span<const Vec2> points) {
    std::vector<PointerSample> out;
    out.reserve(points.size());
    for (std::size_t i = 0; i < points.size(); ++i) {
        out.push_back({points[i].x, points[i].y, static_cast<double>(i) / 120.0, 1.0, 0.0, 0.0});
    }
    return out;
}

double hash_unit(std::uint64_t seed, std::uint64_t index, std::uint64_t salt) {
    std::uint64_t z = index + kIndexOffset + salt * kSaltMultiplier;
    z = mix(z);
    z = mix((z ^ seed) + stroke_seed_multiplier);
    return static_cast<double>(z & kMantissaMask) * kUnitScale;
}

Vec2 jitter_offset(Vec2 direction, double radius, double scatter, std::uint64_t seed,
                   std::uint64_t index) {
    // non_negative rather than std::max: a NaN scatter or radius means no jitter.
    const double s = non_negative_nan_to_zero(scatter);
    const double r = non_negative_nan_to_zero(radius);
    if (s <= 1e-12 || r <= 1e-12) return {0.0, 0.0};
    const double amount = s * r;
    const double len = length_of(direction);
    const Vec2 u = len > 1e-12 ? divided(direction, len) : Vec2{1.0, 0.0};
    const double across = (2.0 * hash_unit(seed, index, kSaltAcross) - 1.0) * amount;
    const double along = (2.0 * hash_unit(seed, index, kSaltAlong) - 1.0) * 0.35 * amount;
    return scaled(u, along) + scaled(Vec2{-u.y, u.x}, across);
}

double taper_factor(double position, double total, double start_length, double end_length) {
    if (total <= 0.0) return 1.0;
    const double p = std::max(std::min(position, total), 0.0);
    const double a = std::max(std::min(start_length, total / 2.0), 0.0);
    const double b = std::max(std::min(end_length, total / 2.0), 0.0);
    double f = 1.0;
    if (a > 1e-12) f = std::min(p / a, 1.0);
    if (b > 1e-12) f = std::min((total - p) / b, f);
    return clamp01(f);
}

double stroke_direction_deg(double x, double y, double fallback) {
    if (x * x + y * y <= 1e-12) return fallback;
    return normalize_degrees(std::atan2(y, x) * kDegreesPerRadian);
}

std::vector<StrokeDab> generate_dabs(std::span<const StrokeSegment> segments,
                                     const StrokeStyle& style, double min_length,
                                     std::uint64_t seed, std::uint64_t first_point,
                                     std::uint64_t skip, std::uint64_t* last_count,
                                     std::uint64_t max_dabs) {
    std::vector<StrokeDab> dabs;
    if (last_count != nullptr) *last_count = 0;
    const std::size_t n = segments.size();
    if (n == 0 || max_dabs == 0) return dabs;

    const std::int32_t strand_count = std::max<std::int32_t>(1, style.strand_count);
    // Room for every dab (a build-up stroke adds one stamp at its start), or, when that passes
    // the limit, for the limit plus the strands (or two stamps) by which the last segment may
    // overshoot it before the list is cut back.
    const std::uint64_t per_segment = static_cast<std::uint64_t>(strand_count);
    const std::uint64_t wanted = static_cast<std::uint64_t>(n) * per_segment + 1;
    dabs.reserve(
        static_cast<std::size_t>(wanted <= max_dabs ? wanted : max_dabs + per_segment + 1));
    const PathMeasures m = measure_path(segments, style, min_length);
    const bool build_up = style.render_mode == kBuildUpMode;

    double dist = 0.0;
    // Where the last segment's dabs begin; past the end while it has not been reached.
    std::size_t last_start = static_cast<std::size_t>(-1);
    for (std::size_t i = 0; i < n && dabs.size() < max_dabs; ++i) {
        const StrokeSegment& seg = segments[i];
        if (i + 1 == n) last_start = dabs.size();
        const Vec2 start = point_of(seg.start);
        const Vec2 end = point_of(seg.end);
        const Vec2 d = end - start;
        const double len = length_of(d);
        if (len <= m.min_len) continue;

        Piece piece;
        const double tf0 = taper_factor(dist, m.total_length, m.taper_start, m.taper_end);
        const double tf1 = taper_factor(dist + len, m.total_length, m.taper_start, m.taper_end);
        piece.r0 = std::max(0.0, seg.start.diameter * 0.5 * tf0);
        piece.r1 = std::max(0.0, seg.end.diameter * 0.5 * tf1);
        piece.k = first_point + i;
        piece.p0 = start + jitter_offset(d, piece.r0, style.scatter, seed, piece.k);
        piece.p1 = end + jitter_offset(d, piece.r1, style.scatter, seed, piece.k + 1);
        if (length_of(piece.p1 - piece.p0) <= m.min_len || i < skip) {
            dist += len;
            continue;
        }

        piece.opacity = piece_opacity(seg.start, seg.end, style);
        piece.hardness = clamp01((seg.start.hardness + seg.end.hardness) / 2.0);
        piece.angle = style.angle;
        if (style.angle_from_tilt) {
            piece.angle =
                stroke_direction_deg((seg.start.tilt_x + seg.end.tilt_x) / 2.0,
                                     (seg.start.tilt_y + seg.end.tilt_y) / 2.0, style.angle);
        }

        if (build_up) {
            if (piece.k == 0) {
                dabs.push_back(build_up_stamp(style, piece.p0, piece.r0, seg.start, 1.0));
            }
            // The stroke's last stamp is lighter when the pen stopped short of a full spacing.
            double fade = 1.0;
            if (i + 1 == n && style.spacing > m.eps && style.spacing > len) {
                fade = len / style.spacing;
            }
            dabs.push_back(build_up_stamp(style, piece.p1, piece.r1, seg.end, fade));
        } else {
            std::size_t strands_drawn = 0;
            if (strand_count >= 2 && (piece.r0 + piece.r1) / 2.0 > m.eps &&
                style.strand_spread > 1e-12) {
                const Vec2 u = len > m.eps ? divided(d, len) : Vec2{1.0, 0.0};
                Vec2 u_prev = u;
                if (i > 0 && length_of(start - point_of(segments[i - 1].end)) <= m.min_len) {
                    u_prev = unit_direction(segments[i - 1], m.eps, u);
                }
                Vec2 u_next = u;
                if (i + 1 < n && length_of(point_of(segments[i + 1].start) - end) <= m.min_len) {
                    u_next = unit_direction(segments[i + 1], m.eps, u);
                }
                strands_drawn = append_strands(dabs, style, seed, piece, join_between(u_prev, u),
                                               join_between(u, u_next), m.min_len, strand_count);
            }
            if (strands_drawn == 0) {
                dabs.push_back(make_dab(style, piece.p0, piece.p1, piece.r0, piece.r1,
                                        piece.opacity, piece.hardness, piece.angle));
            }
        }
        dist += len;
    }
    // The segment that reached the limit may have passed it.
    if (dabs.size() > max_dabs) dabs.resize(static_cast<std::size_t>(max_dabs));
    if (last_count != nullptr && dabs.size() > last_start) *last_count = dabs.size() - last_start;
    return dabs;
}

StrokeDab single_dab(const PointerSample& sample, const StrokeStyle& style) {
    const double p = clamp01(sample.pressure);
    const double r =
        std::max(0.0, ((1.0 - style.pressure_size) * p + style.pressure_size) * style.size * 0.5);
    const double base = ((1.0 - style.pressure_flow) * p + style.pressure_flow) * style.opacity;
    double opacity;
    if (style.render_mode == kBuildUpMode) {
        opacity = clamp01(clamp01(style.flow) * base);
    } else if (style.render_mode == kWashMode) {
        opacity = clamp01(base);
    } else {
        const double flow = std::max(style.flow, 0.0);
        opacity =
            flow > 1e-12 ? clamp01(1.0 - std::pow(std::max(0.0, 1.0 - clamp01(base)), flow)) : 0.0;
    }
    const double hardness =
        clamp01(((1.0 - style.pressure_hardness) * p + style.pressure_hardness) * style.hardness);
    const double angle = style.angle_from_tilt
                             ? stroke_direction_deg(sample.tilt_x, sample.tilt_y, style.angle)
                             : style.angle;
    const Vec2 at{sample.x, sample.y};
    return make_dab(style, at, at, r, r, opacity, hardness, angle);
}

bool shows_single_dab(const StrokeStyle& style) {
    return style.strand_count <= 1 || style.strand_spread <= 1e-12;
}

StabilizerSettings stabilizer_settings_for_style(const StrokeStyle& style,
                                                 const StabilizerSettings& base) {
    StabilizerSettings s = base;
    s.spacing = style.spacing;
    s.smoothing = style.smoothing;
    s.smoothing_tolerance = style.smoothing_tolerance;
    s.stabiliser_mode = style.stabiliser_mode;
    s.stabiliser_distance = style.stabiliser_distance;
    s.stabiliser_time = style.stabiliser_time;
    s.sharp_corners = style.sharp_corners;
    s.build_up = style.render_mode == kBuildUpMode;
    return s;
}

StabilizerStart stabilizer_start_for(const PointerSample& sample, const StrokeStyle& style) {
    StabilizerStart start;
    start.x = sample.x;
    start.y = sample.y;
    start.t = sample.t;
    start.pressure = sample.pressure;
    start.tilt_x = sample.tilt_x;
    start.tilt_y = sample.tilt_y;
    start.size = style.size;
    start.opacity = style.opacity;
    start.hardness = style.hardness;
    start.pressure_size = style.pressure_size;
    start.pressure_flow = style.pressure_flow;
    start.pressure_hardness = style.pressure_hardness;
    return start;
}

std::vector<StrokeDab> build_stroke_dabs(double min_length, std::span<const PointerSample> samples,
                                         const StrokeStyle& style,
                                         const StabilizerSettings& settings, BuildState& state) {
    const StrokeStyle s = sanitize_stroke_style(style);
    const std::vector<PointerSample> c = condition_samples(samples);
    if (c.empty()) return {};
    if (!state.initialised) {
        state.initialised = true;
        if (state.length < 0.0) state.length = 0.0;
    }

    StrokeStabilizer stabilizer(stabilizer_settings_for_style(s, settings));
    stabilizer.begin(stabilizer_start_for(c[0], s));
    for (std::size_t i = 1; i < c.size(); ++i) stabilizer.add_sample(c[i]);
    const std::vector<StrokeSegment> segments = stabilizer.finish();

    if (segments.empty()) {
        if (shows_single_dab(s)) return {single_dab(c[0], s)};
        return {};
    }
    std::vector<StrokeDab> dabs =
        generate_dabs(segments, s, min_length, state.seed, state.next_point, 0, nullptr);
    state.next_point += segments.size() + 1;
    double built = 0.0;
    for (const StrokeSegment& seg : segments) built += length_of(direction_of(seg));
    state.length += built;
    return dabs;
}

}  // namespace tarnwick
