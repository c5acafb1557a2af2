#pragma once

// The per-document home of the text subsystem: the fixed-em metrics and their cache, the glyph
// outlines and their cache, the glyph fills kept between frames, one laid-out entry per note the
// view shows (with the detail level each was last drawn at), the scratch buffer paragraph layout
// refills for every block, and the band the last incremental re-layout changed.
//
// Placement of a note: a note-local point p = (u, v), in layout units at the reference size 18,
// lies at the world point
//   O + anchor - anchor_origin + (size / 18) * (cos a u - sin a v, sin a u + cos a v),
// O the document's current world origin and a = angle * pi / 180. Moving the world origin
// changes O only, never an entry.

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/canvas_view.h"
#include "engine/geometry.h"
#include "engine/text_note.h"
#include "text/cached_text_metrics_provider.h"
#include "text/gdi_metrics.h"
#include "text/glyph_fill_cache.h"
#include "text/glyph_path_cache.h"
#include "text/layout.h"
#include "text/text_buffer.h"
#include "text/win32_glyph_path_provider.h"

namespace tarnwick::text {

// A vertical band in note-local units; y0 > y1 means none.
struct LayoutBand {
    double y0 = 1.0;
    double y1 = 0.0;
};

// The id of the one entry that stands for a note being created and not yet in the document.
// It is the smallest id the document refuses, so it never names a stored note, and the largest
// id an entry may carry, so that entry sorts last: drawn above all others and hit first.
inline constexpr uint64_t placeholder_note_id = first_reserved_text_id;

// A note laid out for drawing. Copies share the immutable layout.
struct NoteEntry {
    std::shared_ptr<const Layout> layout;  // at size 18; never null in an engine
    Vec2 anchor;                           // world point of placement, frame of that moment
    Vec2 anchor_origin;                    // the world origin when anchor was set
    double size = 18.0;                    // world units; the layout is drawn scaled by size / 18
    double angle = 0.0;                    // degrees
    uint32_t argb = 0xFF24384Au;           // 0xAARRGGBB
    uint8_t visible = 1;
    uint64_t id = 0;
};

// Throws std::invalid_argument "Invalid text note" unless the entry has a layout, a finite size
// in (0, 1e12], finite anchor and angle, an anchor origin within the world's reach (+-(1e12 + 1),
// what a document accepts) and an id from 1 to placeholder_note_id.
void validate_note_entry(const NoteEntry& entry);

class TextEngine {
public:
    struct State {
        State();

        GdiMetrics metrics;
        textlib::CachedTextMetricsProvider cached_metrics;
        Win32GlyphPathProvider glyph_provider;
        GlyphPathCache glyph_cache;
        // Level-0 glyph fills for frames that draw them again with the same inputs.
        GlyphFillCache glyph_fills;
        // Ascending id order (unsigned); detail_levels[i] is the level the rasteriser last
        // chose for notes[i], -1 while it has chosen none. Both always have the same length.
        std::vector<NoteEntry> notes;
        std::vector<int32_t> detail_levels;
        TextBuffer scratch;
        LayoutBand layout_damage;
    };

    // Throws std::runtime_error "Cannot create text metrics DC" when the fonts cannot start;
    // nothing of the engine survives then.
    TextEngine();
    ~TextEngine();
    TextEngine(const TextEngine&) = delete;
    TextEngine& operator=(const TextEngine&) = delete;

    // Inserts a valid entry at its place in id order, with detail level -1, and returns its
    // index. Throws "Invalid text note" or "Duplicate text note ID" (std::invalid_argument),
    // leaving the engine unchanged.
    size_t add_note(NoteEntry entry);
    // Replaces the entry with the same id, keeping its detail level. Throws "Invalid text note"
    // or "Unknown text note ID" (std::invalid_argument), leaving the engine unchanged.
    void update_note(const NoteEntry& entry);
    // Removes the entry with `id` and its detail level; nothing when there is none.
    void remove_note(uint64_t id);
    // The entry with `id`, or null. The pointer lasts until the next add or remove.
    NoteEntry* find_note(uint64_t id);
    const NoteEntry* find_note(uint64_t id) const;

    std::vector<NoteEntry>& notes() { return state->notes; }
    const std::vector<NoteEntry>& notes() const { return state->notes; }
    std::vector<int32_t>& detail_levels() { return state->detail_levels; }
    const std::vector<int32_t>& detail_levels() const { return state->detail_levels; }
    textlib::CachedTextMetricsProvider& cached_metrics() { return state->cached_metrics; }
    Win32GlyphPathProvider& glyph_provider() { return state->glyph_provider; }
    GlyphPathCache& glyph_cache() { return state->glyph_cache; }
    GlyphFillCache& glyph_fills() { return state->glyph_fills; }
    TextBuffer& scratch() { return state->scratch; }
    LayoutBand& layout_damage() { return state->layout_damage; }

private:
    std::unique_ptr<State> state;
};

// The document record of an entry: id, placement, size, angle, colour and visibility from the
// entry; text, wrap width, box (the layout's ink bounds, all zero without ink), family name,
// bold and italic from the layout.
TextNote make_text_note(const NoteEntry& entry);

// a + b + c + d by Neumaier's compensated summation, terms added in that order.
double compensated_sum4(double a, double b, double c, double d);

// The client point of a note-local point in a view of `width` x `height` pixels, with the
// document's world origin `origin`. Absolute coordinates meet only in compensated sums, so a
// note far from the origin is placed as precisely as one beside it.
Vec2 note_local_to_client(const NoteEntry& entry, Vec2 local, const CanvasView& view, Vec2 origin,
                          int32_t width, int32_t height);
// The inverse: the note-local point under a client point.
Vec2 client_to_note_local(const NoteEntry& entry, Vec2 client, const CanvasView& view, Vec2 origin,
                          int32_t width, int32_t height);

// Both mappings with their per-note set-up done once: the rasteriser maps every outline point
// through it. Results are bit for bit those of the two functions above.
class NotePlacement {
public:
    NotePlacement(const NoteEntry& entry, const CanvasView& view, Vec2 origin, int32_t width,
                  int32_t height);

    // Inline: the rasteriser calls it for every point of every glyph outline.
    Vec2 to_client(Vec2 local) const {
        const double px = local.x * scale;
        const double py = local.y * scale;
        const Vec2 q{cos_a * px - sin_a * py, cos_a * py + sin_a * px};
        const double dx = q.x - relative.center_x;
        const double dy = q.y - relative.center_y;
        return {(view_cos * dx - view_sin * dy) * relative.zoom + half_w,
                (view_cos * dy + view_sin * dx) * relative.zoom + half_h};
    }
    Vec2 to_local(Vec2 client) const;
    // Every value to_client reads (it must read no other): two placements whose terms agree bit
    // for bit map each local point to the same client bits.
    std::array<double, 10> client_terms() const;

private:
    CanvasView relative;         // the sanitised view, its centre relative to the note's position
    double scale = 1.0;          // size / 18
    double inverse_scale = 1.0;  // 18 / size
    double cos_a = 1.0, sin_a = 0.0;              // the note's rotation
    double cos_b = 1.0, sin_b = 0.0;              // its inverse
    double view_cos = 1.0, view_sin = 0.0;        // world to client: rotation by -view angle
    double inverse_cos = 1.0, inverse_sin = 0.0;  // client to world
    double half_w = 0.5, half_h = 0.5;
};

}  // namespace tarnwick::text
