/*
 * Keeps recorded glyph fills per tile key within a byte budget, discarding the least recently used
 * first. Entries live in a vector and are named by index; an open-addressed table leads from
 * digest to entry, a doubly linked list orders entries by use, and a free list recycles vacated
 * indices. The digest passed to find and keep must be the key's own from digest_of, since it sets
 * where probing starts. A pointer from find can be invalidated by a later keep, set_budget or
 * clear.
 */
#include "text/glyph_fill_cache.h"

#include <utility>

#include "text/fnv_hash.h"

namespace tarnwick::text {

namespace {

// A power of two, and doubling keeps it one: slots are wrapped by masking with size - 1.
constexpr size_t first_index_size = 1024;

// The home slot of a digest. FNV-1a carries its input only upwards through the multiplications,
// so its low bits alone cluster; a finaliser folds the high bits down first.
size_t home_of(uint64_t digest, size_t wrap) {
    uint64_t z = digest ^ (digest >> 31);
    z *= 0xbf58476d1ce4e5b9u;
    z ^= z >> 29;
    return static_cast<size_t>(z) & wrap;
}

}  // namespace

uint64_t GlyphFillCache::digest_of(const TileFillKey& key) {
    Fnv1a64 hash;
    for (const uint64_t word : key.words) hash.add_u64(word);
    return hash.digest();
}

GlyphFillCache::GlyphFillCache(uint64_t budget_bytes) : budget_(budget_bytes) {}

uint64_t GlyphFillCache::entry_bytes(uint64_t glyph_capacity, uint64_t run_capacity) {
    // Capacities are counted, since they are what the vectors hold. Two slots are charged because
    // the index is kept at most half full.
    return glyph_capacity * sizeof(GlyphFillRecord) + run_capacity * sizeof(CoverageRun) +
           sizeof(Entry) + 2 * sizeof(Slot);
}

size_t GlyphFillCache::probe(uint64_t digest, const TileFillKey& key) const {
    const size_t wrap = table.size() - 1;
    // The loop ends only at a match or an empty slot, so the table must be non-empty and never
    // full. The empty slot returned is where the key would be inserted.
    for (size_t at = home_of(digest, wrap);; at = (at + 1) & wrap) {
        const Slot& slot = table[at];
        if (slot.entry == none) return at;
        // The digest rules out most entries cheaply; comparing the key words settles collisions.
        if (slot.digest == digest && entries[slot.entry].key.words == key.words) return at;
    }
}

const TileFills* GlyphFillCache::find(const TileFillKey& key, uint64_t digest) {
    // Also covers a table not yet allocated, whose size - 1 would wrap around.
    if (count == 0) return nullptr;
    const Slot& slot = table[probe(digest, key)];
    if (slot.entry == none) return nullptr;
    const uint32_t index = slot.entry;
    // A hit becomes the newest entry, so lookups alone change what is evicted next.
    unlink(index);
    link_newest(index);
    return &entries[index].fills;
}

void GlyphFillCache::keep(const TileFillKey& key, uint64_t digest, const TileFills& fills) {
    if (budget_ == 0) return;
    // Everything that allocates comes first, so that a failure changes nothing.
    std::vector<GlyphFillRecord> glyphs(fills.glyphs);
    std::vector<CoverageRun> runs(fills.runs);
    const uint64_t bytes = entry_bytes(glyphs.capacity(), runs.capacity());
    // With 1024 slots the 512th entry still fits, since 512 x 2 is not above 1024; the 513th
    // doubles the table.
    if (table.empty() || (count + 1) * 2 > table.size()) grow_index();
    uint32_t index;
    if (!free_entries.empty()) {
        index = free_entries.back();
        free_entries.pop_back();
    } else {
        entries.emplace_back();
        try {
            // Room for every index is reserved now, so that drop can push onto the free list
            // without allocating. If this fails, the entry just added is taken back.
            free_entries.reserve(entries.capacity());
        } catch (...) {
            entries.pop_back();
            throw;
        }
        index = static_cast<uint32_t>(entries.size() - 1);
    }
    // An earlier fill of the same key goes first, even when the new one turns out too large to
    // keep. It does not count as an eviction.
    if (const uint32_t old = table[probe(digest, key)].entry; old != none) drop(old);
    if (bytes > budget_) {
        free_entries.push_back(index);
        return;
    }
    // This ends because bytes is within the budget, so an empty cache always has room. With a
    // budget of 1000, entries of 400 and 500 and 300 to add, dropping the 400 is enough.
    while (bytes_held_ + bytes > budget_) {
        drop(oldest);
        ++evictions;
    }
    Entry& entry = entries[index];
    entry.key = key;
    entry.digest = digest;
    // Moving hands over the buffers with their capacities, so drop later subtracts exactly the
    // bytes added here.
    entry.fills.glyphs = std::move(glyphs);
    entry.fills.runs = std::move(runs);
    // The index was grown before any drop, and drops only empty slots.
    table[probe(digest, key)] = Slot{digest, index};
    link_newest(index);
    ++count;
    glyphs_held += entry.fills.glyphs.size();
    bytes_held_ += bytes;
}

void GlyphFillCache::set_budget(uint64_t budget_bytes) {
    budget_ = budget_bytes;
    while (bytes_held_ > budget_) {
        drop(oldest);
        ++evictions;
    }
}

// At either end of the list the head or tail moves to the neighbour instead. This must precede
// link_newest for a listed entry, which would overwrite its links.
void GlyphFillCache::unlink(uint32_t index) {
    Entry& entry = entries[index];
    if (entry.newer != none) {
        entries[entry.newer].older = entry.older;
    } else {
        newest = entry.older;
    }
    if (entry.older != none) {
        entries[entry.older].newer = entry.newer;
    } else {
        oldest = entry.newer;
    }
    entry.newer = none;
    entry.older = none;
}

void GlyphFillCache::link_newest(uint32_t index) {
    Entry& entry = entries[index];
    entry.newer = none;
    entry.older = newest;
    if (newest != none) entries[newest].newer = index;
    newest = index;
    if (oldest == none) oldest = index;
}

// Backward-shift deletion keeps every probe sequence unbroken without tombstones.
void GlyphFillCache::remove_slot_of(uint32_t index) {
    const size_t wrap = table.size() - 1;
    // The search goes by index, not key, and relies on the entry still being in the table.
    size_t at = home_of(entries[index].digest, wrap);
    while (table[at].entry != index) at = (at + 1) & wrap;
    for (size_t next = (at + 1) & wrap; table[next].entry != none; next = (next + 1) & wrap) {
        const size_t home = home_of(table[next].digest, wrap);
        // Move the later slot back when its home does not lie cyclically in (at, next].
        const bool stays = at <= next ? (home > at && home <= next) : (home > at || home <= next);
        // With the hole at 3 and the next slot at 4, an entry whose home is 3 moves back, while
        // one whose home is 4 stays, because a lookup for it never passes the hole.
        if (stays) continue;
        table[at] = table[next];
        at = next;
    }
    table[at] = Slot{};
}

void GlyphFillCache::drop(uint32_t index) {
    Entry& entry = entries[index];
    // Measured before the vectors are released below, while the capacities are still those that
    // were charged.
    bytes_held_ -= entry_bytes(entry.fills.glyphs.capacity(), entry.fills.runs.capacity());
    glyphs_held -= entry.fills.glyphs.size();
    remove_slot_of(index);
    unlink(index);
    // Swapping with an empty vector frees the memory, which clear() would not.
    std::vector<GlyphFillRecord>().swap(entry.fills.glyphs);
    std::vector<CoverageRun>().swap(entry.fills.runs);
    free_entries.push_back(index);  // within the reserved capacity
    --count;
}

void GlyphFillCache::grow_index() {
    std::vector<Slot> grown(table.empty() ? first_index_size : table.size() * 2);
    const size_t wrap = grown.size() - 1;
    for (const Slot& slot : table) {
        if (slot.entry == none) continue;
        // Entries are already distinct, so finding an empty slot is enough and no keys are
        // compared.
        size_t at = home_of(slot.digest, wrap);
        while (grown[at].entry != none) at = (at + 1) & wrap;
        grown[at] = slot;
    }
    table.swap(grown);
}

void GlyphFillCache::clear() {
    // The budget and the eviction count are kept; the next keep allocates the index anew.
    table.clear();
    entries.clear();
    free_entries.clear();
    newest = none;
    oldest = none;
    count = 0;
    glyphs_held = 0;
    bytes_held_ = 0;
}

}  // namespace tarnwick::text
