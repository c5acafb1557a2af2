#include "text/coverage_rasterizer.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace tarnwick::text {

uint8_t coverage_alpha(double coverage) {
    if (!(coverage > 0)) return 0;  // NaN too
    if (coverage >= 1) return 255;
    return static_cast<uint8_t>(coverage * 255);
}

void CoverageRasterizer::fill(const FlatPolygons& polygons, uint8_t* mask, size_t stride,
                              int32_t fill_width, int32_t fill_height, uint8_t alpha) {
    if (fill_width <= 0 || fill_height <= 0 || !mask) return;
    width = fill_width;
    height = fill_height;
    const size_t cell_count = static_cast<size_t>(width) * static_cast<size_t>(height);
    if (cells.size() < cell_count) cells.resize(cell_count);
    if (rows.size() < static_cast<size_t>(height)) rows.resize(static_cast<size_t>(height));
    first_row = height;
    last_row = -1;
    for (size_t k = 0; k < polygons.contour_count(); ++k) {
        const size_t begin = polygons.contour_begin(k);
        const size_t end = std::min(polygons.contour_ends[k], polygons.points.size());
        if (end <= begin) continue;
        Vec2 previous = polygons.points[end - 1];
        for (size_t i = begin; i < end; ++i) {
            const Vec2 current = polygons.points[i];
            add_edge(previous.x, previous.y, current.x, current.y);
            previous = current;
        }
    }
    composite(mask, stride, alpha);
}

void CoverageRasterizer::add_edge(double x0, double y0, double x1, double y1) {
    if (!std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(x1) || !std::isfinite(y1)) {
        return;
    }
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
    if (cut_count == 4 && cuts[1] > cuts[2]) std::swap(cuts[1], cuts[2]);
    auto point_at = [&](double t, double& x, double& y) {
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
        top_x = std::clamp(x0 + (0 - y0) * slope, 0.0, right);
        top_y = 0;
    }
    if (end_y > bottom) {
        end_x = std::clamp(x0 + (bottom - y0) * slope, 0.0, right);
        end_y = bottom;
    }
    const auto first = static_cast<int32_t>(std::floor(top_y));
    const auto last = std::min(static_cast<int32_t>(std::ceil(end_y)) - 1, height - 1);
    for (int32_t row = first; row <= last; ++row) {
        const double ya = std::max(top_y, static_cast<double>(row));
        const double yb = std::min(end_y, static_cast<double>(row) + 1);
        if (!(yb > ya)) continue;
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
        const double fractions = (xa - first) + (xb - first);
        add_to_cell(row, first, sign * dy, sign * dy * fractions * 0.5);
        return;
    }
    const double span = right - left;
    for (int32_t column = first; column <= last; ++column) {
        const double low = std::max(left, static_cast<double>(column));
        const double high = std::min(right, static_cast<double>(column) + 1);
        const double part = dy * (high - low) / span;
        const double fractions = (low - column) + (high - column);
        add_to_cell(row, column, sign * part, sign * part * fractions * 0.5);
    }
}

void CoverageRasterizer::add_to_cell(int32_t row, int32_t column, double cover, double area) {
    Cell& cell =
        cells[static_cast<size_t>(row) * static_cast<size_t>(width) + static_cast<size_t>(column)];
    cell.cover += cover;
    cell.area += area;
    RowSpan& span = rows[static_cast<size_t>(row)];
    if (span.first > span.last) {
        span.first = span.last = column;
    } else {
        span.first = std::min(span.first, column);
        span.last = std::max(span.last, column);
    }
    first_row = std::min(first_row, row);
    last_row = std::max(last_row, row);
}

void CoverageRasterizer::composite(uint8_t* mask, size_t stride, uint8_t alpha) {
    auto blend = [alpha](uint8_t& destination, double signed_area) {
        const double coverage = std::min(1.0, std::abs(signed_area));
        const auto c = static_cast<int>(std::nearbyint(coverage * 255));
        if (c == 0) return false;
        const int s = (alpha * c + 127) / 255;
        destination = static_cast<uint8_t>(s + (destination * (255 - s) + 127) / 255);
        return true;
    };
    for (int32_t row = first_row; row <= last_row; ++row) {
        RowSpan& span = rows[static_cast<size_t>(row)];
        if (span.first > span.last) continue;
        uint8_t* line = mask + static_cast<size_t>(row) * stride;
        Cell* row_cells = &cells[static_cast<size_t>(row) * static_cast<size_t>(width)];
        double accumulated = 0;
        for (int32_t column = span.first; column <= span.last; ++column) {
            Cell& cell = row_cells[column];
            accumulated += cell.cover;
            blend(line[column], accumulated - cell.area);
            cell = Cell{};
        }
        // Right of the last touched cell every pixel has the row's whole cover.
        for (int32_t column = span.last + 1; column < width; ++column) {
            if (!blend(line[column], accumulated)) break;
        }
        span = RowSpan{};
    }
}

}  // namespace tarnwick::text
