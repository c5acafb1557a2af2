// Compositing of one 32 x 32 tile for the tile rasteriser: the background of every pixel, then
// each visible layer's strokes in span-ref order, each stroke merged per pixel into one coverage
// and one colour before it is composited into its layer, then the layer over the background.
// Every per-pixel value is computed with the same arithmetic, in the same order, as
// shade_point, so the written bytes equal the banded path's.

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "render/channel_units_internal.h"
#include "render/pixel_buffer.h"
#include "render/stroke_coverage.h"
#include "render/tile_render_internal.h"

namespace tarnwick {

namespace {

constexpr double kNegligible = 1e-12;
constexpr double kLn2 = 0.6931471805599453;
// A build-up dab's soft edge is cut where it falls below 1/4096.
constexpr double kBuildUpCutoff = 0.000244140625;

// Outer capsule radius, in pixels, from which a span's rows are narrowed to its capsule.
constexpr double kNarrowedRadius = 10.0;
// Core radius, in pixels, from which a plain span's rows are narrowed whatever its outer radius:
// the columns its core brings to full let the stroke's later spans pass over them.
constexpr double kKnownFullCore = 4.0;

// What a span's pixels share.
struct SpanSetup {
    bool fast_capsule = false;  // no tip, not oriented, not stamped, render mode not build-up
    bool plain = false;         // render mode 0: coverage is the largest span coverage
    bool density = false;       // render modes 2 and 3
    bool combines = false;      // render modes 0 and 1
    double footprint_term = 0.0;
    double reach = 0.0;
    double larger = 0.0;  // max(r0, r1) as the capsule distance takes it
    double rmax = 0.0;    // max(r0, r1, 0)
    double rim = 0.0;     // half-width of the antialiased rim
    double edge = 0.0;    // distance where the edge starts to fall
    bool step = false;    // the edge is a step
    bool falls = false;   // not a step, and the falloff's width is positive
    double dx = 0.0;
    double dy = 0.0;
    double len2 = 0.0;
    bool degenerate = false;
    double full = 0.0;  // clamp(opacity, 0, 1)
    double flow = 0.0;  // density modes
    // Build-up strokes: what their soft edge and their coverage rule take from the span and the
    // stroke.
    bool build_up = false;
    bool stamped_dab = false;  // stamped and not oriented: a round dab at the span's middle
    double dab_x = 0.0;
    double dab_y = 0.0;
    double dab_radius = 0.0;
    double core = 0.0;  // fully covered radius
    double soft = 0.0;  // width of the falloff
    double exponent = 1.0;
    double cap = 0.0;  // clamped accumulation cap
    // Oriented strokes: the dab frame's rotation, the aspect and the segment in that frame.
    bool oriented = false;
    double cos_angle = 1.0;
    double sin_angle = 0.0;
    double aspect = 1.0;
    double du = 0.0;
    double dv = 0.0;
    double oriented_len2 = 0.0;
    double oriented_eps = 0.0;
};

// span_distance of an oriented stroke, with the span-wide values taken from the set-up.
inline double fast_oriented_distance(const SpanSetup& s, const StrokeSpan& span, Vec2 q) {
    const double qx = q.x - span.p0.x;
    const double qy = q.y - span.p0.y;
    const double wu = qx * s.cos_angle + qy * s.sin_angle;
    const double wv = (-qx * s.sin_angle + qy * s.cos_angle) / s.aspect;
    double t = 0.0;
    if (s.oriented_len2 > s.oriented_eps * s.oriented_eps)
        t = std::clamp((s.du * wu + s.dv * wv) / s.oriented_len2, 0.0, 1.0);
    const double eu = wu - t * s.du;
    const double ev = wv - t * s.dv;
    const double d = std::sqrt(eu * eu + ev * ev);
    const double r = std::max((1.0 - t) * span.r0 + t * span.r1, 0.0);
    const double f = d - r;
    if (d > 0.0) {
        const double across = s.aspect * ev / d;
        const double along = eu / d;
        return f * std::sqrt(across * across + along * along);
    }
    return f * s.aspect;
}

// G_c(t) = c^2 t - (2/3) c t^3 + t^5 / 5, as segment_density integrates it.
inline double density_antiderivative_at(double c, double t) {
    const double t2 = t * t;
    return c * c * t - (2.0 / 3.0) * c * (t2 * t) + (t2 * t2 * t) / 5.0;
}

// segment_density of one span, its span-wide values taken once, and the dab profile and gain
// (which depend on the radius at the point alone) kept for the last radius met: along a span
// of constant radius they are computed once. The same operations in the same order.
struct DensitySpan {
    const StrokeSpan& span;
    double f = 0.0;
    double dx = 0.0;
    double dy = 0.0;
    double l = 0.0;
    bool axis = false;  // len2 > eps^2: the span has a direction
    // The last radius and what it gives.
    bool known = false;
    double r = 0.0;
    double c0 = 0.0;
    double c02 = 0.0;
    double norm = 0.0;
    double gain = 0.0;
    bool empty = false;  // the dab integral is not positive

    DensitySpan(const StrokeSpan& s, double flow) : span(s), f(clamp_unit_nan_to_one(flow)) {
        dx = span.p1.x - span.p0.x;
        dy = span.p1.y - span.p0.y;
        const double len2 = dx * dx + dy * dy;
        const double rmax =
            std::max(non_negative_nan_to_zero(span.r0), non_negative_nan_to_zero(span.r1));
        const double eps = std::min(rmax * 1e-6, 1e-8);
        axis = len2 > eps * eps;
        if (axis) l = std::sqrt(len2);
    }

