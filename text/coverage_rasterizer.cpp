/*
 * Fills polygons into an 8-bit mask by summing, for each pixel, the signed height and area that
 * the edges contribute. An edge is cut at the left and right sides, then by row, then by column,
 * until each piece lands in a single cell. A sweep over each row's linked list of touched cells
 * turns those sums into runs, blends them into the mask and clears the cells. The grid is
 * therefore clear between fills, which the next fill depends on. Runs can be recorded on the way
 * and replayed later through the same blend.
 */
#include "text/coverage_rasterizer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace tarnwick::text {

namespace {

// The one place a run meets the mask, for fills and replays alike.
void composite_run(uint8_t* pixels, int32_t count, int s) {
    // The formula below also gives 255 for s = 255, so this is only a shortcut.
    if (s == 255) {
        std::memset(pixels, 255, static_cast<size_t>(count));
        return;
    }
    for (int32_t i = 0; i < count; ++i) {
        // Adds s over what the mask holds: 128 over 128 gives 128 + 64 = 192. The sum cannot pass
        // 255.
        pixels[i] = static_cast<uint8_t>(s + (pixels[i] * (255 - s) + 127) / 255);
    }
}

}  // namespace

uint8_t coverage_alpha(double coverage) {
    if (!(coverage > 0)) return 0;  // NaN too
    if (coverage >= 1) return 255;
    // Truncates, so 0.5 gives 127, whereas blend_run rounds the same coverage to 128.
    return static_cast<uint8_t>(coverage * 255);
}

void apply_coverage_runs(const CoverageRun* runs, size_t count, uint8_t* mask, size_t stride) {
    for (size_t i = 0; i < count; ++i) {
        const CoverageRun& run = runs[i];
        // The stored count is one less than the length, so a byte covers runs of 1 to 256 pixels.
        // The mask must hold every row and column the runs name.
        composite_run(mask + run.row * stride + run.column, run.count_less_one + 1, run.s);
    }
}

void CoverageRasterizer::fill(const FlatPolygons& polygons, uint8_t* mask, size_t stride,
                              int32_t fill_width, int32_t fill_height, uint8_t alpha,
                              std::vector<CoverageRun>* fill_record) {
    if (fill_width <= 0 || fill_height <= 0 || !mask) return;
    if (fill_record && (fill_width > max_recorded_side || fill_height > max_recorded_side)) {
        throw std::invalid_argument("Coverage runs are recorded only in masks up to 256 pixels");
    }
    width = fill_width;
    height = fill_height;
    const size_t cell_count = static_cast<size_t>(width) * static_cast<size_t>(height);
    // The grid only grows. Its cells are all clear here, so a different width can lay its rows
    // over the same storage.
    if (cells.size() < cell_count) cells.resize(cell_count);
    if (row_heads.size() < static_cast<size_t>(height)) {
        row_heads.resize(static_cast<size_t>(height), -1);
    }
    // An empty row range, so the sweep does nothing unless some cell is touched.
    first_row = height;
    last_row = -1;
    for (size_t k = 0; k < polygons.contour_count(); ++k) {
        const size_t begin = polygons.contour_begin(k);
        const size_t end = std::min(polygons.contour_ends[k], polygons.points.size());
        if (end <= begin) continue;
        // Starting from the last point includes the edge that closes the contour.
        Vec2 previous = polygons.points[end - 1];
        for (size_t i = begin; i < end; ++i) {
            const Vec2 current = polygons.points[i];
            add_edge(previous.x, previous.y, current.x, current.y);
            previous = current;
        }
    }
    record = fill_record;
    composite(mask, stride, alpha);
    record = nullptr;
}

