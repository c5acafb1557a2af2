/*
 * Routes work on arrows and rectangles through a constant table of function pointers and adds the
 * steps both kinds share. Building geometry chains row lookup, normalising of a copy, validation
 * and the row's builder, then derives a frame if the builder set none; the caller's shape stays
 * unchanged. The drag function at the end creates a shape through the same table, or a record of
 * kind 0, which has no row.
 */
#include "engine/shape_kinds.h"

#include <algorithm>
#include <cmath>

#include "engine/arrow_shape.h"
#include "engine/numeric.h"
#include "engine/rectangle_shape.h"
#include "engine/shape_kinds_internal.h"
#include "engine/tool_settings.h"

namespace tarnwick {

namespace {

// Rectangles have no rescale function, so a caller must test that pointer before calling it.
constexpr ShapeKind kind_table[] = {
    {arrow_shape_kind, "arrow", arrow_normalize, arrow_validate, arrow_build_geometry,
     arrow_drag_handle, arrow_create_from_drag, arrow_rescale},
    {rect_shape_kind, "rect", rect_normalize, rect_validate, rect_build_geometry, rect_drag_handle,
     rect_create_from_drag, nullptr},
};

// A non-finite value becomes `fallback`, which is itself in [0, 1].
double clamp_unit_or(double value, double fallback) {
    return clamp_finite(finite_or(value, fallback), 0.0, 1.0);
}

bool has_positive_width(const Shape& shape) {
    return std::isfinite(shape.width) && shape.width > 0.0;
}

// The axis-aligned box of all polyline points as a frame; false when there are no points.
bool frame_polylines(ShapeGeometry& geometry) {
    // The limits start inverted, so with no points min stays above max and the test after the
    // loops returns false. A NaN coordinate loses the comparisons in std::min and std::max and is
    // skipped. Points (0, 0) and (4, 2) give centre (2, 1) and half sizes 2 and 1.
    double min_x = 1e300;
    double min_y = 1e300;
    double max_x = -1e300;
    double max_y = -1e300;
    for (const std::vector<Vec2>& polyline : geometry.polylines) {
        for (const Vec2& p : polyline) {
            min_x = std::min(min_x, p.x);
            min_y = std::min(min_y, p.y);
            max_x = std::max(max_x, p.x);
            max_y = std::max(max_y, p.y);
        }
    }
    if (min_x > max_x || min_y > max_y) return false;
    geometry.has_frame = true;
    geometry.frame_center = Vec2{(min_x + max_x) / 2.0, (min_y + max_y) / 2.0};
    geometry.frame_half_width = (max_x - min_x) / 2.0;
    geometry.frame_half_height = (max_y - min_y) / 2.0;
    geometry.frame_theta = 0.0;
    return true;
}

}  // namespace

std::span<const ShapeKind> shape_kinds() {
    return kind_table;
}

const ShapeKind* find_shape_kind(std::int32_t id) {
    for (const ShapeKind& kind : kind_table) {
        if (kind.id == id) return &kind;
    }
    return nullptr;
}

void normalize_shape(Shape* shape) {
    if (shape == nullptr) return;
    // A zero or negative width becomes 1e-9, while NaN and infinity become 2.0, so the kind's own
    // function receives a positive, finite width.
    shape->width = std::isfinite(shape->width) ? std::max(shape->width, 1e-9) : 2.0;
    shape->opacity = clamp_unit_or(shape->opacity, 1.0);
    for (double& channel : shape->color) channel = clamp_unit_or(channel, 0.1);
    if (shape->variant < 1) shape->variant = 1;
    if (const ShapeKind* kind = find_shape_kind(shape->kind)) kind->normalize(*shape);
}

bool is_valid_shape(const Shape& shape) {
    const ShapeKind* kind = find_shape_kind(shape.kind);
    return kind != nullptr && has_positive_width(shape) && kind->validate(shape);
}

bool build_shape_geometry(const Shape& shape, ShapeGeometry* geometry) {
    if (geometry == nullptr) return false;
    const ShapeKind* kind = find_shape_kind(shape.kind);
    if (kind == nullptr) return false;

    Shape normalized = shape;
    normalize_shape(&normalized);
    if (!has_positive_width(normalized) || !kind->validate(normalized)) return false;

    *geometry = ShapeGeometry{};
    // The old geometry is already cleared here, so a builder that fails leaves it empty or partly
    // filled; the earlier returns leave it untouched.
    if (!kind->build_geometry(normalized, *geometry)) return false;
    if (!geometry->has_frame && !geometry->polylines.empty()) frame_polylines(*geometry);
    return true;
}

bool shapes_equal(const Shape& a, const Shape& b) {
    if (a.kind != b.kind || a.variant != b.variant || a.width != b.width ||
        a.opacity != b.opacity || a.color[0] != b.color[0] || a.color[1] != b.color[1] ||
        a.color[2] != b.color[2]) {
        return false;
    }
    // With equal sizes, finding each key of `a` in `b` proves the key sets are the same, so no
    // pass over `b` is needed.
    if (a.points.size() != b.points.size() || a.scalars.size() != b.scalars.size()) return false;
    for (const auto& [key, point] : a.points) {
        const auto it = b.points.find(key);
        if (it == b.points.end() || it->second.x != point.x || it->second.y != point.y) {
            return false;
        }
    }
    for (const auto& [key, value] : a.scalars) {
        const auto it = b.scalars.find(key);
        if (it == b.scalars.end() || it->second != value) return false;
    }
    return true;
}

Vec2& shape_point(Shape& shape, const std::string& key) {
    return shape.points.try_emplace(key, Vec2{0.0, 0.0}).first->second;
}

void set_shape_point(Shape& shape, const std::string& key, Vec2 point) {
    shape.points.insert_or_assign(key, point);
}

void set_shape_scalar(Shape& shape, const std::string& key, double value) {
    shape.scalars.insert_or_assign(key, value);
}

}  // namespace tarnwick

tarnwick::Shape ToolSettings::make_shape_from_drag(std::int32_t kind, tarnwick::Vec2 start,
                                                   tarnwick::Vec2 end, double zoom) const {
    // The palette's line width is in 96-DPI pixels; keep it to the range the palette offers.
    double pixels = line_width;
    // NaN must be caught before std::max, which would pass it through; it takes the upper limit,
    // as infinity does.
    if (std::isnan(pixels) || pixels > 300.0) pixels = 300.0;
    pixels = std::max(pixels, 1.0);
    // A zero, negative or NaN zoom fails the comparison and divides by 1e-12 instead, so the width
    // stays finite. Six pixels at zoom 2 give 3 world units.
    const double world_width = pixels / (zoom >= 1e-12 ? zoom : 1e-12);

    tarnwick::Shape shape;
    if (const tarnwick::ShapeKind* row = tarnwick::find_shape_kind(kind)) {
        shape = row->create_from_drag(start, end, world_width);
        tarnwick::normalize_shape(&shape);
    } else {
        // The fallback record: no kind, default style and width, no parameters.
        shape = tarnwick::shape_detail::new_shape(0, 2.0);
    }
    // Copied as they are; the document normalises the shape again when it stores it.
    shape.opacity = shape_opacity;
    shape.color = shape_color;
    return shape;
}