    double at(Vec2 q) {
        if (f <= kNegligible) return 0.0;
        const double wx = q.x - span.p0.x;
        const double wy = q.y - span.p0.y;
        double a = 0.0;
        double t = 0.0;
        if (axis) {
            a = (wx * dx + wy * dy) / l;
            t = a / l < 0.0 ? 0.0 : std::min(1.0, a / l);
        }
        const double radius = std::max((1.0 - t) * span.r0 + t * span.r1, 0.0);
        if (!(radius > 0.0)) return 0.0;
        const double r2 = radius * radius;
        const double w2 = wx * wx + wy * wy;
        const double p2 = std::max(w2 - a * a, 0.0);
        if (p2 >= r2) return 0.0;
        if (!known || std::memcmp(&r, &radius, sizeof(double)) != 0) {
            known = true;
            r = radius;
            c0 = clamp_unit_nan_to_one(span.hardness) * radius;
            c02 = c0 * c0;
            const double soft = std::max(r2 * 1e-12, r2 - c02);
            norm = 1.0 / (soft * soft);
            const double dab = 2.0 * (c0 + norm * (density_antiderivative_at(r2, radius) -
                                                   density_antiderivative_at(r2, c0)));
            empty = !(dab > 0.0);
            if (!empty) gain = -std::log(1.0 - std::min(0.99, f)) / dab;
        }
        if (empty) return 0.0;
        if (l > 0.0) {
            const double cw = r2 - p2;
            const double hw = std::sqrt(cw);
            const double hc = c02 > p2 ? std::sqrt(c02 - p2) : 0.0;
            const double core = std::max(0.0, std::min(hc, l - a) - std::max(-hc, -a));
            const double before =
                density_integral(cw, norm, std::max(-hw, -a), std::min(-hc, l - a));
            const double after = density_integral(cw, norm, std::max(hc, -a), std::min(hw, l - a));
            return std::max(0.0, (core + before + after) * gain);
        }
        const double profile = c02 >= w2 ? 1.0 : norm * ((r2 - w2) * (r2 - w2));
        return std::max(0.0, radius * profile * gain);
    }
};

// A build-up dab's soft edge at distance d, as build_up_edge computes it, with the span-wide
// values taken from the set-up.
inline double fast_build_up_edge(const SpanSetup& s, double d) {
    if (!(s.rmax > 0.0)) return d <= 0.0 ? 1.0 : 0.0;
    const double m = std::max(s.rmax + d, 0.0);
    if (s.core >= m) return 1.0;
    if (s.soft <= kNegligible) return 0.0;
    const double v = std::exp(-kLn2 * std::pow((m - s.core) / s.soft, s.exponent));
    return v < kBuildUpCutoff ? 0.0 : v;
}

// combine_opacity_flow of a build-up stroke, with its clamped cap taken from the set-up.
inline double fast_build_up_combine(const SpanSetup& s, double coverage, double value) {
    const double k = clamp_unit_nan_to_one(value);
    if (s.cap <= kNegligible) return 0.0;
    return s.cap * (1.0 - (1.0 - clamp_unit_nan_to_one(k / s.cap)) *
                              (1.0 - clamp_unit_nan_to_one(coverage / s.cap)));
}

// capsule_distance, written out so the pixel loop inlines it; the same operations in the same
// order, with the span-wide values taken from the set-up.
inline double fast_capsule_distance(const SpanSetup& s, const StrokeSpan& span, Vec2 q) {
    const double wx = q.x - span.p0.x;
    const double wy = q.y - span.p0.y;
    if (s.degenerate) return std::sqrt(wx * wx + wy * wy) - s.larger;
    const double t = std::clamp((wx * s.dx + wy * s.dy) / s.len2, 0.0, 1.0);
    const double ex = q.x - (span.p0.x + t * s.dx);
    const double ey = q.y - (span.p0.y + t * s.dy);
    return std::sqrt(ex * ex + ey * ey) - ((1.0 - t) * span.r0 + t * span.r1);
}

// span_distance of a stroke without a tip, with the span-wide values taken from the set-up.
inline double fast_span_distance(const SpanSetup& s, const StrokeSpan& span, Vec2 q) {
    if (s.oriented) return fast_oriented_distance(s, span, q);
    if (s.stamped_dab) {
        const double x = q.x - s.dab_x;
        const double y = q.y - s.dab_y;
        return std::sqrt(x * x + y * y) - s.dab_radius;
    }
    return fast_capsule_distance(s, span, q);
}

// edge_falloff with the span-wide values taken from the set-up.
inline double fast_edge(const SpanSetup& s, double d) {
    if (s.step) return d < s.edge ? 1.0 : 0.0;
    // Before the edge starts, d - edge is negative and so is u before its clamp: the value is
    // 1, without the division.
    if (s.falls && d < s.edge) return 1.0;
    const double u = clamp_unit_nan_to_one((d - s.edge) / (s.rim - s.edge));
    return 1.0 - u * u * (3.0 - 2.0 * u);
}

// What the coverage of a fast-capsule span at a run of world points needs from the span.
struct CapsuleRun {
    const SpanSetup& s;
    const StrokeSpan& span;
    const WorldRect& ref_bounds;
    double margin = 0.0;
};

// Coverage of a fast-capsule span at the tile pixels of each run (parts of pixel rows outside
// the span's core), from their world points q into out, one pixel at a time: 0 where the span
// does not reach the point, which the caller skips. The vector forms below compute the same
// operations in the same order, several points at a time; packed additions, multiplications,
// divisions and square roots round exactly as the scalar ones, and each min and max keeps the
// scalar code's operand order, so that a NaN comes out as it does here.
void fast_capsule_values_scalar(const CapsuleRun& run, const Vec2* q, const PixelRun* runs,
                                uint32_t count, double* out) {
    const SpanSetup& s = run.s;
    const double margin = run.margin;
    for (uint32_t r = 0; r < count; ++r) {
        for (uint32_t i = runs[r].begin; i < runs[r].end; ++i) {
            const WorldRect box{q[i].x - margin, q[i].y - margin, q[i].x + margin, q[i].y + margin};
            out[i] = 0.0;
            if (!rects_meet(run.ref_bounds, box) || !rects_meet(run.span.bounds, box)) continue;
            const double d = fast_capsule_distance(s, run.span, q[i]);
            if (d >= s.reach) continue;
            out[i] = clamp_unit_nan_to_one(fast_edge(s, d) * run.span.opacity);
        }
    }
}

#if defined(__SSE2__)
// Two points at a time: a run of odd length reads one point past its end and writes one value
// past it, which the caller allows for.
void fast_capsule_values_sse2(const CapsuleRun& run, const Vec2* q, const PixelRun* runs,
                              uint32_t count, double* out) {
    const SpanSetup& s = run.s;
    const StrokeSpan& span = run.span;
    const WorldRect& ref_bounds = run.ref_bounds;
    const __m128d zero = _mm_setzero_pd();
    const __m128d one = _mm_set1_pd(1.0);
    const __m128d two = _mm_set1_pd(2.0);
    const __m128d three = _mm_set1_pd(3.0);
    const __m128d m = _mm_set1_pd(run.margin);
    const __m128d ref_min_x = _mm_set1_pd(ref_bounds.min_x);
    const __m128d ref_min_y = _mm_set1_pd(ref_bounds.min_y);
    const __m128d ref_max_x = _mm_set1_pd(ref_bounds.max_x);
    const __m128d ref_max_y = _mm_set1_pd(ref_bounds.max_y);
    const __m128d span_min_x = _mm_set1_pd(span.bounds.min_x);
    const __m128d span_min_y = _mm_set1_pd(span.bounds.min_y);
    const __m128d span_max_x = _mm_set1_pd(span.bounds.max_x);
    const __m128d span_max_y = _mm_set1_pd(span.bounds.max_y);
    const __m128d p0x = _mm_set1_pd(span.p0.x);
    const __m128d p0y = _mm_set1_pd(span.p0.y);
    const __m128d dx = _mm_set1_pd(s.dx);
    const __m128d dy = _mm_set1_pd(s.dy);
    const __m128d len2 = _mm_set1_pd(s.len2);
    const __m128d r0 = _mm_set1_pd(span.r0);
    const __m128d r1 = _mm_set1_pd(span.r1);
    const __m128d reach = _mm_set1_pd(s.reach);
    const __m128d edge = _mm_set1_pd(s.edge);
    const __m128d width = _mm_set1_pd(s.rim - s.edge);
    const __m128d opacity = _mm_set1_pd(span.opacity);
    for (uint32_t r = 0; r < count; ++r) {
        for (uint32_t i = runs[r].begin; i < runs[r].end; i += 2) {
            const __m128d a = _mm_loadu_pd(&q[i].x);
            const __m128d b = _mm_loadu_pd(&q[i + 1].x);
            const __m128d qx = _mm_unpacklo_pd(a, b);
            const __m128d qy = _mm_unpackhi_pd(a, b);
            // rects_meet of both bounds with the point's box.
            const __m128d lo_x = _mm_sub_pd(qx, m);
            const __m128d lo_y = _mm_sub_pd(qy, m);
            const __m128d hi_x = _mm_add_pd(qx, m);
            const __m128d hi_y = _mm_add_pd(qy, m);
            __m128d meet = _mm_and_pd(_mm_cmple_pd(ref_min_x, hi_x), _mm_cmple_pd(lo_x, ref_max_x));
            meet = _mm_and_pd(meet, _mm_cmple_pd(ref_min_y, hi_y));
            meet = _mm_and_pd(meet, _mm_cmple_pd(lo_y, ref_max_y));
            meet = _mm_and_pd(meet, _mm_cmple_pd(span_min_x, hi_x));
            meet = _mm_and_pd(meet, _mm_cmple_pd(lo_x, span_max_x));
            meet = _mm_and_pd(meet, _mm_cmple_pd(span_min_y, hi_y));
            meet = _mm_and_pd(meet, _mm_cmple_pd(lo_y, span_max_y));
            if (_mm_movemask_pd(meet) == 0) {
                _mm_storeu_pd(out + i, zero);
                continue;
            }
            // fast_capsule_distance. std::clamp(v, 0, 1) is max(0, v) then min(1, that) in this
            // operand order, which keeps a NaN as std::clamp does.
            const __m128d wx = _mm_sub_pd(qx, p0x);
            const __m128d wy = _mm_sub_pd(qy, p0y);
            __m128d t = _mm_div_pd(_mm_add_pd(_mm_mul_pd(wx, dx), _mm_mul_pd(wy, dy)), len2);
            t = _mm_min_pd(one, _mm_max_pd(zero, t));
            const __m128d ex = _mm_sub_pd(qx, _mm_add_pd(p0x, _mm_mul_pd(t, dx)));
            const __m128d ey = _mm_sub_pd(qy, _mm_add_pd(p0y, _mm_mul_pd(t, dy)));
            const __m128d radius =
                _mm_add_pd(_mm_mul_pd(_mm_sub_pd(one, t), r0), _mm_mul_pd(t, r1));
            const __m128d d =
                _mm_sub_pd(_mm_sqrt_pd(_mm_add_pd(_mm_mul_pd(ex, ex), _mm_mul_pd(ey, ey))), radius);
            const __m128d reached = _mm_andnot_pd(_mm_cmpge_pd(d, reach), meet);
            // fast_edge, then the opacity. clamp_unit_nan_to_one is min(x, 1) then max(that, 0) in
            // this operand order, which turns a NaN into 1 as it does.
            __m128d falloff;
            if (s.step) {
                falloff = _mm_and_pd(_mm_cmplt_pd(d, edge), one);
            } else {
                __m128d u = _mm_div_pd(_mm_sub_pd(d, edge), width);
                u = _mm_max_pd(_mm_min_pd(u, one), zero);
                falloff = _mm_sub_pd(
                    one, _mm_mul_pd(_mm_mul_pd(u, u), _mm_sub_pd(three, _mm_mul_pd(two, u))));
            }
            __m128d value = _mm_mul_pd(falloff, opacity);
            value = _mm_max_pd(_mm_min_pd(value, one), zero);
            _mm_storeu_pd(out + i, _mm_and_pd(value, reached));
        }
    }
}
#endif

#if defined(__x86_64__)
// Four points at a time: the end of a run may read up to three points past it and write as
// many values, which the caller allows for. The same operations as fast_capsule_values_sse2;
// each comparison is the ordered, signalling predicate that the SSE2 comparison of the same
// name is.
__attribute__((target("avx2"))) void fast_capsule_values_avx2(const CapsuleRun& run, const Vec2* q,
                                                              const PixelRun* runs, uint32_t count,
                                                              double* out) {
    const SpanSetup& s = run.s;
    const StrokeSpan& span = run.span;
    const WorldRect& ref_bounds = run.ref_bounds;
    const __m256d zero = _mm256_setzero_pd();
    const __m256d one = _mm256_set1_pd(1.0);
    const __m256d two = _mm256_set1_pd(2.0);
    const __m256d three = _mm256_set1_pd(3.0);
    const __m256d m = _mm256_set1_pd(run.margin);
    const __m256d ref_min_x = _mm256_set1_pd(ref_bounds.min_x);
    const __m256d ref_min_y = _mm256_set1_pd(ref_bounds.min_y);
    const __m256d ref_max_x = _mm256_set1_pd(ref_bounds.max_x);
    const __m256d ref_max_y = _mm256_set1_pd(ref_bounds.max_y);
    const __m256d span_min_x = _mm256_set1_pd(span.bounds.min_x);
    const __m256d span_min_y = _mm256_set1_pd(span.bounds.min_y);
    const __m256d span_max_x = _mm256_set1_pd(span.bounds.max_x);
    const __m256d span_max_y = _mm256_set1_pd(span.bounds.max_y);
    const __m256d p0x = _mm256_set1_pd(span.p0.x);
    const __m256d p0y = _mm256_set1_pd(span.p0.y);
    const __m256d dx = _mm256_set1_pd(s.dx);
    const __m256d dy = _mm256_set1_pd(s.dy);
    const __m256d len2 = _mm256_set1_pd(s.len2);
    const __m256d r0 = _mm256_set1_pd(span.r0);
    const __m256d r1 = _mm256_set1_pd(span.r1);
    const __m256d reach = _mm256_set1_pd(s.reach);
    const __m256d edge = _mm256_set1_pd(s.edge);
    const __m256d width = _mm256_set1_pd(s.rim - s.edge);
    const __m256d opacity = _mm256_set1_pd(span.opacity);
    // Where a division's divisor is finite and positive, a dividend at most 0 gives a quotient
    // at most 0 and one at least the divisor a quotient at least 1, which the clamps after it
    // take to their bounds: four lanes all outside the span or all off the ramp need no
    // division.
    const bool along_shortcut = s.len2 > 0.0 && s.len2 < std::numeric_limits<double>::infinity();
    const double ramp = s.rim - s.edge;
    const bool ramp_shortcut = ramp > 0.0 && ramp < std::numeric_limits<double>::infinity();
    for (uint32_t r = 0; r < count; ++r) {
        for (uint32_t i = runs[r].begin; i < runs[r].end; i += 4) {
            // Points i, i + 1 | i + 2, i + 3 as (x, y) pairs; unpacked, the lanes hold the points
            // in the order i, i + 2, i + 1, i + 3, and the values are put back in order when
            // stored.
            const __m256d a = _mm256_loadu_pd(&q[i].x);
            const __m256d b = _mm256_loadu_pd(&q[i + 2].x);
            const __m256d qx = _mm256_unpacklo_pd(a, b);
            const __m256d qy = _mm256_unpackhi_pd(a, b);
            const __m256d lo_x = _mm256_sub_pd(qx, m);
            const __m256d lo_y = _mm256_sub_pd(qy, m);
            const __m256d hi_x = _mm256_add_pd(qx, m);
            const __m256d hi_y = _mm256_add_pd(qy, m);
            __m256d meet = _mm256_and_pd(_mm256_cmp_pd(ref_min_x, hi_x, _CMP_LE_OS),
                                         _mm256_cmp_pd(lo_x, ref_max_x, _CMP_LE_OS));
            meet = _mm256_and_pd(meet, _mm256_cmp_pd(ref_min_y, hi_y, _CMP_LE_OS));
            meet = _mm256_and_pd(meet, _mm256_cmp_pd(lo_y, ref_max_y, _CMP_LE_OS));
            meet = _mm256_and_pd(meet, _mm256_cmp_pd(span_min_x, hi_x, _CMP_LE_OS));
            meet = _mm256_and_pd(meet, _mm256_cmp_pd(lo_x, span_max_x, _CMP_LE_OS));
            meet = _mm256_and_pd(meet, _mm256_cmp_pd(span_min_y, hi_y, _CMP_LE_OS));
            meet = _mm256_and_pd(meet, _mm256_cmp_pd(lo_y, span_max_y, _CMP_LE_OS));
            if (_mm256_movemask_pd(meet) == 0) {
                _mm256_storeu_pd(out + i, zero);
                continue;
            }
            const __m256d wx = _mm256_sub_pd(qx, p0x);
            const __m256d wy = _mm256_sub_pd(qy, p0y);
            const __m256d along = _mm256_add_pd(_mm256_mul_pd(wx, dx), _mm256_mul_pd(wy, dy));
            __m256d t;
            if (!along_shortcut ||
                _mm256_movemask_pd(_mm256_and_pd(
                    meet, _mm256_and_pd(_mm256_cmp_pd(along, zero, _CMP_NLE_UQ),
                                        _mm256_cmp_pd(along, len2, _CMP_NGE_UQ)))) != 0) {
                t = _mm256_min_pd(one, _mm256_max_pd(zero, _mm256_div_pd(along, len2)));
            } else {
                // Every lane that counts lies beyond an end: the quotient is at most 0 or at
                // least 1, and clamps to 0 (or -0, which gives the same distance) or to 1.
                t = _mm256_and_pd(_mm256_cmp_pd(along, len2, _CMP_GE_OQ), one);
            }
            const __m256d ex = _mm256_sub_pd(qx, _mm256_add_pd(p0x, _mm256_mul_pd(t, dx)));
            const __m256d ey = _mm256_sub_pd(qy, _mm256_add_pd(p0y, _mm256_mul_pd(t, dy)));
            const __m256d radius =
                _mm256_add_pd(_mm256_mul_pd(_mm256_sub_pd(one, t), r0), _mm256_mul_pd(t, r1));
            const __m256d d = _mm256_sub_pd(
                _mm256_sqrt_pd(_mm256_add_pd(_mm256_mul_pd(ex, ex), _mm256_mul_pd(ey, ey))),
                radius);
            const __m256d reached = _mm256_andnot_pd(_mm256_cmp_pd(d, reach, _CMP_GE_OS), meet);
            __m256d falloff;
            if (s.step) {
                falloff = _mm256_and_pd(_mm256_cmp_pd(d, edge, _CMP_LT_OS), one);
            } else {
                const __m256d over = _mm256_sub_pd(d, edge);
                __m256d u;
                if (!ramp_shortcut ||
                    _mm256_movemask_pd(_mm256_and_pd(
                        reached, _mm256_and_pd(_mm256_cmp_pd(over, zero, _CMP_NLE_UQ),
                                               _mm256_cmp_pd(over, width, _CMP_NGE_UQ)))) != 0) {
                    u = _mm256_div_pd(over, width);
                    u = _mm256_max_pd(_mm256_min_pd(u, one), zero);
                } else {
                    // Every lane that counts is before the ramp (the quotient at most 0 clamps
                    // to +0) or past it (at least 1 clamps to 1).
                    u = _mm256_and_pd(_mm256_cmp_pd(over, width, _CMP_GE_OQ), one);
                }
                falloff =
                    _mm256_sub_pd(one, _mm256_mul_pd(_mm256_mul_pd(u, u),
                                                     _mm256_sub_pd(three, _mm256_mul_pd(two, u))));
            }
            __m256d value = _mm256_mul_pd(falloff, opacity);
            value = _mm256_max_pd(_mm256_min_pd(value, one), zero);
            value = _mm256_and_pd(value, reached);
            // Lanes i, i + 2, i + 1, i + 3 back to i .. i + 3.
            _mm256_storeu_pd(out + i, _mm256_permute4x64_pd(value, 0xD8));
        }
    }
}
#endif

// Coverage of a fast-capsule span at the tile pixels of each run, from their world points q,
// into out (both indexed by tile pixel), in the given level's vector form. The runs ascend and
// do not overlap, so what a vector form writes past the end of one run is written over by the
// runs after it; q and out hold kVectorSlack entries past the tile's pixels.
void fast_capsule_values(SimdLevel simd, const CapsuleRun& run, const Vec2* q, const PixelRun* runs,
                         uint32_t count, double* out) {
    if (!run.s.degenerate) {
#if defined(__x86_64__)
        if (simd == SimdLevel::avx2) return fast_capsule_values_avx2(run, q, runs, count, out);
#endif
#if defined(__SSE2__)
        if (simd != SimdLevel::scalar) return fast_capsule_values_sse2(run, q, runs, count, out);
#endif
    }
    fast_capsule_values_scalar(run, q, runs, count, out);
}

SpanSetup make_setup(const TileRenderContext& c, const Stroke& stroke, const StrokeSpan& span) {
    const Document& document = *c.document;
    SpanSetup s;
    const int32_t mode = stroke.render_mode;
    s.fast_capsule = stroke.tip_id <= 0 && !stroke.oriented && !stroke.stamped &&
                     mode != static_cast<int32_t>(StrokeRenderMode::build_up);
    s.plain = mode == static_cast<int32_t>(StrokeRenderMode::plain);
    s.density = mode == static_cast<int32_t>(StrokeRenderMode::accumulated) ||
                mode == static_cast<int32_t>(StrokeRenderMode::wash);
    s.combines = s.plain || mode == static_cast<int32_t>(StrokeRenderMode::build_up);
    s.footprint_term = c.footprint_valid ? c.footprint : document.min_radius;
    // As span_coverage has it: the effective footprint's growth of the reach.
    s.reach = span_radius(document, stroke, span) +
              std::max((s.footprint_term - document.min_radius) * 0.5, 0.0);
    s.larger = std::max(span.r0, span.r1);
    s.rmax = std::max(non_negative_nan_to_zero(span.r0), non_negative_nan_to_zero(span.r1));
    const double h = clamp_unit_nan_to_one(span.hardness);
    s.rim = 0.5 * std::max(std::min(0.001 * s.rmax, 1e-6), s.footprint_term);
    s.edge = -s.rim - (1.0 - h) * s.rmax;
    s.step = std::abs(s.rim - s.edge) <= 1e-16;
    s.falls = !s.step && s.rim - s.edge > 0.0;
    s.dx = span.p1.x - span.p0.x;
    s.dy = span.p1.y - span.p0.y;
    s.len2 = s.dx * s.dx + s.dy * s.dy;
    const double epsilon = std::min(std::max(s.larger, 0.0) * 1e-6, 1e-8);
    s.degenerate = s.len2 <= epsilon * epsilon;
    s.full = clamp_unit_nan_to_one(span.opacity);
    if (s.density) s.flow = sample_flow(stroke, span);
    s.build_up = mode == static_cast<int32_t>(StrokeRenderMode::build_up);
    s.oriented = stroke.oriented;
    if (s.oriented) {
        const double a = span.angle_deg * 0.017453292519943295;
        s.cos_angle = std::cos(a);
        s.sin_angle = std::sin(a);
        const double aspect = stroke.aspect < 1.0 ? stroke.aspect : 1.0;  // NaN counts as 1
        s.aspect = std::max(aspect, 0.05);
        s.du = s.dx * s.cos_angle + s.dy * s.sin_angle;
        s.dv = (-s.dx * s.sin_angle + s.dy * s.cos_angle) / s.aspect;
        s.oriented_len2 = s.du * s.du + s.dv * s.dv;
        s.oriented_eps = std::min(s.rmax * 1e-6, 1e-8);
    }
    // A stamped stroke without a tip is a round dab at its span's middle.
    s.stamped_dab = stroke.stamped && !stroke.oriented && stroke.tip_id <= 0;
    if (s.stamped_dab) {
        s.dab_x = (span.p0.x + span.p1.x) / 2.0;
        s.dab_y = (span.p0.y + span.p1.y) / 2.0;
        s.dab_radius = std::max((span.r0 + span.r1) / 2.0, 0.0);
    }
    if (s.build_up) {
        s.core = h * s.rmax;
        s.soft = 0.8 * (1.0 - h) * s.rmax;
        const double exponent = std::isnan(stroke.falloff_exponent) ? 1.0 : stroke.falloff_exponent;
        s.exponent = std::max(exponent, 0.1);
        s.cap = clamp_unit_nan_to_one(stroke.accumulation_cap);
    }
    return s;
}

// The per-tile state of the layer pass.
// Pixel p's stroke state back to that of a pixel no span reached.
inline void clear_stroke_state(TileScratch& s, uint32_t p) {
    s.stroke_coverage[p] = 0.0;
    s.stroke_best[p] = 0.0;
    s.stroke_color[p] = &kNoStrokeColor;
    s.density_sum[p] = 0.0;
    s.last_span[p] = 0;
    s.last_span_valid[p] = 0;
}

// Puts pixel p in the layer list of `count` entries unless it is there; the list's length.
inline uint32_t enter_layer(TileScratch& s, uint32_t p, uint32_t count) {
    if (s.in_layer[p] == 0) {
        s.in_layer[p] = 1;
        s.layer_list[count++] = p;
    }
    return count;
}

#if defined(__x86_64__)
// The flush of a stroke that neither erases nor is a density stroke, outside pigment mode and
// with the RGB mixer, over the pixels of `bits` in the tile row from pixel row_base: the
// stroke's colour mixed into each layer accumulator with the same operations as the scalar
// flush, a pixel's three channels and alpha in one vector (alpha as a times 1 plus the kept
// part), and the stroke state cleared. The layer list's new length.
__attribute__((target("avx2"))) uint32_t flush_rgb_row_avx2(TileScratch& s, uint32_t row_base,
                                                            uint32_t bits, uint32_t layer_count) {
    const __m256d one = _mm256_set1_pd(1.0);
    const __m256d zero = _mm256_setzero_pd();
    for (; bits != 0; bits &= bits - 1) {
        const uint32_t p = row_base + static_cast<uint32_t>(__builtin_ctz(bits));
        const double a = s.stroke_coverage[p];
        const std::array<double, 3>& best = *s.stroke_color[p];
        clear_stroke_state(s, p);
        if (a <= kNegligible) continue;
        layer_count = enter_layer(s, p, layer_count);
        const double t = clamp_unit_nan_to_one(a);
        double* layer = s.layer[p].data();
        const __m256d held = _mm256_loadu_pd(layer);
        const __m256d colour = _mm256_insertf128_pd(
            _mm256_castpd128_pd256(_mm_loadu_pd(best.data())), _mm_set_pd(1.0, best[2]), 1);
        const __m256d take = _mm256_set_pd(a, t, t, t);
        const __m256d keep = _mm256_set_pd(1.0 - a, 1.0 - t, 1.0 - t, 1.0 - t);
        const __m256d mixed = _mm256_add_pd(_mm256_mul_pd(take, colour), _mm256_mul_pd(keep, held));
        // The channels are clamped, alpha is not.
        _mm256_storeu_pd(
            layer, _mm256_blend_pd(_mm256_max_pd(_mm256_min_pd(mixed, one), zero), mixed, 0x8));
    }
    return layer_count;
}
#endif

struct TilePass {
    const TileRenderContext& c;
    TileScratch& s;
    uint32_t layer_count = 0;  // entries of layer_list in use
    bool erase = false;

