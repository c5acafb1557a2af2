#pragma once

#include <cstdint>
#include <string>

#include "engine/geometry.h"

namespace tarnwick {

// Text-note ids from this value up are never stored in a document, so the document can hand
// out next_text_id without it wrapping around. This value is the smallest reserved id: the text
// engine gives it to the note the user is still creating, and it is the largest id an engine
// entry may carry.
inline constexpr uint64_t first_reserved_text_id = 0xFFFFFFFFFFFFFFF0u;

// A text note as the document keeps it. Its world position is
// world_origin + anchor - anchor_origin, so moving the world origin needs no change here.
struct TextNote {
    uint64_t id = 0;                       // unique in the document, ordered as unsigned
    std::u32string text;                   // one code point per element, <= 2,000,000
    std::string font_family = "Segoe UI";  // <= 255 bytes
    bool bold = false;
    bool italic = false;
    double wrap_width = 540.0;    // note-local units at the reference size 18, 1 .. 1,000,000
    Vec2 anchor;                  // world point where the note was placed, frame of that moment
    Vec2 anchor_origin;           // document world origin when anchor was set
    double size = 18.0;           // world units, (0, 1e12]
    double angle = 0.0;           // degrees about the anchor
    uint32_t argb = 0xFF24384Au;  // 0xAARRGGBB
    bool visible = true;
    // Layout bounds in note-local units at size 18, as the text engine last laid it out.
    WorldRect box;

    // The limits above, checked in field order: text and family lengths, wrap width, anchor,
    // anchor origin, size, angle and box. The id, colour and flags are not checked.
    bool is_valid() const;

    // Every field equal; doubles compare as IEEE values, so a NaN never equals and 0 == -0.
    bool equals(const TextNote& other) const;
};

// One undoable change of a text note (history kind 4).
struct TextEdit {
    uint64_t text_id = 0;
    bool had_before = false;
    bool has_after = false;
    TextNote before;  // default when had_before is false
    TextNote after;   // default when has_after is false
};

}  // namespace tarnwick
