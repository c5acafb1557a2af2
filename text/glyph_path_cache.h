#pragma once

// The most recently used glyph outlines, shared with layouts and the rasteriser.

#include <cstdint>
#include <list>
#include <memory>
#include <unordered_map>
#include <utility>

#include "text/fnv_hash.h"
#include "text/glyph_path.h"

namespace tarnwick::text {

// The cache key of a glyph: family, code point and style packed into 64 bits. A code point
// outside U+0000..U+10FFFF is keyed as U+FFFD, the outline the provider gives it, so it can
// never share the entry of a real character.
uint64_t glyph_cache_key(const textlib::GlyphKey& key);

class GlyphPathCache {
public:
    explicit GlyphPathCache(uint64_t capacity = 512);

    // The outline of `key`, from the cache or else from the provider; null when the provider
    // has none (not remembered, so the next request asks again).
    std::shared_ptr<const textlib::GlyphPath> get(const textlib::GlyphKey& key,
                                                  textlib::GlyphPathProvider& provider);
    // Drops least recently used entries until at most `capacity` remain.
    void trim();

    uint64_t size() const { return entries.size(); }

    uint64_t capacity;
    uint64_t hits = 0;
    uint64_t misses = 0;

private:
    using Entry = std::pair<textlib::GlyphKey, std::shared_ptr<const textlib::GlyphPath>>;
    std::list<Entry> entries;  // most recently used first
    std::unordered_map<uint64_t, std::list<Entry>::iterator, FnvU64Hash> index;
};

}  // namespace tarnwick::text
