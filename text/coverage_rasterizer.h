#pragma once

// Our own exact-area coverage rasteriser for 8-bit masks. Every edge adds, to each cell it
// crosses, its signed height (cover) and the signed area between it and the cell's right
// side; a row's running sum of cover, less the cell's own area, is the exact signed area of
// the cell inside the polygons. Coverage is non-zero: min(1, |sum|). That is exact wherever
// no two overlapping contours cross the same pixel; where they do (a figure-eight's crossing,
// say) opposite windings cancel inside the pixel and the pixel comes out too light.
//
// Input is doubles, output the same bytes on every run; there is no limit on points or
// contours, only memory.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "text/contour_builder.h"

namespace tarnwick::text {

// The fill alpha of a bar or box of the given coverage: trunc(clamp(coverage, 0, 1) x 255);
// NaN gives 0.
uint8_t coverage_alpha(double coverage);

// One run of pixels a fill composited, as the fill applied it: count_less_one + 1 pixels from
// (column, row) of the mask rectangle, each m = s + (m (255 - s) + 127) / 255.
struct CoverageRun {
    uint8_t row = 0;
    uint8_t column = 0;
    uint8_t count_less_one = 0;
    uint8_t s = 0;
};

// Runs fit in bytes only in masks this small on both sides.
inline constexpr int32_t max_recorded_side = 256;

// Composites runs a fill recorded, in their order and with the fill's own arithmetic, into the
// mask rectangle whose top-left byte is `mask`: every byte comes out as that fill left it,
// whatever the mask held before.
void apply_coverage_runs(const CoverageRun* runs, size_t count, uint8_t* mask, size_t stride);

class CoverageRasterizer {
public:
    // Fills `polygons` (pixels, within (-1, -1)..(width + 1, height + 1)) into the mask
    // rectangle whose top-left byte is `mask`, rows `stride` bytes apart. Edges left of
    // x = 0 still wind the pixels to their right; parts right of `width` or outside rows
    // 0..height are dropped; edges with a non-finite coordinate are ignored. Each pixel
    // composites c = nearbyint(coverage x 255) as s = (alpha c + 127) / 255,
    // m = s + (m (255 - s) + 127) / 255. With `record`, every run composited is appended to it
    // as well; recording throws std::invalid_argument when a side exceeds max_recorded_side.
    void fill(const FlatPolygons& polygons, uint8_t* mask, size_t stride, int32_t width,
              int32_t height, uint8_t alpha, std::vector<CoverageRun>* record = nullptr);

private:
    // Cell lists are linked by column: `next` is the next touched column of the row, -1 at
    // the end of the list, and `unlisted` while the cell has not been touched.
    static constexpr int32_t unlisted = -2;
    struct Cell {
        double cover = 0;
        double area = 0;
        int32_t next = unlisted;
    };
    void add_edge(double x0, double y0, double x1, double y1);
    void add_line(double x0, double y0, double x1, double y1);
    void add_row_piece(int32_t row, double xa, double ya, double xb, double yb, double sign);
    void add_to_cell(int32_t row, int32_t column, double cover, double area);
    void composite(uint8_t* mask, size_t stride, uint8_t alpha);
    // Blends a run of pixels of `line` (mask row `row`) that all have the same signed area, and
    // records it when a record is kept.
    void blend_run(uint8_t* line, int32_t row, int32_t column, int32_t count, double signed_area,
                   uint8_t alpha);

    int32_t width = 0;
    int32_t height = 0;
    // width x height cells, all zero between fills: composite clears what it reads.
    std::vector<Cell> cells;
    // The first touched column of each row (-1: none), its cells linked left to right, so
    // that the pixels between two touched cells are blended as one run of equal coverage.
    std::vector<int32_t> row_heads;
    int32_t first_row = 0;
    int32_t last_row = -1;
    std::vector<CoverageRun>* record = nullptr;  // during a recording fill
};

}  // namespace tarnwick::text
