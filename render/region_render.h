#pragma once

#include <cstdint>

#include "engine/canvas_view.h"
#include "engine/document.h"
#include "engine/geometry.h"
#include "engine/paper_settings.h"
#include "render/render_options.h"

namespace tarnwick {

// What one render call did.
struct RenderStats {
    uint64_t render_us = 0;              // steady-clock microseconds of the whole call
    uint64_t threads = 0;                // bands the rows were cut into (1: the calling thread)
    uint64_t snapshots = 0;              // 1 for a region snapshot, else cell snapshots fetched
    uint64_t layer_pixels_restored = 0;  // tile rasteriser only; 0 on the banded path
    uint64_t live_pixels_restored = 0;
    uint64_t prefix_cache_bytes = 0;
};

// Renders the pixel rectangle `rect` (clipped to width x height) of `document` seen through
// `view` into the caller's 32-bit buffer: every pixel (or each of its supersample x supersample
// samples) gets its background (the paper, or the buffer's own colour) with the strokes shaded
// over it; the written alpha is the strokes' alpha. With use_tile_rasterizer and one sample per
// pixel the tile rasteriser draws the rectangle (same bytes); otherwise rows are cut into bands
// that run on worker threads. The bytes do not depend on the number of threads, on how a frame
// is cut into rectangles, or on the world origin. The banded path fetches and updates the
// document's tile cache on the calling thread before any worker starts.
//
// False, with nothing written, for a null document or an unusable buffer (a non-positive side,
// null data, a stride below width x 4, sizes that overflow, or fewer bytes than the rows need),
// and when a band or the tile rasteriser fails; true otherwise, also for a rectangle that is empty
// after clipping. `stats` may be null.
bool render_region(Document* document, const CanvasView& view, int32_t width, int32_t height,
                   const FastRenderRect& rect, uint8_t* data, uint64_t size,
                   const PaperSettings& paper, const RenderOptions& options, RenderStats* stats);

// Tints the pixels of `clipped` whose centres lie outside `world_box` (the world origin +- 1e12):
// colour bytes within one and a half pixels of the box take the edge tint, those farther out
// the outside tint; alpha bytes stay. `clipped` must lie inside the width x height buffer.
void tint_outside_world(const WorldRect& world_box, const CanvasView& view, int32_t width,
                        int32_t height, const FastRenderRect& clipped, uint8_t* data,
                        uint64_t stride, bool top_down);

}  // namespace tarnwick
