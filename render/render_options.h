#pragma once

// The inputs every render call shares: which pixel rectangle to draw and how to write the
// 32-bit pixels. Pixel buffers are row-major, 4 bytes per pixel, with a row stride in bytes
// (0 means width x 4); channel order 1 stores B, G, R, A and any other value R, G, B, A; rows are
// top-down (client row y at buffer row y) or bottom-up (client row y at row height - 1 - y).

#include <cstdint>

namespace tarnwick {

// A rectangle of client pixels, origin at the top-left of the frame.
struct FastRenderRect {
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
};

struct RenderOptions {
    int32_t supersample = 1;     // samples per pixel side, used as clamp(value, 1, 4)
    int32_t threads = 0;         // worker threads; 0 or less means the hardware concurrency
    uint64_t stride = 0;         // row stride in bytes; 0 means width x 4
    bool top_down = true;        // rows top-down, else bottom-up
    bool premultiplied = false;  // colour premultiplied by the strokes' alpha
    int32_t channel_order = 0;   // 1 = B, G, R, A; else R, G, B, A
    // One pixel's footprint in pixels; the world footprint is this over the zoom when > 0.
    double pixel_footprint = 0.0;
    bool use_tile_rasterizer = true;  // take the tile rasteriser when supersample is 1
    bool use_prefix_cache = true;     // let the tile rasteriser use the completed-prefix cache
    uint64_t prefix_cache_budget = 134217728;  // bytes (128 MiB)
    bool tint_outside_world = false;           // tint pixels beyond world_origin +- 1e12
    bool background_from_buffer = false;       // background from the buffer's bytes, not the paper
    uint64_t pixels_per_thread = 16384;        // used as max(value, 1024)
};

}  // namespace tarnwick
