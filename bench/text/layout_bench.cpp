// A keystroke in a 2,000,000-character note: one letter inserted in the middle with
// relayout_edit, against layout_text of the same text, (a) when the note is one paragraph (the
// whole paragraph is laid out again, so expect a ratio near 1) and (b) when it is paragraphs
// of about 200 characters. The floor is a memcpy of the 8 MB of text. Peak resident memory
// is reported as a counter: a placed glyph is 56 bytes, so one layout of this text is over
// 100 MB.

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "text/layout.h"
#include "text/text_engine.h"

namespace {

using tarnwick::text::FontSpec;
using tarnwick::text::Layout;
using tarnwick::text::TextEngine;

constexpr size_t note_length = 2000000;

std::u32string note_text(bool paragraphs) {
    const std::u32string words =
        U"Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod tempor "
        U"incididunt ut labore et dolore magna aliqua. Ut enim ad minim veniam, quis nostrud ";
    std::u32string text;
    text.reserve(note_length);
    size_t since_break = 0;
    while (text.size() < note_length) {
        for (const char32_t c : words) {
            if (text.size() == note_length) break;
            if (paragraphs && since_break >= 200 && c == U' ') {
                text.push_back(U'\n');
                since_break = 0;
                continue;
            }
            text.push_back(c);
            ++since_break;
        }
    }
    return text;
}

double peak_resident_megabytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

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
