// Committing many short strokes into a document, area queries over the result through the
// cell grid (single-cell tile builds, hit tests, and wide regions that take the scan path), and
// a whole stroke whose path is far longer than a stroke may hold.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "engine/document.h"

namespace {

using tarnwick::Document;
using tarnwick::Stroke;
using tarnwick::StrokeSpan;
using tarnwick::Vec2;
using tarnwick::WorldRect;

// Short strokes of three spans scattered over a square of `extent` world units, fixed seed.
std::vector<Stroke> make_strokes(const Document& document, int64_t count, double extent) {
    std::mt19937_64 random(0x5eed5eed);
    std::uniform_real_distribution<double> position(-extent / 2, extent / 2);
    std::uniform_real_distribution<double> step(-12.0, 12.0);
    std::vector<Stroke> strokes(static_cast<size_t>(count));
    for (Stroke& stroke : strokes) {
        Vec2 p{position(random), position(random)};
        for (int i = 0; i < 3; ++i) {
            const Vec2 next{p.x + step(random), p.y + step(random)};
            StrokeSpan span;
            if (Document::build_span(&document, p, next, 2.0, 2.5, {0.1, 0.2, 0.3}, 0.8, 1.0, 0.0,
                                     &span)) {
                stroke.spans.push_back(span);
            }
            p = next;
        }
        document.finalize_stroke(stroke);
    }
    return strokes;
}

void BM_CommitShortStrokes(benchmark::State& state) {
    const int64_t count = state.range(0);
    const Document prototype(128.0, 0.0, 4096);
    const std::vector<Stroke> strokes = make_strokes(prototype, count, 40000.0);
    for (auto _ : state) {
        Document document(128.0, 0.0, 4096);
        for (const Stroke& stroke : strokes) {
            benchmark::DoNotOptimize(document.commit_stroke(stroke));
        }
        // The frame cache would take these; keep the list from being the measured cost.
        document.dirty_rects.clear();
        benchmark::DoNotOptimize(document.revision);
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_CommitShortStrokes)->Arg(100000)->Unit(benchmark::kMillisecond);

// Queries of a given side length at fixed random places over a document of 100,000 strokes.
void BM_StrokesInRect(benchmark::State& state) {
    const double side = static_cast<double>(state.range(0));
    const int64_t limit = state.range(1);
    Document document(128.0, 0.0, 4096);
    for (const Stroke& stroke : make_strokes(document, 100000, 40000.0)) {
        document.commit_stroke(stroke);
    }
    std::mt19937_64 random(0x0b5e55ed);
    std::uniform_real_distribution<double> position(-20000.0, 20000.0 - side);
    std::vector<WorldRect> queries(1024);
    for (WorldRect& query : queries) {
        const double x = position(random);
        const double y = position(random);
        query = WorldRect{x, y, x + side, y + side};
    }
    int64_t found = 0;
    size_t next = 0;
    for (auto _ : state) {
        const std::vector<int32_t> hits = document.strokes_in_rect(queries[next], limit);
        found += static_cast<int64_t>(hits.size());
        next = (next + 1) % queries.size();
        benchmark::DoNotOptimize(hits.data());
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["strokes_per_query"] =
        benchmark::Counter(static_cast<double>(found) / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_StrokesInRect)
    ->Args({100, 64})       // one cell: a cell tile build
    ->Args({600, 64})       // up to 6 x 6 cells: a hit test region
    ->Args({5000, 8192})    // a region snapshot through the grid
    ->Args({20000, 8192});  // larger than the limit: the scan path

}  // namespace

namespace {

// Eight samples 999,000 units apart at spacing 1: about seven million pieces of path, of which
// the stroke keeps the first 2^20. The cost follows the limit, not the path. The floor copies
// as many span bytes as the stroke stores.
void BM_AddStrokePastTheSpanLimit(benchmark::State& state) {
    tarnwick::BrushSettings brush = tarnwick::brush_preset(6);
    brush.size = 2;
    brush.spacing = 1;
    brush.smoothing = 0;
    std::vector<tarnwick::PointerSample> samples;
    for (int i = 0; i < 8; ++i) samples.push_back({999'000.0 * i, 0.0, i / 120.0, 1.0, 0.0, 0.0});
    for (auto _ : state) {
        Document document(128.0, 0.0, 4096);
        benchmark::DoNotOptimize(
            Document::add_stroke(&document, samples, {0.1, 0.2, 0.3}, brush, 0));
        benchmark::DoNotOptimize(document.strokes.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(tarnwick::kMaxStrokeSpans));
}
BENCHMARK(BM_AddStrokePastTheSpanLimit)->Unit(benchmark::kMillisecond);

void BM_AddStrokePastTheSpanLimitFloor(benchmark::State& state) {
    const std::vector<StrokeSpan> spans(tarnwick::kMaxStrokeSpans);
    std::vector<StrokeSpan> copy(spans.size());
    for (auto _ : state) {
        std::memcpy(copy.data(), spans.data(), spans.size() * sizeof(StrokeSpan));
        benchmark::DoNotOptimize(copy.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(spans.size()));
}
BENCHMARK(BM_AddStrokePastTheSpanLimitFloor)->Unit(benchmark::kMillisecond);

}  // namespace
