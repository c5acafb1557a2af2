#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/geometry.h"

namespace tarnwick {

struct SelectionGroup {
    int32_t id = 0;
    std::string name;
    bool enabled = true;
};

// A selection polygon in world coordinates.
struct SelectionShape {
    int32_t id = 0;
    int32_t group_id = 0;
    int32_t mode = 0;      // 0 and 1 add, 2 subtracts, 3 has no effect
    double feather = 0.0;  // inflates bounds only; coverage stays 0 or 1
    bool enabled = true;   // counts only when enabled and visible
    bool visible = true;
    std::vector<Vec2> points;
    WorldRect bounds;                 // box of points inflated by max(0, feather)
    Vec2 anchor_origin;               // world origin at which anchor_points were taken
    std::vector<Vec2> anchor_points;  // exact copy of points relative to anchor_origin

    // Re-expresses the shape, taken in world origin `from`, in world origin `to`. The first
    // move keeps an exact copy of the points; every later one is one translation of that copy
    // and returning to its origin restores it bit for bit, so repeated moves never accumulate
    // rounding. Nothing happens for a null shape.
    static void move_by(SelectionShape* shape, Vec2 from, Vec2 to);
};

// The document's selections: polygons in named groups that can restrict painting. The
// default set holds the group {1, "Selection 1"}, current and active.
struct SelectionSet {
    int32_t next_group_id = 2;
    int32_t next_shape_id = 1;
    int32_t current_group_id = 1;
    std::vector<SelectionGroup> groups{SelectionGroup{1, "Selection 1", true}};
    std::vector<int32_t> active_group_ids{1};  // groups that count, in evaluation order
    std::vector<SelectionShape> shapes;
    std::vector<int32_t> order;  // indices into shapes, evaluation order; later ones override
    uint64_t order_cursor = 0;   // <= order.size()
    uint64_t order_floor = 0;    // <= order_cursor
    std::vector<WorldRect> pending_rects;  // areas waiting to be invalidated

    // True when some active, enabled group has an enabled, visible shape of at least three
    // points listed in `order`.
    bool has_selection() const;

    // 1 where the last applicable shape of some active, enabled group at `point` adds, else 0.
    double coverage_at(Vec2 point) const;

    // Moves every shape from world origin `from` to `to` and drops the pending rectangles,
    // which were expressed in the old origin.
    void translate(Vec2 from, Vec2 to);
};

// Even-odd containment with points on an edge counting as inside; fewer than three points
// never contain anything. "On an edge" allows 1e-9 in the cross product of the edge vector
// and the point's offset from the edge's start, that is 1e-9 divided by the edge's length as
// a distance, and 1e-9 in the dot products that keep the point between the edge's ends.
bool point_in_polygon(const std::vector<Vec2>& points, Vec2 point);

// Box of the points grown by max(0, feather) on every side; all zero for no points.
WorldRect polygon_bounds(const std::vector<Vec2>& points, double feather);

// Appends the selection payload (format version 2) to `out`; nothing when `out` is null.
// Shapes that carry anchor points are written from those, with their anchor origin and the
// bounds of those points, so the stored coordinates are exact; the others are written as
// they are, in `world_origin`.
void write_selection_set(const SelectionSet& set, std::vector<uint8_t>* out, Vec2 world_origin);

// Parses a selection payload of version 1 or 2 and moves its shapes into `world_origin`.
// On success replaces `*out` and returns true; on any malformed input returns false and
// leaves `*out` untouched. Counts are checked against the bytes left before anything is
// allocated for them.
bool read_selection_set(const uint8_t* bytes, uint64_t size, SelectionSet* out, Vec2 world_origin);

}  // namespace tarnwick
