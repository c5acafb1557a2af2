/*
 * Every text edit takes one path: run_text_action runs it inside a transaction scope, the closing
 * scope stores or merges an undo step, and finish_text_action adds the matching record and calls
 * relayout, which hands the new layout to the engine. Caret placement, hit testing and selection
 * drawing read that layout, so they hold only while it matches the buffer. Undo and redo walk the
 * session's records and either replay a transaction step or swap a whole note entry. Between
 * begin_geometry_edit and end_geometry_edit, text insertion, keys, undo and redo are refused.
 */
#include "text/text_edit_session.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <utility>

#include "text/font_registry.h"

namespace tarnwick::text {

namespace {

FontSpec font_of(const Layout& layout) {
    return FontSpec{FontRegistry::instance().name_of(layout.style.family_id), layout.style.bold,
                    layout.style.italic};
}

// Doubles compared so that a NaN on either side counts as a difference.
bool differ(double a, double b) {
    return !(a == b);
}

bool placement_differs(const NoteEntry& a, const NoteEntry& b) {
    return differ(a.anchor.x, b.anchor.x) || differ(a.anchor.y, b.anchor.y) ||
           differ(a.anchor_origin.x, b.anchor_origin.x) ||
           differ(a.anchor_origin.y, b.anchor_origin.y) || differ(a.size, b.size) ||
           differ(a.angle, b.angle);
}

// The entry of a caret x list for an offset from the line's first character, capped at the
// last entry; 0 for an empty list.
double caret_x_at(const std::vector<double>& xs, uint64_t offset) {
    if (xs.empty()) return 0;
    return xs[std::min<uint64_t>(offset, xs.size() - 1)];
}

bool is_high_surrogate(char32_t c) {
    return c >= 0xD800 && c <= 0xDBFF;
}
bool is_low_surrogate(char32_t c) {
    return c >= 0xDC00 && c <= 0xDFFF;
}

}  // namespace

TextEditSession::TextEditSession(TextEngine& engine_ref, uint64_t note_id)
    : engine(&engine_ref), transaction(&buffer) {
    const NoteEntry* entry = engine->find_note(note_id);
    if (!entry || !entry->layout) throw std::invalid_argument("Unknown text edit target");
    original = *entry;
    working = *entry;
    const Layout& layout = *working.layout;
    typing_style = TextStyle{};
    typing_style.family_id = static_cast<uint32_t>(
        FontRegistry::instance().intern(FontRegistry::instance().name_of(layout.style.family_id)));
    typing_style.size = 18.0;
    typing_style.x_scale = 1.0;
    typing_style.size_scale = 1.0;
    typing_style.bold = layout.style.bold;
    typing_style.italic = layout.style.italic;
    buffer.base_style = typing_style;
    const uint64_t n = layout.text.size();
    // Spare room lets early typing go in without moving the atoms to new storage: 1,000 characters
    // reserve 1000 + 250 + 64 = 1314 places.
    buffer.atoms.reserve(n + n / 4 + 64);
    buffer.insert_text(layout.text, typing_style);
    // The layout already shows this text, so whatever the filling insertion recorded is dropped;
    // otherwise the first relayout would start from damage that is no user edit.
    buffer.pending_ops.clear();
    buffer.clear_damage();
    buffer.set_caret(0);
    typing_sealed = 1;
    transaction.merge_allowed = 1;
}

// Clamps to the end of the text, then steps back until the buffer reports a grapheme boundary; 0
// is accepted without asking. If a cluster spans positions 4 to 7, a request for 6 gives 4.
uint64_t TextEditSession::snap_to_boundary(uint64_t position) const {
    uint64_t q = std::min<uint64_t>(position, buffer.size());
    while (q > 0 && !buffer.is_grapheme_boundary(q)) --q;
    return q;
}

// Extending moves focus and caret and keeps the anchor, limited to the buffer's size; otherwise
// the selection collapses. Either way the typing run ends, so the next typed character starts a
// new undo step. preferred_x is left alone, which vertical movement relies on.
void TextEditSession::set_caret(uint64_t position, bool extend, bool line_end) {
    const uint64_t c = snap_to_boundary(position);
    if (extend) {
        buffer.anchor = std::min<uint64_t>(buffer.anchor, buffer.size());
        buffer.focus = c;
        buffer.caret = c;
    } else {
        buffer.set_caret(c);
    }
    typing_sealed = 1;
    at_line_end = line_end ? 1 : 0;
}

void TextEditSession::select_range(uint64_t anchor_position, uint64_t caret_position) {
    buffer.anchor = snap_to_boundary(anchor_position);
    buffer.focus = buffer.caret = snap_to_boundary(caret_position);
    at_line_end = 0;
    preferred_x_valid = 0;
    typing_sealed = 1;
}

uint64_t TextEditSession::caret_line() const {
    const Layout& layout = *working.layout;
    if (layout.paragraphs.empty()) return 0;
    const uint64_t caret = buffer.caret;
    // With first characters {0, 6, 20} and caret 8, the search stops at 20, index 2, so the caret
    // is in paragraph 1.
    const auto after = std::upper_bound(layout.paragraph_first_char.begin(),
                                        layout.paragraph_first_char.end(), caret);
    const size_t p = after == layout.paragraph_first_char.begin()
                         ? 0
                         : static_cast<size_t>(after - layout.paragraph_first_char.begin()) - 1;
    const Paragraph& paragraph = *layout.paragraphs[p];
    const uint64_t first_char = layout.paragraph_first_char[p];
    // Lines are in order of their first characters; the first line starts at the paragraph's.
    const auto line_after = std::partition_point(
        paragraph.lines.begin() + (paragraph.lines.empty() ? 0 : 1), paragraph.lines.end(),
        [&](const LayoutLine& line) { return line.first + first_char <= caret; });
    uint64_t index = layout.paragraph_first_line[p];
    if (!paragraph.lines.empty()) {
        // The search skipped the first line, so line_after is at least one past the beginning and
        // the subtraction cannot go below zero.
        index += static_cast<uint64_t>(line_after - paragraph.lines.begin()) - 1;
    }
    if (at_line_end && index > 0) {
        if (caret == layout.line_range(index).first &&
            caret == layout.line_range(index - 1).second) {
            --index;
        }
    }
    return index;
}

TextHit TextEditSession::hit_test(Vec2 local) const {
    const Layout& layout = *working.layout;
    if (layout.line_count == 0) return {};
    const uint64_t i = std::min(layout.line_at_y(local.y), layout.line_count - 1);
    const LayoutLine line = layout.line(i);
    const std::vector<double>& xs = line.caret_x;
    if (xs.empty()) return {line.first, 0};
    // Written as a negated less-than so that a NaN x stops at the first entry instead of running
    // through the list.
    size_t n = static_cast<size_t>(
        std::find_if(xs.begin(), xs.end(), [&](double x) { return !(x < local.x); }) - xs.begin());
    if (n == xs.size()) n = xs.size() - 1;
    // n is the first entry at or right of the point; the left neighbour wins when it is nearer or
    // equally near. For entries {0, 10, 20}, x 14 and x 15 both give entry 1, while x 16 gives
    // entry 2.
    if (n > 0 && !(std::abs(local.x - xs[n - 1]) > std::abs(xs[n] - local.x))) --n;
    const uint64_t position = snap_to_boundary(std::min({line.first + n, line.end, buffer.size()}));
    return {position, static_cast<uint8_t>(n == xs.size() - 1 ? 1 : 0)};
}

template <typename Edit>
void TextEditSession::run_text_action(bool allow_merge, bool seal, Edit edit) {
    const size_t steps_before = transaction.undo_steps.size();
    const uint64_t changes_before = buffer.change_count;
    // Room for the record first, so that pushing it cannot fail after the step exists.
    undo_records.reserve(undo_records.size() + 1);
    transaction.merge_allowed = allow_merge ? 1 : 0;
    try {
        // The scope must close before finish_text_action runs, because closing it is what adds the
        // undo step that the count comparison looks for.
        TextEditTransaction::Scope scope(transaction);
        if (seal) transaction.current.sealed = 1;
        edit();
    } catch (...) {
        // The scope has closed the transaction, keeping whatever the edit did as a step; record
        // and lay out that part so the session stays consistent, then report the failure.
        try {
            finish_text_action(steps_before, changes_before);
        } catch (...) {
            // The original failure is the one to report.
        }
        throw;
    }
    finish_text_action(steps_before, changes_before);
}

void TextEditSession::finish_text_action(size_t steps_before, uint64_t changes_before) {
    if (buffer.change_count == changes_before) return;
    // A merged character adds no step and so no record: typing c, a, t in a run makes three
    // actions but one step and one record, which keeps undo_records parallel to the transaction.
    if (transaction.undo_steps.size() > steps_before) {
        undo_records.push_back(SessionUndoRecord{session_text_record, {}, {}});
    }
    redo_records.clear();
    // Reopens the typing run, so the next character may fold in; after a paste or deletion the
    // sealed step itself still refuses.
    typing_sealed = 0;
    relayout();
}

bool TextEditSession::insert_text(std::u32string_view text, bool typing) {
    if (geometry_active) return false;
    const std::u32string s = sanitize_inserted_text(text);
    const uint64_t selected = buffer.selection_end() - buffer.selection_start();
    // The selection is about to be replaced, so it does not count: a full note with 10 characters
    // selected accepts up to 10.
    if (buffer.size() - selected + s.size() > max_note_characters) return false;
    if (s.empty()) return true;
    const bool merge = typing && !typing_sealed && !buffer.has_selection();
    // A typed character that may not merge still leaves its step unsealed, so the characters after
    // it can join; a paste gets a sealed step of its own.
    run_text_action(merge, !merge && !typing, [&] { buffer.insert_text(s, typing_style); });
    return true;
}

void TextEditSession::apply_key(TextEditKey key, bool extend, bool by_word) {
    if (geometry_active) return;
    const SelectionMode mode = extend ? SelectionMode::extend : SelectionMode::move;
    switch (key) {
        case TextEditKey::backspace:
        case TextEditKey::del: {
            const bool back = key == TextEditKey::backspace;
            run_text_action(false, true, [&] {
                // Without a selection, the word is selected first and then deleted. The
                // transaction noted the caret before this ran, so undo brings back the plain caret
                // and not the word selection.
                if (by_word && !buffer.has_selection()) {
                    if (back) {
                        buffer.move_word_left(SelectionMode::extend);
                    } else {
                        buffer.move_word_right(SelectionMode::extend);
                    }
                }
                if (back) {
                    buffer.backspace();
                } else {
                    buffer.delete_forward();
                }
            });
            break;
        }
        case TextEditKey::left:
        case TextEditKey::right: {
            const bool left = key == TextEditKey::left;
            // A plain arrow on a selection does not step; it collapses to the near edge, so
            // selection 3 to 8 gives 3 for left and 8 for right.
            if (extend || !buffer.has_selection()) {
                if (by_word) {
                    if (left) {
                        buffer.move_word_left(mode);
                    } else {
                        buffer.move_word_right(mode);
                    }
                } else if (left) {
                    if (buffer.caret > 0) {
                        buffer.caret = buffer.previous_boundary(buffer.caret);
                        buffer.focus = buffer.caret;
                        if (!extend) buffer.anchor = buffer.caret;
                    }
                } else {
                    buffer.move_right(mode);
                }
                set_caret(buffer.caret, extend, false);
            } else {
                buffer.set_caret(
                    snap_to_boundary(left ? buffer.selection_start() : buffer.selection_end()));
                typing_sealed = 1;
                at_line_end = 0;
            }
            break;
        }
        case TextEditKey::up:
        case TextEditKey::down: {
            const Layout& layout = *working.layout;
            if (layout.line_count == 0) return;
            const uint64_t c = caret_line();
            // The column is taken once, at the first vertical move, so passing through a short
            // line does not lose it.
            if (!preferred_x_valid) {
                preferred_x = caret_x_on(layout.line(c));
                preferred_x_valid = 1;
            }
            const bool up = key == TextEditKey::up;
            const uint64_t d = up ? (c == 0 ? 0 : c - 1) : std::min(c + 1, layout.line_count - 1);
            if (d == c) {
                set_caret(up ? 0 : buffer.size(), extend, false);
            } else {
                const LayoutLine target = layout.line(d);
                const TextHit hit = hit_test({preferred_x, (target.top + target.bottom) / 2});
                set_caret(hit.position, extend, hit.at_line_end != 0);
            }
            return;  // keeps the remembered column
        }
        case TextEditKey::home:
        case TextEditKey::end: {
            const bool home = key == TextEditKey::home;
            uint64_t position = 0;
            bool line_end = false;
            if (by_word) {
                position = home ? 0 : buffer.size();
            } else if (working.layout->line_count > 0) {
                const LayoutLine line = working.layout->line(caret_line());
                position = home ? line.first : line.end;
                // Keeps the caret on this line when it ends at a soft wrap; without the flag
                // caret_line would place it at the start of the next.
                line_end = !home;
            }
            set_caret(position, extend, line_end);
            break;
        }
    }
    preferred_x_valid = 0;
}

double TextEditSession::caret_x_on(const LayoutLine& line) const {
    const uint64_t offset = buffer.caret > line.first ? buffer.caret - line.first : 0;
    return caret_x_at(line.caret_x, offset);
}

void TextEditSession::relayout() {
    const Layout& current = *working.layout;
    bool done = false;
    // Old positions refer to the laid-out text and new ones to the buffer. Replacing 3 characters
    // at 10 by 5 gives start 10, old end 13 and new end 15; the checks keep the subtraction from
    // wrapping and both ranges inside their texts.
    if (buffer.damage_valid && buffer.damage_start <= buffer.damage_old_end &&
        buffer.damage_start <= buffer.damage_new_end &&
        buffer.damage_old_end <= current.text.size() && buffer.damage_new_end <= buffer.size()) {
        const std::u32string inserted =
            buffer.text_range(buffer.damage_start, buffer.damage_new_end);
        std::shared_ptr<const Layout> next =
            relayout_edit(*engine, current, buffer.damage_start,
                          buffer.damage_old_end - buffer.damage_start, inserted);
        // A length other than the buffer's means the incremental result does not describe this
        // text, so it is discarded and the full layout below runs.
        if (next->text.size() == buffer.size()) {
            working.layout = std::move(next);
            band = engine->layout_damage();
            band_valid = band.y0 <= band.y1 ? 1 : 0;
            done = true;
        }
    }
    if (!done) {
        band_valid = 0;
        working.layout = layout_text(*engine, buffer.text(), current.wrap_width, font_of(current));
    }
    buffer.clear_damage();
    engine->update_note(working);
    preferred_x_valid = 0;
    at_line_end = 0;
}

NoteRect TextEditSession::caret_box() const {
    const Layout& layout = *working.layout;
    if (layout.line_count == 0) return {0, 0, 0, 24};
    const LayoutLine line = layout.line(caret_line());
    const double x = caret_x_on(line);
    return {x, line.top, x, line.bottom};
}

std::vector<NoteRect> TextEditSession::selection_rects(const NoteRect& box) const {
    std::vector<NoteRect> rects;
    const uint64_t start = std::min(buffer.caret, buffer.anchor);
    const uint64_t end = std::max(buffer.caret, buffer.anchor);
    if (start == end) return rects;
    const Layout& layout = *working.layout;
    // Begins at the line under box.min_y and stops past box.max_y, so the cost follows the lines
    // in the box and not the length of the selection.
    for (uint64_t i = layout.line_at_y(box.min_y); i < layout.line_count; ++i) {
        const LayoutLine line = layout.line(i);
        if (line.top > box.max_y) break;
        // A line that ends exactly at the selection's start is kept for its break: with a break at
        // 5 selected alone, both x values are equal and the 6 units added below make the
        // rectangle.
        if (line.end < start || line.first >= end || line.caret_x.empty()) continue;
        double x_a = caret_x_at(line.caret_x, std::max(start, line.first) - line.first);
        double x_b = caret_x_at(line.caret_x, std::min(line.end, end) - line.first);
        if (end > line.end) x_b += 6;  // the line break is selected too
        if (x_a < x_b) rects.push_back({x_a, line.top, x_b, line.bottom});
    }
    return rects;
}

// A repeated begin keeps the first snapshot, so a cancel still returns to where the gesture
// started.
void TextEditSession::begin_geometry_edit() {
    if (!geometry_active) {
        geometry_start = working;
        geometry_active = 1;
    }
    band_valid = 0;
    typing_sealed = 1;
}

void TextEditSession::preview_geometry(const NoteEntry& e, double wrap_width) {
    if (!geometry_active) throw std::logic_error("No text geometry preview");
    NoteEntry next = working;
    next.anchor = e.anchor;
    next.anchor_origin = e.anchor_origin;
    // These are the limits of validate_note_entry, so a bad size keeps the working one instead of
    // making update_note throw.
    if (std::isfinite(e.size) && e.size > 0 && e.size <= 1e12) next.size = e.size;
    const Layout& layout = *working.layout;
    // A NaN would pass through the clamp and make the layout refuse the drag.
    const double wrap =
        std::isnan(wrap_width) ? layout.wrap_width : std::clamp(wrap_width, 1.0, 1000000.0);
    if (wrap != layout.wrap_width) {
        next.layout = layout_text(*engine, layout.text, wrap, font_of(layout));
    }
    band_valid = 0;
    // The engine goes first: if it refuses the entry, working still holds the last accepted state.
    engine->update_note(next);
    working = std::move(next);
}

void TextEditSession::end_geometry_edit(bool cancel) {
    if (!geometry_active) return;
    NoteEntry start = std::move(geometry_start);
    geometry_start = NoteEntry{};
    geometry_active = 0;
    // A gesture that ends where it began records nothing and keeps the redo records.
    if (cancel) {
        engine->update_note(start);
        working = std::move(start);
    } else if (placement_differs(working, start) ||
               differ(working.layout->wrap_width, start.layout->wrap_width)) {
        undo_records.push_back(
            SessionUndoRecord{session_geometry_record, std::move(start), working});
        redo_records.clear();
        // The text steps those records stood for can never be redone now; dropping them keeps
        // the transaction's redo stack parallel to the records.
        transaction.redo_steps.clear();
    }
    typing_sealed = 1;
}

bool TextEditSession::undo() {
    if (geometry_active || undo_records.empty()) return false;
    SessionUndoRecord& record = undo_records.back();
    redo_records.reserve(redo_records.size() + 1);
    if (record.kind == session_geometry_record) {
        engine->update_note(record.before);
        // Records are undone from the back, so the text steps made after this change are already
        // reversed and the buffer's text again matches the layout in before.
        working = record.before;
        // The note moved back as a whole: the band of the last text change no longer says what
        // to repaint.
        band_valid = 0;
        redo_records.push_back(std::move(record));
        undo_records.pop_back();
    } else {
        if (!transaction.undo_steps.empty()) transaction.undo_step();
        redo_records.push_back(std::move(record));
        undo_records.pop_back();
        // Comes after the record has moved, so a layout that throws leaves the records in step
        // with the transaction's stacks.
        relayout();
    }
    typing_sealed = 1;
    return true;
}

bool TextEditSession::redo() {
    if (geometry_active || redo_records.empty()) return false;
    SessionUndoRecord& record = redo_records.back();
    undo_records.reserve(undo_records.size() + 1);
    if (record.kind == session_geometry_record) {
        engine->update_note(record.after);
        working = record.after;
        band_valid = 0;
        undo_records.push_back(std::move(record));
        redo_records.pop_back();
    } else {
        if (!transaction.redo_steps.empty()) transaction.redo_step();
        undo_records.push_back(std::move(record));
        redo_records.pop_back();
        relayout();
    }
    typing_sealed = 1;
    return true;
}

// Sharing the original layout object settles it cheaply; with another layout the texts are
// compared, so typing a letter and deleting it again reports no change.
bool TextEditSession::is_dirty() const {
    if (placement_differs(working, original) || working.argb != original.argb) return true;
    if (working.layout == original.layout) return false;
    return differ(working.layout->wrap_width, original.layout->wrap_width) ||
           working.layout->text != original.layout->text;
}

std::u32string sanitize_inserted_text(std::u32string_view text) {
    std::u32string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char32_t c = text[i];
        if (c == U'\r') {
            out.push_back(U'\n');
            if (i + 1 < text.size() && text[i + 1] == U'\n') ++i;
        } else if (c == U'\t') {
            out.push_back(U' ');
        } else if ((c < 0x20 && c != U'\n') || c == 0x7F) {
            continue;
        } else if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
            out.push_back(U'\uFFFD');
        } else {
            out.push_back(c);
        }
    }
    return out;
}

