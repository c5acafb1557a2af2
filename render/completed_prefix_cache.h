#pragma once

#include <cstdint>

#include "engine/completed_prefix_cache.h"
#include "engine/document.h"
#include "engine/stroke.h"
#include "render/shading.h"

namespace tarnwick {

// Identity of a stroke's content over its first `span_count` spans (all of them for the largest
// value): FNV-1a over 64-bit values with a fold h ^ (h >> 32) before every value after the first
// and once at the end. Hashed, in order: id, layer id, erase, visible, enabled, render mode,
// oriented, stamped, aspect, accumulation cap, falloff exponent, the span count taken, then per
// span p0, p1, r0, r1, opacity, hardness, angle, colour and bounds. Tips, brush fields, chunks
// and frames are not hashed.
uint64_t hash_stroke_content(const Stroke& stroke, uint64_t span_count);

// What the tile rasteriser's workers get from the cache set-up.
struct PrefixCacheUse {
    CompletedPrefixCache* cache = nullptr;  // null: render without a cache
    int64_t live_index = -1;                // stroke whose live records serve, -1 none
    uint64_t live_cut = 0;                  // leading spans of it the records may hold
};

struct PrefixCacheRequest {
    int32_t width = 0;  // of the whole target
    int32_t height = 0;
    double center_x = 0.0;
    double center_y = 0.0;
    double zoom = 1.0;
    double rotation_deg = 0.0;
    double footprint = -1.0;  // world units, as the request gives it
    bool enabled = false;     // the options' prefix-cache flag
    uint64_t budget = 0;      // bytes
    bool rgb_mixer = false;
    int64_t completed_strokes = 0;
};

// Validates and shapes the document's cache for one render, before any worker starts: decides
// whether the render may use it, resets records that no longer describe the view or the
// completed strokes, sizes the layer records and the live records. Drops the document's cache
// when the flag is set but the render cannot use one, and on running out of memory.
PrefixCacheUse set_up_prefix_cache(Document& document, const VisibleLayers& visible,
                                   const PrefixCacheRequest& request);

}  // namespace tarnwick
