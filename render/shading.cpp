/*
 * Computes the colour and opacity of one point by compositing a document's visible layers over a
 * background. visible_layers first turns the layer order into a filtered list with opacities,
 * blend modes and the colour mixer. shade_point walks that list: span coverage gathers in a stroke
 * state, finished strokes are flushed into a layer state, and the layer's colour is blended into
 * the running result. The list must come from the same document as the one being shaded, since its
 * ids select the refs and its pigment flag decides how colours accumulate.
 */
#include "render/shading.h"

#include <algorithm>
#include <cmath>

#include "render/stroke_coverage.h"
#include "render/tile_snapshot.h"

namespace tarnwick {

namespace {

// Coverage and opacity at or below this are skipped; it also serves as the smallest divisor when a
// layer's colour is un-premultiplied.
constexpr double kNegligible = 1e-12;

bool is_pigment_mode(int32_t mixer_mode) {
    return mixer_mode == 1 || mixer_mode == 2;
}

// The span behind a ref when the ref still describes a drawn span of `layer_id` that meets
// `box`; null otherwise. `check_layer` is off when the refs were already picked per layer.
const StrokeSpan* drawn_span(const Document& document, const SpanRef& ref, const WorldRect& box,
                             int32_t layer_id, bool check_layer) {
    if (!rects_meet(ref.bounds, box)) return nullptr;
    // A ref holds only positions, so both indices are checked against the document's current sizes
    // before they are used.
    if (ref.stroke_index < 0 ||
        static_cast<uint64_t>(ref.stroke_index) >= document.strokes.size()) {
        return nullptr;
    }
    const Stroke& stroke = document.strokes[static_cast<size_t>(ref.stroke_index)];
    if (!stroke.visible || !stroke.enabled) return nullptr;
    if (check_layer && stroke.layer_id != layer_id) return nullptr;
    if (ref.span_index < 0 || static_cast<uint64_t>(ref.span_index) >= stroke.spans.size()) {
        return nullptr;
    }
    const StrokeSpan& span = stroke.spans[static_cast<size_t>(ref.span_index)];
    // The ref carries its own copy of the bounds; the span's current bounds have the last word.
    return rects_meet(span.bounds, box) ? &span : nullptr;
}

// The layer's colour at the point, un-premultiplied, in [0, 1].
std::array<double, 3> layer_color(const LayerCoverageState& layer, bool pigment) {
    if (pigment) {
        const std::array<float, 3> rgb = pigment_latent_to_rgb(layer.latent);
        return {rgb[0], rgb[1], rgb[2]};
    }
    // The stored colour is multiplied by alpha, so 0.2 at alpha 0.5 gives 0.4. The floor keeps an
    // empty layer from dividing by zero.
    const double alpha = std::max(layer.alpha, kNegligible);
    return {clamp_unit_nan_to_one(layer.color[0] / alpha),
            clamp_unit_nan_to_one(layer.color[1] / alpha),
            clamp_unit_nan_to_one(layer.color[2] / alpha)};
}

}  // namespace

VisibleLayers visible_layers(const Document& document) {
    VisibleLayers visible;
    visible.mixer = &get_color_mixer(document.mixer_mode);
    visible.pigment = is_pigment_mode(document.mixer_mode);
    // The result keeps this order, and shade_point blends each layer over those before it, so the
    // first id lies at the bottom.
    for (const int32_t id : document.layer_order) {
        // A repeated id (a malformed order) must not draw its layer twice.
        const bool taken =
            std::any_of(visible.layers.begin(), visible.layers.end(),
                        [&](const VisibleLayer& layer) { return layer.layer_id == id; });
        if (taken) continue;
        const auto layer = std::find_if(document.layers.begin(), document.layers.end(),
                                        [&](const Layer& candidate) { return candidate.id == id; });
        if (layer == document.layers.end() || !layer->visible) continue;
        const double opacity = clamp_unit_nan_to_one(layer->opacity);
        if (opacity <= kNegligible) continue;
        visible.layers.push_back({id, opacity, layer->blend_mode});
    }
    return visible;
}

// Gives the blended colour at full strength; shade_point applies the layer's opacity afterwards.
// For base 0.5 and c 0.4, multiply gives 0.2, screen 0.7 and add 0.9.
std::array<double, 3> blend_layer(const std::array<double, 3>& base, const std::array<double, 3>& c,
                                  int32_t blend_mode) {
    std::array<double, 3> out{};
    for (size_t i = 0; i < 3; ++i) {
        switch (static_cast<BlendMode>(blend_mode)) {
            case BlendMode::multiply:
                out[i] = base[i] * c[i];
                break;
            case BlendMode::screen:
                out[i] = 1.0 - (1.0 - base[i]) * (1.0 - c[i]);
                break;
            case BlendMode::add: {
                const double sum = base[i] + c[i];
                // A sum of 1.3 becomes 1, and so does a NaN, because it fails the comparison.
                const double upper = sum < 1.0 ? sum : 1.0;
                out[i] = upper > 0.0 ? upper : 0.0;
                break;
            }
            // Any other mode value simply replaces the base.
            default:
                out[i] = c[i];
                break;
        }
    }
    return out;
}

std::array<double, 4> shade_point(const Document& document, Vec2 q, const TileSnapshot& snapshot,
                                  const std::array<double, 3>& background, double footprint,
                                  const VisibleLayers& visible) {
    std::array<double, 3> color{clamp_unit_nan_to_one(background[0]),
                                clamp_unit_nan_to_one(background[1]),
                                clamp_unit_nan_to_one(background[2])};
    // Counts only what the layers add; the background contributes colour but no alpha.
    double alpha = 0.0;
    // Most of a frame lies where no span reaches: nothing below would change the background.
    if (snapshot.span_refs.empty()) return {color[0], color[1], color[2], alpha};

    // Spans reach the point from as far as half a sample beyond their bounds.
    const double margin = std::isfinite(footprint) && footprint > 0.0
                              ? std::max(0.0, (footprint - document.min_radius) * 0.5)
                              : 0.0;
    // With a footprint of 3 and a min_radius of 1 the margin is 1. A footprint no larger than
    // min_radius shrinks the box to the point itself.
    const WorldRect box{q.x - margin, q.y - margin, q.x + margin, q.y + margin};
    const SpanBin bin = snapshot_bin_at(snapshot, q);
    TipMemo memo;
    // The fallback replaces only the mixer; the pigment flag still comes from `visible`, so the
    // two must agree.
    const IColorMixer& mixer =
        visible.mixer != nullptr ? *visible.mixer : get_color_mixer(document.mixer_mode);

    for (const VisibleLayer& layer : visible.layers) {
        // A negative single_layer_id lets all layers through.
        if (snapshot.single_layer_id >= 0 && snapshot.single_layer_id != layer.layer_id) continue;
        const std::span<const SpanRef> refs = snapshot_span_refs(snapshot, bin, layer.layer_id);
        if (refs.empty()) continue;

        LayerCoverageState accumulated;
        StrokeCoverageState stroke_state;
        for (const SpanRef& ref : refs) {
            // A bin that is not per layer can mix refs of several layers, so the layer is checked
            // here.
            const StrokeSpan* span = drawn_span(document, ref, box, layer.layer_id, !bin.per_layer);
            if (span == nullptr) continue;
            const Stroke& stroke = document.strokes[static_cast<size_t>(ref.stroke_index)];
            const double k = span_coverage(&document, stroke, *span, q, &memo, footprint);
            if (k <= kNegligible) continue;
            // Refs of one stroke must be adjacent: for 4, 4, 7 stroke 4 is flushed when 7 arrives,
            // while 4, 7, 4 would composite stroke 4 in two separate parts.
            if (ref.stroke_index != stroke_state.stroke_index) {
                flush_stroke(stroke_state, accumulated, mixer, visible.pigment);
                stroke_state.stroke_index = ref.stroke_index;
                stroke_state.erase = stroke.erase != 0;
            }
            accumulate_span(stroke, static_cast<uint64_t>(ref.span_index), *span, q, k,
                            visible.pigment, stroke_state);
        }
        // The last stroke has no successor to trigger its flush.
        flush_stroke(stroke_state, accumulated, mixer, visible.pigment);

        const double a = clamp_unit_nan_to_one(accumulated.alpha * layer.opacity);
        if (a <= kNegligible) continue;
        const std::array<double, 3> c = layer_color(accumulated, visible.pigment);
        const std::array<double, 3> blended = blend_layer(color, c, layer.blend_mode);
        for (size_t i = 0; i < 3; ++i)
            color[i] = clamp_unit_nan_to_one((1.0 - a) * color[i] + a * blended[i]);
        // Two layers at 0.5 each give 0.5, then 0.75.
        alpha = (1.0 - a) * alpha + a;
    }
    return {clamp_unit_nan_to_one(color[0]), clamp_unit_nan_to_one(color[1]),
            clamp_unit_nan_to_one(color[2]), clamp_unit_nan_to_one(alpha)};
}

}  // namespace tarnwick
