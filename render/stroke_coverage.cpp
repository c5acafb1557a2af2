/*
 * Evaluates strokes point by point: how much one span covers a point, how spans merge into a
 * stroke, and how the stroke enters its layer. span_coverage turns a distance into an edge value,
 * times the tip's if there is one, and scales it by opacity. accumulate_span merges that into the
 * caller's state by maximum, capped build-up or density sum, and flush_stroke composites the state
 * and resets it. A stroke's spans must therefore arrive together, with a flush before the next
 * stroke. The tile compositor repeats several of these formulas, so a change in arithmetic or
 * operand order must be made in both.
 */
#include "render/stroke_coverage.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "engine/capsule_distance.h"
#include "render/sdf_tip.h"

namespace tarnwick {

namespace {

constexpr double kDegreesToRadians = 0.017453292519943295;
constexpr double kLn2 = 0.6931471805599453;
// A build-up dab's soft edge is cut where it falls below 1/4096.
constexpr double kBuildUpCutoff = 0.000244140625;
constexpr double kNegligible = 1e-12;

// max(r0, r1, 0), a NaN radius counting as 0 as in span_radius.
double largest_radius(const StrokeSpan& span) {
    return std::max(non_negative_nan_to_zero(span.r0), non_negative_nan_to_zero(span.r1));
}

bool is_positive_finite(double v) {
    return std::isfinite(v) && v > 0.0;
}

// The build-up falloff exponent, at least 0.1; a NaN counts as the stroke default 1, as in
// span_radius, so that the reach and the coverage agree.
double falloff_exponent(const Stroke& stroke) {
    const double k = std::isnan(stroke.falloff_exponent) ? 1.0 : stroke.falloff_exponent;
    return std::max(k, 0.1);
}

double length(double x, double y) {
    return std::sqrt(x * x + y * y);
}

// Distance to an ellipse of fixed orientation swept along the span: the across axis is divided
// by the aspect, and the distance found in that frame is scaled back along the direction of the
// nearest point.
double oriented_distance(const Stroke& stroke, const StrokeSpan& span, Vec2 q) {
    const double a = span.angle_deg * kDegreesToRadians;
    const double c = std::cos(a);
    const double s = std::sin(a);
    const double aspect = stroke.aspect < 1.0 ? stroke.aspect : 1.0;  // a NaN aspect counts as 1
    // The floor of 0.05 keeps the divisions by k finite even for a zero or negative aspect.
    const double k = std::max(aspect, 0.05);
    const double dx = span.p1.x - span.p0.x;
    const double dy = span.p1.y - span.p0.y;
    const double du = dx * c + dy * s;
    const double dv = (-dx * s + dy * c) / k;
    const double qx = q.x - span.p0.x;
    const double qy = q.y - span.p0.y;
    const double wu = qx * c + qy * s;
    const double wv = (-qx * s + qy * c) / k;
    const double len2 = du * du + dv * dv;
    const double eps = std::min(largest_radius(span) * 1e-6, 1e-8);
    double t = 0.0;
    // A span no longer than eps has no usable direction: t stays 0, so p0 and r0 alone count and a
    // zero len2 is never divided by.
    if (len2 > eps * eps) t = std::clamp((du * wu + dv * wv) / len2, 0.0, 1.0);
    const double eu = wu - t * du;
    const double ev = wv - t * dv;
    const double d = length(eu, ev);
    const double r = std::max((1.0 - t) * span.r0 + t * span.r1, 0.0);
    const double f = d - r;
    if (d > 0.0) {
        // With k = 0.5 and an offset purely across, the factor is 0.5, so f = 4 in the stretched
        // frame is 2 in world units; purely along, the factor is 1.
        const double across = k * ev / d;
        const double along = eu / d;
        return f * std::sqrt(across * across + along * along);
    }
    // On the centre line there is no direction to scale along, so the factor of the across axis,
    // the smallest possible, is used.
    return f * k;
}

// Index of `span` in the stroke's spans, or the span count when it is not one of them (a copy).
size_t index_in_stroke(const Stroke& stroke, const StrokeSpan& span) {
    const StrokeSpan* first = stroke.spans.data();
    const size_t n = stroke.spans.size();
    if (n == 0 || &span < first || &span >= first + n) return n;
    return static_cast<size_t>(&span - first);
}

// A hit needs a non-null pointer, so an id without a tip is looked up again on each call. The memo
// is keyed by id alone and points into the document's map: it must not be shared between documents
// or outlive the tip's entry.
const SdfBrushTip* find_tip(const Document& document, int32_t tip_id, TipMemo* memo) {
    if (memo != nullptr && memo->tip_id == tip_id && memo->tip != nullptr) return memo->tip;
    const auto found = document.tips.find(tip_id);
    const SdfBrushTip* tip = found != document.tips.end() ? &found->second : nullptr;
    if (memo != nullptr) *memo = {tip_id, tip};
    return tip;
}

// Bilinear sample of the tip's distance grid at relative position (x, y) in [0, 1]^2, with the
// weights and the blend in floats.
float sample_tip_distance(const SdfBrushTip& tip, double x, double y) {
    const int32_t w = tip.width;
    const int32_t h = tip.height;
    // Positions 0 and 1 fall on the first and last samples: in a grid 5 wide, x = 0.6 gives gx =
    // 2.4, so samples 2 and 3 blend with weight 0.4 on the latter. Positions outside take the
    // border's value.
    const double gx = clamp_unit_nan_to_one(x) * static_cast<double>(w - 1);
    const double gy = clamp_unit_nan_to_one(y) * static_cast<double>(h - 1);
    // gx and gy lie in [0, side - 1], so the floors convert safely.
    const int32_t ix = std::clamp(static_cast<int32_t>(std::floor(gx)), 0, w - 1);
    const int32_t iy = std::clamp(static_cast<int32_t>(std::floor(gy)), 0, h - 1);
    // On the last column or row the neighbour is the sample itself, which keeps the read inside
    // the grid.
    const int32_t ix1 = std::min(ix + 1, w - 1);
    const int32_t iy1 = std::min(iy + 1, h - 1);
    const float fx = static_cast<float>(gx - ix);
    const float fy = static_cast<float>(gy - iy);
    const float* row0 = tip.distances.data() + static_cast<size_t>(iy) * static_cast<size_t>(w);
    const float* row1 = tip.distances.data() + static_cast<size_t>(iy1) * static_cast<size_t>(w);
    const float top = fx * row0[ix1] + (1.0f - fx) * row0[ix];
    const float bottom = fx * row1[ix1] + (1.0f - fx) * row1[ix];
    return (1.0f - fy) * top + fy * bottom;
}

// The soft round edge of a build-up dab without a tip: full inside the hard core, then a falloff
// exp(-ln 2 x^k) over 0.8 of the soft part of the radius, cut below 1/4096.
double build_up_edge_at(const Stroke& stroke, const StrokeSpan& span, double d) {
    const double rmax = largest_radius(span);
    if (!(rmax > 0.0)) return d <= 0.0 ? 1.0 : 0.0;
    const double h = clamp_unit_nan_to_one(span.hardness);
    const double core = h * rmax;
    // For a constant radius this is the distance from the centre line, since d is measured from
    // the rim.
    const double m = std::max(rmax + d, 0.0);
    if (core >= m) return 1.0;
    const double w = 0.8 * (1.0 - h) * rmax;
    // At hardness 1 the falloff has no width: points past the core get 0, and the division by w is
    // not reached.
    if (w <= kNegligible) return 0.0;
    // With rmax = 10 and hardness 0.5, core is 5 and w is 4, so d = -1 gives m = 9 and exactly one
    // w past the core: v = 0.5. At exponent 1 the value halves with each further w and is cut
    // beyond 12 of them.
    const double v = std::exp(-kLn2 * std::pow((m - core) / w, falloff_exponent(stroke)));
    return v < kBuildUpCutoff ? 0.0 : v;
}

// G_c(t) = c^2 t - (2/3) c t^3 + t^5 / 5, the antiderivative of (c - t^2)^2.
double density_antiderivative(double c, double t) {
    const double t2 = t * t;
    return c * c * t - (2.0 / 3.0) * c * (t2 * t) + (t2 * t2 * t) / 5.0;
}

}  // namespace

double build_up_edge(const Stroke& stroke, const StrokeSpan& span, double d) {
    return build_up_edge_at(stroke, span, d);
}

double span_distance(const Stroke& stroke, const StrokeSpan& span, Vec2 q) {
    if (stroke.oriented) return oriented_distance(stroke, span, q);
    if (!stroke.stamped || stroke.tip_id > 0) {
        return capsule_distance(q, span.p0, span.p1, span.r0, span.r1);
    }
    const double mx = (span.p0.x + span.p1.x) / 2.0;
    const double my = (span.p0.y + span.p1.y) / 2.0;
    return length(q.x - mx, q.y - my) - std::max((span.r0 + span.r1) / 2.0, 0.0);
}

double edge_falloff(const StrokeSpan& span, double d, double footprint) {
    const double rmax = largest_radius(span);
    const double h = clamp_unit_nan_to_one(span.hardness);
    const double w = 0.5 * std::max(std::min(0.001 * rmax, 1e-6), footprint);
    // The ramp runs from e to w. With rmax = 10, hardness 0.8 and footprint 1, w = 0.5 and e =
    // -2.5, so d = -1 lies halfway: u = 0.5 and the result is 0.5.
    const double e = -w - (1.0 - h) * rmax;
    // Radius 0 with footprint 0 makes w and e equal; a step replaces the division by zero.
    if (std::abs(w - e) <= 1e-16) return d < e ? 1.0 : 0.0;
    const double u = clamp_unit_nan_to_one((d - e) / (w - e));
    return 1.0 - u * u * (3.0 - 2.0 * u);
}

double span_tip_coverage(const Document* document, const Stroke& stroke, const StrokeSpan& span,
                         Vec2 q, TipMemo* memo, double footprint) {
    if (document == nullptr || stroke.tip_id <= 0) return 0.0;
    const SdfBrushTip* tip = find_tip(*document, stroke.tip_id, memo);
    if (tip == nullptr || !tip->is_valid()) return 0.0;

    const size_t index = index_in_stroke(stroke, span);
    // A stroke that holds no frame at this index has its frame derived from the span instead.
    const DabFrame frame =
        index < stroke.frames.size() ? stroke.frames[index] : span_dab_frame(stroke, span);
    const double rx = q.x - frame.center.x;
    const double ry = q.y - frame.center.y;
    // Maps [-1, 1] along the frame's axis to [0, 1] of the grid: half length 4 and an offset of 2
    // give 2 * 0.25 / 2 + 0.5 = 0.75.
    const double x =
        (rx * frame.axis_u.x + ry * frame.axis_u.y) * frame.inv_half_length / 2.0 + 0.5;
    const double y = (rx * frame.axis_v.x + ry * frame.axis_v.y) * frame.inv_half_width / 2.0 + 0.5;
    // Points up to a quarter of the grid's extent outside it are still evaluated, with the
    // border's distance.
    if (x < -0.25 || x > 1.25 || y < -0.25 || y > 1.25) return 0.0;

    // The footprint in grid samples: 64 samples over a half length of 8 are 4 per world unit, so a
    // footprint of 0.5 becomes 2.
    const double tip_footprint =
        is_positive_finite(footprint)
            ? static_cast<double>(tip->width) * footprint * frame.inv_half_length * 0.5
            : 0.0;
    const float d = sample_tip_distance(*tip, x, y);
    return clamp_unit_nan_to_one(
        sdf_tip_coverage_filtered(*tip, d, static_cast<float>(tip_footprint)));
}

double span_coverage(const Document* document, const Stroke& stroke, const StrokeSpan& span, Vec2 q,
                     TipMemo* memo, double footprint) {
    if (document == nullptr) return 0.0;
    const double effective = is_positive_finite(footprint) ? footprint : document->min_radius;
    double v = 0.0;
    if (stroke.tip_id > 0) {
        // The tip goes first, so points it misses skip the distance computation.
        const double t = span_tip_coverage(document, stroke, span, q, memo, effective);
        if (t <= kNegligible) return 0.0;
        v = edge_falloff(span, span_distance(stroke, span, q), effective) * t;
        if (stroke.render_mode == static_cast<int32_t>(StrokeRenderMode::build_up)) {
            // Applied before the opacity, so the exponent shapes the edge and tip value but not
            // the span's opacity.
            v = std::pow(clamp_unit_nan_to_one(v), falloff_exponent(stroke));
        }
    } else {
        const double d = span_distance(stroke, span, q);
        // A footprint above min_radius extends the reach by half the excess (3 against 1 adds 1);
        // a smaller one does not shrink it. The tile path computes the same reach and must stay in
        // step.
        const double reach = span_radius(*document, stroke, span) +
                             std::max((effective - document->min_radius) * 0.5, 0.0);
        if (d >= reach) return 0.0;
        v = stroke.render_mode == static_cast<int32_t>(StrokeRenderMode::build_up)
                ? build_up_edge_at(stroke, span, d)
                : edge_falloff(span, d, effective);
    }
    return clamp_unit_nan_to_one(v * span.opacity);
}

double sample_flow(const Stroke& stroke, const StrokeSpan& span) {
    if (stroke.render_mode == static_cast<int32_t>(StrokeRenderMode::wash)) {
        // The opacity is taken relative to the cap because density_to_opacity multiplies the cap
        // back in: flow 0.5, opacity 0.4 and cap 0.8 give 0.5 * 0.5 = 0.25.
        return clamp_unit_nan_to_one(std::max(0.01, stroke.flow)) *
               clamp_unit_nan_to_one(span.opacity / std::max(1e-12, stroke.accumulation_cap));
    }
    return clamp_unit_nan_to_one(span.opacity);
}

// Returning 0 for empty or reversed limits lets segment_density pass clipped intervals without
// checking them. With c = norm = 1, the integral from 0 to 1 is 1 - 2/3 + 1/5 = 8/15.
double density_integral(double c, double norm, double a, double b) {
    if (!(a < b)) return 0.0;
    return norm * (density_antiderivative(c, b) - density_antiderivative(c, a));
}

double segment_density(const StrokeSpan& span, Vec2 q, double flow) {
    const double f = clamp_unit_nan_to_one(flow);
    if (f <= kNegligible) return 0.0;

    const double dx = span.p1.x - span.p0.x;
    const double dy = span.p1.y - span.p0.y;
    const double wx = q.x - span.p0.x;
    const double wy = q.y - span.p0.y;
    const double len2 = dx * dx + dy * dy;
    const double rmax = largest_radius(span);
    const double eps = std::min(rmax * 1e-6, 1e-8);
    double l = 0.0;
    double a = 0.0;
    double t = 0.0;
    if (len2 > eps * eps) {
        l = std::sqrt(len2);
        // The offset a stays unclamped, as the chord limits below need q's true position along the
        // axis; only t, which picks the radius, is clamped.
        a = (wx * dx + wy * dy) / l;
        t = a / l < 0.0 ? 0.0 : std::min(1.0, a / l);
    }

    // The radius at the nearest point stands for the whole span, so a taper is treated as locally
    // constant.
    const double r = std::max((1.0 - t) * span.r0 + t * span.r1, 0.0);
    if (!(r > 0.0)) return 0.0;
    const double r2 = r * r;
    const double w2 = wx * wx + wy * wy;
    const double p2 = std::max(w2 - a * a, 0.0);  // squared distance from the axis
    if (p2 >= r2) return 0.0;

    // Dab profile: 1 inside the core c0, norm (R^2 - r^2)^2 outside it.
    const double c0 = clamp_unit_nan_to_one(span.hardness) * r;
    const double c02 = c0 * c0;
    // At hardness 1 the difference is 0; the floor keeps norm finite.
    const double soft = std::max(r2 * 1e-12, r2 - c02);
    const double norm = 1.0 / (soft * soft);
    const double dab =
        2.0 * (c0 + norm * (density_antiderivative(r2, r) - density_antiderivative(r2, c0)));
    if (!(dab > 0.0)) return 0.0;
    // One dab width of path through the centre adds density -ln(1 - f), which density_to_opacity
    // undoes: f = 0.5 gives 0.693, and 1 - exp(-0.693) = 0.5. The limit of 0.99 keeps the
    // logarithm finite at full flow.
    const double gain = -std::log(1.0 - std::min(0.99, f)) / dab;

    if (l > 0.0) {
        // Chord through q's distance from the axis: the span covers offsets [-a, l - a] of it.
        const double cw = r2 - p2;
        const double hw = std::sqrt(cw);
        const double hc = c02 > p2 ? std::sqrt(c02 - p2) : 0.0;
        // With hc = 3, l = 10 and a = 2, the span covers [-2, 8] and the core [-3, 3], so 5 units
        // count in full.
        const double core = std::max(0.0, std::min(hc, l - a) - std::max(-hc, -a));
        const double before = density_integral(cw, norm, std::max(-hw, -a), std::min(-hc, l - a));
        const double after = density_integral(cw, norm, std::max(hc, -a), std::min(hw, l - a));
        return std::max(0.0, (core + before + after) * gain);
    }
    // Without a direction there is no chord: the dab counts as a path of length r at q's profile
    // value.
    const double profile = c02 >= w2 ? 1.0 : norm * ((r2 - w2) * (r2 - w2));
    return std::max(0.0, r * profile * gain);
}

double density_to_opacity(const Stroke& stroke, double density) {
    const double o = density > 0.0 ? 1.0 - std::exp(-density) : 0.0;
    if (stroke.render_mode == static_cast<int32_t>(StrokeRenderMode::wash)) {
        // Uses the same 0.99 limit as the gain, so o / flow can reach 1 at full flow. With flow
        // 0.5 and cap 0.8, o = 0.25 gives 0.4.
        const double flow = std::min(0.99, clamp_unit_nan_to_one(std::max(0.01, stroke.flow)));
        return clamp_unit_nan_to_one(stroke.accumulation_cap) * std::min(1.0, o / flow);
    }
    return o;
}

double combine_opacity_flow(const Stroke& stroke, double coverage, double span_coverage) {
    const double k = clamp_unit_nan_to_one(span_coverage);
    if (stroke.render_mode == static_cast<int32_t>(StrokeRenderMode::build_up)) {
        const double cap = clamp_unit_nan_to_one(stroke.accumulation_cap);
        // A vanishing cap admits no coverage and must not become a divisor.
        if (cap <= kNegligible) return 0.0;
        // Both coverages are taken as fractions of the cap, so the result approaches it without
        // passing it: cap 0.8 with 0.4 and 0.4 gives 0.8 * (1 - 0.5 * 0.5) = 0.6.
        return cap * (1.0 - (1.0 - clamp_unit_nan_to_one(k / cap)) *
                                (1.0 - clamp_unit_nan_to_one(coverage / cap)));
    }
    return std::max(k, clamp_unit_nan_to_one(coverage));
}

PigmentLatent span_pigment(const Stroke& stroke, uint64_t span_index, const StrokeSpan& span) {
    if (span_index < stroke.pigments.size())
        return stroke.pigments[static_cast<size_t>(span_index)];
    return span_color_pigment(span);
}

void accumulate_span(const Stroke& stroke, uint64_t span_index, const StrokeSpan& span, Vec2 q,
                     double span_value, bool pigment, StrokeCoverageState& state) {
    const int32_t mode = stroke.render_mode;
    if (mode == static_cast<int32_t>(StrokeRenderMode::accumulated) ||
        mode == static_cast<int32_t>(StrokeRenderMode::wash)) {
        const double density = segment_density(span, q, sample_flow(stroke, span));
        // Compares with the previous span only: an index that returns after another span is added
        // again.
        if (!state.last_span_valid || state.last_span != span_index) {
            if (density > 0.0) state.density_sum += density;
            state.last_span = span_index;
            state.last_span_valid = true;
        }
        state.coverage = density_to_opacity(stroke, state.density_sum);
    } else if (mode == static_cast<int32_t>(StrokeRenderMode::plain) ||
               mode == static_cast<int32_t>(StrokeRenderMode::build_up)) {
        state.coverage = combine_opacity_flow(stroke, state.coverage, span_value);
    }
    // Runs in every mode, so a density stroke too takes its colour from its strongest single span.
    // On a tie the earlier span keeps it.
    if (span_value > state.best_coverage) {
        state.best_coverage = span_value;
        state.best_color = span.color;
        if (pigment) state.best_latent = span_pigment(stroke, span_index, span);
    }
}

void flush_stroke(StrokeCoverageState& stroke, LayerCoverageState& layer, const IColorMixer& mixer,
                  bool pigment) {
    // The state is cleared ahead of the early returns, so a negligible stroke leaves nothing
    // behind. The best colour and record may stay, as the next span above zero overwrites them;
    // the stroke index and erase flag are the caller's to set.
    const double a = stroke.coverage;
    stroke.coverage = 0.0;
    stroke.density_sum = 0.0;
    stroke.last_span_valid = false;
    stroke.last_span = 0;
    stroke.best_coverage = 0.0;
    if (a <= kNegligible) return;
    if (stroke.erase) {
        // Premultiplied colour must fade along with alpha; a pigment record is not premultiplied,
        // so only alpha drops.
        if (!pigment) {
            for (double& channel : layer.color) channel *= 1.0 - a;
        }
        layer.alpha *= 1.0 - a;
        return;
    }
    if (pigment) {
        // An empty layer takes the stroke's record whole, so no leftover pigment mixes in.
        if (!layer.has_latent || layer.alpha <= kNegligible) {
            layer.latent = stroke.best_latent;
            layer.has_latent = true;
            layer.alpha = a;
            return;
        }
        // The stroke's share of the mix is a / alpha: a = 0.5 over a layer alpha of 0.5 gives
        // alpha 0.75 and weight 2/3.
        const double alpha = (1.0 - a) * layer.alpha + a;
        if (alpha > kNegligible)
            lerp_pigment_latent(&layer.latent, stroke.best_latent,
                                clamp_unit_nan_to_one(a / alpha));
        layer.alpha = alpha;
        return;
    }
    layer.color = mixer.mix(layer.color, stroke.best_color, a);
    layer.alpha = (1.0 - a) * layer.alpha + a;
}

}  // namespace tarnwick
