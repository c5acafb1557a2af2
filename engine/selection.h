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
};

// Even-odd containment with points on an edge (within 1e-9) counting as inside; fewer than
// three points never contain anything.
bool point_in_polygon(const std::vector<Vec2>& points, Vec2 point);

}  // namespace tarnwick
