#include "render/tile_snapshot.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tarnwick {

namespace {

// Cells a cell snapshot's stroke query may walk before the grid falls back to a scan; a region
// snapshot may walk more, since it is made once per render rather than once per cell.
constexpr int64_t kCellQueryCellLimit = 64;
constexpr int64_t kRegionQueryCellLimit = 8192;

WorldRect grown(const WorldRect& rect, double margin) {
    if (!(margin > 0.0)) return rect;
    return {rect.min_x - margin, rect.min_y - margin, rect.max_x + margin, rect.max_y + margin};
}

WorldRect cell_world_rect(const Document& document, TileKey key) {
    const double s = document.cell_size;
    const double x0 = static_cast<double>(key.x) * s;
    const double y0 = static_cast<double>(key.y) * s;
    return {x0, y0, x0 + s, y0 + s};
}

double cell_margin(const Document& document) {
    return document.span_padding > 0.0 ? std::min(document.cell_size, document.span_padding) : 0.0;
}

// How world positions map to bins: positions are taken relative to the snapshot's rectangle and
// scaled to [0, side]; span bounds are first grown by the snapshot's margin, so that a point
// query that reaches `margin` around its point finds every span it can meet in its own bin.
struct BinMapping {
    double x0 = 0.0;
    double y0 = 0.0;
    double inverse_width = 0.0;
    double inverse_height = 0.0;
    double margin = 0.0;
    int32_t side = 0;
};

BinMapping bin_mapping(const TileSnapshot& snapshot) {
    const WorldRect& r = snapshot.world_rect;
    BinMapping mapping;
    mapping.x0 = r.min_x;
    mapping.y0 = r.min_y;
    mapping.inverse_width = 1.0 / std::max(1e-16, r.max_x - r.min_x);
    mapping.inverse_height = 1.0 / std::max(1e-16, r.max_y - r.min_y);
    mapping.margin = snapshot.margin > 0.0 ? snapshot.margin : 0.0;
    mapping.side = snapshot.bin_side;
    return mapping;
}

// `side` times a relative position clamped to [0, 1], truncated and limited to the bins; a NaN
// position lands in bin 0 (the comparison below is false for it) instead of converting NaN to
// an integer.
int32_t bin_coordinate(double relative, int32_t side) {
    const double clamped = std::clamp(relative, 0.0, 1.0);
    const double scaled = std::trunc(static_cast<double>(side) * clamped);
    if (!(scaled >= 1.0)) return 0;
    if (scaled >= static_cast<double>(side - 1)) return side - 1;
    return static_cast<int32_t>(scaled);
}

// Inclusive bin range of a span ref's bounds grown by the margin.
struct BinRange {
    int32_t x0 = 0;
    int32_t y0 = 0;
    int32_t x1 = 0;
    int32_t y1 = 0;
};

BinRange bin_range(const WorldRect& bounds, const BinMapping& m) {
    const WorldRect b = grown(bounds, m.margin);
    return {bin_coordinate((b.min_x - m.x0) * m.inverse_width, m.side),
            bin_coordinate((b.min_y - m.y0) * m.inverse_height, m.side),
            bin_coordinate((b.max_x - m.x0) * m.inverse_width, m.side),
            bin_coordinate((b.max_y - m.y0) * m.inverse_height, m.side)};
}

uint64_t bin_count(const BinRange& range) {
    if (range.x1 < range.x0 || range.y1 < range.y0) return 0;
    return static_cast<uint64_t>(range.x1 - range.x0 + 1) *
           static_cast<uint64_t>(range.y1 - range.y0 + 1);
}

// Counting sort of the refs into side x side bins: each ref is copied into every bin of its
// range (ranges[i] belongs to refs[i]), and every bin keeps the order of `refs`. False, with
// both vectors emptied, when the entries would not fit the 32-bit offsets; the snapshot then
// goes without bins, which examines every ref and draws the same.
bool build_bins(std::span<const SpanRef> refs, std::span<const BinRange> ranges, int32_t side,
                std::vector<uint32_t>& offsets, std::vector<SpanRef>& bin_refs) {
    const size_t n = static_cast<size_t>(side);
    const size_t bins = n * n;
    offsets.assign(bins + 1, 0u);
    bin_refs.clear();
    uint64_t total = 0;
    for (const BinRange& range : ranges) {
        total += bin_count(range);
        if (total > std::numeric_limits<uint32_t>::max()) {
            offsets.clear();
            return false;
        }
        for (int32_t by = range.y0; by <= range.y1; ++by) {
            for (int32_t bx = range.x0; bx <= range.x1; ++bx) {
                ++offsets[1 + static_cast<size_t>(by) * n + static_cast<size_t>(bx)];
            }
        }
    }
    for (size_t k = 1; k <= bins; ++k) offsets[k] += offsets[k - 1];

    bin_refs.resize(offsets[bins]);
    std::vector<uint32_t> cursors(offsets.begin(), offsets.begin() + static_cast<ptrdiff_t>(bins));
    for (size_t i = 0; i < refs.size(); ++i) {
        const BinRange& range = ranges[i];
        for (int32_t by = range.y0; by <= range.y1; ++by) {
            for (int32_t bx = range.x0; bx <= range.x1; ++bx) {
                bin_refs[cursors[static_cast<size_t>(by) * n + static_cast<size_t>(bx)]++] =
                    refs[i];
            }
        }
    }
    return true;
}

// Appends the refs of stroke `index` whose span bounds meet `query`, skipping whole chunks
// whose bounds miss it.
void append_stroke_refs(const Stroke& stroke, int32_t index, const WorldRect& query,
                        std::vector<SpanRef>& refs) {
    const uint64_t span_count = stroke.spans.size();
    auto take = [&](uint64_t span_index) {
        const StrokeSpan& span = stroke.spans[static_cast<size_t>(span_index)];
        if (rects_meet(span.bounds, query)) {
            refs.push_back({index, static_cast<int32_t>(span_index), span.bounds});
        }
    };
    if (stroke.chunks.empty()) {
        for (uint64_t j = 0; j < span_count; ++j) take(j);
        return;
    }
    for (const StrokeChunk& chunk : stroke.chunks) {
        if (!rects_meet(chunk.bounds, query)) continue;
        const uint64_t end = std::min<uint64_t>(uint64_t{chunk.first} + chunk.count, span_count);
        for (uint64_t j = chunk.first; j < end; ++j) take(j);
    }
}

std::span<const SpanRef> refs_of_bin(std::span<const SpanRef> all, int64_t bin,
                                     const std::vector<uint32_t>& offsets,
                                     const std::vector<SpanRef>& bin_refs) {
    if (bin == -1 || offsets.empty()) return all;
    if (bin < 0 || static_cast<uint64_t>(bin) + 1 >= offsets.size()) return {};
    const uint32_t start = offsets[static_cast<size_t>(bin)];
    const uint32_t end = offsets[static_cast<size_t>(bin) + 1];
    if (start > end || end > bin_refs.size()) return {};
    return std::span<const SpanRef>(bin_refs).subspan(start, end - start);
}

}  // namespace

