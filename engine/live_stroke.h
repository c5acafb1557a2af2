#pragma once

#include <cstdint>
#include <vector>

#include "engine/brush_settings.h"
#include "engine/cell_grid.h"
#include "engine/geometry.h"
#include "engine/live_stroke_builder.h"
#include "engine/stroke.h"
#include "engine/stroke_stabilizer.h"

namespace tarnwick {

// The state of the one stroke being drawn. The default state is the inactive one.
struct LiveStrokeState {
    bool active = false;
    int32_t stroke_id = 0;
    int32_t stroke_index = -1;           // index in the document's strokes
    StrokeStyle style;                   // as given; the builder sanitises its own copy
    StabilizerSettings settings{};       // given to the builder and to the final rebuild
    std::vector<PointerSample> samples;  // every sample, in arrival order, as received
    // Leading dabs known to correspond one-to-one to the stroke's spans; 0 when any dab gave
    // no span or the span limit cut the list.
    uint64_t aligned_dabs = 0;
    WorldRect prefix_bounds;             // union of the bounds of the first prefix_count spans
    uint64_t prefix_count = 0;           // spans covered by prefix_bounds (0: none)
    LiveStroke builder;                  // the incremental dab builder
    std::vector<TileKey> touched_cells;  // cells in which the live stroke is registered
    WorldRect tracked_bounds;            // the stroke's bounds at its last registration
    bool tracked = false;                // touched_cells and tracked_bounds are valid
};

}  // namespace tarnwick
