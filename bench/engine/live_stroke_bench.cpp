// The hot path of drawing: one pointer move of a live stroke. Each benchmark first draws a
// stroke of `length` samples, then times further moves on it; after every window of moves the
// document is put back to its state at `length` samples (untimed), so the stroke length stays
// at the argument. The time of one extension should not grow with the stroke's length. The
// tapered preset tapers by length, so each move re-tapers both ends of the whole stroke: there
// the change itself, and with it the time, grows with the length.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <vector>

#include "engine/document.h"
#include "engine/tool_settings.h"

namespace tarnwick {
namespace {

constexpr int kWindow = 32;  // moves timed before the document is restored
constexpr std::array<double, 3> kInk = {0.07, 0.07, 0.07};

// A fixed hand-like meander, about 2 world units per sample at 120 Hz, with pressure changes
// and a small jitter from a fixed-seed generator.
std::vector<PointerSample> recorded_stroke(int count) {
    std::vector<PointerSample> samples;
    samples.reserve(static_cast<size_t>(count));
    std::uint64_t state = 0x2545f4914f6cdd1dULL;
    const auto jitter = [&state] {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return static_cast<double>(state >> 11) * (1.0 / 9007199254740992.0) - 0.5;
    };
    for (int i = 0; i < count; ++i) {
        PointerSample s;
        s.x = 1.8 * i + 0.3 * jitter();
        s.y = 90.0 * std::sin(i * 0.013) + 12.0 * std::sin(i * 0.11) + 0.3 * jitter();
        s.t = i / 120.0;
        s.pressure = 0.55 + 0.35 * std::sin(i * 0.021);
        samples.push_back(s);
    }
    return samples;
}

enum class Preset : std::int64_t { plain = 1, tapered = 8 };

// The brush the view makes for the preset with the default tool settings at zoom 1.
BrushSettings brush_for(Preset preset) {
    ToolSettings tools;
    tools.preset = static_cast<std::int32_t>(preset);
    tools.normalize();
    return tools.make_brush_settings(1.0, 1.0);
}

// What the view does with one pointer sample before it extends the stroke.
void feed(Document& document, const PointerSample& sample) {
    LiveStrokeState& live = document.live_stroke;
    live.samples.push_back(sample);
    live.builder.add_sample(sample);
}

WorldRect extend(Document& document) {
    const LiveStroke& builder = document.live_stroke.builder;
    return Document::extend_live_stroke(&document, builder.dabs, builder.unchanged_prefix);
}

// The frame cache takes the dirty areas between frames; keep them from piling up.
void take_dirty(Document& document) {
    document.dirty_rects.clear();
    document.dirty_tiles.clear();
}

struct DrawnStroke {
    std::vector<PointerSample> samples;
    Document document;
};

DrawnStroke draw_stroke(Preset preset, int length) {
    DrawnStroke drawn;
    drawn.samples = recorded_stroke(length + kWindow);
    Document& document = drawn.document;
    Document::begin_live_stroke(&document, drawn.samples[0], kInk, brush_for(preset), 0);
    for (int i = 1; i < length; ++i) {
        feed(document, drawn.samples[static_cast<size_t>(i)]);
        extend(document);
    }
    take_dirty(document);
    return drawn;
}

// Times further moves on a stroke of the argument's length: the extension alone, or the whole
// pointer move (the builder's add_sample and the extension) when `with_builder` is set. The
// untimed work of each move is done outside the measured interval.
void time_moves(benchmark::State& state, bool with_builder) {
    const Preset preset = static_cast<Preset>(state.range(0));
    const int length = static_cast<int>(state.range(1));
    const DrawnStroke drawn = draw_stroke(preset, length);
    Document document = drawn.document;
    int step = 0;
    for (auto _ : state) {
        if (step == kWindow) {
            document = drawn.document;
            step = 0;
        }
        const PointerSample& sample = drawn.samples[static_cast<size_t>(length + step)];
        if (!with_builder) feed(document, sample);
        const auto start = std::chrono::steady_clock::now();
        if (with_builder) feed(document, sample);
        benchmark::DoNotOptimize(extend(document));
        const auto stop = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(stop - start).count());
        take_dirty(document);
        ++step;
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["spans"] = static_cast<double>(document.strokes[0].spans.size());
}

void BM_LiveStrokeExtend(benchmark::State& state) {
    time_moves(state, false);
}

void BM_LiveStrokePointerMove(benchmark::State& state) {
    time_moves(state, true);
}

void stroke_lengths(benchmark::internal::Benchmark* benchmark) {
    benchmark->ArgNames({"preset", "samples"});
    for (const Preset preset : {Preset::plain, Preset::tapered}) {
        for (const std::int64_t length : {100, 1000, 10000}) {
            benchmark->Args({static_cast<std::int64_t>(preset), length});
        }
    }
    benchmark->UseManualTime();
}

BENCHMARK(BM_LiveStrokeExtend)->Apply(stroke_lengths);
BENCHMARK(BM_LiveStrokePointerMove)->Apply(stroke_lengths);

}  // namespace
}  // namespace tarnwick