int32_t snapshot_bin_side_for(uint64_t span_count) {
    if (span_count < 12) return 0;
    if (span_count < 48) return 4;
    if (span_count < 160) return 8;
    if (span_count < 480) return 12;
    if (span_count < 1500) return 16;
    if (span_count < 4000) return 24;
    if (span_count < 12000) return 32;
    if (span_count < 30000) return 48;
    return 64;
}

uint64_t build_span_refs(const Document& document, TileSnapshot& snapshot,
                         std::span<const int32_t> stroke_indices, int32_t requested_side) {
    const WorldRect query = grown(snapshot.world_rect, snapshot.margin);
    snapshot.span_refs.clear();
    // Room for every span of the listed strokes, so that the refs are never moved as they grow.
    uint64_t spans = 0;
    for (const int32_t index : stroke_indices) {
        if (index >= 0 && static_cast<uint64_t>(index) < document.strokes.size())
            spans += document.strokes[static_cast<size_t>(index)].spans.size();
    }
    snapshot.span_refs.reserve(static_cast<size_t>(spans));
    snapshot.bin_offsets.clear();
    snapshot.bin_refs.clear();
    snapshot.layer_bins.clear();

    // Layer ids in order of first appearance; documents hold few layers, so a linear search.
    std::vector<int32_t> layers;
    for (const int32_t index : stroke_indices) {
        if (index < 0 || static_cast<uint64_t>(index) >= document.strokes.size()) continue;
        const Stroke& stroke = document.strokes[static_cast<size_t>(index)];
        const size_t before = snapshot.span_refs.size();
        append_stroke_refs(stroke, index, query, snapshot.span_refs);
        if (snapshot.span_refs.size() > before &&
            std::find(layers.begin(), layers.end(), stroke.layer_id) == layers.end()) {
            layers.push_back(stroke.layer_id);
        }
    }
    const uint64_t count = snapshot.span_refs.size();
    snapshot.single_layer_id = layers.size() == 1 ? layers.front() : -1;
    snapshot.bin_side =
        requested_side >= 1 ? std::min(requested_side, snapshot_bin_side_for(count)) : 0;

    const BinMapping mapping = bin_mapping(snapshot);
    std::vector<BinRange> ranges;
    if (mapping.side > 0) {
        ranges.reserve(snapshot.span_refs.size());
        for (const SpanRef& ref : snapshot.span_refs)
            ranges.push_back(bin_range(ref.bounds, mapping));
        if (!build_bins(snapshot.span_refs, ranges, mapping.side, snapshot.bin_offsets,
                        snapshot.bin_refs)) {
            snapshot.bin_side = 0;
            ranges.clear();
        }
    }

    if (layers.size() >= 2) {
        snapshot.layer_bins.reserve(layers.size());
        std::vector<BinRange> layer_ranges;
        for (const int32_t layer_id : layers) {
            LayerBins& entry = snapshot.layer_bins.emplace_back();
            entry.layer_id = layer_id;
            layer_ranges.clear();
            for (size_t i = 0; i < snapshot.span_refs.size(); ++i) {
                const SpanRef& ref = snapshot.span_refs[i];
                if (document.strokes[static_cast<size_t>(ref.stroke_index)].layer_id != layer_id) {
                    continue;
                }
                entry.span_refs.push_back(ref);
                if (!ranges.empty()) layer_ranges.push_back(ranges[i]);
            }
            // Every layer's entries are a subset of the snapshot's, so they fit the offsets.
            if (snapshot.bin_side > 0) {
                build_bins(entry.span_refs, layer_ranges, snapshot.bin_side, entry.bin_offsets,
                           entry.bin_refs);
            }
        }
    }
    return count;
}

