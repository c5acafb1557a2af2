/*
 * Keeps recently used glyph outlines in a list ordered by use, with a hash index from packed key
 * to list node. A hit moves its node to the front; a miss asks the provider, enters the outline in
 * both and then trims from the back.
 */
#include "text/glyph_path_cache.h"

namespace tarnwick::text {

uint64_t glyph_cache_key(const textlib::GlyphKey& key) {
    uint64_t code_point = static_cast<uint32_t>(key.code_point);
    if (key.code_point < 0 || code_point > 0x10FFFF) code_point = 0xFFFD;
    // Family 1, U+0041, bold gives (1 << 21 | 0x41) << 2 | 1 = 0x800105.
    return ((uint64_t{key.family_id} << 21 | (code_point & 0x1FFFFF)) << 2) |
           (key.italic ? 2u : 0u) | (key.bold ? 1u : 0u);
}

GlyphPathCache::GlyphPathCache(uint64_t capacity) : capacity(capacity), index(8) {
    index.max_load_factor(1.0f);
}

std::shared_ptr<const textlib::GlyphPath> GlyphPathCache::get(
    const textlib::GlyphKey& key, textlib::GlyphPathProvider& provider) {
    const uint64_t cache_key = glyph_cache_key(key);
    if (const auto found = index.find(cache_key); found != index.end()) {
        ++hits;
        // Splicing relinks the node in place, so the iterator held by the index stays valid.
        entries.splice(entries.begin(), entries, found->second);
        return found->second->second;
    }
    ++misses;
    std::optional<textlib::GlyphPath> outline = provider.glyph_path(key);
    if (!outline) return nullptr;
    auto shared = std::make_shared<const textlib::GlyphPath>(std::move(*outline));
    entries.emplace_front(key, shared);
    try {
        index.emplace(cache_key, entries.begin());
    } catch (...) {
        entries.pop_front();
        throw;
    }
    // Even at capacity 0 the caller gets its outline: `shared` outlives the entry dropped here.
    trim();
    return shared;
}

void GlyphPathCache::trim() {
    while (entries.size() > capacity) {
        index.erase(glyph_cache_key(entries.back().first));
        entries.pop_back();
    }
}

}  // namespace tarnwick::text
