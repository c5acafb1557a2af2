/*
 * Turns dab values into stored spans and derives from them the bounds, tip frames, pigments and
 * chunks that go with a stroke. A span is first checked, clamped and given a provisional box;
 * finalising the stroke then recomputes each box with padding that depends on the stroke, unites
 * the boxes and rebuilds the derived lists. Chunks copy span bounds, so the bounds must be settled
 * before the lists are built.
 */
#include "engine/stroke.h"

#include <algorithm>
#include <cmath>

#include "engine/document.h"
#include "engine/numeric.h"

namespace tarnwick {

namespace {

constexpr double kMinSpanOpacity = 1e-12;
constexpr double kDegreesToRadians = 0.017453292519943295;

WorldRect capsule_bounds(Vec2 p0, Vec2 p1, double pad) {
    return {std::min(p0.x, p1.x) - pad, std::min(p0.y, p1.y) - pad, std::max(p0.x, p1.x) + pad,
            std::max(p0.y, p1.y) + pad};
}

}  // namespace

DabFrame span_dab_frame(const Stroke& stroke, const StrokeSpan& span) {
    const double dx = span.p1.x - span.p0.x;
    const double dy = span.p1.y - span.p0.y;
    const double length = std::sqrt(dx * dx + dy * dy);
    // A single dab has equal end points and so no direction; it gets angle 0.
    double angle = length > 1e-12 ? std::atan2(dy, dx) : 0.0;
    if (stroke.oriented) angle += span.angle_deg * kDegreesToRadians;
    double half_width = std::max(
        1e-6, (non_negative_nan_to_zero(span.r0) + non_negative_nan_to_zero(span.r1)) / 2.0);
    // The length is set before the aspect narrows the width, so the aspect leaves it alone. Radii
    // 2 and 4 over a segment of length 10 give half width 3 and half length 8; an aspect of 0.5
    // then cuts only the half width, to 1.5.
    const double half_length =
        stroke.stamped ? half_width : std::max(length / 2.0 + half_width, half_width);
    if (stroke.oriented) half_width = half_width * stroke.aspect;
    // The aspect can push the width below the earlier floor, and it is a divisor further down.
    half_width = std::max(half_width, 1e-6);
    const double c = std::cos(angle);
    const double s = std::sin(angle);
    DabFrame frame;
    frame.center = {(span.p0.x + span.p1.x) * 0.5, (span.p0.y + span.p1.y) * 0.5};
    frame.axis_u = {c, s};
    frame.axis_v = {-s, c};
    frame.inv_half_length = 1.0 / std::max(1e-6, half_length);
    frame.inv_half_width = 1.0 / half_width;
    frame.half_width = half_width;
    return frame;
}

PigmentLatent span_color_pigment(const StrokeSpan& span) {
    PigmentLatent latent;
    // Clamping comes before the cast, so a double too large for a float is never narrowed.
    rgb_to_pigment(static_cast<float>(clamp_unit_nan_to_one(span.color[0])),
                   static_cast<float>(clamp_unit_nan_to_one(span.color[1])),
                   static_cast<float>(clamp_unit_nan_to_one(span.color[2])), &latent);
    return latent;
}

void build_dab_frames(Stroke& stroke, uint64_t first_span, bool pigment_mixer) {
    const uint64_t n = stroke.spans.size();
    const uint64_t start = std::min<uint64_t>(first_span, n);

    // Each derived list is rebuilt from `start`, or from its own end when it is shorter: entries
    // that exist before `start` are kept, missing ones are built rather than left zero.
    if (stroke.tip_id <= 0) {
        // Swapping with a temporary gives the memory back, which clear() would not.
        std::vector<DabFrame>().swap(stroke.frames);
    } else {
        // The old size must be read before the resize. With 20 spans, 6 frames and a start of 10,
        // frames 6 to 19 are built.
        const uint64_t first_frame = std::min<uint64_t>(start, stroke.frames.size());
        stroke.frames.resize(n);
        for (uint64_t i = first_frame; i < n; ++i) {
            stroke.frames[i] = span_dab_frame(stroke, stroke.spans[i]);
        }
    }

    if (pigment_mixer) {
        const uint64_t first_pigment = std::min<uint64_t>(start, stroke.pigments.size());
        stroke.pigments.resize(n);
        for (uint64_t i = first_pigment; i < n; ++i) {
            stroke.pigments[i] = span_color_pigment(stroke.spans[i]);
        }
    } else {
        stroke.pigments.clear();
    }

    // Chunks ending before the run that holds `start` stay; the rest are rebuilt, from the
    // first missing one when fewer are kept, so that the chunks always cover every span.
    const uint64_t kept_runs = std::min<uint64_t>(stroke.chunks.size(), start / kSpansPerChunk);
    // This only ever shrinks the list. With 100 spans, a start of 70 and enough chunks, 70 / 32
    // keeps two chunks; the rest are rebuilt from span 64, with counts 32 and 4.
    stroke.chunks.resize(kept_runs);
    for (uint64_t first = kept_runs * kSpansPerChunk; first < n; first += kSpansPerChunk) {
        const uint64_t count = std::min<uint64_t>(kSpansPerChunk, n - first);
        StrokeChunk chunk;
        chunk.first = static_cast<uint32_t>(first);
        chunk.count = static_cast<uint32_t>(count);
        chunk.bounds = stroke.spans[first].bounds;
        for (uint64_t i = first + 1; i < first + count; ++i) {
            chunk.bounds = union_rect(chunk.bounds, stroke.spans[i].bounds);
        }
        stroke.chunks.push_back(chunk);
    }
}

bool Document::build_span(const Document* document, Vec2 p0, Vec2 p1, double r0, double r1,
                          const std::array<double, 3>& color, double opacity, double hardness,
                          double angle_deg, StrokeSpan* out) {
    if (document == nullptr || out == nullptr) return false;
    const Vec2 origin = document->world_origin;
    if (!within_world(p0, origin) || !within_world(p1, origin)) return false;

    double coverage = 1.0;
    // Coverage is sampled once, at the midpoint, so a span crossing the selection's edge is faded
    // as a whole.
    if (document->clip_to_selection && document->selection.has_selection()) {
        const Vec2 mid{(p0.x + p1.x) * 0.5, (p0.y + p1.y) * 0.5};
        coverage = std::clamp(document->selection.coverage_at(mid), 0.0, 1.0);
    }
    const double clipped = clamp_unit_nan_to_one(clamp_unit_nan_to_one(opacity) * coverage);
    // The last rejection comes before the first write, so `out` is unchanged whenever the result
    // is false.
    if (clipped <= kMinSpanOpacity) return false;

    StrokeSpan& span = *out;
    span.p0 = p0;
    span.p1 = p1;
    // A radius beyond the world's width describes nothing drawable; bounded, every span box
    // and every union of them stays finite.
    span.r0 = world_length_nan_to_zero(r0);
    span.r1 = world_length_nan_to_zero(r1);
    span.color = {clamp_unit_nan_to_one(color[0]), clamp_unit_nan_to_one(color[1]),
                  clamp_unit_nan_to_one(color[2])};
    span.opacity = clipped;
    span.hardness = clamp_unit_nan_to_one(hardness);
    span.angle_deg = angle_deg;

    const double radius = std::max(span.r0, span.r1);
    // With radius 10 and min_radius 0.2 the margin is 0.1, so the box is padded by 10.1 on each
    // side.
    const double margin = 0.5 * std::max(std::min(0.001 * radius, 1e-6), document->min_radius);
    span.bounds = capsule_bounds(p0, p1, std::max(0.0, margin) + radius);
    return true;
}

void Document::update_span_bounds(const Stroke& stroke, StrokeSpan& span) const {
    span.r0 = world_length_nan_to_zero(span.r0);
    span.r1 = world_length_nan_to_zero(span.r1);
    span.angle_deg = normalize_degrees(span.angle_deg);
    const double margin = span_radius(*this, stroke, span);
    const double pad = (margin > 0.0 ? margin : 0.0) + std::max(span.r0, span.r1);
    span.bounds = capsule_bounds(span.p0, span.p1, pad);
}

void Document::finalize_stroke(Stroke& stroke) const {
    stroke.tip_id = std::max(0, stroke.tip_id);
    // NaN fails the comparison and becomes 1, like anything above 1.
    stroke.aspect = stroke.aspect < 1.0 ? stroke.aspect : 1.0;
    if (stroke.aspect <= 0.05) stroke.aspect = 0.05;
    // The tip and aspect are settled first because the padding is computed from the stroke.
    for (StrokeSpan& span : stroke.spans) update_span_bounds(stroke, span);
    stroke.bounds = WorldRect{};
    if (!stroke.spans.empty()) {
        stroke.bounds = stroke.spans.front().bounds;
        for (const StrokeSpan& span : stroke.spans)
            stroke.bounds = union_rect(stroke.bounds, span.bounds);
    }
    // Starting at 0 is required: every span box may have changed, so a kept chunk could hold stale
    // bounds. Passing false empties the pigments, which exist again only after a call with true.
    build_dab_frames(stroke, 0, false);
}

}  // namespace tarnwick
