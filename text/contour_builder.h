#pragma once

// Turning outlines into fillable polygons for one mask tile: cubic curves are flattened by
// halving until they lie within 0.15 pixel of their chord, and each closed contour is clipped
// to the tile box grown by one pixel before it is collected for the fill.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/geometry.h"
#include "text/glyph_path.h"

namespace tarnwick::text {

// Closed polygons in tile pixels: contour k holds points [contour_ends[k - 1],
// contour_ends[k]) and closes from its last point back to its first.
struct FlatPolygons {
    std::vector<Vec2> points;
    std::vector<size_t> contour_ends;

    void clear() {
        points.clear();
        contour_ends.clear();
    }
    bool empty() const { return contour_ends.empty(); }
    size_t contour_count() const { return contour_ends.size(); }
    size_t contour_begin(size_t k) const { return k == 0 ? 0 : contour_ends[k - 1]; }
};

// Render counters the builder feeds.
struct ContourCounters {
    uint64_t curve_subdivisions = 0;
    uint64_t largest_contour = 0;  // points of a contour before clipping
};

// The working state for filling one glyph or shape into a tile sub-rectangle.
struct ContourBuilder {
    FlatPolygons path;  // what emit_clipped_polygon has collected
    int32_t width = 0;  // the sub-rectangle being drawn, in pixels
    int32_t height = 0;
    ContourCounters* counters = nullptr;  // may be null
    uint64_t subdivisions = 0;            // of the current glyph
    std::vector<Vec2> contour;            // the current contour, tile pixels
    std::vector<Vec2> scratch;            // clipping buffer, reused
};

inline constexpr uint64_t glyph_subdivision_budget = 65536;
inline constexpr int glyph_subdivision_depth_limit = 64;
inline constexpr double flatness_tolerance = 0.15;  // pixels

// Appends the flattened cubic p0..p3 (p0 itself is not appended) to the builder's contour.
// Throws std::runtime_error "Glyph subdivision budget exceeded" past 65,536 halvings for the
// builder or a depth above 64 (a NaN control point always ends there).
void flatten_curve(ContourBuilder& builder, Vec2 p0, Vec2 p1, Vec2 p2, Vec2 p3, int depth);

// Clips the current contour to (-1, -1)..(width + 1, height + 1), appends it to the path when
// at least 3 points remain, and empties the contour.
void emit_clipped_polygon(ContourBuilder& builder);

// Walks an outline's commands into the builder, each point (font units, y down) placed by
// `place` (returning tile pixels): move-to emits the contour so far and starts a new one,
// line-to appends, cubic-to flattens from the current point, close emits; after the last
// command the contour is emitted once more. A truncated point list ends the walk.
template <typename Place>
void trace_glyph_path(ContourBuilder& builder, const textlib::GlyphPath& outline, Place place) {
    size_t next = 0;
    auto point = [&](Vec2& out) {
        if (next + 2 > outline.points.size()) return false;
        out = place(static_cast<double>(outline.points[next]),
                    static_cast<double>(outline.points[next + 1]));
        next += 2;
        return true;
    };
    Vec2 current;
    for (const uint8_t command : outline.commands) {
        switch (command) {
            case textlib::glyph_move_to:
                emit_clipped_polygon(builder);
                if (!point(current)) return emit_clipped_polygon(builder);
                builder.contour.push_back(current);
                break;
            case textlib::glyph_line_to:
                if (!point(current)) return emit_clipped_polygon(builder);
                builder.contour.push_back(current);
                break;
            case textlib::glyph_cubic_to: {
                Vec2 c1, c2, end;
                if (!point(c1) || !point(c2) || !point(end)) return emit_clipped_polygon(builder);
                flatten_curve(builder, current, c1, c2, end, 0);
                current = end;
                break;
            }
            case textlib::glyph_close:
                emit_clipped_polygon(builder);
                break;
            default:
                break;
        }
    }
    emit_clipped_polygon(builder);
}

}  // namespace tarnwick::text
