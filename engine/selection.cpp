/*
 * Answers whether a SelectionSet selects anything and whether it covers a given point, and
 * re-expresses its shapes when the world origin changes. Both queries walk from the active group
 * ids to the enabled groups and then through the indices in `order`, so a shape missing from
 * `order` takes no part. For coverage, a shape must pass a box test and then a polygon test before
 * its mode acts. Moving a shape rewrites its points and bounds together, because the box test
 * relies on the two agreeing.
 */
#include "engine/selection.h"

#include <algorithm>
#include <cmath>

namespace tarnwick {

namespace {

constexpr double kEdgeTolerance = 1e-9;

// With duplicate ids the first group in the list wins.
const SelectionGroup* find_group(const SelectionSet& set, int32_t id) {
    for (const SelectionGroup& group : set.groups) {
        if (group.id == id) return &group;
    }
    return nullptr;
}

// The shape at `order` entry `index`, or null when the entry is not a valid index.
const SelectionShape* ordered_shape(const SelectionSet& set, int32_t index) {
    // The sign is tested before the cast, since a negative index would turn into a huge unsigned
    // value.
    if (index < 0 || static_cast<uint64_t>(index) >= set.shapes.size()) return nullptr;
    return &set.shapes[static_cast<size_t>(index)];
}

bool inside_bounds(const WorldRect& bounds, Vec2 q) {
    return bounds.min_x <= q.x && q.x <= bounds.max_x && bounds.min_y <= q.y && q.y <= bounds.max_y;
}

bool on_edge(Vec2 q, Vec2 pj, Vec2 pi) {
    const double ex = pi.x - pj.x;
    const double ey = pi.y - pj.y;
    const double cross = (q.y - pj.y) * ex - (q.x - pj.x) * ey;
    if (std::fabs(cross) > kEdgeTolerance) return false;
    // The cross product only places q near the infinite line; these two projections keep it
    // between the ends. For the edge (0,0) to (4,0) and q (5,0), cross is 0 but from_end is 4, so
    // q is rejected.
    const double from_start = (q.x - pj.x) * ex + (q.y - pj.y) * ey;
    const double from_end = (q.x - pi.x) * ex + (q.y - pi.y) * ey;
    return from_start >= -kEdgeTolerance && from_end <= kEdgeTolerance;
}

}  // namespace

bool point_in_polygon(const std::vector<Vec2>& points, Vec2 q) {
    const size_t n = points.size();
    if (n < 3) return false;
    // j trails i and starts at the last point, so the closing edge is tested too.
    for (size_t i = 0, j = n - 1; i < n; j = i++) {
        if (on_edge(q, points[j], points[i])) return true;
    }
    bool inside = false;
    for (size_t i = 0, j = n - 1; i < n; j = i++) {
        const Vec2& pi = points[i];
        const Vec2& pj = points[j];
        // Only edges with exactly one end above q.y count, so a vertex shared by two edges is not
        // counted twice. In the square (0,0), (4,0), (4,4), (0,4) with q (1,2), the right edge
        // toggles at x = 4, the left one at x = 0 does not, and q is inside.
        if ((pi.y > q.y) == (pj.y > q.y)) continue;
        if (!(std::fabs(pi.y - pj.y) > 1e-12)) continue;
        const double x = (pi.x - pj.x) * (q.y - pj.y) / (pi.y - pj.y) + pj.x;
        if (q.x <= x) inside = !inside;
    }
    return inside;
}

bool SelectionSet::has_selection() const {
    for (const int32_t group_id : active_group_ids) {
        const SelectionGroup* group = find_group(*this, group_id);
        if (group == nullptr || !group->enabled) continue;
        for (const int32_t index : order) {
            const SelectionShape* shape = ordered_shape(*this, index);
            if (shape == nullptr) continue;
            // The mode is not looked at, so a subtracting shape alone also counts as a selection.
            if (shape->enabled && shape->visible && shape->group_id == group_id &&
                shape->points.size() >= 3) {
                return true;
            }
        }
    }
    return false;
}

double SelectionSet::coverage_at(Vec2 point) const {
    double result = 0.0;
    for (const int32_t group_id : active_group_ids) {
        const SelectionGroup* group = find_group(*this, group_id);
        if (group == nullptr || !group->enabled) continue;
        // Coverage restarts for each group, so a subtraction cuts only what its own group added
        // before it; the groups are then joined by maximum.
        double coverage = 0.0;
        for (const int32_t index : order) {
            const SelectionShape* shape = ordered_shape(*this, index);
            if (shape == nullptr || !shape->enabled || !shape->visible ||
                shape->group_id != group_id) {
                continue;
            }
            if (!inside_bounds(shape->bounds, point) || !point_in_polygon(shape->points, point)) {
                continue;
            }
            switch (shape->mode) {
                case 0:
                    coverage = 1.0;
                    break;
                case 1:
                    coverage = std::max(coverage, 1.0);
                    break;
                case 2:
                    coverage = 0.0;
                    break;
                default:
                    break;
            }
        }
        result = std::max(result, coverage);
    }
    return std::clamp(result, 0.0, 1.0);
}

WorldRect polygon_bounds(const std::vector<Vec2>& points, double feather) {
    if (points.empty()) return WorldRect{};
    WorldRect box{points[0].x, points[0].y, points[0].x, points[0].y};
    for (size_t i = 1; i < points.size(); ++i) {
        box.min_x = std::min(box.min_x, points[i].x);
        box.min_y = std::min(box.min_y, points[i].y);
        box.max_x = std::max(box.max_x, points[i].x);
        box.max_y = std::max(box.max_y, points[i].y);
    }
    // std::max(0.0, NaN) is 0, so a NaN feather inflates nothing.
    const double margin = std::max(0.0, feather);
    box.min_x -= margin;
    box.min_y -= margin;
    box.max_x += margin;
    box.max_y += margin;
    return box;
}

void SelectionShape::move_by(SelectionShape* shape, Vec2 from, Vec2 to) {
    if (shape == nullptr) return;
    // An empty anchor_points means that no copy is held. Once one exists, `from` is ignored and
    // the move is measured from anchor_origin.
    if (shape->anchor_points.empty()) {
        if (from == to) return;
        shape->anchor_origin = from;
        shape->anchor_points = shape->points;
    }
    if (shape->anchor_origin == to) {
        shape->points = shape->anchor_points;
        // Swapping with an empty vector releases the storage as well, and lets the next move take
        // a fresh copy.
        std::vector<Vec2>().swap(shape->anchor_points);
    } else {
        // Always one translation away from the exact copy; the origin difference is taken
        // first so that every point moves by the same amount.
        const double dx = to.x - shape->anchor_origin.x;
        const double dy = to.y - shape->anchor_origin.y;
        shape->points.resize(shape->anchor_points.size());
        for (size_t i = 0; i < shape->anchor_points.size(); ++i) {
            shape->points[i] = Vec2{dx + shape->anchor_points[i].x, dy + shape->anchor_points[i].y};
        }
    }
    shape->bounds = polygon_bounds(shape->points, shape->feather);
}

void SelectionSet::translate(Vec2 from, Vec2 to) {
    // Disabled, hidden and unordered shapes move too, so all of them stay in one origin.
    for (SelectionShape& shape : shapes) SelectionShape::move_by(&shape, from, to);
    pending_rects.clear();
}

}  // namespace tarnwick
