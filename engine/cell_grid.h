#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "engine/geometry.h"

namespace tarnwick {

// Index of the world cell [x * cell_size, (x + 1) * cell_size) by [y * cell_size, (y + 1) *
// cell_size). Keys order by x, then y, as signed integers.
struct TileKey {
    int64_t x = 0;
    int64_t y = 0;
};

inline bool operator==(const TileKey& a, const TileKey& b) {
    return a.x == b.x && a.y == b.y;
}
inline bool operator!=(const TileKey& a, const TileKey& b) {
    return !(a == b);
}
inline bool operator<(const TileKey& a, const TileKey& b) {
    return a.x < b.x || (a.x == b.x && a.y < b.y);
}

// A stroke is indexed in at most this many cells; a larger one goes to the oversized list.
inline constexpr int64_t kMaxCellsPerStroke = 4096;
// A stroke whose bounds cover at most this many cells (or that has no chunks) is indexed in its
// whole bounding range; a larger one only in the cells its chunks touch.
inline constexpr int64_t kWholeRangeCells = 4;

// Spatial index from cells to the strokes that touch them.
struct CellGrid {
    // Stroke indices per cell in the order they were added; a cell with no strokes has no
    // entry.
    std::map<TileKey, std::vector<int32_t>> cells;
    // Strokes too large or too irregular for the grid, ascending without duplicates; every
    // query considers them.
    std::vector<int32_t> oversized;
};

// Inclusive range of cell indices. Inverted (x1 < x0 or y1 < y0) means no cells.
struct CellRange {
    int64_t x0 = 0;
    int64_t y0 = 0;
    int64_t x1 = -1;
    int64_t y1 = -1;
};

// floor(v / cell_size) as a signed 64-bit integer, saturated: quotients at or beyond the
// int64 range (infinities included) become the nearest representable end. A NaN quotient
// has no cell; callers go through cell_range, which turns it into an inverted range.
int64_t cell_index(double v, double cell_size);

// Cells of the rectangle's corners (no padding). A NaN bound gives an inverted range.
CellRange cell_range(const WorldRect& rect, double cell_size);

// (x1 - x0 + 1) * (y1 - y0 + 1) without overflow: 0 for an inverted range, INT64_MAX for a
// count that does not fit in a signed 64-bit integer.
int64_t cell_count(const CellRange& range);

}  // namespace tarnwick
