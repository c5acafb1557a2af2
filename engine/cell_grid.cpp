#include "engine/cell_grid.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/document.h"
#include "engine/numeric.h"

namespace tarnwick {

namespace {

constexpr int64_t kInt64Max = std::numeric_limits<int64_t>::max();
constexpr int64_t kInt64Min = std::numeric_limits<int64_t>::min();
// 2^63 exactly; every double below it and at or above -2^63 floors into int64 range.
constexpr double kTwoPow63 = 9223372036854775808.0;

// An invalidation covering more cells than this drops the tile cache instead.
constexpr int64_t kMaxInvalidationCells = 65536;
// dirty_rects is folded into one union once it holds this many rectangles.
constexpr size_t kMaxDirtyRects = 256;
// strokes_in_rect walks at most this many cells whatever limit it is given; a larger range
// takes the scan, which gives the same answer, instead of a walk that may never end.
constexpr int64_t kMaxQueryCells = 65536;

// Visits every key of a range whose cell count is known to be positive and small, row by row
// (y outer, x inner). Iterates by offset so that a range ending at INT64_MAX cannot overflow
// the loop variable.
template <typename Visit>
void for_each_cell(const CellRange& range, Visit&& visit) {
    const int64_t cols = range.x1 - range.x0 + 1;
    const int64_t rows = range.y1 - range.y0 + 1;
    for (int64_t row = 0; row < rows; ++row) {
        for (int64_t col = 0; col < cols; ++col) visit(TileKey{range.x0 + col, range.y0 + row});
    }
}

void append_range_keys(const CellRange& range, std::vector<TileKey>& keys) {
    for_each_cell(range, [&](const TileKey& key) { keys.push_back(key); });
}

bool is_inverted(const CellRange& range) {
    return range.x1 < range.x0 || range.y1 < range.y0;
}

bool stroke_is_drawn_in(const Document& document, int32_t index, const WorldRect& rect) {
    if (index < 0 || static_cast<uint64_t>(index) >= document.strokes.size()) return false;
    const Stroke& stroke = document.strokes[static_cast<size_t>(index)];
    return stroke.visible && stroke.enabled && rects_meet(rect, stroke.bounds);
}

}  // namespace

int64_t cell_index(double v, double cell_size) {
    const double q = std::floor(v / cell_size);
    if (std::isnan(q)) return 0;
    if (q >= kTwoPow63) return kInt64Max;
    if (q < -kTwoPow63) return kInt64Min;
    return static_cast<int64_t>(q);
}

CellRange cell_range(const WorldRect& rect, double cell_size) {
    const double values[4] = {rect.min_x / cell_size, rect.min_y / cell_size,
                              rect.max_x / cell_size, rect.max_y / cell_size};
    for (double v : values) {
        if (std::isnan(v)) return CellRange{};
    }
    return CellRange{cell_index(rect.min_x, cell_size), cell_index(rect.min_y, cell_size),
                     cell_index(rect.max_x, cell_size), cell_index(rect.max_y, cell_size)};
}

int64_t cell_count(const CellRange& range) {
    if (is_inverted(range)) return 0;
    int64_t dx = 0;
    int64_t dy = 0;
    int64_t cols = 0;
    int64_t rows = 0;
    int64_t count = 0;
    if (__builtin_sub_overflow(range.x1, range.x0, &dx) || __builtin_add_overflow(dx, 1, &cols) ||
        __builtin_sub_overflow(range.y1, range.y0, &dy) || __builtin_add_overflow(dy, 1, &rows) ||
        __builtin_mul_overflow(cols, rows, &count)) {
        return kInt64Max;
    }
    return count;
}

std::vector<TileKey> Document::stroke_cells(const Stroke& stroke) const {
    const CellRange range = cell_range(stroke.bounds, cell_size);
    if (is_inverted(range)) return {};
    const int64_t n = cell_count(range);
    if (n <= 0) return {};

    std::vector<TileKey> keys;
    if (!stroke.chunks.empty() && n > kWholeRangeCells) {
        // Long strokes claim only the cells their chunks touch, not the whole bounding box.
        for (const StrokeChunk& chunk : stroke.chunks) {
            const CellRange chunk_range = cell_range(chunk.bounds, cell_size);
            if (is_inverted(chunk_range)) return {};
            const int64_t count = cell_count(chunk_range);
            if (count <= 0) return {};
            if (count > kMaxCellsPerStroke - static_cast<int64_t>(keys.size())) return {};
            append_range_keys(chunk_range, keys);
        }
        std::sort(keys.begin(), keys.end());
        keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
        return keys;
    }
    if (n > kMaxCellsPerStroke) return {};
    append_range_keys(range, keys);
    return keys;
}

void Document::grid_add_stroke(const Stroke& stroke, int32_t index) {
    const std::vector<TileKey> keys = stroke_cells(stroke);
    if (keys.empty()) {
        std::vector<int32_t>& oversized = cell_grid.oversized;
        const auto it = std::lower_bound(oversized.begin(), oversized.end(), index);
        if (it == oversized.end() || *it != index) oversized.insert(it, index);
        return;
    }
    for (const TileKey& key : keys) cell_grid.cells[key].push_back(index);
}

void Document::grid_remove_stroke(const Stroke& stroke, int32_t index) {
    std::vector<int32_t>& oversized = cell_grid.oversized;
    const auto it = std::lower_bound(oversized.begin(), oversized.end(), index);
    if (it != oversized.end() && *it == index) {
        oversized.erase(it);
        return;
    }
    for (const TileKey& key : stroke_cells(stroke)) {
        const auto cell = cell_grid.cells.find(key);
        if (cell == cell_grid.cells.end()) continue;
        std::vector<int32_t>& list = cell->second;
        if (!list.empty() && list.back() == index) {
            list.pop_back();
        } else {
            list.erase(std::remove(list.begin(), list.end(), index), list.end());
        }
        if (list.empty()) cell_grid.cells.erase(cell);
    }
}

void Document::rebuild_cell_grid() {
    cell_grid.cells.clear();
    cell_grid.oversized.clear();
    for (const int32_t index : stroke_order) {
        if (index < 0 || static_cast<uint64_t>(index) >= strokes.size()) continue;
        grid_add_stroke(strokes[static_cast<size_t>(index)], index);
    }
}

void Document::invalidate_rect(const WorldRect& rect) {
    WorldRect widened = rect;
    if (span_padding > 0.0) {
        widened.min_x -= span_padding;
        widened.min_y -= span_padding;
        widened.max_x += span_padding;
        widened.max_y += span_padding;
    }
    const CellRange range = cell_range(widened, cell_size);
    if (!is_inverted(range)) {
        const int64_t count = cell_count(range);
        if (count > kMaxInvalidationCells) {
            tile_cache.clear();
            tile_lru.clear();
            for (const auto& entry : cell_grid.cells) dirty_tiles.insert(entry.first);
        } else if (count > 0) {
            for_each_cell(range, [&](const TileKey& key) { dirty_tiles.insert(key); });
        }
    }
    record_changed_rect(rect);
}

void Document::record_changed_rect(const WorldRect& rect) {
    if (full_invalidation) return;
    // A NaN bound describes no area, and in the fold below it would make the union NaN and so
    // lose every rectangle recorded before it.
    if (std::isnan(rect.min_x) || std::isnan(rect.min_y) || std::isnan(rect.max_x) ||
        std::isnan(rect.max_y)) {
        return;
    }
    if (dirty_rects.size() >= kMaxDirtyRects) {
        WorldRect all = dirty_rects.front();
        for (size_t i = 1; i < dirty_rects.size(); ++i) all = union_rect(all, dirty_rects[i]);
        dirty_rects.clear();
        dirty_rects.push_back(all);
    }
    dirty_rects.push_back(rect);
}

void Document::invalidate_all_tiles() {
    for (const auto& entry : cell_grid.cells) dirty_tiles.insert(entry.first);
    full_invalidation = true;
    dirty_rects.clear();
}

void Document::flush_pending_invalidations() {
    std::vector<WorldRect> pending;
    pending.swap(selection.pending_rects);
    for (const WorldRect& rect : pending) invalidate_rect(rect);
}

std::vector<int32_t> Document::strokes_in_rect(const WorldRect& rect, int64_t cell_limit) const {
    std::vector<int32_t> result;
    const CellRange range = cell_range(rect, cell_size);
    const int64_t count = is_inverted(range) ? 0 : cell_count(range);
    if (count > 0 && count <= std::clamp<int64_t>(cell_limit, 1, kMaxQueryCells)) {
        std::vector<int32_t> candidates;
        for_each_cell(range, [&](const TileKey& key) {
            const auto cell = cell_grid.cells.find(key);
            if (cell == cell_grid.cells.end()) return;
            candidates.insert(candidates.end(), cell->second.begin(), cell->second.end());
        });
        // Sorted in every case, a single cell included: the renderer composites in this
        // order, so a one-cell query must agree with a wider one.
        std::sort(candidates.begin(), candidates.end());
        candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());

        const std::vector<int32_t>& oversized = cell_grid.oversized;
        if (candidates.empty() && oversized.empty()) return result;
        size_t next_oversized = 0;
        auto keep = [&](int32_t index) {
            if (stroke_is_drawn_in(*this, index, rect)) result.push_back(index);
        };
        for (const int32_t candidate : candidates) {
            while (next_oversized < oversized.size() && oversized[next_oversized] < candidate) {
                keep(oversized[next_oversized++]);
            }
            if (next_oversized < oversized.size() && oversized[next_oversized] == candidate) {
                ++next_oversized;
            }
            keep(candidate);
        }
        while (next_oversized < oversized.size()) keep(oversized[next_oversized++]);
        return result;
    }
    // Scan fallback for ranges too large, inverted or overflowing. The order may come from a
    // file in any order and with repeats; the result is ascending and unique like the grid's.
    for (const int32_t index : stroke_order) {
        if (stroke_is_drawn_in(*this, index, rect)) result.push_back(index);
    }
    std::sort(result.begin(), result.end());
    result.erase(std::unique(result.begin(), result.end()), result.end());
    return result;
}

