/*
 * Checks a text note's fields against fixed limits and compares two notes field by field, changing
 * neither.
 */
#include "engine/text_note.h"

#include <cmath>

#include "engine/numeric.h"

namespace tarnwick {

namespace {

constexpr uint64_t kMaxTextLength = 2000000;  // code points
constexpr uint64_t kMaxFamilyBytes = 255;
constexpr double kMinWrapWidth = 1.0;
constexpr double kMaxWrapWidth = 1000000.0;
// The world reach plus one unit of slack for origins taken at the very edge.
constexpr double kMaxAnchorOrigin = kWorldReach + 1.0;
// A note is at most as tall as the world reaches.
constexpr double kMaxSize = kWorldReach;

bool is_finite(Vec2 v) {
    return std::isfinite(v.x) && std::isfinite(v.y);
}

}  // namespace

bool TextNote::is_valid() const {
    // Counts char32_t elements, whereas the family limit below counts bytes; a length equal to its
    // limit passes.
    if (text.size() > kMaxTextLength) return false;
    if (font_family.size() > kMaxFamilyBytes) return false;
    // NaN compares false with both limits, so without the isfinite test it would pass.
    if (!std::isfinite(wrap_width) || wrap_width < kMinWrapWidth || wrap_width > kMaxWrapWidth) {
        return false;
    }
    if (!is_finite(anchor)) return false;
    // Each axis is bounded separately, limit included.
    if (!is_finite(anchor_origin) || std::fabs(anchor_origin.x) > kMaxAnchorOrigin ||
        std::fabs(anchor_origin.y) > kMaxAnchorOrigin) {
        return false;
    }
    if (!std::isfinite(size) || !(size > 0.0) || size > kMaxSize) return false;
    if (!std::isfinite(angle)) return false;
    // Only finiteness is required: min and max are not compared, so an inverted box passes.
    return std::isfinite(box.min_x) && std::isfinite(box.min_y) && std::isfinite(box.max_x) &&
           std::isfinite(box.max_y);
}

bool TextNote::equals(const TextNote& other) const {
    // Anchors compare as stored, not as world positions: anchor 5 with origin 0 differs from
    // anchor 15 with origin 10, though both lie at offset 5.
    return id == other.id && text == other.text && font_family == other.font_family &&
           bold == other.bold && italic == other.italic && wrap_width == other.wrap_width &&
           anchor == other.anchor && anchor_origin == other.anchor_origin && size == other.size &&
           angle == other.angle && argb == other.argb && visible == other.visible &&
           box == other.box;
}

}  // namespace tarnwick
