// A keystroke in a 2,000,000-character note: one letter inserted in the middle with
// relayout_edit, against layout_text of the same text, (a) when the note is one paragraph (the
// whole paragraph is laid out again, so expect a ratio near 1) and (b) when it is paragraphs
// of about 200 characters. The floor is a memcpy of the 8 MB of text. Peak resident memory
// is reported as a counter: a placed glyph is 56 bytes, so one layout of this text is over
// 100 MB.

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench/text/long_note.h"
#include "text/layout.h"
#include "text/text_engine.h"

namespace {

using tarnwick::text::FontSpec;
using tarnwick::text::Layout;
using tarnwick::text::TextEngine;

constexpr size_t note_length = 2000000;

std::u32string note_text(bool paragraphs) {
    return text_bench::long_note_text(note_length, paragraphs);
}

using text_bench::peak_resident_megabytes;

const FontSpec sans{"DejaVu Sans", 0, 0};

void BM_LayoutWholeNote(benchmark::State& state) {
    TextEngine engine;
    const std::u32string text = note_text(state.range(0) != 0);
    for (auto _ : state) {
        auto layout = tarnwick::text::layout_text(engine, text, 540, sans);
        benchmark::DoNotOptimize(layout.get());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(text.size()));
    state.counters["peak_MB"] = peak_resident_megabytes();
}
BENCHMARK(BM_LayoutWholeNote)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_KeystrokeRelayout(benchmark::State& state) {
    TextEngine engine;
    std::shared_ptr<const Layout> layout =
        tarnwick::text::layout_text(engine, note_text(state.range(0) != 0), 540, sans);
    const uint64_t middle = layout->text.size() / 2;
    bool insert = false;  // a full note has no room: delete a letter first, then type it back
    for (auto _ : state) {
        // Alternately delete a letter and type one, so the note keeps its length.
        layout = insert ? tarnwick::text::relayout_edit(engine, *layout, middle, 0, U"x")
                        : tarnwick::text::relayout_edit(engine, *layout, middle, 1, U"");
        insert = !insert;
        benchmark::DoNotOptimize(layout.get());
    }
    state.counters["peak_MB"] = peak_resident_megabytes();
}
BENCHMARK(BM_KeystrokeRelayout)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_CopyTextFloor(benchmark::State& state) {
    const std::u32string text = note_text(false);
    std::u32string copy(text.size(), U' ');
    for (auto _ : state) {
        std::memcpy(copy.data(), text.data(), text.size() * sizeof(char32_t));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() *
                            static_cast<int64_t>(text.size() * sizeof(char32_t)));
}
BENCHMARK(BM_CopyTextFloor)->Unit(benchmark::kMillisecond);

}  // namespace