SpanBin snapshot_bin_at(const TileSnapshot& snapshot, Vec2 point) {
    SpanBin result;
    result.per_layer = snapshot.layer_bins.size() > 1;
    const int32_t n = snapshot.bin_side;
    if (n <= 0 || snapshot.bin_offsets.empty()) return result;
    const WorldRect& r = snapshot.world_rect;
    const int32_t by = bin_coordinate((point.y - r.min_y) / std::max(1e-16, r.max_y - r.min_y), n);
    const int32_t bx = bin_coordinate((point.x - r.min_x) / std::max(1e-16, r.max_x - r.min_x), n);
    const int64_t b = int64_t{by} * n + bx;
    if (static_cast<uint64_t>(b) + 1 < snapshot.bin_offsets.size()) result.bin = b;
    return result;
}

std::span<const SpanRef> snapshot_span_refs(const TileSnapshot& snapshot, SpanBin bin,
                                            int32_t layer_id) {
    if (!bin.per_layer) {
        return refs_of_bin(snapshot.span_refs, bin.bin, snapshot.bin_offsets, snapshot.bin_refs);
    }
    for (const LayerBins& layer : snapshot.layer_bins) {
        if (layer.layer_id == layer_id) {
            return refs_of_bin(layer.span_refs, bin.bin, layer.bin_offsets, layer.bin_refs);
        }
    }
    return {};
}