    // Tile geometry, for the cache's records (indexed over the whole target).
    int32_t tx0 = 0;
    int32_t ty0 = 0;
    int32_t tw = 0;
    int32_t th = 0;

    // Completed-prefix cache state of this layer in this tile.
    LayerPrefixPixel* layer_records = nullptr;  // row of the tile's first pixel: see record()
    bool layer_saved = false;
    int64_t threshold = 0;  // strokes below it are in every pixel's restored accumulator

    // A plain stroke's coverage at a pixel only grows, and inside a span's core it becomes at
    // least the span's full value. Per row of the tile, columns [begin, end) whose coverage is
    // known to be at least `level` for the current stroke (none: begin = end), so that later
    // spans pass over them without reading each pixel's state: they would find it full.
    std::array<int32_t, kTileSide> full_begin{};
    std::array<int32_t, kTileSide> full_end{};
    std::array<double, kTileSide> full_level{};
    bool full_known = false;

    // Row r's columns [b, e) now hold at least `level`: kept together with what the row holds
    // when the two meet, else the wider of the two is kept.
    void note_full(size_t r, int32_t b, int32_t e, double level) {
        full_known = true;
        int32_t& fb = full_begin[r];
        int32_t& fe = full_end[r];
        double& fl = full_level[r];
        if (fb < fe && b <= fe && fb <= e) {
            fb = std::min(fb, b);
            fe = std::max(fe, e);
            fl = std::min(fl, level);
        } else if (!(fb < fe) || e - b > fe - fb) {
            fb = b;
            fe = e;
            fl = level;
        }
    }

