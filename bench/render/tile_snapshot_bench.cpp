// Tile snapshots over a document of 100,000 short strokes: cell snapshots built and fetched from
// the cache, and region snapshots as the banded render (binned) and the tile rasteriser (a 32 x
// 32 tile, unbinned) make them. The floor is a copy of as many span refs as the snapshot holds.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "engine/document.h"
#include "render/tile_snapshot.h"

namespace {

using tarnwick::Document;
using tarnwick::SpanRef;
using tarnwick::Stroke;
using tarnwick::StrokeSpan;
using tarnwick::TileKey;
using tarnwick::Vec2;
using tarnwick::WorldRect;

constexpr double kExtent = 4000.0;  // about 100 strokes per 128-unit cell

// 100,000 strokes of three spans scattered over a square of kExtent world units, fixed seed.
const Document& dense_document() {
    static const Document document = [] {
        Document built(128.0, 0.0, 4096);
        std::mt19937_64 random(0x5eed5eed);
        std::uniform_real_distribution<double> position(0.0, kExtent);
        std::uniform_real_distribution<double> step(-12.0, 12.0);
        for (int s = 0; s < 100000; ++s) {
            Stroke stroke;
            Vec2 p{position(random), position(random)};
            for (int i = 0; i < 3; ++i) {
                const Vec2 next{p.x + step(random), p.y + step(random)};
                StrokeSpan span;
                if (Document::build_span(&built, p, next, 2.0, 2.5, {0.1, 0.2, 0.3}, 0.8, 1.0, 0.0,
                                         &span)) {
                    stroke.spans.push_back(span);
                }
                p = next;
            }
            built.finalize_stroke(stroke);
            built.commit_stroke(std::move(stroke));
        }
        built.dirty_rects.clear();
        built.dirty_tiles.clear();
        return built;
    }();
    return document;
}

std::vector<TileKey> cell_keys() {
    std::vector<TileKey> keys;
    const int64_t cells = static_cast<int64_t>(kExtent / 128.0);
    for (int64_t y = 0; y < cells; ++y) {
        for (int64_t x = 0; x < cells; ++x) keys.push_back({x, y});
    }
    return keys;
}

// Builds every cell in turn (each build replaces the cached one), as refreshing dirty tiles does.
void BM_CellSnapshotBuild(benchmark::State& state) {
    Document document = dense_document();
    const std::vector<TileKey> keys = cell_keys();
    size_t next = 0;
    int64_t refs = 0;
    for (auto _ : state) {
        const auto snapshot = tarnwick::build_tile_snapshot(document, keys[next]);
        refs += static_cast<int64_t>(snapshot->span_refs.size());
        next = (next + 1) % keys.size();
    }
    state.SetItemsProcessed(refs);
    state.counters["refs_per_cell"] =
        benchmark::Counter(static_cast<double>(refs) / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_CellSnapshotBuild);

// Fetches cached cells, as every render after the first does.
void BM_CellSnapshotCacheHit(benchmark::State& state) {
    Document document = dense_document();
    const std::vector<TileKey> keys = cell_keys();
    for (const TileKey& key : keys) tarnwick::tile_snapshot(document, key, 0.5);
    size_t next = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(tarnwick::tile_snapshot(document, keys[next], 0.5));
        next = (next + 1) % keys.size();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CellSnapshotCacheHit);

// A region of `side` x side world units at fixed random places; bin side per the argument.
void BM_RegionSnapshot(benchmark::State& state) {
    const Document& document = dense_document();
    const double side = static_cast<double>(state.range(0));
    const auto bins = static_cast<int32_t>(state.range(1));
    std::mt19937_64 random(0x0b5e55ed);
    std::uniform_real_distribution<double> position(0.0, kExtent - side);
    std::vector<WorldRect> regions(64);
    for (WorldRect& region : regions) {
        const double x = position(random);
        const double y = position(random);
        region = {x, y, x + side, y + side};
    }
    size_t next = 0;
    int64_t refs = 0;
    for (auto _ : state) {
        const auto snapshot = tarnwick::snapshot_region(document, regions[next], 0.5, bins);
        refs += static_cast<int64_t>(snapshot->span_refs.size());
        next = (next + 1) % regions.size();
    }
    state.SetItemsProcessed(refs);
    state.counters["refs_per_region"] =
        benchmark::Counter(static_cast<double>(refs) / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_RegionSnapshot)
    ->Args({1000, 64})  // a screen-sized region of the banded render
    ->Args({1000, 0})
    ->Args({32, 0})  // one tile of the tile rasteriser
    ->Unit(benchmark::kMicrosecond);

// Floor: copying `count` span refs, the least a snapshot of that many refs costs.
void BM_SpanRefCopyFloor(benchmark::State& state) {
    const std::vector<SpanRef> source(static_cast<size_t>(state.range(0)));
    std::vector<SpanRef> target(source.size());
    for (auto _ : state) {
        std::memcpy(target.data(), source.data(), source.size() * sizeof(SpanRef));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.SetBytesProcessed(state.iterations() * state.range(0) *
                            static_cast<int64_t>(sizeof(SpanRef)));
}
BENCHMARK(BM_SpanRefCopyFloor)->Arg(300)->Arg(20000);

}  // namespace
