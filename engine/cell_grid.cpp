#include "engine/cell_grid.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tarnwick {

namespace {

constexpr int64_t kInt64Max = std::numeric_limits<int64_t>::max();
constexpr int64_t kInt64Min = std::numeric_limits<int64_t>::min();
// 2^63 exactly; every double below it and at or above -2^63 floors into int64 range.
constexpr double kTwoPow63 = 9223372036854775808.0;

bool is_inverted(const CellRange& range) {
    return range.x1 < range.x0 || range.y1 < range.y0;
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

}  // namespace tarnwick