    void forget_full() {
        if (!full_known) return;
        full_begin.fill(0);
        full_end.fill(0);
        full_level.fill(0.0);
        full_known = false;
    }

    // Live-stroke state of the current stroke in this tile.
    bool live = false;
    uint64_t live_cut = 0;
    uint64_t live_min = 0;  // spans below it are in every pixel's restored state
    bool live_saved = false;
    const Stroke* live_stroke = nullptr;  // the current stroke
    bool density_stroke = false;          // it has an accumulated or wash render mode

    uint32_t pixels() const { return static_cast<uint32_t>(tw * th); }
    size_t target_index(uint32_t p) const {
        const auto row = static_cast<size_t>(ty0) + p / static_cast<uint32_t>(tw);
        const auto column = static_cast<size_t>(tx0) + p % static_cast<uint32_t>(tw);
        return row * static_cast<size_t>(c.width) + column;
    }

    // Starts the layer from its stored records; every pixel takes part in the layer composite.
    // When every record already holds exactly the completed strokes, saving would write back
    // the values just read: the layer counts as saved, and the records are only read.
    void restore_layer_prefix(std::vector<LayerPrefixPixel>& records) {
        layer_records = records.data();
        int64_t lowest = c.completed_strokes;
        bool all_completed = true;
        uint64_t restored = 0;
        uint32_t p = 0;
        for (int32_t y = 0; y < th; ++y) {
            const LayerPrefixPixel* row =
                layer_records + (static_cast<size_t>(ty0 + y) * static_cast<size_t>(c.width) +
                                 static_cast<size_t>(tx0));
            if (y + 1 < th) {
                // The next row lies a frame width further on, where the hardware's stream
                // prefetch does not follow: asked for now, it arrives while this row is read.
                const char* next = reinterpret_cast<const char*>(row + c.width);
                const size_t bytes = static_cast<size_t>(tw) * sizeof(LayerPrefixPixel);
                for (size_t b = 0; b < bytes; b += 64) __builtin_prefetch(next + b);
            }
            for (int32_t x = 0; x < tw; ++x, ++p) {
                const LayerPrefixPixel& r = row[x];
                s.layer[p] = {r.r, r.g, r.b, r.a};
                lowest = std::min<int64_t>(lowest, r.strokes_included);
                all_completed = all_completed && r.strokes_included == c.completed_strokes;
                if (r.strokes_included != 0) ++restored;
                layer_count = enter_layer(s, p, layer_count);
            }
        }
        threshold = lowest;
        layer_saved = all_completed;
        c.layer_pixels_restored->fetch_add(restored, std::memory_order_relaxed);
    }

    // Whether every record of the tile holds exactly the completed strokes; counts them as
    // restored when so.
    bool records_complete(const std::vector<LayerPrefixPixel>& records) const {
        bool all_completed = true;
        uint64_t restored = 0;
        for (int32_t y = 0; y < th; ++y) {
            const LayerPrefixPixel* row =
                records.data() + (static_cast<size_t>(ty0 + y) * static_cast<size_t>(c.width) +
                                  static_cast<size_t>(tx0));
            if (y + 1 < th) {
                const char* next = reinterpret_cast<const char*>(row + c.width);
                const size_t bytes = static_cast<size_t>(tw) * sizeof(LayerPrefixPixel);
                for (size_t b = 0; b < bytes; b += 64) __builtin_prefetch(next + b);
            }
            for (int32_t x = 0; x < tw; ++x) {
                all_completed = all_completed && row[x].strokes_included == c.completed_strokes;
                if (row[x].strokes_included != 0) ++restored;
            }
        }
        if (all_completed) c.layer_pixels_restored->fetch_add(restored, std::memory_order_relaxed);
        return all_completed;
    }

    void save_layer_prefix() {
        if (layer_records == nullptr || layer_saved) return;
        layer_saved = true;
        for (uint32_t p = 0; p < pixels(); ++p) {
            LayerPrefixPixel& r = layer_records[target_index(p)];
            const std::array<double, 4>& acc = s.layer[p];
            r.r = acc[0];
            r.g = acc[1];
            r.b = acc[2];
            r.a = acc[3];
            r.strokes_included = static_cast<uint32_t>(c.completed_strokes);
            r.reserved = 0;
        }
    }

    // The layer record at pixel p already holds stroke `index`.
    bool layer_includes(uint32_t p, int64_t index) const {
        return layer_records != nullptr &&
               static_cast<int64_t>(layer_records[target_index(p)].strokes_included) > index;
    }

    // At a stroke switch: whether stored density state serves stroke `index`, and restores it.
    void restore_live_stroke(int64_t index, const Stroke& stroke) {
        live = false;
        live_saved = false;
        live_stroke = &stroke;
        density_stroke =
            stroke.render_mode == static_cast<int32_t>(StrokeRenderMode::accumulated) ||
            stroke.render_mode == static_cast<int32_t>(StrokeRenderMode::wash);
        CompletedPrefixCache* cache = c.prefix_cache;
        if (cache == nullptr) return;
        const bool density =
            stroke.render_mode == static_cast<int32_t>(StrokeRenderMode::accumulated) ||
            stroke.render_mode == static_cast<int32_t>(StrokeRenderMode::wash);
        if (index == c.live_cached_stroke) {
            live = true;
        } else if (!cache->live_pixels.empty() && density) {
            for (uint32_t p = 0; p < pixels() && !live; ++p)
                live = cache->live_pixels[target_index(p)].stroke_id == stroke.id;
        }
        live_cut = index == c.live_cached_stroke ? c.live_span_cut : stroke.spans.size();
        if (!live) return;
        live_min = live_cut;
        uint64_t restored = 0;
        const std::array<double, 3>& first_color = stroke.spans.front().color;
        for (uint32_t p = 0; p < pixels(); ++p) {
            const LiveStrokePixel& r = cache->live_pixels[target_index(p)];
            const bool own = r.stroke_id == stroke.id;
            live_min = std::min<uint64_t>(
                live_min, own ? static_cast<uint64_t>(std::max(r.spans_included, 0)) : 0);
            if (!own || layer_includes(p, index)) continue;
            if (r.spans_included > 0) ++restored;
            // A record no span reached is the state the pixel already has. Every other is
            // touched, whatever its coverage, so that the flush clears it: a pixel a span
            // reached only at its fringe holds that span as its last with no density, and left
            // so it would keep the next stroke or tile this scratch serves from adding that
            // span index's density.
            if (!r.last_span_valid && r.density_sum == 0.0) continue;
            s.density_sum[p] = r.density_sum;
            s.last_span[p] = r.last_span_index;
            s.last_span_valid[p] = r.last_span_valid ? 1 : 0;
            const double coverage = density_to_opacity(stroke, r.density_sum);
            s.stroke_coverage[p] = coverage;
            s.stroke_best[p] = coverage;
            s.stroke_color[p] = &first_color;
            touch(p);
        }
        c.live_pixels_restored->fetch_add(restored, std::memory_order_relaxed);
    }

    // Stores the current stroke's density state over its spans below the cut, once per stroke.
    void save_live_stroke() {
        if (!live || live_saved) return;
        live_saved = true;
        CompletedPrefixCache& cache = *c.prefix_cache;
        for (uint32_t p = 0; p < pixels(); ++p) {
            LiveStrokePixel& r = cache.live_pixels[target_index(p)];
            r.density_sum = s.density_sum[p];
            r.last_span_index = s.last_span[p];
            r.last_span_valid = s.last_span_valid[p] != 0;
            r.spans_included = static_cast<int32_t>(live_cut);
            r.stroke_id = live_stroke->id;
        }
    }

    // Pixel p holds stroke state.
    void touch(uint32_t p) {
        s.touched[p / static_cast<uint32_t>(tw)] |= 1u << (p % static_cast<uint32_t>(tw));
    }

