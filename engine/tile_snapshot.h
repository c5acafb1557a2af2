#pragma once

#include <cstdint>
#include <vector>

#include "engine/cell_grid.h"
#include "engine/geometry.h"

namespace tarnwick {

// One stroke span that meets a snapshot's query rectangle.
struct SpanRef {
    int32_t stroke_index = 0;  // index into the document's strokes
    int32_t span_index = 0;    // index into that stroke's spans
    WorldRect bounds;          // the span's bounds at build time
};

// Per-layer span refs and bins of a snapshot whose spans come from several layers.
struct LayerBins {
    int32_t layer_id = 0;
    std::vector<SpanRef> span_refs;
    std::vector<uint32_t> bin_offsets;
    std::vector<SpanRef> bin_refs;
};

// The renderer's read-only list of the spans that can reach one area, binned on a square
// grid. Held through shared ownership so that renders keep the snapshot they started with.
struct TileSnapshot {
    TileKey key;                        // cell of a cell snapshot; (0, 0) for a region snapshot
    WorldRect world_rect;               // the area described, unpadded
    uint64_t generation = 0;            // 1 + generation of the replaced snapshot of the cell
    uint64_t revision = 0;              // document revision when built
    std::vector<int32_t> strokes;       // stroke indices, in query order
    std::vector<SpanRef> span_refs;     // in the order of strokes, then span order
    int32_t single_layer_id = -1;       // the one layer of all span refs, else -1
    int32_t bin_side = 0;               // bins per side; 0 means no bins
    std::vector<uint32_t> bin_offsets;  // bin_side^2 + 1 offsets into bin_refs, row-major
    std::vector<SpanRef> bin_refs;      // span refs grouped by bin
    std::vector<LayerBins> layer_bins;  // per layer when span refs span several layers
    double margin = 0.0;                // growth of the query rectangle around world_rect
};

}  // namespace tarnwick
