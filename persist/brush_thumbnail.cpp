// A brush's sample stroke: a fixed S-shaped stroke drawn with the brush through a temporary
// document and rendered on flat paper; the library's 96 x 48 thumbnail is one of them.

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

#include "engine/brush_settings.h"
#include "engine/canvas_view.h"
#include "engine/document.h"
#include "engine/paper_settings.h"
#include "persist/brush_identity.h"
#include "render/region_render.h"
#include "render/render_options.h"
#include "render/tile_snapshot.h"

namespace tarnwick {

namespace {

constexpr double kMinPreviewSpacing = 0.5;  // world units
constexpr int kPreviewSamples = 49;

// The stroke: one period of a sine across 84 % of the width, pressure swelling in the middle.
std::vector<PointerSample> preview_path(int32_t width, int32_t height) {
    std::vector<PointerSample> samples(kPreviewSamples);
    for (int i = 0; i < kPreviewSamples; ++i) {
        const double t = static_cast<double>(i) / (kPreviewSamples - 1);
        PointerSample& s = samples[static_cast<size_t>(i)];
        s.x = (0.08 + 0.84 * t) * width - width / 2.0;
        s.y = std::sin(2.0 * std::numbers::pi * t) * height * 0.16;
        s.t = 0.6 * t;
        s.pressure = 0.35 + 0.65 * std::sin(std::numbers::pi * t);
    }
    return samples;
}

RenderOptions preview_render_options(int32_t channel_order) {
    RenderOptions options;
    options.supersample = 1;
    options.threads = 1;
    options.stride = 0;
    options.top_down = true;
    options.premultiplied = false;
    options.channel_order = channel_order;
    options.pixel_footprint = 1.0;
    options.use_tile_rasterizer = true;
    options.use_prefix_cache = true;
    options.prefix_cache_budget = 0x8000000;
    options.tint_outside_world = false;
    options.background_from_buffer = false;
    options.pixels_per_thread = 0x4000;
    return options;
}

}  // namespace

bool render_brush_preview(const BrushRecord& record, const BrushPreviewStyle& style,
                          std::vector<uint8_t>* pixels) {
    if (pixels == nullptr || style.width < 1 || style.height < 1) return false;
    // The temporary document lives only in this call, whatever happens in it.
    const auto document = std::make_unique<Document>(256.0, 0.0, 4096);
    const int32_t tip_id = Document::add_tip(document.get(), record.tip);
    if (tip_id <= 0 && style.refused_tip == RefusedTip::fail) return false;

    BrushSettings brush = brush_preset(1);
    brush.tip_id = std::max(tip_id, 0);
    brush.size = style.brush_size;
    brush.opacity = 1.0;
    apply_brush_dynamics(record.dynamics, style.brush_size, brush);
    brush.spacing = std::max(brush.spacing, kMinPreviewSpacing);

    const std::vector<PointerSample> path = preview_path(style.width, style.height);
    Document::add_stroke(document.get(), path, style.ink, brush, document->active_layer);
    refresh_dirty_tiles(*document, 0);

    std::vector<uint8_t> rendered(static_cast<size_t>(style.width) * style.height * 4, 255);
    const CanvasView view;  // centred on (0, 0) at zoom 1 without rotation
    PaperSettings paper;    // flat, no texture, no image
    paper.color = style.paper;
    const FastRenderRect rect{0, 0, style.width, style.height};
    if (!render_region(document.get(), view, style.width, style.height, rect, rendered.data(),
                       rendered.size(), paper, preview_render_options(style.channel_order),
                       nullptr)) {
        return false;
    }
    *pixels = std::move(rendered);
    return true;
}

bool render_brush_thumbnail(const BrushRecord& record, std::vector<uint8_t>* out) {
    if (out == nullptr || !record.tip.is_valid()) return false;
    std::vector<uint8_t> pixels;
    if (!render_brush_preview(record, BrushPreviewStyle{}, &pixels)) return false;
    // Ink is what the red channel lost against the white paper.
    std::vector<uint8_t> thumbnail(static_cast<size_t>(kBrushThumbnailWidth) *
                                   kBrushThumbnailHeight);
    for (size_t i = 0; i < thumbnail.size(); ++i) {
        thumbnail[i] = static_cast<uint8_t>(255 - pixels[i * 4]);
    }
    *out = std::move(thumbnail);
    return true;
}

}  // namespace tarnwick
