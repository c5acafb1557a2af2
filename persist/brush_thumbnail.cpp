// The 96 x 48 preview of a brush: a fixed S-shaped stroke drawn with the brush through a
// temporary document and rendered on white paper.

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

constexpr int32_t kThumbnailWidth = kBrushThumbnailWidth;
constexpr int32_t kThumbnailHeight = kBrushThumbnailHeight;
constexpr double kThumbnailBrushSize = 20.16;  // world units, which the view shows 1:1
constexpr double kMinThumbnailSpacing = 0.5;   // world units
constexpr int kThumbnailSamples = 49;

// The stroke: one period of a sine across 84 % of the width, pressure swelling in the middle.
std::vector<PointerSample> thumbnail_path() {
    std::vector<PointerSample> samples(kThumbnailSamples);
    for (int i = 0; i < kThumbnailSamples; ++i) {
        const double t = static_cast<double>(i) / (kThumbnailSamples - 1);
        PointerSample& s = samples[static_cast<size_t>(i)];
        s.x = (0.08 + 0.84 * t) * kThumbnailWidth - kThumbnailWidth / 2.0;
        s.y = std::sin(2.0 * std::numbers::pi * t) * kThumbnailHeight * 0.16;
        s.t = 0.6 * t;
        s.pressure = 0.35 + 0.65 * std::sin(std::numbers::pi * t);
    }
    return samples;
}

RenderOptions thumbnail_render_options() {
    RenderOptions options;
    options.supersample = 1;
    options.threads = 1;
    options.stride = 0;
    options.top_down = true;
    options.premultiplied = false;
    options.channel_order = 0;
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

bool render_brush_thumbnail(const BrushRecord& record, std::vector<uint8_t>* out) {
    if (out == nullptr || !record.tip.is_valid()) return false;
    // The temporary document lives only in this call, whatever happens in it.
    const auto document = std::make_unique<Document>(256.0, 0.0, 4096);
    const int32_t tip_id = Document::add_tip(document.get(), record.tip);
    if (tip_id <= 0) return false;

    BrushSettings brush = brush_preset(1);
    brush.tip_id = tip_id;
    brush.size = kThumbnailBrushSize;
    brush.opacity = 1.0;
    apply_brush_dynamics(record.dynamics, kThumbnailBrushSize, brush);
    brush.spacing = std::max(brush.spacing, kMinThumbnailSpacing);

    const std::vector<PointerSample> path = thumbnail_path();
    Document::add_stroke(document.get(), path, {0.0, 0.0, 0.0}, brush, document->active_layer);
    refresh_dirty_tiles(*document, 0);

    std::vector<uint8_t> pixels(static_cast<size_t>(kThumbnailWidth) * kThumbnailHeight * 4, 255);
    const CanvasView view;      // centred on (0, 0) at zoom 1 without rotation
    const PaperSettings paper;  // white, no texture, no image
    const FastRenderRect rect{0, 0, kThumbnailWidth, kThumbnailHeight};
    if (!render_region(document.get(), view, kThumbnailWidth, kThumbnailHeight, rect, pixels.data(),
                       pixels.size(), paper, thumbnail_render_options(), nullptr)) {
        return false;
    }
    // Ink is what the red channel lost against the white paper.
    std::vector<uint8_t> thumbnail(static_cast<size_t>(kThumbnailWidth) * kThumbnailHeight);
    for (size_t i = 0; i < thumbnail.size(); ++i) {
        thumbnail[i] = static_cast<uint8_t>(255 - pixels[i * 4]);
    }
    *out = std::move(thumbnail);
    return true;
}

}  // namespace tarnwick