    // The live record at pixel p holds span k of the current stroke.
    bool live_holds(uint32_t p, uint64_t k) const {
        const LiveStrokePixel& r = c.prefix_cache->live_pixels[target_index(p)];
        return r.stroke_id == live_stroke->id && r.spans_included > 0 &&
               k < static_cast<uint64_t>(r.spans_included);
    }

    // Composites the current stroke into the layer accumulators and clears its state.
    void flush_stroke() {
        forget_full();
        save_live_stroke();
        live = false;
        const bool pigment = c.pigment;
        [[maybe_unused]] const bool vector = c.simd != SimdLevel::scalar;
#if defined(__x86_64__)
        const bool rgb_rows =
            c.simd == SimdLevel::avx2 && !pigment && !erase && !density_stroke && c.rgb_mixer;
#endif
        for (int32_t row = 0; row < th; ++row) {
            uint32_t bits = s.touched[static_cast<size_t>(row)];
            s.touched[static_cast<size_t>(row)] = 0;
#if defined(__x86_64__)
            if (rgb_rows) {
                layer_count =
                    flush_rgb_row_avx2(s, static_cast<uint32_t>(row * tw), bits, layer_count);
                continue;
            }
#endif
            for (; bits != 0; bits &= bits - 1) {
                const uint32_t p = static_cast<uint32_t>(row * tw + __builtin_ctz(bits));
                // A density stroke's coverage depends on its density sum alone: taken once here
                // rather than after every span that adds to the sum.
                const double a = density_stroke ? density_to_opacity(*live_stroke, s.density_sum[p])
                                                : s.stroke_coverage[p];
                const std::array<double, 3> best = *s.stroke_color[p];
                clear_stroke_state(s, p);
                if (a <= kNegligible) continue;
                layer_count = enter_layer(s, p, layer_count);
                std::array<double, 4>& layer = s.layer[p];
                if (erase) {
                    if (!pigment) {
                        for (int k = 0; k < 3; ++k) layer[static_cast<size_t>(k)] *= 1.0 - a;
                    }
                    layer[3] *= 1.0 - a;
                    continue;
                }
                if (pigment) {
                    if (s.has_latent[p] == 0 || layer[3] <= kNegligible) {
                        s.layer_latent[p] = s.stroke_latent[p];
                        s.has_latent[p] = 1;
                        layer[3] = a;
                        continue;
                    }
                    const double alpha = (1.0 - a) * layer[3] + a;
                    if (alpha > kNegligible) {
                        lerp_pigment_latent(&s.layer_latent[p], s.stroke_latent[p],
                                            clamp_unit_nan_to_one(a / alpha));
                    }
                    layer[3] = alpha;
                    continue;
                }
                if (c.rgb_mixer) {
                    // The RGB mixer's mix, in place.
                    const double t = clamp_unit_nan_to_one(a);
#if defined(__SSE2__)
                    if (vector) {
                        // The same operations, red and green together.
                        const __m128d one = _mm_set1_pd(1.0);
                        const __m128d take = _mm_set1_pd(t);
                        const __m128d keep = _mm_set1_pd(1.0 - t);
                        const __m128d rg = _mm_add_pd(_mm_mul_pd(take, _mm_loadu_pd(&best[0])),
                                                      _mm_mul_pd(keep, _mm_loadu_pd(&layer[0])));
                        _mm_storeu_pd(&layer[0], _mm_max_pd(_mm_min_pd(rg, one), _mm_setzero_pd()));
                        layer[2] = clamp_unit_nan_to_one(t * best[2] + (1.0 - t) * layer[2]);
                        layer[3] = (1.0 - a) * layer[3] + a;
                        continue;
                    }
#endif
                    for (size_t k = 0; k < 3; ++k)
                        layer[k] = clamp_unit_nan_to_one(t * best[k] + (1.0 - t) * layer[k]);
                } else {
                    const std::array<double, 3> mixed =
                        c.mixer->mix({layer[0], layer[1], layer[2]}, best, a);
                    for (size_t k = 0; k < 3; ++k) layer[k] = mixed[k];
                }
                layer[3] = (1.0 - a) * layer[3] + a;
            }
        }
    }
};

// The pigment record of a span, converted from its colour only when the colour differs from
// the last one converted (conversion is pure, so the result is the same).
struct PigmentMemo {
    bool valid = false;
    std::array<double, 3> color{};
    PigmentLatent latent;

    PigmentLatent get(const Stroke& stroke, uint64_t k, const StrokeSpan& span) {
        if (k < stroke.pigments.size()) return stroke.pigments[static_cast<size_t>(k)];
        if (!valid || color != span.color) {
            latent = span_pigment(stroke, k, span);
            color = span.color;
            valid = true;
        }
        return latent;
    }
};

// The colour of a pigment record, converted again only when the record differs bit for bit
// from the last one converted: pixels under one stroke's flat middle hold the same record.
struct PigmentRgbMemo {
    bool valid = false;
    PigmentLatent latent;
    std::array<float, 3> rgb{};

    std::array<float, 3> get(const PigmentLatent& l) {
        if (!valid || std::memcmp(&latent, &l, sizeof(PigmentLatent)) != 0) {
            rgb = pigment_latent_to_rgb(l);
            latent = l;
            valid = true;
        }
        return rgb;
    }
};

#if defined(__x86_64__)
// The layer composite of rasterize_tile for a layer outside pigment mode with the normal blend
// mode, over the first `count` pixels of the layer list, their accumulators cleared on the way:
// the same operations per channel, the three channels of a pixel in one vector (the fourth
// lane's value is not used). With `flat`, the background of a pixel not yet painted is that
// colour, set here. Whether it painted a pixel.
__attribute__((target("avx2"))) bool composite_normal_avx2(TileScratch& s, uint32_t count,
                                                           double opacity,
                                                           const std::array<double, 3>* flat) {
    const __m256d one = _mm256_set1_pd(1.0);
    const __m256d zero = _mm256_setzero_pd();
    bool painted = false;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t p = s.layer_list[i];
        std::array<double, 4>& layer = s.layer[p];
        const __m256d acc = _mm256_loadu_pd(layer.data());
        const double acc_alpha = layer[3];
        layer = {};
        s.in_layer[p] = 0;
        const double a = clamp_unit_nan_to_one(acc_alpha * opacity);
        if (a <= kNegligible) continue;
        if (s.painted[p] == 0) {
            if (flat != nullptr) {
                s.background[p] = *flat;
                s.background_alpha[p] = 0.0;
            }
            s.painted[p] = 1;
        }
        painted = true;
        std::array<double, 3>& b = s.background[p];
        const __m256d alpha = _mm256_set1_pd(std::max(acc_alpha, kNegligible));
        const __m256d color = _mm256_max_pd(_mm256_min_pd(_mm256_div_pd(acc, alpha), one), zero);
        const __m256d background = _mm256_insertf128_pd(
            _mm256_castpd128_pd256(_mm_loadu_pd(b.data())), _mm_load_sd(&b[2]), 1);
        __m256d mixed = _mm256_add_pd(_mm256_mul_pd(_mm256_set1_pd(1.0 - a), background),
                                      _mm256_mul_pd(_mm256_set1_pd(a), color));
        mixed = _mm256_max_pd(_mm256_min_pd(mixed, one), zero);
        _mm_storeu_pd(b.data(), _mm256_castpd256_pd128(mixed));
        _mm_store_sd(&b[2], _mm256_extractf128_pd(mixed, 1));
        s.background_alpha[p] = (1.0 - a) * s.background_alpha[p] + a;
    }
    return painted;
}
#endif

// The four bytes of a pixel: each of r, g, b (times alpha when premultiplied) and alpha as
// channel_byte, in the channel order asked for. Under SSE2 two channels at a time, with the
// same operations in the same order as channel_byte, which round exactly as the scalar ones.
inline void write_pixel_bytes(bool vector, const std::array<double, 3>& b, double alpha,
                              bool premultiplied, bool bgra, uint8_t* pixel) {
#if defined(__SSE2__)
    if (vector) {
        __m128d rg = _mm_loadu_pd(b.data());
        __m128d ba = _mm_set_pd(alpha, b[2]);  // lane 0 blue, lane 1 alpha
        if (premultiplied) {
            rg = _mm_mul_pd(rg, _mm_set1_pd(alpha));
            ba = _mm_set_pd(alpha, b[2] * alpha);
        }
        const __m128d one = _mm_set1_pd(1.0);
        const __m128d zero = _mm_setzero_pd();
        const __m128d scale = _mm_set1_pd(255.0);
        const __m128d shift = _mm_set1_pd(6755399441055744.0);  // 1.5 x 2^52, as channel_byte
        // channel_byte: min(v, 1), then max(that, 0), then v * 255 rounded to nearest even.
        const auto bytes = [&](__m128d v) {
            v = _mm_max_pd(_mm_min_pd(v, one), zero);
            v = _mm_sub_pd(_mm_add_pd(_mm_mul_pd(v, scale), shift), shift);
            return _mm_cvttpd_epi32(v);
        };
        alignas(16) int32_t low[4];
        alignas(16) int32_t high[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(low), bytes(rg));
        _mm_store_si128(reinterpret_cast<__m128i*>(high), bytes(ba));
        pixel[0] = static_cast<uint8_t>(bgra ? high[0] : low[0]);
        pixel[1] = static_cast<uint8_t>(low[1]);
        pixel[2] = static_cast<uint8_t>(bgra ? low[0] : high[0]);
        pixel[3] = static_cast<uint8_t>(high[1]);
        return;
    }
#endif
    double r = b[0];
    double g = b[1];
    double bl = b[2];
    if (premultiplied) {
        r *= alpha;
        g *= alpha;
        bl *= alpha;
    }
    pixel[0] = channel_byte(bgra ? bl : r);
    pixel[1] = channel_byte(g);
    pixel[2] = channel_byte(bgra ? r : bl);
    pixel[3] = channel_byte(alpha);
}

// A pixel that no layer painted has alpha 0: the background's own bytes, or nothing when
// premultiplied.
inline void write_unpainted_pixel(const TileRenderContext& c, bool from_buffer, bool premultiplied,
                                  uint8_t* pixel) {
    if (from_buffer) {
        for (int k = 0; k < 3; ++k) pixel[k] = premultiplied ? 0 : c.byte_round_trip[pixel[k]];
        pixel[3] = 0;
    } else {
        std::memcpy(pixel, c.flat_bytes.data(), 4);
    }
}

// One row of a tile's write-out: n pixels from tile pixel p, into `pixels`.
struct WriteRow {
    const TileRenderContext& c;
    TileScratch& s;
    bool premultiplied = false;
    bool from_buffer = false;
    bool per_pixel_paper = false;
};

void write_row_narrow(const WriteRow& w, size_t p, int32_t n, uint8_t* pixels) {
    const bool vector = w.c.simd != SimdLevel::scalar;
    for (int32_t x = 0; x < n; ++x, ++p, pixels += 4) {
        if (w.s.painted[p] == 0 && !w.per_pixel_paper) {
            write_unpainted_pixel(w.c, w.from_buffer, w.premultiplied, pixels);
            continue;
        }
        w.s.painted[p] = 0;
        // The background is clamped wherever it is set.
        write_pixel_bytes(vector, w.s.background[p], clamp_unit_nan_to_one(w.s.background_alpha[p]),
                          w.premultiplied, w.c.bgra, pixels);
    }
}

#if defined(__x86_64__)
// write_row_narrow with the four values of a pixel (r, g, b and alpha) in one vector: the same
// operations per value as channel_byte.
__attribute__((target("avx2"))) void write_row_avx2(const WriteRow& w, size_t p, int32_t n,
                                                    uint8_t* pixels) {
    const __m256d one = _mm256_set1_pd(1.0);
    const __m256d zero = _mm256_setzero_pd();
    const __m256d scale = _mm256_set1_pd(255.0);
    const __m256d shift = _mm256_set1_pd(6755399441055744.0);  // 1.5 x 2^52, as channel_byte
    for (int32_t x = 0; x < n; ++x, ++p, pixels += 4) {
        if (w.s.painted[p] == 0 && !w.per_pixel_paper) {
            write_unpainted_pixel(w.c, w.from_buffer, w.premultiplied, pixels);
            continue;
        }
        w.s.painted[p] = 0;
        const std::array<double, 3>& b = w.s.background[p];
        const double alpha = clamp_unit_nan_to_one(w.s.background_alpha[p]);
        __m256d v = _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_loadu_pd(b.data())),
                                         _mm_set_pd(alpha, b[2]), 1);
        // Alpha times 1 is alpha itself.
        if (w.premultiplied) v = _mm256_mul_pd(v, _mm256_set_pd(1.0, alpha, alpha, alpha));
        v = _mm256_max_pd(_mm256_min_pd(v, one), zero);
        v = _mm256_sub_pd(_mm256_add_pd(_mm256_mul_pd(v, scale), shift), shift);
        __m128i bytes = _mm256_cvttpd_epi32(v);  // r, g, b, a as 32-bit integers in [0, 255]
        if (w.c.bgra) bytes = _mm_shuffle_epi32(bytes, _MM_SHUFFLE(3, 0, 1, 2));
        bytes = _mm_packus_epi16(_mm_packs_epi32(bytes, bytes), bytes);
        const int32_t packed = _mm_cvtsi128_si32(bytes);
        std::memcpy(pixels, &packed, 4);
    }
}
#endif

