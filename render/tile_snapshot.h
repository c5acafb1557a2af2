#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "engine/document.h"
#include "engine/tile_snapshot.h"

namespace tarnwick {

// The tile cache of a document and the region snapshots of the renderer. Everything here runs
// on the user-interface thread; a snapshot is never changed once built, so render workers read
// the snapshots they were handed without a lock while the cache replaces or evicts them.

// Bins per side that cell snapshots ask for.
inline constexpr int32_t kCellSnapshotBinSide = 16;

// The bin of a snapshot that holds a world point.
struct SpanBin {
    int64_t bin = -1;        // row-major bin index; -1 when the snapshot has no bins
    bool per_layer = false;  // the snapshot keeps bins per layer (layer_bins)
};

// The cell snapshot for `key`: the cached one when the cell is clean and its margin covers
// `radius` (world units of reach the caller needs around the cell; non-finite or negative
// counts as 0), else a new one. Raises span_padding to twice the radius, capped by the cell
// size, whenever the radius exceeds it.
std::shared_ptr<const TileSnapshot> tile_snapshot(Document& document, TileKey key, double radius);

// Builds the cell snapshot for `key` (margin min(cell size, span_padding), 16 bins per side at
// most), stores it in the cache in place of the old one, touches it and evicts over the budget.
std::shared_ptr<const TileSnapshot> build_tile_snapshot(Document& document, TileKey key);

// Rebuilds up to `max_count` dirty cells (0 = all), smallest key first; returns their keys in
// the order rebuilt.
std::vector<TileKey> refresh_dirty_tiles(Document& document, uint64_t max_count);

// A snapshot of an arbitrary rectangle, grown by `margin` for the query, with at most
// `bin_side` bins per side (0 = none). Never cached. Never fails: a rectangle with a non-finite
// or inverted coordinate gives an empty snapshot with a zero world_rect.
std::shared_ptr<const TileSnapshot> snapshot_region(const Document& document, const WorldRect& rect,
                                                    double margin, int32_t bin_side);

// Least-recently-used bookkeeping of the tile cache: touch_tile stamps `key` with the next
// clock tick; evict_tiles drops the least recently touched cells (the smallest key on a tie)
// until no more than tile_budget remain (a budget of 0 keeps everything).
void touch_tile(Document& document, TileKey key);
void evict_tiles(Document& document);

// Fills span_refs, single_layer_id, the bins and layer_bins of `snapshot`, whose world_rect and
// margin are set, from the given stroke indices in the given order (indices outside the
// document's strokes are passed over). `requested_side` caps the bins per side; below 1 means
// no bins. Returns the number of span refs.
uint64_t build_span_refs(const Document& document, TileSnapshot& snapshot,
                         std::span<const int32_t> stroke_indices, int32_t requested_side);

// Bins per side for `span_count` refs before the caller's cap: 0 below 12 refs, growing with
// the count up to 64.
int32_t snapshot_bin_side_for(uint64_t span_count);

// The bin that holds world point `point`.
SpanBin snapshot_bin_at(const TileSnapshot& snapshot, Vec2 point);

// The span refs to examine for a point of `bin` on layer `layer_id`, in snapshot order. Without
// per-layer bins the layer is not looked at; with them, a layer the snapshot does not hold
// gives nothing. A bin of -1 gives every span ref (of the layer).
std::span<const SpanRef> snapshot_span_refs(const TileSnapshot& snapshot, SpanBin bin,
                                            int32_t layer_id);

}  // namespace tarnwick
