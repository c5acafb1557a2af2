#pragma once

#include <cstdint>

#include "engine/canvas_view.h"
#include "engine/document.h"
#include "engine/geometry.h"
#include "engine/paper_settings.h"
#include "render/region_render.h"
#include "render/render_options.h"

namespace tarnwick {

// One call of the tile rasteriser, as the region render fills it.
struct TileRenderRequest {
    CanvasView view;  // sanitised
    int32_t width = 0;
    int32_t height = 0;
    // Pixel rectangle [x0, x1) x [y0, y1); clipped to the target here.
    int32_t x0 = 0;
    int32_t y0 = 0;
    int32_t x1 = 0;
    int32_t y1 = 0;
    uint8_t* data = nullptr;
    uint64_t stride = 0;  // bytes per row, at least width x 4
    PaperSettings paper;
    RenderOptions options;
    double footprint = -1.0;  // world size of one pixel; not positive: none
    int32_t threads = 1;      // at least 1
};

// Renders the strokes of `document` inside the request's rectangle over the paper (or, with
// background_from_buffer, over the target's own colours): the spans are turned into per-span
// jobs in pixel space, sorted into 32 x 32 tiles, and workers take tiles from one shared
// counter. Tiles are disjoint, so the bytes never depend on the worker count or on the order in
// which tiles finish; at supersample 1 they equal the banded path's bytes.
//
// False, with nothing written, for a non-positive target side, null data or a supersample
// other than 1 (the value as given, not clamped); true otherwise, also for an empty rectangle.
// `stats` may be null.
bool rasterize_tiles(Document& document, const TileRenderRequest& request, RenderStats* stats);

// The x interval, in pixels, where the row at height `y` crosses the capsule of `radius` around
// the segment p0 p1 (its two end discs and the rectangle between them). False when the row
// misses it.
bool capsule_row_extent(Vec2 p0, Vec2 p1, double radius, double y, double& xmin, double& xmax);

}  // namespace tarnwick
