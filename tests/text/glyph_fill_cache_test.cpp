#include "text/glyph_fill_cache.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <list>
#include <new>
#include <random>
#include <vector>

#include "tests/text/failing_allocation.h"

namespace tarnwick::text {
namespace {

TileFillKey key_of(uint64_t id) {
    TileFillKey key;
    for (size_t i = 0; i < key.words.size(); ++i) key.words[i] = 0x3FF0000000000000u + i;
    key.words[11] = id;
    return key;
}

// Fills of `glyphs` records and `runs` runs whose contents name `seed`, so a mix-up shows.
TileFills fills_of(size_t glyphs, size_t runs, uint32_t seed) {
    TileFills fills;
    for (size_t i = 0; i < glyphs; ++i) {
        GlyphFillRecord record;
        record.glyph = {seed, i, seed * 3, i * 5};
        record.first_run = static_cast<uint32_t>(i);
        record.run_count = 1;
        record.curve_subdivisions = seed + i;
        record.largest_contour = seed * 7 + i;
        fills.glyphs.push_back(record);
    }
    for (size_t i = 0; i < runs; ++i) {
        fills.runs.push_back({static_cast<uint8_t>(i), static_cast<uint8_t>(seed),
                              static_cast<uint8_t>(i * 3), static_cast<uint8_t>(seed * 11 + i)});
    }
    return fills;
}

bool same_fills(const TileFills& a, const TileFills& b) {
    if (a.glyphs.size() != b.glyphs.size() || a.runs.size() != b.runs.size()) return false;
    for (size_t i = 0; i < a.glyphs.size(); ++i) {
        const GlyphFillRecord& x = a.glyphs[i];
        const GlyphFillRecord& y = b.glyphs[i];
        if (x.glyph != y.glyph || x.first_run != y.first_run || x.run_count != y.run_count ||
            x.curve_subdivisions != y.curve_subdivisions ||
            x.largest_contour != y.largest_contour) {
            return false;
        }
    }
    for (size_t i = 0; i < a.runs.size(); ++i) {
        const CoverageRun& x = a.runs[i];
        const CoverageRun& y = b.runs[i];
        if (x.row != y.row || x.column != y.column || x.count_less_one != y.count_less_one ||
            x.s != y.s) {
            return false;
        }
    }
    return true;
}

const TileFills* find(GlyphFillCache& cache, const TileFillKey& key) {
    return cache.find(key, GlyphFillCache::digest_of(key));
}

void keep(GlyphFillCache& cache, const TileFillKey& key, const TileFills& fills) {
    cache.keep(key, GlyphFillCache::digest_of(key), fills);
}

// Keys are compared word for word: one bit anywhere makes another entry, even where the digest
// is forced to be the same.
TEST(GlyphFillCache, EveryBitOfTheKeyTellsEntriesApart) {
    for (size_t word = 0; word < 12; ++word) {
        for (const int bit : {0, 31, 63}) {
            SCOPED_TRACE(testing::Message() << "word " << word << " bit " << bit);
            GlyphFillCache cache(1 << 20);
            const TileFillKey base = key_of(1);
            TileFillKey other = base;
            other.words[word] ^= uint64_t{1} << bit;
            for (const bool same_digest : {false, true}) {
                const uint64_t digest = GlyphFillCache::digest_of(base);
                const uint64_t other_digest =
                    same_digest ? digest : GlyphFillCache::digest_of(other);
                cache.clear();
                cache.keep(base, digest, fills_of(2, 3, 1));
                EXPECT_EQ(cache.find(other, other_digest), nullptr);
                cache.keep(other, other_digest, fills_of(1, 4, 2));
                ASSERT_NE(cache.find(base, digest), nullptr);
                EXPECT_TRUE(same_fills(*cache.find(base, digest), fills_of(2, 3, 1)));
                ASSERT_NE(cache.find(other, other_digest), nullptr);
                EXPECT_TRUE(same_fills(*cache.find(other, other_digest), fills_of(1, 4, 2)));
                EXPECT_EQ(cache.size(), 2u);
                EXPECT_EQ(cache.glyph_count(), 3u);
            }
        }
    }
}

TEST(GlyphFillCache, KeepReplacesAndEvictsTheLeastRecentlyUsedFirst) {
    const uint64_t entry = GlyphFillCache::entry_bytes(10, 100);
    GlyphFillCache cache(3 * entry);
    for (uint32_t id = 0; id < 3; ++id) keep(cache, key_of(id), fills_of(10, 100, id));
    EXPECT_EQ(cache.bytes_held(), 3 * entry);
    ASSERT_NE(find(cache, key_of(0)), nullptr);  // 1 is now the oldest
    keep(cache, key_of(3), fills_of(10, 100, 3));
    EXPECT_EQ(find(cache, key_of(1)), nullptr);
    EXPECT_EQ(cache.evictions, 1u);
    for (const uint32_t id : {0u, 2u, 3u}) {
        ASSERT_NE(find(cache, key_of(id)), nullptr) << id;
        EXPECT_TRUE(same_fills(*find(cache, key_of(id)), fills_of(10, 100, id)));
    }
    // A key kept again holds the new fills alone, and evicts nothing to make room for itself.
    keep(cache, key_of(2), fills_of(10, 100, 20));
    EXPECT_TRUE(same_fills(*find(cache, key_of(2)), fills_of(10, 100, 20)));
    EXPECT_EQ(cache.size(), 3u);
    EXPECT_EQ(cache.evictions, 1u);
    // Fills larger than the whole budget are not kept, and the key's old fills are gone.
    keep(cache, key_of(2), fills_of(10, 3 * entry, 21));
    EXPECT_EQ(find(cache, key_of(2)), nullptr);
    EXPECT_EQ(cache.size(), 2u);
    EXPECT_EQ(cache.bytes_held(), 2 * entry);
    // A smaller budget drops the oldest until the rest fit; budget 0 keeps nothing.
    cache.set_budget(entry);
    EXPECT_EQ(cache.size(), 1u);
    EXPECT_NE(find(cache, key_of(3)), nullptr);
    cache.set_budget(0);
    EXPECT_EQ(cache.size(), 0u);
    EXPECT_EQ(cache.bytes_held(), 0u);
    keep(cache, key_of(5), fills_of(0, 0, 5));
    EXPECT_EQ(find(cache, key_of(5)), nullptr);
}

// Random keeps and finds against a plain list-based LRU of the same budget. Fills all have the
// same size, so the bytes an entry counts are known to the model; the keys come from a small
// set so that finds hit, keys repeat and the index is emptied and refilled around its probes.
TEST(GlyphFillCache, MatchesAPlainLeastRecentlyUsedListUnderRandomUse) {
    const uint64_t entry = GlyphFillCache::entry_bytes(2, 40);
    for (const uint64_t capacity : {1u, 7u, 300u, 2000u}) {
        SCOPED_TRACE(capacity);
        GlyphFillCache cache(capacity * entry + entry / 2);
        std::list<uint32_t> model;  // most recent first
        std::mt19937 random(static_cast<uint32_t>(capacity));
        std::uniform_int_distribution<uint32_t> pick(0, static_cast<uint32_t>(capacity) * 3);
        for (int step = 0; step < 20000; ++step) {
            const uint32_t id = pick(random);
            const auto in_model = std::find(model.begin(), model.end(), id);
            if (random() % 2 == 0) {
                const TileFills* found = find(cache, key_of(id));
                ASSERT_EQ(found != nullptr, in_model != model.end()) << "step " << step;
                if (found) {
                    ASSERT_TRUE(same_fills(*found, fills_of(2, 40, id))) << "step " << step;
                    model.splice(model.begin(), model, in_model);
                }
            } else {
                keep(cache, key_of(id), fills_of(2, 40, id));
                if (in_model != model.end()) model.erase(in_model);
                model.push_front(id);
                if (model.size() > capacity) model.pop_back();
            }
            ASSERT_EQ(cache.size(), model.size()) << "step " << step;
            ASSERT_EQ(cache.bytes_held(), model.size() * entry) << "step " << step;
            ASSERT_EQ(cache.glyph_count(), model.size() * 2) << "step " << step;
        }
        for (const uint32_t id : model) EXPECT_NE(find(cache, key_of(id)), nullptr) << id;
    }
}

TEST(GlyphFillCache, BytesHeldNeverExceedTheBudgetForFillsOfAnySize) {
    std::mt19937 random(7);
    std::uniform_int_distribution<size_t> glyphs(0, 40);
    std::uniform_int_distribution<size_t> runs(0, 3000);
    for (const uint64_t budget : {uint64_t{1000}, uint64_t{20000}, uint64_t{1} << 20}) {
        SCOPED_TRACE(budget);
        GlyphFillCache cache(budget);
        for (uint32_t step = 0; step < 5000; ++step) {
            const TileFills fills = fills_of(glyphs(random), runs(random), step);
            keep(cache, key_of(step), fills);
            ASSERT_LE(cache.bytes_held(), budget) << "step " << step;
            const TileFills* kept = find(cache, key_of(step));
            // The newest entry survives its own insertion whenever it fits at all.
            ASSERT_EQ(kept != nullptr,
                      GlyphFillCache::entry_bytes(fills.glyphs.size(), fills.runs.size()) <= budget)
                << "step " << step;
            if (kept) {
                ASSERT_TRUE(same_fills(*kept, fills)) << "step " << step;
            }
        }
        cache.clear();
        EXPECT_EQ(cache.bytes_held(), 0u);
        EXPECT_EQ(cache.size(), 0u);
        EXPECT_EQ(cache.glyph_count(), 0u);
        EXPECT_EQ(find(cache, key_of(4999)), nullptr);
    }
}

// Without the memory for a copy, keep throws and leaves the cache as it was: nothing dropped to
// make room, the key's old fills still there.
TEST(GlyphFillCache, KeepWithoutMemoryChangesNothing) {
    const uint64_t entry = GlyphFillCache::entry_bytes(1, 10);
    GlyphFillCache cache(2 * entry + GlyphFillCache::entry_bytes(0, 200000));
    keep(cache, key_of(1), fills_of(1, 10, 1));
    keep(cache, key_of(2), fills_of(1, 10, 2));
    const TileFills large = fills_of(0, 200000, 9);
    for (const uint64_t id : {uint64_t{2}, uint64_t{3}}) {
        SCOPED_TRACE(id);
        text_test::fail_next_allocation_of(200000 * sizeof(CoverageRun));
        EXPECT_THROW(keep(cache, key_of(id), large), std::bad_alloc);
        EXPECT_EQ(cache.size(), 2u);
        EXPECT_EQ(cache.bytes_held(), 2 * entry);
        EXPECT_EQ(cache.evictions, 0u);
        for (const uint32_t kept : {1u, 2u}) {
            ASSERT_NE(find(cache, key_of(kept)), nullptr) << kept;
            EXPECT_TRUE(same_fills(*find(cache, key_of(kept)), fills_of(1, 10, kept)));
        }
    }
    keep(cache, key_of(3), large);
    EXPECT_EQ(cache.size(), 3u);
    EXPECT_TRUE(same_fills(*find(cache, key_of(3)), large));
}

}  // namespace
}  // namespace tarnwick::text
