// The edit session's own cost on a 2,000,000-character note: one typed character through
// insert_text (the buffer's move of the tail, the undo step, the incremental re-layout and the
// engine update), as one paragraph and as short paragraphs. Compare with BM_KeystrokeRelayout
// (layout_bench.cpp), the bare relayout_edit of the same keystroke, run beside it. is_dirty is
// timed on its own: after a same-length change near the end it compares every character.
// Peak memory is reported, including after geometry edits that rewrap the note, since each
// geometry record keeps its whole layout alive.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "bench/text/long_note.h"
#include "text/layout.h"
#include "text/text_edit_session.h"
#include "text/text_engine.h"

namespace {

using namespace tarnwick::text;

const FontSpec sans{"DejaVu Sans", 0, 0};

// Two thousand characters short of the limit, so that typing has room.
std::u32string long_note(bool paragraphs) {
    return text_bench::long_note_text(max_note_characters - 2000, paragraphs);
}

using text_bench::peak_resident_megabytes;

struct LongNote {
    explicit LongNote(bool paragraphs) {
        NoteEntry entry;
        entry.layout = layout_text(engine, long_note(paragraphs), 540, sans);
        entry.id = 1;
        engine.add_note(entry);
        session = std::make_unique<TextEditSession>(engine, 1);
    }
    TextEngine engine;
    std::unique_ptr<TextEditSession> session;
};

void BM_SessionKeystroke(benchmark::State& state) {
    LongNote note(state.range(0) != 0);
    TextEditSession& session = *note.session;
    session.set_caret(session.buffer.size() / 2, false, false);
    for (auto _ : state) {
        if (!session.insert_text(U"x", true)) {
            state.SkipWithError("the note is full");
            break;
        }
    }
    state.counters["undo_records"] = static_cast<double>(session.undo_records.size());
    state.counters["peak_MB"] = peak_resident_megabytes();
}
BENCHMARK(BM_SessionKeystroke)->Arg(0)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SessionKeystroke)->Arg(1)->Iterations(200)->Unit(benchmark::kMillisecond);

void BM_SessionIsDirty(benchmark::State& state) {
    LongNote note(true);
    TextEditSession& session = *note.session;
    // Replace the last character by another: same length, differing only at the end.
    const uint64_t n = session.buffer.size();
    session.select_range(n - 1, n);
    session.insert_text(U"#", false);
    bool dirty = false;
    for (auto _ : state) {
        dirty = session.is_dirty();
        benchmark::DoNotOptimize(dirty);
    }
    if (!dirty) state.SkipWithError("not dirty");
}
BENCHMARK(BM_SessionIsDirty)->Unit(benchmark::kMillisecond);

// Two rewrapping geometry edits: each record holds a layout of the whole note.
void BM_SessionRewrapMemory(benchmark::State& state) {
    LongNote note(true);
    TextEditSession& session = *note.session;
    const double before = peak_resident_megabytes();
    double wrap = 400;
    for (auto _ : state) {
        session.begin_geometry_edit();
        session.preview_geometry(session.working, wrap);
        session.end_geometry_edit(false);
        wrap += 50;
    }
    state.counters["peak_MB_before"] = before;
    state.counters["peak_MB_after"] = peak_resident_megabytes();
    state.counters["geometry_records"] = static_cast<double>(session.undo_records.size());
}
BENCHMARK(BM_SessionRewrapMemory)->Iterations(2)->Unit(benchmark::kMillisecond);

}  // namespace
