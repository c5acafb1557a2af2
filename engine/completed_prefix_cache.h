#pragma once

#include <cstdint>
#include <map>
#include <vector>

namespace tarnwick {

// Per-pixel composite of one layer's finished strokes (40 bytes).
struct LayerPrefixPixel {
    double r = 0.0;  // premultiplied accumulator
    double g = 0.0;
    double b = 0.0;
    double a = 0.0;
    // Every stroke with an index below this that reaches the pixel is in the colour.
    uint32_t strokes_included = 0;
    uint32_t reserved = 0;
};
static_assert(sizeof(LayerPrefixPixel) == 40);

// Per-pixel density state of one density stroke after a prefix of its spans (32 bytes).
struct LiveStrokePixel {
    double density_sum = 0.0;
    uint64_t last_span_index = 0;
    bool last_span_valid = false;
    uint8_t reserved[7] = {};
    int32_t spans_included = 0;
    int32_t stroke_id = -1;  // -1: belongs to no stroke
};
static_assert(sizeof(LiveStrokePixel) == 32);

// Per-view state that lets repeated tile renders of density strokes skip finished work.
// Both pixel vectors are indexed by row * target width + column over the whole target.
struct CompletedPrefixCache {
    std::vector<LiveStrokePixel> live_pixels;
    int32_t live_stroke_id = -1;          // stroke the live part describes, -1 for none
    uint64_t live_span_count = 0;         // leading spans of that stroke the records may hold
    uint64_t live_hash = 0;               // content hash of that stroke over live_span_count spans
    std::vector<double> view_key;         // 8 values when set
    std::vector<uint64_t> stroke_hashes;  // content hash of every completed stroke
    // The document's revision - append_revisions when stroke_hashes were taken: while it is
    // unchanged, the hashes still describe those strokes and are not taken again.
    uint64_t hashes_key = 0;
    bool hashes_valid = false;
    std::map<int32_t, std::vector<LayerPrefixPixel>> layers;
    uint64_t bytes_used = 0;
};

}  // namespace tarnwick