double span_radius(const Document& document, const Stroke& stroke, const StrokeSpan& span) {
    // The margin is never NaN: a NaN radius counts as 0 and a NaN falloff exponent as the
    // stroke default 1, so the renderer's span boxes stay ordered whatever a file held.
    const double r = std::max(non_negative_nan_to_zero(span.r0), non_negative_nan_to_zero(span.r1));
    if (static_cast<StrokeRenderMode>(stroke.render_mode) == StrokeRenderMode::build_up &&
        stroke.tip_id <= 0) {
        // A soft round build-up dab: its falloff reaches 1/4096 at 12^(1/k) times the
        // soft part of the radius (12 = log2 4096).
        if (r == 0.0) return 0.0;
        const double h = clamp_unit_nan_to_one(span.hardness);
        const double exponent = std::isnan(stroke.falloff_exponent) ? 1.0 : stroke.falloff_exponent;
        const double k = std::max(exponent, 0.1);
        const double m = std::pow(12.0, 1.0 / k);
        // An infinite radius makes this inf - inf, which becomes 0 here.
        return non_negative_nan_to_zero(m * (1.0 - h) * 0.8 * r + h * r - r);
    }
    return std::max(std::min(r * 0.001, 1e-6), document.min_radius) * 0.5;
}

}  // namespace tarnwick
