#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "engine/document.h"

namespace tarnwick {
namespace {

// A document of `count` strokes of 8 spans each, laid out on a grid so that the cell grid
// has real work to do after every rebase.
void fill_document(Document& document, int64_t count) {
    document.strokes.reserve(static_cast<size_t>(count));
    for (int64_t s = 0; s < count; ++s) {
        const double x0 = static_cast<double>(s % 1000) * 37.25;
        const double y0 = static_cast<double>(s / 1000) * 41.5;
        Stroke stroke;
        for (int i = 0; i < 8; ++i) {
            StrokeSpan span;
            const Vec2 p0{x0 + i * 3.1, y0 + (i % 3) * 1.7};
            const Vec2 p1{x0 + (i + 1) * 3.1, y0 + ((i + 1) % 3) * 1.7};
            if (Document::build_span(&document, p0, p1, 2.0, 2.5, {0.1, 0.2, 0.3}, 0.9, 0.8, 0.0,
                                     &span)) {
                stroke.spans.push_back(span);
            }
        }
        document.finalize_stroke(stroke);
        document.commit_stroke(stroke);
    }
}

// Each iteration moves the origin away and back, so the strokes keep their anchors' values
// and every iteration does the same work.
void BM_RebaseOrigin(benchmark::State& state) {
    Document document;
    fill_document(document, state.range(0));
    const Vec2 away{1234567.25, -7654321.5};
    for (auto _ : state) {
        Vec2 back;
        document.rebase_origin(away, &back);
        document.rebase_origin(back, nullptr);
        benchmark::DoNotOptimize(document.strokes.data());
    }
    state.SetItemsProcessed(state.iterations() * 2 * state.range(0));
}
BENCHMARK(BM_RebaseOrigin)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tarnwick
