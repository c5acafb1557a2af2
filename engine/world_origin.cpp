#include "engine/world_origin.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/document.h"
#include "engine/numeric.h"

namespace tarnwick {

namespace {

// Shifts are snapped to multiples of 1/1024 world units, so a translation and the
// coordinates it is added to keep few significant bits.
constexpr double kSnapStepsPerUnit = 1024.0;

// A shift is wanted once a client pixel shrinks to this many units in the last place of the
// centre's largest coordinate (8 x 256 ulps).
constexpr double kPixelsPerPrecisionStep = 8.0;
constexpr double kPrecisionUlps = 256.0;
constexpr double kUnitRoundoff = 0x1p-52;

bool finite(Vec2 p) {
    return std::isfinite(p.x) && std::isfinite(p.y);
}

// The anchors describe the stroke only when there are two per span and they reproduce the
// current end points exactly: translate_stroke sets the points from the anchors with this
// very expression, so anything else means the spans were rebuilt after the anchors were taken.
bool stroke_anchors_current(const Stroke& stroke, Vec2 from) {
    const size_t n = stroke.spans.size();
    if (n == 0 || stroke.anchor_points.size() != 2 * n) return false;
    if (from == stroke.anchor_origin) {
        for (size_t i = 0; i < n; ++i) {
            if (!(stroke.spans[i].p0 == stroke.anchor_points[2 * i]) ||
                !(stroke.spans[i].p1 == stroke.anchor_points[2 * i + 1])) {
                return false;
            }
        }
        return true;
    }
    const Vec2 t = from - stroke.anchor_origin;
    for (size_t i = 0; i < n; ++i) {
        if (!(stroke.spans[i].p0 == stroke.anchor_points[2 * i] + t) ||
            !(stroke.spans[i].p1 == stroke.anchor_points[2 * i + 1] + t)) {
            return false;
        }
    }
    return true;
}

// Same test for a shape: every anchored name must reproduce its point, and no point may
// lack an anchor.
bool shape_anchors_current(const Shape& shape, Vec2 from) {
    if (shape.anchor_points.empty() || shape.anchor_points.size() != shape.points.size()) {
        return false;
    }
    const bool at_anchor = from == shape.anchor_origin;
    const Vec2 t = from - shape.anchor_origin;
    auto point = shape.points.begin();
    for (const auto& [name, anchor] : shape.anchor_points) {
        if (point->first != name) return false;
        const Vec2 expected = at_anchor ? anchor : anchor + t;
        if (!(point->second == expected)) return false;
        ++point;
    }
    return true;
}

}  // namespace

Vec2 Document::snap_origin_shift(Vec2 point) const {
    auto snap = [](double v, double origin) {
        v = std::min(v, origin + kWorldReach);
        v = std::max(v, origin - kWorldReach);
        return std::round(v * kSnapStepsPerUnit) / kSnapStepsPerUnit;
    };
    return {snap(point.x, world_origin.x), snap(point.y, world_origin.y)};
}

bool Document::needs_origin_shift(double center_x, double center_y, double zoom) const {
    if (!std::isfinite(center_x) || !std::isfinite(center_y) || !std::isfinite(zoom)) {
        return false;
    }
    const double m = std::max({std::fabs(center_x), std::fabs(center_y), 1.0});
    double limit = 1.0 / (m * kPrecisionUlps * kUnitRoundoff);
    limit = std::min(limit, kMaxViewZoom);
    if (std::max(limit, 1.0) > zoom * kPixelsPerPrecisionStep) return false;
    const Vec2 shift = snap_origin_shift({center_x, center_y});
    return !(shift.x == 0.0 && shift.y == 0.0);
}

bool Document::rebase_origin(Vec2 center, Vec2* translation) {
    if (translation != nullptr) *translation = {0.0, 0.0};
    if (!finite(center) || live_stroke.active || shape_session.active) return false;

    const Vec2 shift = snap_origin_shift(center);
    if (shift.x == 0.0 && shift.y == 0.0) return true;

    const Vec2 old_origin = world_origin;
    world_origin = old_origin - shift;

    for (Stroke& stroke : strokes) translate_stroke(stroke, old_origin, world_origin);
    for (auto& entry : shapes) translate_shape(&entry.second, old_origin, world_origin);
    selection.translate(old_origin, world_origin);

    stored_view.center_x -= shift.x;
    stored_view.center_y -= shift.y;

    // Every cached tile and index entry describes the old coordinates.
    dirty_rects.clear();
    tile_cache.clear();
    tile_lru.clear();
    lru_clock = 0;
    rebuild_cell_grid();
    dirty_tiles.clear();
    invalidate_all_tiles();

    ++revision;
    full_invalidation = true;
    if (translation != nullptr) *translation = {-shift.x, -shift.y};
    return true;
}

void Document::translate_stroke(Stroke& stroke, Vec2 from, Vec2 to) const {
    if (!stroke_anchors_current(stroke, from)) {
        if (from == to) return;
        stroke.anchor_origin = from;
        stroke.anchor_points.clear();
        stroke.anchor_points.reserve(2 * stroke.spans.size());
        for (const StrokeSpan& span : stroke.spans) {
            stroke.anchor_points.push_back(span.p0);
            stroke.anchor_points.push_back(span.p1);
        }
    }

    if (!(to == stroke.anchor_origin)) {
        const Vec2 t = to - stroke.anchor_origin;
        for (size_t i = 0; i < stroke.spans.size(); ++i) {
            stroke.spans[i].p0 = stroke.anchor_points[2 * i] + t;
            stroke.spans[i].p1 = stroke.anchor_points[2 * i + 1] + t;
        }
    } else {
        for (size_t i = 0; i < stroke.spans.size(); ++i) {
            stroke.spans[i].p0 = stroke.anchor_points[2 * i];
            stroke.spans[i].p1 = stroke.anchor_points[2 * i + 1];
        }
        std::vector<Vec2>().swap(stroke.anchor_points);
    }

    stroke.bounds = WorldRect{};
    for (size_t i = 0; i < stroke.spans.size(); ++i) {
        StrokeSpan& span = stroke.spans[i];
        update_span_bounds(stroke, span);
        stroke.bounds = i == 0 ? span.bounds : union_rect(stroke.bounds, span.bounds);
    }
    build_dab_frames(stroke, 0, is_pigment_mixer_mode(mixer_mode));
}

void translate_shape(Shape* shape, Vec2 from, Vec2 to) {
    if (shape == nullptr) return;
    if (!shape_anchors_current(*shape, from)) {
        if (shape->anchor_points.empty() && from == to) return;
        if (from == to) {
            // Stale anchors and no move: the points are already right; forget the copy.
            shape->anchor_points.clear();
            return;
        }
        shape->anchor_origin = from;
        shape->anchor_points = shape->points;
    }

    if (to == shape->anchor_origin) {
        for (const auto& [name, anchor] : shape->anchor_points) shape->points[name] = anchor;
        shape->anchor_points.clear();
        return;
    }
    const Vec2 t = to - shape->anchor_origin;
    for (const auto& [name, anchor] : shape->anchor_points) shape->points[name] = anchor + t;
}

}  // namespace tarnwick
