/*
 * Checks a bounded least-recently-used cache of glyph outlines through its counters and the
 * requests it passes on. The provider puts the code point into each outline it returns, so a test
 * can tell whose outline came back, and logs each request, so a cache hit shows as an unchanged
 * log. Together the tests cover eviction order, paths held by a caller after eviction, lookups
 * without an outline, and the packing of a key into 64 bits.
 */
#include "text/glyph_path_cache.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace tarnwick::text {
namespace {

// A provider that outlines each code point as its own one-point path, records what it is
// asked and has no outline for code point 0xE000.
class RecordingProvider final : public textlib::GlyphPathProvider {
public:
    std::optional<textlib::GlyphPath> glyph_path(const textlib::GlyphKey& key) override {
        // Logged before the early return, so failed lookups leave a trace too.
        asked.push_back(key.code_point);
        if (key.code_point == 0xE000) return std::nullopt;
        const int32_t outlined =
            key.code_point < 0 || key.code_point > 0xFFFF ? 0xFFFD : key.code_point;
        textlib::GlyphPath path;
        // A space yields a path with an advance of 32 but no commands, which must stay distinct
        // from having no path at all.
        if (outlined != ' ') {
            path.commands = {textlib::glyph_move_to, textlib::glyph_close};
            path.points = {static_cast<float>(outlined), 0};
        }
        path.advance = static_cast<float>(outlined);
        return path;
    }
    std::vector<int32_t> asked;
};

textlib::GlyphKey key_of(int32_t code_point, uint32_t family = 3, bool bold = false,
                         bool italic = false) {
    return {code_point, family, static_cast<uint8_t>(bold), static_cast<uint8_t>(italic)};
}

TEST(GlyphPathCache, KeepsTheMostRecentlyUsedAndCountsHitsAndMisses) {
    RecordingProvider provider;
    GlyphPathCache cache;
    EXPECT_EQ(cache.capacity, 512u);
    // Fills the cache with 0x4E00 to 0x4FFF; 0x9FA5 below lies outside that range, so it is sure
    // to be a new key.
    for (int32_t c = 0; c < 512; ++c) cache.get(key_of(0x4E00 + c), provider);
    EXPECT_EQ(cache.misses, 512u);
    EXPECT_EQ(cache.size(), 512u);
    // Touch the oldest, so the second oldest is now least recently used.
    const auto first = cache.get(key_of(0x4E00), provider);
    EXPECT_EQ(cache.hits, 1u);
    cache.get(key_of(0x9FA5), provider);  // the 513th
    EXPECT_EQ(cache.size(), 512u);
    EXPECT_EQ(cache.misses, 513u);
    provider.asked.clear();
    EXPECT_EQ(cache.get(key_of(0x4E00), provider), first);  // still there, same object
    EXPECT_TRUE(provider.asked.empty());
    cache.get(key_of(0x4E01), provider);  // evicted: asked again
    EXPECT_EQ(provider.asked, std::vector<int32_t>{0x4E01});
    // 512 fills, 0x9FA5 and the return of 0x4E01 make 514; the two hits are both on 0x4E00.
    EXPECT_EQ(cache.misses, 514u);
    EXPECT_EQ(cache.hits, 2u);
}

TEST(GlyphPathCache, AnEvictedOutlineLivesWhileItIsHeld) {
    RecordingProvider provider;
    GlyphPathCache cache(2);
    const auto held = cache.get(key_of('a'), provider);
    cache.get(key_of('b'), provider);
    // With room for two, 'c' pushes out 'a', yet the pointer in held must still reach its points.
    cache.get(key_of('c'), provider);
    EXPECT_EQ(cache.size(), 2u);
    EXPECT_EQ(held->points[0], 'a');
}

TEST(GlyphPathCache, MissingOutlinesAreNotRememberedAndSpacesAre) {
    RecordingProvider provider;
    GlyphPathCache cache;
    // A null result is not stored, so the repeat asks the provider again and counts a second miss.
    EXPECT_EQ(cache.get(key_of(0xE000), provider), nullptr);
    EXPECT_EQ(cache.get(key_of(0xE000), provider), nullptr);
    EXPECT_EQ(provider.asked.size(), 2u);
    EXPECT_EQ(cache.misses, 2u);
    const auto space = cache.get(key_of(' '), provider);
    ASSERT_NE(space, nullptr);
    EXPECT_TRUE(space->commands.empty());
    EXPECT_EQ(cache.get(key_of(' '), provider), space);
    EXPECT_EQ(cache.hits, 1u);
}

TEST(GlyphPathCache, KeysSeparateFamiliesStylesAndNeverAliasRealCharacters) {
    struct Case {
        const char* name;
        textlib::GlyphKey a;
        textlib::GlyphKey b;
        bool same;
    };
    // The code point has 21 bits in the key. The low 21 bits of 0x200041 are 0x41, which is 'A',
    // and those of INT32_MIN are 0, so plain masking would alias real characters; values outside 0
    // to 0x10FFFF must become U+FFFD first.
    const std::vector<Case> cases = {
        {"same key", key_of('A'), key_of('A'), true},
        {"family", key_of('A', 3), key_of('A', 4), false},
        {"bold", key_of('A'), key_of('A', 3, true), false},
        {"italic", key_of('A'), key_of('A', 3, false, true), false},
        {"above U+1FFFFF is not 'A'", key_of(0x200041), key_of('A'), false},
        {"above U+1FFFFF is U+FFFD", key_of(0x200041), key_of(0xFFFD), true},
        {"above U+10FFFF is U+FFFD", key_of(0x110000), key_of(0xFFFD), true},
        {"negative is U+FFFD", key_of(-1), key_of(0xFFFD), true},
        {"most negative is not NUL", key_of(INT32_MIN), key_of(0), false},
        {"U+10FFFF keeps its own key", key_of(0x10FFFF), key_of(0xFFFD), false},
        {"U+1F600 keeps its own key", key_of(0x1F600), key_of(0xFFFD), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(glyph_cache_key(c.a) == glyph_cache_key(c.b), c.same);
    }
    // Family, code point, then two style bits: 3 << 21 | 65 is 6291521, times 4 plus 3 is
    // 25166087.
    EXPECT_EQ(glyph_cache_key(key_of('A', 3, true, true)), ((uint64_t{3} << 21 | 'A') << 2) | 3u);

    // Whichever is asked first, 'A' keeps the outline of 'A'.
    RecordingProvider provider;
    GlyphPathCache cache;
    const auto replacement = cache.get(key_of(0x200041), provider);
    const auto letter = cache.get(key_of('A'), provider);
    EXPECT_EQ(replacement->points[0], 0xFFFD);
    EXPECT_EQ(letter->points[0], 'A');
    EXPECT_EQ(cache.get(key_of(0xFFFD), provider), replacement);
}

}  // namespace
}  // namespace tarnwick::text