void touch_tile(Document& document, TileKey key) {
    document.lru_clock += 1;
    document.tile_lru[key] = document.lru_clock;
}

void evict_tiles(Document& document) {
    if (document.tile_budget == 0) return;
    while (document.tile_cache.size() > document.tile_budget && !document.tile_lru.empty()) {
        // Strictly smaller ticks only, so the first key in key order wins a tie.
        auto oldest = document.tile_lru.begin();
        for (auto it = std::next(oldest); it != document.tile_lru.end(); ++it) {
            if (it->second < oldest->second) oldest = it;
        }
        document.tile_cache.erase(oldest->first);
        document.tile_lru.erase(oldest);
    }
}

std::shared_ptr<const TileSnapshot> build_tile_snapshot(Document& document, TileKey key) {
    // One allocation for the record and its shared count.
    auto snapshot = std::make_shared<TileSnapshot>();
    snapshot->key = key;
    snapshot->world_rect = cell_world_rect(document, key);
    snapshot->margin = cell_margin(document);
    const WorldRect query = grown(snapshot->world_rect, snapshot->margin);

    const auto cached = document.tile_cache.find(key);
    snapshot->generation =
        cached != document.tile_cache.end() && cached->second ? cached->second->generation + 1 : 1;
    snapshot->revision = document.revision;
    snapshot->strokes = document.strokes_in_rect(query, kCellQueryCellLimit);
    build_span_refs(document, *snapshot, snapshot->strokes, kCellSnapshotBinSide);

    document.tile_cache[key] = snapshot;
    touch_tile(document, key);
    evict_tiles(document);
    return snapshot;
}

std::shared_ptr<const TileSnapshot> tile_snapshot(Document& document, TileKey key, double radius) {
    const double r = std::isfinite(radius) && radius > 0.0 ? radius : 0.0;
    if (r > document.span_padding) document.span_padding = std::min(2.0 * r, document.cell_size);

    const auto dirty = document.dirty_tiles.find(key);
    if (dirty != document.dirty_tiles.end()) {
        document.dirty_tiles.erase(dirty);
        return build_tile_snapshot(document, key);
    }
    const auto cached = document.tile_cache.find(key);
    if (cached != document.tile_cache.end() && cached->second &&
        cached->second->margin >= std::min(document.cell_size, r)) {
        std::shared_ptr<const TileSnapshot> hit = cached->second;
        touch_tile(document, key);
        return hit;
    }
    return build_tile_snapshot(document, key);
}

std::vector<TileKey> refresh_dirty_tiles(Document& document, uint64_t max_count) {
    const uint64_t n = max_count != 0 ? max_count : document.dirty_tiles.size();
    std::vector<TileKey> rebuilt;
    if (n == 0) return rebuilt;
    rebuilt.reserve(static_cast<size_t>(std::min<uint64_t>(n, document.dirty_tiles.size())));
    while (!document.dirty_tiles.empty() && rebuilt.size() < n) {
        const TileKey key = *document.dirty_tiles.begin();
        document.dirty_tiles.erase(document.dirty_tiles.begin());
        build_tile_snapshot(document, key);
        rebuilt.push_back(key);
    }
    return rebuilt;
}

std::shared_ptr<const TileSnapshot> snapshot_region(const Document& document, const WorldRect& rect,
                                                    double margin, int32_t bin_side) {
    auto snapshot = std::make_shared<TileSnapshot>();
    snapshot->revision = document.revision;
    const bool finite = std::isfinite(rect.min_x) && std::isfinite(rect.min_y) &&
                        std::isfinite(rect.max_x) && std::isfinite(rect.max_y);
    if (!finite || rect.min_x > rect.max_x || rect.min_y > rect.max_y) return snapshot;

    snapshot->world_rect = rect;
    snapshot->margin = std::isfinite(margin) && margin > 0.0 ? margin : 0.0;
    snapshot->strokes =
        document.strokes_in_rect(grown(rect, snapshot->margin), kRegionQueryCellLimit);
    build_span_refs(document, *snapshot, snapshot->strokes, bin_side);
    return snapshot;
}

}  // namespace tarnwick