// The branch-free update of a plain capsule span over columns [b, e) of one tile row: each
// pointer is at the row's first pixel, and columns [core_begin, core_end) take the span's full
// value, the others their computed value. The columns whose pixel took the value, as bits.
struct SelectRun {
    double* coverage;
    double* best;
    const std::array<double, 3>** color;
    const double* values;
    double full;
    const std::array<double, 3>* span_color;
    int32_t core_begin;
    int32_t core_end;
};

inline uint32_t select_run(const SelectRun& w, int32_t b, int32_t e) {
    uint32_t taken = 0;
    for (int32_t x = b; x < e; ++x) {
        const double value = x >= w.core_begin && x < w.core_end ? w.full : w.values[x];
        const double coverage = w.coverage[x];
        const bool take = !(coverage >= w.full) && !(value <= kNegligible);
        const double raised =
            std::max(clamp_unit_nan_to_one(value), clamp_unit_nan_to_one(coverage));
        w.coverage[x] = take ? raised : coverage;
        const bool better = take && value > w.best[x];
        w.best[x] = better ? value : w.best[x];
        w.color[x] = better ? w.span_color : w.color[x];
        taken |= static_cast<uint32_t>(take) << x;
    }
    return taken;
}

#if defined(__x86_64__)
// select_run four pixels at a time: the same comparisons (unordered where the scalar code
// negates an ordered one) and the same clamps, whose operand order decides a NaN.
__attribute__((target("avx2"))) uint32_t select_run_avx2(const SelectRun& w, int32_t b, int32_t e) {
    const __m256d one = _mm256_set1_pd(1.0);
    const __m256d zero = _mm256_setzero_pd();
    const __m256d full = _mm256_set1_pd(w.full);
    const __m256d negligible = _mm256_set1_pd(kNegligible);
    const __m256d core_begin = _mm256_set1_pd(w.core_begin);
    const __m256d core_end = _mm256_set1_pd(w.core_end);
    const __m256d span_color =
        _mm256_castsi256_pd(_mm256_set1_epi64x(reinterpret_cast<intptr_t>(w.span_color)));
    __m256d column = _mm256_add_pd(_mm256_set1_pd(b), _mm256_set_pd(3.0, 2.0, 1.0, 0.0));
    const __m256d four = _mm256_set1_pd(4.0);
    uint32_t taken = 0;
    int32_t x = b;
    for (; x + 4 <= e; x += 4, column = _mm256_add_pd(column, four)) {
        const __m256d in_core = _mm256_and_pd(_mm256_cmp_pd(column, core_begin, _CMP_GE_OQ),
                                              _mm256_cmp_pd(column, core_end, _CMP_LT_OQ));
        const __m256d value = _mm256_blendv_pd(_mm256_loadu_pd(w.values + x), full, in_core);
        const __m256d coverage = _mm256_loadu_pd(w.coverage + x);
        const __m256d take = _mm256_and_pd(_mm256_cmp_pd(coverage, full, _CMP_NGE_UQ),
                                           _mm256_cmp_pd(value, negligible, _CMP_NLE_UQ));
        const __m256d clamped_value = _mm256_max_pd(_mm256_min_pd(value, one), zero);
        const __m256d clamped_coverage = _mm256_max_pd(_mm256_min_pd(coverage, one), zero);
        // std::max(v, c) is c where v < c, else v.
        const __m256d raised =
            _mm256_blendv_pd(clamped_value, clamped_coverage,
                             _mm256_cmp_pd(clamped_value, clamped_coverage, _CMP_LT_OQ));
        _mm256_storeu_pd(w.coverage + x, _mm256_blendv_pd(coverage, raised, take));
        const __m256d best = _mm256_loadu_pd(w.best + x);
        const __m256d better = _mm256_and_pd(take, _mm256_cmp_pd(value, best, _CMP_GT_OQ));
        _mm256_storeu_pd(w.best + x, _mm256_blendv_pd(best, value, better));
        auto* color = reinterpret_cast<__m256i*>(w.color + x);
        const __m256d held = _mm256_castsi256_pd(_mm256_loadu_si256(color));
        _mm256_storeu_si256(color, _mm256_castpd_si256(_mm256_blendv_pd(held, span_color, better)));
        taken |= static_cast<uint32_t>(_mm256_movemask_pd(take)) << x;
    }
    return taken | select_run(w, x, e);
}
#endif

}  // namespace

