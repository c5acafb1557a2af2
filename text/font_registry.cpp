/*
 * Gives family names small ids and decides which face a name opens. The registry keeps names in a
 * deque indexed by id and a map from name back to id, both under one lock. Resolution is separate
 * and takes no lock: it consults its cache, and only on a miss checks the name against the
 * installed families and stores the answer, fallbacks included.
 */
#include "text/font_registry.h"

#include <cstdio>
#include <optional>

#include "text/font_catalog.h"
#include "text/utf_conversion.h"

namespace tarnwick::text {

FontRegistry::FontRegistry() : ids(8) {
    ids.max_load_factor(1.0f);
    // Slot 0 enters the deque but not the map, so name_of has an entry to fall back on and the
    // first interned name gets id 1.
    names.emplace_back();
}

FontRegistry& FontRegistry::instance() {
    static FontRegistry registry;
    return registry;
}

int32_t FontRegistry::intern(std::string_view name) {
    std::lock_guard guard(lock);
    const auto found = ids.find(std::string(name));
    if (found != ids.end()) return found->second;
    // The id is the index the name is about to take, so it must be read before the append.
    const auto id = static_cast<int32_t>(names.size());
    names.emplace_back(name);
    ids.emplace(std::string(name), id);
    return id;
}

const std::string& FontRegistry::name_of(uint32_t id) {
    std::lock_guard guard(lock);
    // The reference outlives the lock because appending to a deque does not move its elements.
    return id < names.size() ? names[id] : names[0];
}

uint32_t default_font_family_id() {
    static const auto id =
        static_cast<uint32_t>(FontRegistry::instance().intern(default_font_family_name));
    return id;
}

std::map<std::string, std::u16string>& font_resolution_cache() {
    static std::map<std::string, std::u16string> cache;
    return cache;
}

namespace {

// The face for a name that is not cached yet, with the substitution line when it falls back.
std::u16string decide_face(const std::string& name) {
    if (name.empty() || name == default_font_family_name) return std::u16string(fallback_face_name);
    const std::optional<std::u16string> utf16 = utf8_to_utf16(name);
    // The comparison is exact, so another casing of this name goes through the installed list
    // below.
    if (utf16 && *utf16 == fallback_face_name) return *utf16;
    if (utf16 && !utf16->empty()) {
        const auto families = listed_outline_families();
        // Without a list the name cannot be checked and is used as it is.
        if (!families || find_listed_family(*utf16, *families)) return *utf16;
    }
    // Reached when the name is not valid UTF-8 or a list exists without it.
    const std::string fallback = utf16_to_utf8(fallback_face_name).value_or("");
    std::fprintf(stderr,
                 "font substituted: \"%s\" is not installed; using \"%s\" for the whole font\n",
                 name.c_str(), fallback.c_str());
    std::fflush(stderr);
    return std::u16string(fallback_face_name);
}

}  // namespace

std::u16string resolve_font_family(std::string_view name) {
    auto& cache = font_resolution_cache();
    const std::string key(name);
    if (const auto found = cache.find(key); found != cache.end()) return found->second;
    std::u16string face = decide_face(key);
    // Caching the fallback too is what limits the substitution line to one per name. The key is
    // the name as given, so two casings are resolved separately.
    cache.emplace(key, face);
    return face;
}

}  // namespace tarnwick::text
