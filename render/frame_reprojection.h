#pragma once

#include <cstdint>
#include <vector>

#include "engine/canvas_view.h"
#include "engine/geometry.h"
#include "render/pixel_buffer.h"
#include "render/render_options.h"

namespace tarnwick {

// How a moved view reuses the previous frame: the reprojection fields of the frame cache's
// update policy (the caller sets every field).
struct ReprojectionPolicy {
    int32_t reproject_block = 0;          // side of a hole block in pixels; below 5 means 4
    int32_t reproject_padding = 0;        // pixels added around each hole block; negative means 0
    int32_t reproject_merge_gap = 0;      // gap for merging hole rectangles; negative means 0
    double reproject_max_fraction = 0.0;  // used as clamp(value, 0, 1), a NaN counting as 1
    bool reproject_clear = false;         // write transparent black into hole pixels
};

struct ReprojectionStats {
    uint64_t elapsed_us = 0;
    uint64_t missed_pixels = 0;  // destination pixels the previous frame does not cover
    uint64_t missed_blocks = 0;  // blocks holding at least one of them
    uint64_t missed_rects = 0;   // rectangles returned
    bool too_many_missed = false;
};

// Resamples the previous frame `source`, drawn for `source_view`, into `destination` for
// `destination_view`: every destination pixel whose centre falls within the source frame takes
// its bilinear sample; the others are holes, collected per block into padded, merged client
// rectangles in `holes` (or the whole frame when their share reaches the policy's fraction).
// Whole block rows are spread over the band pool (one worker per 32768 pixels at most, never
// more than the hardware threads or `max_workers` when it is above 0); the bytes do not depend
// on the worker count.
//
// False, with nothing written, when `destination` or `holes` is null, a buffer is not valid or
// their premultiplied flags differ.
bool reproject_frame(const PixelBuffer& source, const CanvasView& source_view,
                     const CanvasView& destination_view, PixelBuffer* destination,
                     const ReprojectionPolicy& policy, std::vector<FastRenderRect>* holes,
                     ReprojectionStats* stats, int32_t max_workers = 0);

// The client rectangle covering world rectangle `r` in a width x height view, grown by
// `padding` pixels; (0, 0, 0, 0) when nothing is usable.
FastRenderRect world_rect_to_client_rect(const CanvasView& view, int32_t width, int32_t height,
                                         const WorldRect& r, int32_t padding);

// Clips the rectangles to the width x height frame, drops empty ones, and merges pairs that lie
// within `gap` pixels of each other while their union wastes little area (the two areas times
// 3/2 reach the union's), until no pair merges.
std::vector<FastRenderRect> merge_rects(const std::vector<FastRenderRect>& rects, int32_t width,
                                        int32_t height, int32_t gap);

}  // namespace tarnwick
