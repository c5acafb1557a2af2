#pragma once

// Level-0 glyph fills kept between frames, each as the runs of coverage its fill composited into
// the tile's mask. A glyph drawn again with inputs that agree bit for bit replays its runs
// through the very blend the fill used, instead of being traced and filled anew: its bytes are
// those of a fresh fill by construction, whatever the mask held before.
//
// Fills are kept per note per tile sub-rectangle and part of the tile drawn, in the order they
// were drawn. A glyph's key is the tile's key (what every glyph of the note in that
// sub-rectangle shares) and the glyph's own words; the rasteriser puts into the two every input
// that decides the glyph's polygon in tile pixels, its clipping and its fill (see the key layout
// there). Keys are compared word for word; the digest only finds the slot.
//
// Entries are dropped least recently used first so that the bytes held never exceed the budget.
// A budget of 0 keeps nothing and the rasteriser then never looks. The cache belongs to one text
// engine and, like it, is used on one thread at a time.

#include <array>
#include <cstdint>
#include <vector>

#include "text/coverage_rasterizer.h"

namespace tarnwick::text {

struct TileFillKey {
    std::array<uint64_t, 14> words{};
};

// One glyph's fill: its own key words, its runs (runs[first_run, first_run + run_count) of the
// tile's fills) and the render counters its tracing fed, so that a replay counts as the fill
// would have.
struct GlyphFillRecord {
    std::array<uint64_t, 4> glyph{};
    uint32_t first_run = 0;
    uint32_t run_count = 0;
    uint64_t curve_subdivisions = 0;
    uint64_t largest_contour = 0;
};

// The glyph fills of one note in one tile sub-rectangle, in drawing order.
struct TileFills {
    std::vector<GlyphFillRecord> glyphs;
    std::vector<CoverageRun> runs;

    void clear() {
        glyphs.clear();
        runs.clear();
    }
};

// 32 MiB: the level-0 glyphs of a full-screen frame of small print (some 50,000 fills of a few
// hundred bytes each) fit with room to spare, so that a refine pass over it finds them all.
inline constexpr uint64_t default_glyph_fill_budget = uint64_t{32} << 20;

class GlyphFillCache {
public:
    explicit GlyphFillCache(uint64_t budget_bytes = default_glyph_fill_budget);

    // FNV-1a over the key's words in order.
    static uint64_t digest_of(const TileFillKey& key);

    // The fills stored under `key` (whose digest is `digest`), made the most recently used;
    // null when there are none. The pointer lasts until the next keep, set_budget or clear.
    const TileFills* find(const TileFillKey& key, uint64_t digest);
    // Stores a copy of `fills` under `key`, in place of what the key held, after dropping least
    // recently used entries until it fits. Fills that alone exceed the budget are not stored
    // (and the key's old entry is dropped). On an exception (memory) nothing is stored and
    // nothing dropped.
    void keep(const TileFillKey& key, uint64_t digest, const TileFills& fills);
    // Drops least recently used entries until the rest fit the new budget.
    void set_budget(uint64_t budget_bytes);
    void clear();

    // What an entry counts against the budget: its glyph records and runs, its record and its
    // share of the index (held at most half full).
    static uint64_t entry_bytes(uint64_t glyph_capacity, uint64_t run_capacity);

    uint64_t budget() const { return budget_; }
    uint64_t bytes_held() const { return bytes_held_; }
    uint64_t size() const { return count; }
    uint64_t glyph_count() const { return glyphs_held; }

    uint64_t evictions = 0;  // entries dropped to make room

private:
    static constexpr uint32_t none = UINT32_MAX;
    // Open addressing with linear probing; `entry` is `none` in an empty slot.
    struct Slot {
        uint64_t digest = 0;
        uint32_t entry = none;
    };
    // Entries are linked from the most recently used (`newest`) to the least (`oldest`).
    struct Entry {
        TileFillKey key;
        uint64_t digest = 0;
        TileFills fills;
        uint32_t newer = none;
        uint32_t older = none;
    };
    // The slot holding `digest` and `key`, or the empty slot where probing for them ended.
    size_t probe(uint64_t digest, const TileFillKey& key) const;
    void unlink(uint32_t index);
    void link_newest(uint32_t index);
    void remove_slot_of(uint32_t index);
    // Drops an entry: out of the index and the recency list, its fills freed, its record
    // listed for reuse.
    void drop(uint32_t index);
    void grow_index();

    uint64_t budget_;
    uint64_t bytes_held_ = 0;
    uint64_t count = 0;
    uint64_t glyphs_held = 0;
    std::vector<Slot> table;  // a power of two in size, or empty
    std::vector<Entry> entries;
    // Records not in use; its capacity is kept at least entries.size(), so listing one never
    // allocates.
    std::vector<uint32_t> free_entries;
    uint32_t newest = none;
    uint32_t oldest = none;
};

}  // namespace tarnwick::text