std::u32string combine_surrogates(char16_t& pending, char16_t unit) {
    std::u32string out;
    if (pending != 0) {
        if (is_low_surrogate(unit)) {
            // D83D followed by DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            out.push_back(0x10000 + ((static_cast<char32_t>(pending) - 0xD800) << 10) +
                          (static_cast<char32_t>(unit) - 0xDC00));
            pending = 0;
            return out;
        }
        // The held unit found no partner and is replaced; the new unit is then judged on its own,
        // so D83D followed by the letter a gives two code points.
        out.push_back(U'\uFFFD');
        pending = 0;
    }
    if (is_high_surrogate(unit)) {
        pending = unit;
    } else if (is_low_surrogate(unit)) {
        out.push_back(U'\uFFFD');
    } else {
        out.push_back(unit);
    }
    return out;
}

std::u32string text_from_utf16(std::u16string_view units) {
    std::u32string paired;
    paired.reserve(units.size());
    char16_t pending = 0;
    for (const char16_t unit : units) paired += combine_surrogates(pending, unit);
    if (pending != 0) paired.push_back(U'\uFFFD');
    // Sanitising has to follow pairing, since it would turn each half of a pair into U+FFFD.
    return sanitize_inserted_text(paired);
}

std::u16string text_to_utf16(std::u32string_view text) {
    std::u16string out;
    out.reserve(text.size());
    for (char32_t c : text) {
        if (c == U'\n') {
            out.push_back(u'\r');
            out.push_back(u'\n');
            continue;
        }
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
        if (c > 0xFFFF) {
            // For 0x1F600 the remainder 0xF600 splits into 0x3D and 0x200, giving D83D and DE00.
            out.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(c));
        }
    }
    return out;
}

}  // namespace tarnwick::text
