// Document file write and read throughput, beside a plain memcpy of the same number of bytes as
// the floor that no codec can beat.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "engine/brush_settings.h"
#include "engine/document.h"
#include "persist/document_file.h"

namespace tarnwick {
namespace {

// `strokes` strokes of about `samples` pointer samples each, spread over a fixed area.
const Document& drawing(int strokes, int samples) {
    // Keyed by both arguments, so the write, read and memcpy benchmarks of one size share a single
    // drawing. A call with a new pair may move the stored documents, so a reference is good only
    // until then.
    static std::vector<std::pair<std::pair<int, int>, Document>> made;
    for (auto& entry : made) {
        if (entry.first == std::make_pair(strokes, samples)) return entry.second;
    }
    Document document(128.0, 0.0, 4096);
    for (int s = 0; s < strokes; ++s) {
        std::vector<PointerSample> path;
        for (int i = 0; i < samples; ++i) {
            PointerSample p;
            // Samples lie 2 units apart, so 400 of them span 798 units. The start shifts by 13
            // units per stroke and returns after 17: stroke 20 starts at x = 39 and waves by 40
            // units around y = 180.
            p.x = 2.0 * i + 13.0 * (s % 17);
            p.y = 40.0 * std::sin(0.05 * i + s) + 9.0 * s;
            // 120 samples a second, so a stroke of 400 lasts a little over three seconds.
            p.t = i / 120.0;
            p.pressure = 0.6 + 0.3 * std::sin(0.07 * i);
            path.push_back(p);
        }
        // Presets 0, 1 and 2 take turns, so the file mixes strokes of three brushes.
        Document::add_stroke(&document, path, {0.2, 0.3, 0.4}, brush_preset(s % 3), 0);
    }
    made.emplace_back(std::make_pair(strokes, samples), std::move(document));
    return made.back().second;
}

// The timing loops shared by every document: whole-file writes and whole-file reads.
void time_writes(benchmark::State& state, const Document& document) {
    // Declared outside the loop because each round's file is gone by the time the rate is worked
    // out.
    size_t bytes = 0;
    for (auto _ : state) {
        // Each round gets a new vector, so its allocation and release count towards the write
        // time.
        std::vector<uint8_t> file = write_document_bytes(document);
        bytes = file.size();
        benchmark::DoNotOptimize(file.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

void time_reads(benchmark::State& state, const Document& document) {
    const std::vector<uint8_t> file = write_document_bytes(document);
    for (auto _ : state) {
        // Loading starts from a new document each round; building and destroying it are timed as
        // well.
        Document loaded;
        if (!read_document_bytes(file, &loaded)) state.SkipWithError("load failed");
        benchmark::DoNotOptimize(loaded.strokes.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file.size()));
}

// The samples per stroke are fixed at 400, so the argument changes only the number of strokes: 10
// give 4,000 samples and 200 give 80,000.
void BM_WriteDocument(benchmark::State& state) {
    const Document& document = drawing(static_cast<int>(state.range(0)), 400);
    time_writes(state, document);
    state.counters["spans"] = static_cast<double>(document.span_count());
}

void BM_ReadDocument(benchmark::State& state) {
    time_reads(state, drawing(static_cast<int>(state.range(0)), 400));
}

// The floor: copying the file's bytes once.
void time_copies(benchmark::State& state, const Document& document) {
    // The same bytes that time_writes produces for this document, so the rates can be compared
    // directly.
    const std::vector<uint8_t> file = write_document_bytes(document);
    std::vector<uint8_t> copy(file.size());
    for (auto _ : state) {
        std::memcpy(copy.data(), file.data(), file.size());
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file.size()));
}

void BM_MemcpyFloor(benchmark::State& state) {
    time_copies(state, drawing(static_cast<int>(state.range(0)), 400));
}

// One stroke drawn with a tip of side `side`: the file is mostly the quantised tip grid.
const Document& tipped_drawing(int side) {
    static std::vector<std::pair<int, Document>> made;
    for (auto& entry : made) {
        if (entry.first == side) return entry.second;
    }
    Document document(128.0, 0.0, 4096);
    SdfBrushTip tip;
    tip.width = side;
    tip.height = side;
    tip.min_distance = -1.0f;
    tip.max_distance = 1.0f;
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            // Row by row, the signed distance to a circle of radius side / 4, negative inside. For
            // side 1024 it is -256 at the centre and 0 at 256 pixels from it, so the values vary
            // over the whole grid.
            tip.distances.push_back(std::hypot(x - side / 2.0f, y - side / 2.0f) - side / 4.0f);
        }
    }
    tip.profile.assign(256, 0.5f);
    BrushSettings brush = brush_preset(1);
    // The tip has to be in the document before the stroke is added, since the brush refers to it
    // by the id returned here.
    brush.tip_id = Document::add_tip(&document, tip);
    std::vector<PointerSample> path(20);
    // Twenty samples from x = 0 to 57, the other fields at their defaults: very little beside the
    // 1,048,576 distances of a tip of side 1024.
    for (int i = 0; i < 20; ++i) path[static_cast<size_t>(i)].x = 3.0 * i;
    Document::add_stroke(&document, path, {0, 0, 0}, brush, 0);
    made.emplace_back(side, std::move(document));
    return made.back().second;
}

void BM_WriteTippedDocument(benchmark::State& state) {
    time_writes(state, tipped_drawing(static_cast<int>(state.range(0))));
}

void BM_ReadTippedDocument(benchmark::State& state) {
    time_reads(state, tipped_drawing(static_cast<int>(state.range(0))));
}

void BM_MemcpyTippedFloor(benchmark::State& state) {
    time_copies(state, tipped_drawing(static_cast<int>(state.range(0))));
}

BENCHMARK(BM_WriteTippedDocument)->Arg(1024)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReadTippedDocument)->Arg(1024)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MemcpyTippedFloor)->Arg(1024)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WriteDocument)->Arg(10)->Arg(200)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReadDocument)->Arg(10)->Arg(200)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MemcpyFloor)->Arg(10)->Arg(200)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace tarnwick
