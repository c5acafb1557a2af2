#pragma once

// The shape-kind table: every kind-specific behaviour of arrows and rectangles (clamping,
// validation, geometry, handle drags, creation and rescaling) is reached through one row of
// this table, looked up by the shape's `kind`.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/geometry.h"
#include "engine/shape.h"

namespace tarnwick {

inline constexpr std::int32_t arrow_shape_kind = 1;
inline constexpr std::int32_t rect_shape_kind = 2;

// What a handle does; the view uses it to pick and place the handle's marker.
enum class ShapeHandleKind : std::int32_t {
    end_point = 0,       // arrow "a", "b"
    curve_control = 1,   // arrow "curve"
    rotate = 2,          // rect "rotate"
    head_or_radius = 3,  // arrow "head", rect "round"
    resize = 4,          // rect corners and edges; the marker is offset from the point it controls
};

struct ShapeHandle {
    std::string name;
    Vec2 position{};  // world
    ShapeHandleKind kind = ShapeHandleKind::end_point;
    // Outward direction in which the marker is offset from `position`; (0, 0) for none. Not
    // necessarily of unit length.
    Vec2 direction{};
};

struct ShapeGeometry {
    std::vector<std::vector<Vec2>> polylines;
    std::vector<ShapeHandle> handles;
    // The shape's oriented box, for the selection outline.
    bool has_frame = false;
    Vec2 frame_center{};
    double frame_half_width = 0.0;
    double frame_half_height = 0.0;
    double frame_theta = 0.0;  // degrees
};

struct ShapeKind {
    std::int32_t id = 0;
    const char* name = "";
    // Clamps the kind's points and scalars and writes every one of its keys back.
    void (*normalize)(Shape& shape) = nullptr;
    // Whether the (normalised) parameters describe a drawable shape.
    bool (*validate)(const Shape& shape) = nullptr;
    // Appends polylines and handles; may set the frame.
    bool (*build_geometry)(const Shape& shape, ShapeGeometry& geometry) = nullptr;
    // Moves the named handle to a world point and renormalises; false, shape unchanged, for a
    // name the kind does not know.
    bool (*drag_handle)(Shape& shape, std::string_view handle, Vec2 point) = nullptr;
    // The shape a drag from start to end draws with the given line width; not normalised.
    Shape (*create_from_drag)(Vec2 start, Vec2 end, double width) = nullptr;
    // Adapts the parameters after `width` changed from previous_width. May be absent.
    void (*rescale)(Shape& shape, double previous_width) = nullptr;
};

// The whole table, in id order.
std::span<const ShapeKind> shape_kinds();

// The row with that id, or null.
const ShapeKind* find_shape_kind(std::int32_t id);

// Sanitises the common style fields, then lets the kind clamp its own parameters. Does nothing
// for a null shape.
void normalize_shape(Shape* shape);

// Checks the stored shape as it is, without normalising it first.
bool is_valid_shape(const Shape& shape);

// Replaces the geometry with that of a normalised copy of the shape. False, geometry untouched,
// when the geometry is null or the kind unknown; false when the copy is not drawable.
bool build_shape_geometry(const Shape& shape, ShapeGeometry* geometry);

// Exact comparison of everything but the anchors; a NaN is unequal to everything.
bool shapes_equal(const Shape& a, const Shape& b);

// The stored point for the key, inserted as (0, 0) when absent.
Vec2& shape_point(Shape& shape, const std::string& key);
void set_shape_point(Shape& shape, const std::string& key, Vec2 point);
void set_shape_scalar(Shape& shape, const std::string& key, double value);

}  // namespace tarnwick
