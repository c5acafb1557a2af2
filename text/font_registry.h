#pragma once

// Font families by small integer id, and the face a family name resolves to.

#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "text/fnv_hash.h"

namespace tarnwick::text {

// The built-in default family of notes. It names no real font: it resolves to "Segoe UI",
// which fontconfig in turn resolves to the system's sans-serif face.
inline constexpr std::string_view default_font_family_name = "ZaroVozire";
// The face every missing family falls back to.
inline constexpr std::u16string_view fallback_face_name = u"Segoe UI";

// The process-wide table of family names. Ids are dense, handed out in order of first use
// (id 0 is the empty name made at creation) and never removed; names never move, so a
// reference from name_of stays valid for the life of the process. Thread-safe.
class FontRegistry {
public:
    static FontRegistry& instance();

    FontRegistry(const FontRegistry&) = delete;
    FontRegistry& operator=(const FontRegistry&) = delete;

    // The id of `name`, compared byte for byte, adding it when it is new.
    int32_t intern(std::string_view name);
    // The name of `id`; the empty name for an id never handed out.
    const std::string& name_of(uint32_t id);

private:
    FontRegistry();

    std::unordered_map<std::string, int32_t, FnvStringHash> ids;
    std::deque<std::string> names;
    std::mutex lock;
};

// The id of "ZaroVozire", interned on the first call.
uint32_t default_font_family_id();

// The requested family name (as given) to the face it resolved to; user-interface thread only.
std::map<std::string, std::u16string>& font_resolution_cache();

// The face to open for a family name (UTF-8). The empty name and "ZaroVozire" give "Segoe UI"
// silently, as does "Segoe UI" itself, which is not a Linux font: fontconfig resolves it like
// any other missing face when it is opened. An installed family gives its own name; any other
// name, or one that is not valid UTF-8, gives "Segoe UI" and one line on standard error, once
// per process and name. User-interface thread only.
std::u16string resolve_font_family(std::string_view name);

}  // namespace tarnwick::text
