/*
 * Keeps the notes in a list sorted by id, with a second list of detail levels at matching indexes,
 * and converts points between a note's own coordinates and the client area. Entries are validated
 * before they are stored or replaced. NotePlacement does the trigonometry and the centre shift
 * once per note and view, and its conversions reuse those values. The free conversion functions
 * build a placement for a single point.
 */
#include "text/text_engine.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>

#include "engine/numeric.h"
#include "text/font_registry.h"

namespace tarnwick::text {

namespace {

// As the view transform converts degrees.
constexpr double view_degrees_to_radians = 0.017453292519943295;

// A document refuses an anchor origin beyond the world's reach plus one unit of slack.
constexpr double max_anchor_origin = kWorldReach + 1.0;

bool finite(Vec2 v) {
    return std::isfinite(v.x) && std::isfinite(v.y);
}

// The note's angle in radians, multiplied by pi before the division by 180.
double note_radians(double degrees) {
    return degrees * std::numbers::pi / 180.0;
}

}  // namespace

// The comparisons are joined so that a null layout, a NaN, an id of 0 or one above
// placeholder_note_id all fail. The anchor only has to be finite, while its origin is also
// bounded.
void validate_note_entry(const NoteEntry& entry) {
    const bool valid = entry.layout != nullptr && std::isfinite(entry.size) && entry.size > 0.0 &&
                       entry.size <= 1e12 && finite(entry.anchor) && std::isfinite(entry.angle) &&
                       finite(entry.anchor_origin) &&
                       std::fabs(entry.anchor_origin.x) <= max_anchor_origin &&
                       std::fabs(entry.anchor_origin.y) <= max_anchor_origin && entry.id != 0 &&
                       entry.id <= placeholder_note_id;
    if (!valid) throw std::invalid_argument("Invalid text note");
}

TextEngine::State::State()
    : cached_metrics(&metrics), glyph_provider(metrics.backend()), glyph_cache(512) {}

TextEngine::TextEngine() : state(std::make_unique<State>()) {}

TextEngine::~TextEngine() = default;

size_t TextEngine::add_note(NoteEntry entry) {
    validate_note_entry(entry);
    std::vector<NoteEntry>& notes = state->notes;
    std::vector<int32_t>& levels = state->detail_levels;
    for (const NoteEntry& existing : notes) {
        if (existing.id == entry.id) throw std::invalid_argument("Duplicate text note ID");
    }
    // Relies on the list being sorted. With ids {2, 5, 9}, a note with id 7 goes to index 2 and 9
    // moves to 3.
    const auto at =
        std::lower_bound(notes.begin(), notes.end(), entry.id,
                         [](const NoteEntry& existing, uint64_t id) { return existing.id < id; });
    const auto index = static_cast<size_t>(at - notes.begin());
    // Make room in both first, so a failed allocation leaves them parallel.
    notes.reserve(notes.size() + 1);
    levels.reserve(levels.size() + 1);
    notes.insert(notes.begin() + static_cast<std::ptrdiff_t>(index), std::move(entry));
    levels.insert(levels.begin() + static_cast<std::ptrdiff_t>(index), -1);
    return index;
}

// The id is the key, so the entry keeps its place and the sort order holds; its detail level is
// not touched.
void TextEngine::update_note(const NoteEntry& entry) {
    validate_note_entry(entry);
    NoteEntry* existing = find_note(entry.id);
    if (!existing) throw std::invalid_argument("Unknown text note ID");
    *existing = entry;
}

// An unknown id changes nothing. Removal shifts the indexes of the notes behind it, so both lists
// must lose the same index.
void TextEngine::remove_note(uint64_t id) {
    std::vector<NoteEntry>& notes = state->notes;
    for (size_t i = 0; i < notes.size(); ++i) {
        if (notes[i].id == id) {
            notes.erase(notes.begin() + static_cast<std::ptrdiff_t>(i));
            state->detail_levels.erase(state->detail_levels.begin() +
                                       static_cast<std::ptrdiff_t>(i));
            return;
        }
    }
}

// The pointer leads into the vector, so adding or removing a note can leave it dangling. Changing
// the id through it would break the sort order.
NoteEntry* TextEngine::find_note(uint64_t id) {
    for (NoteEntry& entry : state->notes) {
        if (entry.id == id) return &entry;
    }
    return nullptr;
}

const NoteEntry* TextEngine::find_note(uint64_t id) const {
    for (const NoteEntry& entry : state->notes) {
        if (entry.id == id) return &entry;
    }
    return nullptr;
}

TextNote make_text_note(const NoteEntry& entry) {
    TextNote note;
    note.id = entry.id;
    note.anchor = entry.anchor;
    note.anchor_origin = entry.anchor_origin;
    note.size = entry.size;
    note.angle = entry.angle;
    note.argb = entry.argb;
    note.visible = entry.visible != 0;
    // An entry without a layout gives a note whose text, wrap width, box and font keep their
    // defaults.
    if (entry.layout) {
        const Layout& layout = *entry.layout;
        note.text = layout.text;
        note.wrap_width = layout.wrap_width;
        note.box = {layout.ink_bounds.min_x, layout.ink_bounds.min_y, layout.ink_bounds.max_x,
                    layout.ink_bounds.max_y};
        note.font_family = FontRegistry::instance().name_of(layout.style.family_id);
        note.bold = layout.style.bold != 0;
        note.italic = layout.style.italic != 0;
    }
    return note;
}

double compensated_sum4(double a, double b, double c, double d) {
    double sum = 0.0;
    double error = 0.0;
    for (const double term : {a, b, c, d}) {
        const double next = sum + term;
        // Subtracting in order of magnitude recovers the digits the smaller operand lost. For
        // 1e16, 1, -1e16, 0 the plain sum is 0, the collected error 1 and the result 1.
        if (std::fabs(sum) >= std::fabs(term)) {
            error += (sum - next) + term;
        } else {
            error += (term - next) + sum;
        }
        sum = next;
    }
    return sum + error;
}

NotePlacement::NotePlacement(const NoteEntry& entry, const CanvasView& view, Vec2 origin,
                             int32_t width, int32_t height)
    : relative(sanitize_canvas_view(view)) {
    // The centre is re-expressed relative to the note's anchor. Large coordinates can cancel here,
    // so the four terms are added with their rounding error kept.
    relative.center_x =
        compensated_sum4(relative.center_x, -origin.x, entry.anchor_origin.x, -entry.anchor.x);
    relative.center_y =
        compensated_sum4(relative.center_y, -origin.y, entry.anchor_origin.y, -entry.anchor.y);
    // Layouts are made at size 18, so a note of size 36 has scale 2 and inverse scale 0.5.
    scale = entry.size / 18.0;
    inverse_scale = 18.0 / entry.size;
    const double a = note_radians(entry.angle);
    cos_a = std::cos(a);
    sin_a = std::sin(a);
    const double b = -note_radians(entry.angle);
    cos_b = std::cos(b);
    sin_b = std::sin(b);
    // The same steps as world_to_client and client_to_world take for this view.
    const double t = -relative.rotation_deg * view_degrees_to_radians;
    view_cos = std::cos(t);
    view_sin = std::sin(t);
    const double u = relative.rotation_deg * view_degrees_to_radians;
    inverse_cos = std::cos(u);
    inverse_sin = std::sin(u);
    half_w = static_cast<double>(std::max<int32_t>(width, 1)) * 0.5;
    half_h = static_cast<double>(std::max<int32_t>(height, 1)) * 0.5;
}

std::array<double, 10> NotePlacement::client_terms() const {
    return {scale,         cos_a,  sin_a, relative.center_x, relative.center_y, view_cos, view_sin,
            relative.zoom, half_w, half_h};
}

// Undoes the placement from the outside in: half sizes, zoom, view rotation, view centre, note
// angle, scale. With half sizes 400 and 300, zoom 2, no rotation, a zero relative centre and size
// 36, client (500, 300) becomes (50, 0) and then local (25, 0).
Vec2 NotePlacement::to_local(Vec2 client) const {
    const double fx = (client.x - half_w) / relative.zoom;
    const double fy = (client.y - half_h) / relative.zoom;
    const Vec2 w{inverse_cos * fx - inverse_sin * fy + relative.center_x,
                 inverse_cos * fy + inverse_sin * fx + relative.center_y};
    return {(cos_b * w.x - sin_b * w.y) * inverse_scale,
            (cos_b * w.y + sin_b * w.x) * inverse_scale};
}

Vec2 note_local_to_client(const NoteEntry& entry, Vec2 local, const CanvasView& view, Vec2 origin,
                          int32_t width, int32_t height) {
    return NotePlacement(entry, view, origin, width, height).to_client(local);
}

Vec2 client_to_note_local(const NoteEntry& entry, Vec2 client, const CanvasView& view, Vec2 origin,
                          int32_t width, int32_t height) {
    return NotePlacement(entry, view, origin, width, height).to_local(client);
}

}  // namespace tarnwick::text
