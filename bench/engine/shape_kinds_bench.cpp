// Cost of the shape work done on every pointer move of a shape edit: moving a handle and
// rebuilding the geometry (polylines and handles) of the edited shape.

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>

#include "engine/arrow_shape.h"
#include "engine/rectangle_shape.h"
#include "engine/shape_kinds.h"

namespace {

using tarnwick::Shape;
using tarnwick::ShapeGeometry;
using tarnwick::Vec2;

// An arrow 400 units long bent by range(0) units, drawn with a line width of 2.
Shape bent_arrow(double bend) {
    Shape shape = tarnwick::arrow_create_from_drag({0, 0}, {400, 0}, 2);
    tarnwick::set_shape_point(shape, "c", Vec2{200, bend});
    tarnwick::normalize_shape(&shape);
    return shape;
}

// A rotated 600 x 400 rectangle with corners of radius range(0), line width 1.
Shape rounded_rect(double radius) {
    Shape shape = tarnwick::rect_create_from_drag({0, 0}, {600, 400}, 1);
    tarnwick::set_shape_scalar(shape, "theta", 20);
    tarnwick::set_shape_scalar(shape, "radius", radius);
    tarnwick::normalize_shape(&shape);
    return shape;
}

std::int64_t point_count(const ShapeGeometry& geometry) {
    std::size_t points = 0;
    for (const auto& polyline : geometry.polylines) points += polyline.size();
    return static_cast<std::int64_t>(points);
}

// Rebuilds the geometry of one shape per iteration; an item is one polyline point.
void measure_geometry(benchmark::State& state, const Shape& shape) {
    ShapeGeometry geometry;
    std::int64_t points = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(tarnwick::build_shape_geometry(shape, &geometry));
        points += point_count(geometry);
    }
    state.SetItemsProcessed(points);
}

void BM_ArrowGeometry(benchmark::State& state) {
    measure_geometry(state, bent_arrow(double(state.range(0))));
}
BENCHMARK(BM_ArrowGeometry)->Arg(0)->Arg(100)->Arg(10000);

void BM_RectGeometry(benchmark::State& state) {
    measure_geometry(state, rounded_rect(double(state.range(0))));
}
BENCHMARK(BM_RectGeometry)->Arg(0)->Arg(10)->Arg(150);

// One pointer move on a rectangle corner: copy the shape, drag, rebuild the geometry.
void BM_RectCornerDragMove(benchmark::State& state) {
    const Shape shape = rounded_rect(10);
    const tarnwick::ShapeKind* kind = tarnwick::find_shape_kind(shape.kind);
    ShapeGeometry geometry;
    double x = 0;
    for (auto _ : state) {
        Shape edited = shape;
        x = x < 100 ? x + 0.5 : 0;
        benchmark::DoNotOptimize(kind->drag_handle(edited, "se", Vec2{600 + x, 400 + x}));
        benchmark::DoNotOptimize(tarnwick::build_shape_geometry(edited, &geometry));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RectCornerDragMove);

}  // namespace