void CoverageRasterizer::add_edge(double x0, double y0, double x1, double y1) {
    if (!std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(x1) || !std::isfinite(y1)) {
        return;
    }
    // A horizontal edge spans no height and so adds no cover.
    if (y0 == y1) return;
    const double right = width;
    // Split where the edge crosses x = 0 and x = width: left of 0 a piece still winds every
    // pixel to its right, so it stands at x = 0; right of width it reaches no pixel.
    double cuts[4] = {0.0, 0.0, 0.0, 1.0};
    int cut_count = 1;
    if (x0 != x1) {
        for (const double at : {0.0, right}) {
            const double t = (at - x0) / (x1 - x0);
            if (t > 0 && t < 1) cuts[cut_count++] = t;
        }
    }
    cuts[cut_count++] = 1.0;
    // An edge running right to left meets the right side first. From x = 15 to -5 at width 10 the
    // cuts come out as 0.75 and 0.25 and are swapped.
    if (cut_count == 4 && cuts[1] > cuts[2]) std::swap(cuts[1], cuts[2]);
    auto point_at = [&](double t, double& x, double& y) {
        // The ends are returned exactly, not interpolated, so neighbouring edges still meet at the
        // same point.
        if (t == 0) {
            x = x0;
            y = y0;
        } else if (t == 1) {
            x = x1;
            y = y1;
        } else {
            x = x0 + t * (x1 - x0);
            y = y0 + t * (y1 - y0);
        }
    };
    for (int i = 0; i + 1 < cut_count; ++i) {
        double xa, ya, xb, yb;
        point_at(cuts[i], xa, ya);
        point_at(cuts[i + 1], xb, yb);
        // After the cuts no piece straddles a side, so its midpoint tells where it lies. The clamp
        // below only removes rounding error.
        const double middle = (xa + xb) / 2;
        if (middle < 0) {
            add_line(0, ya, 0, yb);
        } else if (middle <= right) {
            add_line(std::clamp(xa, 0.0, right), ya, std::clamp(xb, 0.0, right), yb);
        }
    }
}

void CoverageRasterizer::add_line(double x0, double y0, double x1, double y1) {
    if (y0 == y1) return;
    // The direction is kept in the sign, and the line is then turned to run downward, so the rest
    // handles one case.
    const double sign = y1 > y0 ? 1.0 : -1.0;
    if (y0 > y1) {
        std::swap(x0, x1);
        std::swap(y0, y1);
    }
    const double bottom = height;
    if (y1 <= 0 || y0 >= bottom) return;
    const double right = width;
    const double slope = (x1 - x0) / (y1 - y0);  // x per unit of y
    double top_x = x0, top_y = y0, end_x = x1, end_y = y1;
    if (top_y < 0) {
        // The part above the mask is dropped, since it crosses none of its rows.
        top_x = std::clamp(x0 + (0 - y0) * slope, 0.0, right);
        top_y = 0;
    }
    if (end_y > bottom) {
        end_x = std::clamp(x0 + (bottom - y0) * slope, 0.0, right);
        end_y = bottom;
    }
    const auto first = static_cast<int32_t>(std::floor(top_y));
    // A line ending exactly at y = 3 has its last piece in row 2.
    const auto last = std::min(static_cast<int32_t>(std::ceil(end_y)) - 1, height - 1);
    for (int32_t row = first; row <= last; ++row) {
        const double ya = std::max(top_y, static_cast<double>(row));
        const double yb = std::min(end_y, static_cast<double>(row) + 1);
        if (!(yb > ya)) continue;
        // Each crossing is computed from the line's start rather than from the previous row, so
        // errors do not build up and adjoining rows get the same x.
        const double xa = ya == top_y ? top_x : std::clamp(x0 + (ya - y0) * slope, 0.0, right);
        const double xb = yb == end_y ? end_x : std::clamp(x0 + (yb - y0) * slope, 0.0, right);
        add_row_piece(row, xa, ya, xb, yb, sign);
    }
}

void CoverageRasterizer::add_row_piece(int32_t row, double xa, double ya, double xb, double yb,
                                       double sign) {
    const double dy = yb - ya;
    const double left = std::min(xa, xb);
    const double right = std::max(xa, xb);
    const auto first = static_cast<int32_t>(std::floor(left));
    auto last = static_cast<int32_t>(std::floor(right));
    // A piece ending exactly on a cell's left side does not enter that cell.
    if (last > first && right == last) --last;
    if (first >= width) return;  // standing on x = width
    last = std::min(last, width - 1);
    if (first == last) {
        // The area is the part of the pixel to the left of the edge. From x = 2.25 to 2.75 over a
        // full row, cover is 1 and area 0.5, so pixel 2 ends up half covered and those after it
        // fully.
        const double fractions = (xa - first) + (xb - first);
        add_to_cell(row, first, sign * dy, sign * dy * fractions * 0.5);
        return;
    }
    const double span = right - left;
    for (int32_t column = first; column <= last; ++column) {
        const double low = std::max(left, static_cast<double>(column));
        const double high = std::min(right, static_cast<double>(column) + 1);
        // Height is shared out by horizontal extent: from x = 1.5 to 3.5 over a full row, columns
        // 1, 2 and 3 get 0.25, 0.5 and 0.25.
        const double part = dy * (high - low) / span;
        const double fractions = (low - column) + (high - column);
        add_to_cell(row, column, sign * part, sign * part * fractions * 0.5);
    }
}

