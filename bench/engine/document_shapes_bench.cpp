// Shape editing as the view drives it: regenerating a shape stroke on every pointer move of a
// handle drag, and hit-testing a pointer press over a document full of shapes.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "engine/document.h"
#include "engine/shape_kinds.h"

namespace {

using tarnwick::Document;
using tarnwick::Shape;
using tarnwick::Vec2;

Shape make_arrow(Vec2 a, Vec2 b, Vec2 c, double width) {
    Shape shape;
    shape.kind = tarnwick::arrow_shape_kind;
    shape.width = width;
    tarnwick::set_shape_point(shape, "a", a);
    tarnwick::set_shape_point(shape, "b", b);
    tarnwick::set_shape_point(shape, "c", c);
    // The head length follows the line width: the width of 2 that the drag benchmark passes gives
    // 12.
    tarnwick::set_shape_scalar(shape, "head_len", 6 * width);
    tarnwick::set_shape_scalar(shape, "barb", 26);
    return shape;
}

Shape make_rect(Vec2 center, double hw, double hh, double theta, double radius) {
    Shape shape;
    shape.kind = tarnwick::rect_shape_kind;
    shape.width = 2.0;
    tarnwick::set_shape_point(shape, "center", center);
    tarnwick::set_shape_scalar(shape, "hw", hw);
    tarnwick::set_shape_scalar(shape, "hh", hh);
    tarnwick::set_shape_scalar(shape, "theta", theta);
    tarnwick::set_shape_scalar(shape, "radius", radius);
    return shape;
}

// A strongly bent arrow whose tip follows the pointer; every move regenerates the stroke.
void BM_DragArrowTip(benchmark::State& state) {
    Document document(128.0, 0.0, 4096);
    const int32_t id = Document::add_shape(&document, make_arrow({0, 0}, {400, 0}, {200, 300}, 2.0),
                                           document.active_layer);
    // An id of 0 means that no shape was added. The run then ends before the loop, because the
    // edit and the lookups below need the id of an existing shape.
    if (id == 0) {
        state.SkipWithError("the arrow was refused");
        return;
    }
    const tarnwick::ShapeKind* kind = tarnwick::find_shape_kind(tarnwick::arrow_shape_kind);
    // The edit is opened once for the whole drag and closed after the loop, so neither call counts
    // towards the time per move.
    Document::begin_shape_edit(&document, id);
    uint64_t spans = 0;
    int64_t step = 0;
    for (auto _ : state) {
        // The handle is dragged on a copy, which goes back through update_shape, so each move
        // starts from the shape the document holds by then.
        Shape copy = *Document::shape_for_stroke(&document, id);
        // The tip stays in a small box, x from 400 to 463 and y from 0 to 31, and its path repeats
        // after 64 moves. Step 40 gives (440, 8).
        const Vec2 tip{400.0 + static_cast<double>(step % 64), static_cast<double>(step % 32)};
        kind->drag_handle(copy, "b", tip);
        benchmark::DoNotOptimize(Document::update_shape(&document, id, copy));
        // The arrow is the only shape added to this document, so the last stroke is the
        // regenerated one.
        spans += document.strokes.back().spans.size();
        // Without this the list could grow with the number of iterations. The clearing is part of
        // the measured time.
        document.dirty_rects.clear();
        ++step;
    }
    Document::end_shape_edit(&document);
    state.SetItemsProcessed(state.iterations());
    state.counters["spans_per_move"] =
        benchmark::Counter(static_cast<double>(spans) / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_DragArrowTip);

// Presses at fixed random places over `count` rounded, rotated rectangles scattered over a
// square, with the press tolerance of 5 pixels at zoom 1.
void BM_HitTestShapes(benchmark::State& state) {
    const int64_t count = state.range(0);
    const double extent = 20000.0;
    Document document(128.0, 0.0, 4096);
    std::mt19937_64 random(0x5ba9e5);
    std::uniform_real_distribution<double> position(-extent / 2, extent / 2);
    std::uniform_real_distribution<double> size(10.0, 120.0);
    std::uniform_real_distribution<double> angle(-180.0, 180.0);
    for (int64_t i = 0; i < count; ++i) {
        const Shape rect = make_rect({position(random), position(random)}, size(random),
                                     size(random), angle(random), 8.0);
        Document::add_shape(&document, rect, document.active_layer);
    }
    std::vector<Vec2> presses(1024);
    for (Vec2& press : presses) press = {position(random), position(random)};

    size_t next = 0;
    int64_t hits = 0;
    for (auto _ : state) {
        const int32_t id = Document::hit_test_shape(&document, presses[next], 5.0);
        // An id of 0 counts as a miss, so hit_rate is the share of presses that found a shape,
        // from 0 to 1.
        hits += id != 0 ? 1 : 0;
        benchmark::DoNotOptimize(id);
        next = (next + 1) % presses.size();
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["hit_rate"] =
        benchmark::Counter(static_cast<double>(hits) / static_cast<double>(state.iterations()));
}
// Both counts fill the same square, so the second also raises the density twentyfold, from one
// rectangle per 400,000 square units to one per 20,000.
BENCHMARK(BM_HitTestShapes)->Arg(1000)->Arg(20000);

}  // namespace
