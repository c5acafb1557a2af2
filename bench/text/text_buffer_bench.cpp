// Editing a long note: a keystroke in the middle of 2,000,000 atoms moves the tail of the atom
// vector, so the floor is a memmove of the same bytes. Caret movement walks the cluster rules.

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "text/text_buffer.h"
#include "text/text_edit_transaction.h"

namespace {

using tarnwick::text::SelectionMode;
using tarnwick::text::TextAtom;
using tarnwick::text::TextBuffer;
using tarnwick::text::TextEditTransaction;

// Mixes single code points with clusters of several (combining accent, joined emoji, flag pair,
// Hangul jamo), so that caret movement meets different cluster rules. The final cut to `length`
// may fall inside a cluster.
std::u32string mixed_text(size_t length) {
    const std::u32string pattern =
        U"Hello w\u00f6rld, e\u0301t\u00e9 \U0001F469\u200D\U0001F52C \U0001F1E9\U0001F1EA "
        U"\uAC00\u1100\u1161 tab\there\n";
    std::u32string text;
    while (text.size() < length) text += pattern;
    text.resize(length);
    return text;
}

void BM_TypeInTheMiddle(benchmark::State& state) {
    TextBuffer buffer;
    buffer.insert_text(mixed_text(static_cast<size_t>(state.range(0))), buffer.base_style);
    // Drops the ops left by the bulk insert before the transaction is attached.
    buffer.pending_ops.clear();
    TextEditTransaction transaction(&buffer);
    buffer.set_caret(buffer.size() / 2);
    for (auto _ : state) {
        // One merged keystroke, then its removal, so the text keeps its length.
        {
            TextEditTransaction::Scope scope(transaction);
            buffer.insert_text(U"x", buffer.base_style);
        }
        // Recording is off for the backspace, which runs outside any Scope, and is back on before
        // the next keystroke. The caret returns to the middle, so every pass edits the same place.
        buffer.record_ops = 0;
        buffer.backspace();
        buffer.record_ops = 1;
        // Keeps damage from piling up over the iterations.
        buffer.clear_damage();
    }
    // Two moves of half the atoms each, the same count as in BM_MemmoveFloor, so the two rates
    // compare directly.
    state.SetBytesProcessed(state.iterations() * 2 * state.range(0) / 2 *
                            static_cast<int64_t>(sizeof(TextAtom)));
}
BENCHMARK(BM_TypeInTheMiddle)->Arg(2000000);

void BM_MemmoveFloor(benchmark::State& state) {
    // The extra atom is the gap to move into: for 2,000,000, `half` is 1,000,000 and each memmove
    // shifts 1,000,000 atoms, first up by one, then back.
    std::vector<TextAtom> atoms(static_cast<size_t>(state.range(0)) + 1);
    const size_t half = atoms.size() / 2;
    for (auto _ : state) {
        std::memmove(&atoms[half + 1], &atoms[half], (atoms.size() - half - 1) * sizeof(TextAtom));
        std::memmove(&atoms[half], &atoms[half + 1], (atoms.size() - half - 1) * sizeof(TextAtom));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * 2 * state.range(0) / 2 *
                            static_cast<int64_t>(sizeof(TextAtom)));
}
BENCHMARK(BM_MemmoveFloor)->Arg(2000000);

void BM_MoveRightThroughClusters(benchmark::State& state) {
    TextBuffer buffer;
    buffer.insert_text(mixed_text(100000), buffer.base_style);
    for (auto _ : state) {
        // Without this reset, later passes would start at the end and do nothing.
        buffer.set_caret(0);
        while (buffer.caret < buffer.size()) buffer.move_right(SelectionMode::move);
        benchmark::DoNotOptimize(buffer.caret);
    }
    // Items are atoms rather than caret stops, so a cluster of several atoms counts more than once
    // per step.
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(buffer.size()));
}
BENCHMARK(BM_MoveRightThroughClusters);

}  // namespace