void CoverageRasterizer::add_to_cell(int32_t row, int32_t column, double cover, double area) {
    Cell* row_cells = &cells[static_cast<size_t>(row) * static_cast<size_t>(width)];
    Cell& cell = row_cells[column];
    cell.cover += cover;
    cell.area += area;
    // A cell already in its row's list needs only the larger sums.
    if (cell.next != unlisted) return;
    // Link the cell in at its place; a row holds few touched cells.
    int32_t& head = row_heads[static_cast<size_t>(row)];
    if (head < 0 || column < head) {
        cell.next = head;
        head = column;
    } else {
        // Keeps columns ascending, as the sweep needs: 5 goes between 2 and 7.
        int32_t at = head;
        while (row_cells[at].next >= 0 && row_cells[at].next < column) at = row_cells[at].next;
        cell.next = row_cells[at].next;
        row_cells[at].next = column;
    }
    first_row = std::min(first_row, row);
    last_row = std::max(last_row, row);
}

void CoverageRasterizer::blend_run(uint8_t* line, int32_t row, int32_t column, int32_t count,
                                   double signed_area, uint8_t alpha) {
    if (count <= 0) return;
    // The absolute value makes contour direction irrelevant, and the cap keeps overlapping
    // contours of one direction at full coverage. Opposite directions cancel, which leaves holes.
    const double coverage = std::min(1.0, std::abs(signed_area));
    const auto c = static_cast<int>(std::nearbyint(coverage * 255));
    // Also drops the tiny remainder that rounding can leave after a shape's last edge.
    if (c == 0) return;
    const int s = (alpha * c + 127) / 255;
    composite_run(line + column, count, s);
    // Sides are at most 256 while recording, so every field fits its byte.
    if (record) {
        record->push_back({static_cast<uint8_t>(row), static_cast<uint8_t>(column),
                           static_cast<uint8_t>(count - 1), static_cast<uint8_t>(s)});
    }
}

void CoverageRasterizer::composite(uint8_t* mask, size_t stride, uint8_t alpha) {
    try {
        for (int32_t row = first_row; row <= last_row; ++row) {
            // The row's list always starts at its first cell not yet cleared.
            int32_t& head = row_heads[static_cast<size_t>(row)];
            Cell* row_cells = &cells[static_cast<size_t>(row) * static_cast<size_t>(width)];
            uint8_t* line = mask + static_cast<size_t>(row) * stride;
            // Cover carries from left to right within one row. Edges at x = 1 and x = 3 with
            // opposite signs fill pixels 1 and 2 and bring the sum back to 0 at pixel 3.
            double accumulated = 0;
            for (int32_t column = head; column >= 0; column = head) {
                Cell& cell = row_cells[column];
                accumulated += cell.cover;
                const double area = cell.area;
                // The area and the link are taken out before the cell is reset, and the reset
                // comes before blending, so a throw there leaves the list consistent.
                head = cell.next;
                cell = Cell{};
                blend_run(line, row, column, 1, accumulated - area, alpha);
                // Up to the next touched cell (or the right side) every pixel has the whole
                // cover accumulated so far.
                blend_run(line, row, column + 1, (head >= 0 ? head : width) - column - 1,
                          accumulated, alpha);
            }
        }
    } catch (...) {
        // A record that could not grow: the next fill still starts from clear cells.
        for (int32_t row = first_row; row <= last_row; ++row) {
            int32_t& head = row_heads[static_cast<size_t>(row)];
            Cell* row_cells = &cells[static_cast<size_t>(row) * static_cast<size_t>(width)];
            while (head >= 0) {
                // The link must be read before the reset wipes it.
                const int32_t next = row_cells[head].next;
                row_cells[head] = Cell{};
                head = next;
            }
        }
        // The throw skips the reset in fill, so the pointer to the caller's vector is dropped
        // here. Runs already blended stay in the mask.
        record = nullptr;
        throw;
    }
}

}  // namespace tarnwick::text