void rasterize_tile(const TileRenderContext& c, uint32_t tile, TileScratch& s) {
    const Document& document = *c.document;
    const TileRenderRequest& request = *c.request;
    const int32_t tx0 = c.x0 + kTileSide * (static_cast<int32_t>(tile) % c.columns);
    const int32_t ty0 = c.y0 + kTileSide * (static_cast<int32_t>(tile) / c.columns);
    const int32_t tx1 = std::min(tx0 + kTileSide, c.x1);
    const int32_t ty1 = std::min(ty0 + kTileSide, c.y1);
    const int32_t tw = tx1 - tx0;
    const uint64_t stride = request.stride;
    const bool from_buffer = request.options.background_from_buffer;

    const uint32_t list_begin = c.tile_offsets[tile];
    const uint32_t list_end = c.tile_offsets[tile + 1];
    // Over a flat paper or the buffer's colours, a pixel no layer paints is written from its
    // bytes alone; world points and backgrounds are needed only where a job may paint.
    const bool per_pixel_paper = !from_buffer && !c.flat_paper;
    if (list_begin != list_end || per_pixel_paper) {
        if (!c.mapping.rotated()) {
            std::array<double, kTileSide> column_x{};
            for (int32_t x = tx0; x < tx1; ++x)
                column_x[static_cast<size_t>(x - tx0)] = c.mapping.unrotated_world_x(x + 0.5);
            for (int32_t y = ty0; y < ty1; ++y) {
                const double wy = c.mapping.unrotated_world_y(y + 0.5);
                Vec2* row = s.world.data() + (y - ty0) * tw;
                for (int32_t i = 0; i < tw; ++i) row[i] = {column_x[static_cast<size_t>(i)], wy};
            }
        } else {
            for (int32_t y = ty0; y < ty1; ++y) {
                for (int32_t x = tx0; x < tx1; ++x)
                    s.world[static_cast<size_t>((y - ty0) * tw + (x - tx0))] =
                        c.mapping.world_at(x + 0.5, y + 0.5);
            }
        }
        for (int32_t y = ty0; y < ty1 && (from_buffer || !c.flat_paper); ++y) {
            const int32_t row = request.options.top_down ? y : c.height - 1 - y;
            const uint8_t* bytes = request.data + static_cast<uint64_t>(row) * stride;
            for (int32_t x = tx0; x < tx1; ++x) {
                const auto p = static_cast<size_t>((y - ty0) * tw + (x - tx0));
                std::array<double, 3> b;
                if (from_buffer) {
                    const uint8_t* pixel = bytes + static_cast<uint64_t>(x) * 4u;
                    b = {channel_unit(c.bgra ? pixel[2] : pixel[0]), channel_unit(pixel[1]),
                         channel_unit(c.bgra ? pixel[0] : pixel[2])};
                } else if (c.flat_paper) {
                    b = c.flat_color;
                } else {
                    b = paper_color_at(&document, request.paper, s.world[p], {x + 0.5, y + 0.5});
                }
                for (double& channel : b) channel = clamp_unit_nan_to_one(channel);
                s.background[p] = b;
                s.background_alpha[p] = 0.0;
            }
        }
    }

    // Over a flat paper a pixel's background is set when a layer first paints it: the write-out
    // takes an unpainted pixel's bytes from the paper's.
    std::array<double, 3> flat = c.flat_color;
    for (double& channel : flat) channel = clamp_unit_nan_to_one(channel);
    const std::array<double, 3>* lazy_flat = !from_buffer && c.flat_paper ? &flat : nullptr;

    const double margin = c.bounds_margin > 0.0 ? c.bounds_margin : 0.0;
    PigmentMemo pigment_memo;
    PigmentRgbMemo rgb_memo;
    bool any_painted = false;

    for (const VisibleLayer& layer : c.visible->layers) {
        uint32_t first = list_begin;
        while (first < list_end && c.jobs[c.tile_jobs[first]].layer_id != layer.layer_id) ++first;
        if (first == list_end) continue;

        TilePass pass{c, s};
        pass.tx0 = tx0;
        pass.ty0 = ty0;
        pass.tw = tw;
        pass.th = ty1 - ty0;
        int64_t current = -1;
        TipMemo memo;
        // Records that hold every completed stroke at every pixel, with no other stroke of the
        // layer reaching the tile: the layer is composited from them directly.
        const LayerPrefixPixel* complete_records = nullptr;
        if (c.prefix_cache != nullptr) {
            const auto records = c.prefix_cache->layers.find(layer.layer_id);
            if (records != c.prefix_cache->layers.end()) {
                bool open = c.pigment;
                for (uint32_t j = first; j < list_end && !open; ++j) {
                    const TileSpanJob& job = c.jobs[c.tile_jobs[j]];
                    open = job.layer_id == layer.layer_id &&
                           c.snapshot->span_refs[job.ref_index].stroke_index >= c.completed_strokes;
                }
                if (!open && pass.records_complete(records->second)) {
                    complete_records = records->second.data();
                } else {
                    pass.restore_layer_prefix(records->second);
                }
            }
        }

        for (uint32_t j = complete_records != nullptr ? list_end : first; j < list_end; ++j) {
            const TileSpanJob& job = c.jobs[c.tile_jobs[j]];
            if (job.layer_id != layer.layer_id) continue;
            const SpanRef& ref = c.snapshot->span_refs[job.ref_index];
            const Stroke& stroke = document.strokes[static_cast<size_t>(ref.stroke_index)];
            if (pass.layer_records != nullptr && ref.stroke_index >= c.completed_strokes &&
                !pass.layer_saved) {
                pass.flush_stroke();
                current = -1;
                pass.save_layer_prefix();
            }
            if (ref.stroke_index < pass.threshold || ref.span_index < 0 ||
                static_cast<uint64_t>(ref.span_index) >= stroke.spans.size()) {
                continue;
            }
            const auto k = static_cast<uint64_t>(ref.span_index);
            if (ref.stroke_index != current) {
                pass.flush_stroke();
                current = ref.stroke_index;
                pass.erase = stroke.erase != 0;
                pass.restore_live_stroke(current, stroke);
            }
            if (pass.live) {
                if (k >= pass.live_cut) pass.save_live_stroke();
                if (k < pass.live_min) continue;
            }
            const StrokeSpan& span = stroke.spans[static_cast<size_t>(k)];
            const SpanSetup setup = make_setup(c, stroke, span);
            const bool uses_span_coverage =
                stroke.tip_id > 0 ||
                stroke.render_mode == static_cast<int32_t>(StrokeRenderMode::build_up);
            bool latent_ready = false;
            PigmentLatent span_latent;

            DensitySpan density_span(span, setup.flow);
            const bool build_up_edge_only =
                stroke.tip_id <= 0 &&
                stroke.render_mode == static_cast<int32_t>(StrokeRenderMode::build_up);
            // The row extents only narrow the pixels examined: a pixel outside the outer capsule
            // gets no coverage from the span, and one inside the core the span's full value,
            // which the coverage computed in full also gives. For a span a few pixels across its
            // box is about as tight, and the extents cost more than the plain capsule pixels
            // they leave out (not more than other strokes' pixels, whose distance costs more).
            // Without the cache's skips, the only pixels of a plain stroke passed over untouched
            // are those already at the span's full value.
            const bool known_full = setup.plain && pass.layer_records == nullptr && !pass.live;
            // A plain capsule span outside pigment mode and the cache: every pixel's update is
            // a few comparisons and selects, taken without branches from values computed first.
            // Not for a span a few pixels wide, whose runs are too short to gain.
            const bool select =
                known_full && setup.fast_capsule && !c.pigment && job.outer_radius >= 6.0;
            const bool rows_narrowed =
                job.capsule_valid && (!setup.fast_capsule || job.outer_radius >= kNarrowedRadius ||
                                      (select && job.core_radius >= kKnownFullCore));
            const bool has_core = rows_narrowed && setup.fast_capsule && job.core_radius > 0.0;
            // A soft span's pixels outside its core mostly need the distance and the edge:
            // those are computed a row run at a time, as are every plain span's for the
            // branch-free update. Not for other hard spans, whose ring is a pixel or two wide
            // with pixels inside it that often already hold the stroke's full coverage, nor for
            // a span a few pixels wide, whose runs are too short to gain.
            const bool batch =
                setup.fast_capsule && (select || (job.capsule_valid && job.outer_radius >= 6.0 &&
                                                  !(job.core_radius > 0.5 * job.outer_radius)));
            const int32_t row_begin = std::max(ty0, job.y0);
            const int32_t row_end = std::min(ty1, job.y1);
            const int32_t col0 = std::max(tx0, job.x0);
            const int32_t col1 = std::min(tx1, job.x1);
            // A span across several tile columns has the same row extents in each: the tile
            // row's are kept for the next tile of the row, which the same worker often takes.
            const uint32_t job_index = c.tile_jobs[j];
            RowExtentMemo* extents = nullptr;
            bool memo_filled = false;
            if (rows_narrowed && (job.x0 - c.x0) / kTileSide != (job.x1 - 1 - c.x0) / kTileSide) {
                extents = &s.row_extents[job_index % s.row_extents.size()];
                memo_filled = extents->job == job_index + 1 && extents->ty0 == ty0;
                if (!memo_filled) {
                    extents->job = job_index + 1;
                    extents->ty0 = ty0;
                }
            }
            CapsuleRows outer;
            CapsuleRows core;
            if (rows_narrowed && !memo_filled) {
                outer = CapsuleRows({job.p0x, job.p0y}, {job.p1x, job.p1y}, job.outer_radius);
                if (has_core)
                    core = CapsuleRows({job.p0x, job.p0y}, {job.p1x, job.p1y}, job.core_radius);
            }
            // Each row's columns to examine [cx0, cx1), its core [k0, k1) (k0 = k1 = cx1: no
            // core) and the columns [skip0, skip1) that already hold the span's full value
            // (skip0 = skip1 = cx1: none); an empty row as cx0 = cx1.
            std::array<std::array<int32_t, 6>, kTileSide> cuts;
            uint32_t run_count = 0;
            for (int32_t y = row_begin; y < row_end; ++y) {
                std::array<int32_t, 6>& cut = cuts[static_cast<size_t>(y - row_begin)];
                cut = {0, 0, 0, 0, 0, 0};
                int32_t cx0 = col0;
                int32_t cx1 = col1;
                // Unclamped pixel columns of the outer capsule and of the core on this row;
                // an empty extent as [max, min).
                std::array<int32_t, 4>* extent =
                    extents != nullptr ? &extents->rows[static_cast<size_t>(y - ty0)] : nullptr;
                std::array<int32_t, 4> local{};
                if (rows_narrowed && !memo_filled) {
                    std::array<int32_t, 4>& e = extent != nullptr ? *extent : local;
                    const double yc = y + 0.5;
                    double xmin = 0.0;
                    double xmax = 0.0;
                    e = {std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::min(),
                         std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::min()};
                    if (outer.extent(yc, xmin, xmax)) {
                        e[0] = pixel_floor(xmin - 0.5);
                        e[1] = pixel_ceil(xmax - 0.5) + 1;
                        if (has_core && core.extent(yc, xmin, xmax)) {
                            e[2] = pixel_ceil(xmin - 0.5);
                            e[3] = pixel_floor(xmax - 0.5) + 1;
                        }
                    }
                    extent = &e;
                }
                if (rows_narrowed) {
                    const std::array<int32_t, 4>& e = *extent;
                    if (e[0] > e[1]) continue;
                    cx0 = std::max(col0, e[0]);
                    cx1 = std::min(col1, e[1]);
                    if (cx0 >= cx1) continue;
                }
                int32_t k0 = cx1;
                int32_t k1 = cx1;
                if (has_core) {
                    const std::array<int32_t, 4>& e = *extent;
                    k0 = std::max(cx0, e[2]);
                    k1 = std::min(cx1, e[3]);
                    if (k0 >= k1) k0 = k1 = cx1;
                }
                // The columns earlier spans' cores brought to full, which the branch-free loop
                // below passes over (this span's own core counts only after its row).
                const auto r = static_cast<size_t>(y - ty0);
                int32_t skip0 = cx1;
                int32_t skip1 = cx1;
                if (select && pass.full_level[r] >= setup.full) {
                    skip0 = std::max(cx0, pass.full_begin[r]);
                    skip1 = std::min(cx1, pass.full_end[r]);
                    if (skip0 >= skip1) skip0 = skip1 = cx1;
                }
                cut = {cx0, cx1, k0, k1, skip0, skip1};
                if (batch) {
                    // [cx0, cx1) less the core and the columns passed over, in ascending runs.
                    const auto at = static_cast<uint32_t>((y - ty0) * tw - tx0);
                    const auto add = [&](int32_t b, int32_t e) {
                        if (b < e)
                            s.runs[run_count++] = {at + static_cast<uint32_t>(b),
                                                   at + static_cast<uint32_t>(e)};
                    };
                    std::array<int32_t, 2> first{k0, k1};
                    std::array<int32_t, 2> second{skip0, skip1};
                    if (second[0] < first[0]) std::swap(first, second);
                    add(cx0, first[0]);
                    add(first[1], second[0]);
                    add(std::max(first[1], second[1]), cx1);
                }
            }
            if (batch) {
                fast_capsule_values(c.simd, CapsuleRun{setup, span, ref.bounds, margin},
                                    s.world.data(), s.runs.data(), run_count, s.values.data());
            }
            for (int32_t y = row_begin; y < row_end; ++y) {
                const auto [cx0, cx1, k0, k1, skip0, skip1] =
                    cuts[static_cast<size_t>(y - row_begin)];
                if (cx0 >= cx1) continue;
                const auto r = static_cast<size_t>(y - ty0);
                const uint32_t row_base = static_cast<uint32_t>((y - ty0) * tw);
                if (select) {
                    // The loop below for this case: a pixel at or above the full value, or
                    // given a negligible value, keeps its state.
                    const double full = setup.full;
                    const SelectRun run{s.stroke_coverage.data() + row_base,
                                        s.stroke_best.data() + row_base,
                                        s.stroke_color.data() + row_base,
                                        s.values.data() + row_base,
                                        full,
                                        &span.color,
                                        k0 - tx0,
                                        k1 - tx0};
                    const auto update = [&](int32_t b, int32_t e) {
                        if (b >= e) return;
#if defined(__x86_64__)
                        if (c.simd == SimdLevel::avx2) {
                            s.touched[r] |= select_run_avx2(run, b - tx0, e - tx0);
                            return;
                        }
#endif
                        s.touched[r] |= select_run(run, b - tx0, e - tx0);
                    };
                    update(cx0, std::min(cx1, skip0));
                    update(std::max(cx0, skip1), cx1);
                    if (k0 < k1 && full > kNegligible) pass.note_full(r, k0, k1, full);
                    continue;
                }
                for (int32_t x = cx0; x < cx1; ++x) {
                    const uint32_t p = row_base + static_cast<uint32_t>(x - tx0);
                    double& coverage = s.stroke_coverage[p];
                    // A plain stroke's coverage is its largest span coverage, and no span gives
                    // more than its clamped opacity: a pixel already there cannot change.
                    if (setup.plain && coverage >= setup.full) continue;
                    if (pass.layer_records != nullptr &&
                        (pass.layer_includes(p, current) || (pass.live && pass.live_holds(p, k)))) {
                        continue;
                    }
                    const Vec2 q = s.world[p];
                    double value = 0.0;
                    if (x >= k0 && x < k1) {
                        value = setup.full;
                    } else if (batch) {
                        value = s.values[p];
                    } else {
                        const WorldRect box{q.x - margin, q.y - margin, q.x + margin, q.y + margin};
                        if (!rects_meet(ref.bounds, box) || !rects_meet(span.bounds, box)) continue;
                        if (setup.fast_capsule) {
                            const double d = fast_capsule_distance(setup, span, q);
                            if (d >= setup.reach) continue;
                            value = clamp_unit_nan_to_one(fast_edge(setup, d) * span.opacity);
                        } else if (build_up_edge_only) {
                            // span_coverage of a build-up stroke without a tip, its reach
                            // computed once per span.
                            const double d = fast_span_distance(setup, span, q);
                            if (d >= setup.reach) continue;
                            value =
                                clamp_unit_nan_to_one(fast_build_up_edge(setup, d) * span.opacity);
                        } else if (uses_span_coverage) {
                            value = span_coverage(&document, stroke, span, q, &memo, c.footprint);
                        } else {
                            const double d = fast_span_distance(setup, span, q);
                            if (d >= setup.reach) continue;
                            value = clamp_unit_nan_to_one(
                                edge_falloff(span, d, setup.footprint_term) * span.opacity);
                        }
                    }
                    if (value <= kNegligible) continue;
                    s.touched[r] |= 1u << static_cast<uint32_t>(x - tx0);
                    if (setup.density) {
                        const double dens = density_span.at(q);
                        if (s.last_span_valid[p] == 0 || s.last_span[p] != k) {
                            if (dens > 0.0) s.density_sum[p] += dens;
                            s.last_span[p] = k;
                            s.last_span_valid[p] = 1;
                        }
                    } else if (setup.plain) {
                        const double kv = clamp_unit_nan_to_one(value);
                        const double sv = clamp_unit_nan_to_one(coverage);
                        coverage = std::max(kv, sv);
                    } else if (setup.build_up) {
                        coverage = fast_build_up_combine(setup, coverage, value);
                    } else if (setup.combines) {
                        coverage = combine_opacity_flow(stroke, coverage, value);
                    }
                    if (value > s.stroke_best[p]) {
                        s.stroke_best[p] = value;
                        s.stroke_color[p] = &span.color;
                        if (c.pigment) {
                            if (!latent_ready) {
                                span_latent = pigment_memo.get(stroke, k, span);
                                latent_ready = true;
                            }
                            s.stroke_latent[p] = span_latent;
                        }
                    }
                }
                if (known_full && k0 < k1 && setup.full > kNegligible)
                    pass.note_full(r, k0, k1, setup.full);
            }
        }
        pass.flush_stroke();
        pass.save_layer_prefix();

        // The layer over the background at pixel p, from its accumulator (elsewhere its alpha is
        // 0).
        const auto composite = [&](uint32_t p, const std::array<double, 4>& acc) {
            const double a = clamp_unit_nan_to_one(acc[3] * layer.opacity);
            if (a <= kNegligible) {
                if (c.pigment) s.has_latent[p] = 0;
                return;
            }
            if (s.painted[p] == 0) {
                if (lazy_flat != nullptr) {
                    s.background[p] = *lazy_flat;
                    s.background_alpha[p] = 0.0;
                }
                s.painted[p] = 1;
            }
            any_painted = true;
            std::array<double, 3>& b = s.background[p];
            // Any mode but multiply, screen and add blends as normal: the layer colour itself.
            const bool normal = layer.blend_mode < 1 || layer.blend_mode > 3;
#if defined(__SSE2__)
            if (c.simd != SimdLevel::scalar) {
                // The same operations as the scalar code below, two channels at a time.
                const __m128d one = _mm_set1_pd(1.0);
                const __m128d zero = _mm_setzero_pd();
                const auto clamp = [&](__m128d v) { return _mm_max_pd(_mm_min_pd(v, one), zero); };
                __m128d color_rg;
                __m128d color_b;  // lane 0
                if (c.pigment) {
                    const std::array<float, 3> rgb = rgb_memo.get(s.layer_latent[p]);
                    s.has_latent[p] = 0;
                    color_rg = _mm_set_pd(rgb[1], rgb[0]);
                    color_b = _mm_set_sd(rgb[2]);
                } else {
                    const __m128d alpha = _mm_set1_pd(std::max(acc[3], kNegligible));
                    color_rg = clamp(_mm_div_pd(_mm_loadu_pd(&acc[0]), alpha));
                    color_b = clamp(_mm_div_pd(_mm_loadu_pd(&acc[2]), alpha));
                }
                if (normal) {
                    const __m128d keep = _mm_set1_pd(1.0 - a);
                    const __m128d take = _mm_set1_pd(a);
                    const __m128d rg = _mm_add_pd(_mm_mul_pd(keep, _mm_loadu_pd(&b[0])),
                                                  _mm_mul_pd(take, color_rg));
                    const __m128d bl =
                        _mm_add_sd(_mm_mul_sd(keep, _mm_load_sd(&b[2])), _mm_mul_sd(take, color_b));
                    _mm_storeu_pd(&b[0], clamp(rg));
                    _mm_store_sd(&b[2], clamp(bl));
                } else {
                    std::array<double, 3> color;
                    _mm_storeu_pd(&color[0], color_rg);
                    _mm_store_sd(&color[2], color_b);
                    const std::array<double, 3> blended = blend_layer(b, color, layer.blend_mode);
                    for (size_t i = 0; i < 3; ++i)
                        b[i] = clamp_unit_nan_to_one((1.0 - a) * b[i] + a * blended[i]);
                }
                s.background_alpha[p] = (1.0 - a) * s.background_alpha[p] + a;
                return;
            }
#endif
            std::array<double, 3> color;
            if (c.pigment) {
                const std::array<float, 3> rgb = rgb_memo.get(s.layer_latent[p]);
                s.has_latent[p] = 0;
                color = {rgb[0], rgb[1], rgb[2]};
            } else {
                const double alpha = std::max(acc[3], kNegligible);
                color = {clamp_unit_nan_to_one(acc[0] / alpha),
                         clamp_unit_nan_to_one(acc[1] / alpha),
                         clamp_unit_nan_to_one(acc[2] / alpha)};
            }
            const std::array<double, 3> blended =
                normal ? color : blend_layer(b, color, layer.blend_mode);
            for (size_t i = 0; i < 3; ++i)
                b[i] = clamp_unit_nan_to_one((1.0 - a) * b[i] + a * blended[i]);
            s.background_alpha[p] = (1.0 - a) * s.background_alpha[p] + a;
        };
        // At the pixels its strokes reached; their accumulators are cleared for the next layer
        // on the way.
        uint32_t composited = 0;
#if defined(__x86_64__)
        if (c.simd == SimdLevel::avx2 && !c.pigment &&
            (layer.blend_mode < 1 || layer.blend_mode > 3)) {
            composited = pass.layer_count;
            any_painted =
                composite_normal_avx2(s, pass.layer_count, layer.opacity, lazy_flat) || any_painted;
        }
#endif
        for (uint32_t i = composited; i < pass.layer_count; ++i) {
            const uint32_t p = s.layer_list[i];
            const std::array<double, 4> acc = s.layer[p];
            s.layer[p] = {};
            s.in_layer[p] = 0;
            composite(p, acc);
        }
        if (complete_records != nullptr) {
            // The stored records are the layer's accumulators, every pixel in order.
            uint32_t p = 0;
            for (int32_t y = ty0; y < ty1; ++y) {
                const LayerPrefixPixel* row =
                    complete_records + (static_cast<size_t>(y) * static_cast<size_t>(c.width) +
                                        static_cast<size_t>(tx0));
                for (int32_t x = 0; x < tw; ++x, ++p)
                    composite(p, {row[x].r, row[x].g, row[x].b, row[x].a});
            }
        }
    }

    // Write-out.
    const bool premultiplied = request.options.premultiplied;
    if (!any_painted && !per_pixel_paper) {
        // No layer painted here: whole rows of background bytes with alpha 0.
        const auto row_bytes = static_cast<size_t>(tw) * 4u;
        for (int32_t y = ty0; y < ty1; ++y) {
            const int32_t row = request.options.top_down ? y : c.height - 1 - y;
            uint8_t* bytes = request.data + static_cast<uint64_t>(row) * stride +
                             static_cast<uint64_t>(tx0) * 4u;
            if (!from_buffer) {
                std::memcpy(bytes, c.flat_row.data(), row_bytes);
            } else if (premultiplied) {
                std::memset(bytes, 0, row_bytes);
            } else {
                for (size_t i = 0; i < row_bytes; i += 4) {
                    for (size_t k = 0; k < 3; ++k) bytes[i + k] = c.byte_round_trip[bytes[i + k]];
                    bytes[i + 3] = 0;
                }
            }
        }
        return;
    }
    const WriteRow write{c, s, premultiplied, from_buffer, per_pixel_paper};
    for (int32_t y = ty0; y < ty1; ++y) {
        const int32_t row = request.options.top_down ? y : c.height - 1 - y;
        uint8_t* bytes =
            request.data + static_cast<uint64_t>(row) * stride + static_cast<uint64_t>(tx0) * 4u;
        const auto p = static_cast<size_t>((y - ty0) * tw);
#if defined(__x86_64__)
        if (c.simd == SimdLevel::avx2) {
            write_row_avx2(write, p, tw, bytes);
            continue;
        }
#endif
        write_row_narrow(write, p, tw, bytes);
    }
}

}  // namespace tarnwick
