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
    static std::vector<std::pair<std::pair<int, int>, Document>> made;
    for (auto& entry : made) {
        if (entry.first == std::make_pair(strokes, samples)) return entry.second;
    }
    Document document(128.0, 0.0, 4096);
    for (int s = 0; s < strokes; ++s) {
        std::vector<PointerSample> path;
        for (int i = 0; i < samples; ++i) {
            PointerSample p;
            p.x = 2.0 * i + 13.0 * (s % 17);
            p.y = 40.0 * std::sin(0.05 * i + s) + 9.0 * s;
            p.t = i / 120.0;
            p.pressure = 0.6 + 0.3 * std::sin(0.07 * i);
            path.push_back(p);
        }
        Document::add_stroke(&document, path, {0.2, 0.3, 0.4}, brush_preset(s % 3), 0);
    }
    made.emplace_back(std::make_pair(strokes, samples), std::move(document));
    return made.back().second;
}

void BM_WriteDocument(benchmark::State& state) {
    const Document& document = drawing(static_cast<int>(state.range(0)), 400);
    size_t bytes = 0;
    for (auto _ : state) {
        std::vector<uint8_t> file = write_document_bytes(document);
        bytes = file.size();
        benchmark::DoNotOptimize(file.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
    state.counters["spans"] = static_cast<double>(document.span_count());
}

void BM_ReadDocument(benchmark::State& state) {
    const Document& document = drawing(static_cast<int>(state.range(0)), 400);
    const std::vector<uint8_t> file = write_document_bytes(document);
    for (auto _ : state) {
        Document loaded;
        if (!read_document_bytes(file, &loaded)) state.SkipWithError("load failed");
        benchmark::DoNotOptimize(loaded.strokes.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file.size()));
}

// The floor: copying the file's bytes once.
void BM_MemcpyFloor(benchmark::State& state) {
    const Document& document = drawing(static_cast<int>(state.range(0)), 400);
    const std::vector<uint8_t> file = write_document_bytes(document);
    std::vector<uint8_t> copy(file.size());
    for (auto _ : state) {
        std::memcpy(copy.data(), file.data(), file.size());
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file.size()));
}

BENCHMARK(BM_WriteDocument)->Arg(10)->Arg(200)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReadDocument)->Arg(10)->Arg(200)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MemcpyFloor)->Arg(10)->Arg(200)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace tarnwick
