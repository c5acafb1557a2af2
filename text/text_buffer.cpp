/*
 * Keeps a note's text as a flat vector of atoms and edits it through two primitives, erase_range
 * and insert_text. Backspace and delete_forward choose a range, a selection first or else one
 * grapheme cluster, and pass it to erase_range. Both primitives change the atoms, widen the damage
 * range, record an undo operation if asked and raise the change count. The caret, anchor and focus
 * are plain indices that erase_range leaves alone, so its callers collapse them afterwards and
 * readers clamp them to the text.
 */
#include "text/text_buffer.h"

#include <algorithm>
#include <cstddef>
#include <stdexcept>

#include "text/font_registry.h"
#include "text/grapheme_properties.h"

namespace tarnwick::text {

bool operator==(const TextAtom& a, const TextAtom& b) {
    return a.kind == b.kind && a.code_point == b.code_point && a.bold == b.bold &&
           a.italic == b.italic;
}

namespace {

bool is_character(const TextAtom& atom) {
    return atom.kind == TextAtomKind::character;
}

// Looks at the code point alone, so callers check first that the atom is a character.
GraphemeProperty property_of(const TextAtom& atom) {
    return grapheme_property(atom.code_point);
}

// Words are made of ASCII letters, digits and the underscore; an accented or non-Latin letter ends
// a word here.
bool is_word_code_point(uint32_t c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

// Each atom gives exactly one code point, so offsets in exported text match atom positions.
char32_t exported_code_point(const TextAtom& atom) {
    switch (atom.kind) {
        case TextAtomKind::character:
            return atom.code_point;
        case TextAtomKind::inline_object:
            return U'\uFFFC';
        case TextAtomKind::paragraph_break:
            return U'\n';
    }
    return atom.code_point;
}

// `b` is the earlier character and `a` the later one. True means the two belong to one syllable
// and must not be separated.
bool is_hangul_pair(GraphemeProperty b, GraphemeProperty a) {
    using P = GraphemeProperty;
    if (b == P::l) return a == P::l || a == P::v || a == P::lv || a == P::lvt;
    if (b == P::v || b == P::lv) return a == P::v || a == P::t;
    if (b == P::t || b == P::lvt) return a == P::t;
    return false;
}

}  // namespace

// The other fields keep their defaults until insert_text puts text into an empty buffer and
// replaces the whole base style.
TextBuffer::TextBuffer() {
    base_style.family_id = default_font_family_id();
}

// Decides from the atoms on either side of `p`, looking further back only for joined pictographs
// and flags. The tests depend on their order: line ends and controls break before an extending
// character can attach to them. Both ends of the text and both sides of a non-character atom are
// boundaries.
bool TextBuffer::is_grapheme_boundary(uint64_t p) const {
    using P = GraphemeProperty;
    const uint64_t n = atoms.size();
    if (p == 0 || p >= n) return true;
    const TextAtom& before = atoms[p - 1];
    const TextAtom& after = atoms[p];
    if (!is_character(before) || !is_character(after)) return true;
    const P b = property_of(before);
    const P a = property_of(after);
    // A carriage return holds together only with a line feed right after it, so the pair is
    // stepped over and deleted as one.
    if (b == P::cr) return a != P::lf;
    if (b == P::lf || b == P::control || a == P::cr || a == P::lf || a == P::control) return true;
    if (is_hangul_pair(b, a)) return false;
    if (a == P::extend || a == P::zwj || a == P::spacing_mark || b == P::prepend) return false;
    if (b == P::zwj) {
        if (a != P::extended_pictographic) return true;
        // Skip back over Extend characters before the ZWJ at p - 1.
        uint64_t q = p - 1;
        while (q > 0 && is_character(atoms[q - 1]) && property_of(atoms[q - 1]) == P::extend) --q;
        if (q == 0) return true;
        const TextAtom& reached = atoms[q - 1];
        return !(is_character(reached) && property_of(reached) == P::extended_pictographic);
    }
    if (b == P::regional_indicator && a == P::regional_indicator) {
        // Regional indicators pair up from the start of their run, so the count back from `p`
        // decides. In a run of four, position 1 has one before it and is no boundary, position 2
        // has two and is one, and position 3 has three and is none.
        uint64_t count = 0;
        for (uint64_t q = p; q > 0; --q) {
            const TextAtom& atom = atoms[q - 1];
            if (!is_character(atom) || property_of(atom) != P::regional_indicator) break;
            ++count;
        }
        return count % 2 == 0;
    }
    return true;
}

uint64_t TextBuffer::previous_boundary(uint64_t position) const {
    // Taken from the clamped position, so that a position past the end of an empty (or
    // short) text can never step below zero.
    uint64_t q = std::min<uint64_t>(position, atoms.size());
    if (q == 0) return 0;
    // Stepping back before the first test makes the result lie strictly before the given position,
    // even if that is a boundary itself.
    --q;
    while (q > 0 && !is_grapheme_boundary(q)) --q;
    return q;
}

uint64_t TextBuffer::next_boundary(uint64_t position) const {
    const uint64_t n = atoms.size();
    if (position >= n) return n;
    uint64_t q = position + 1;
    while (q < n && !is_grapheme_boundary(q)) ++q;
    return q;
}

// Setting all three together is what makes has_selection false. The position is not clamped here,
// so callers pass one inside the text.
void TextBuffer::collapse_to(uint64_t position) {
    caret = anchor = focus = position;
}

// A position inside a grapheme cluster moves back to the cluster's start; one past the end becomes
// the end.
void TextBuffer::set_caret(uint64_t position) {
    uint64_t q = std::min<uint64_t>(position, atoms.size());
    while (q > 0 && !is_grapheme_boundary(q)) --q;
    collapse_to(q);
}

void TextBuffer::move_right(SelectionMode mode) {
    if (caret < atoms.size()) caret = next_boundary(caret);
    focus = caret;
    if (mode == SelectionMode::move) anchor = caret;
}

// Does not check the index; the loops that call it test their bounds first.
bool TextBuffer::is_word_atom(uint64_t index) const {
    const TextAtom& atom = atoms[index];
    return is_character(atom) && is_word_code_point(atom.code_point);
}

// Skips separators, then the word before them. In "ab, cd" a caret at 4 passes the space and the
// comma to 2, then "ab" to 0.
void TextBuffer::move_word_left(SelectionMode mode) {
    uint64_t q = std::min<uint64_t>(caret, atoms.size());
    while (q > 0 && !is_word_atom(q - 1)) --q;
    while (q > 0 && is_word_atom(q - 1)) --q;
    if (mode == SelectionMode::move) {
        set_caret(q);
    } else {
        // The anchor stays where the selection began, but is clamped so that it cannot lie past
        // the end of the text.
        anchor = std::min<uint64_t>(anchor, atoms.size());
        focus = caret = q;
    }
}

// Passes the rest of the current word and then the separators, so it stops at the start of the
// next word: in "ab, cd" from 0 to 4.
void TextBuffer::move_word_right(SelectionMode mode) {
    const uint64_t n = atoms.size();
    uint64_t q = std::min<uint64_t>(caret, n);
    while (q < n && is_word_atom(q)) ++q;
    while (q < n && !is_word_atom(q)) ++q;
    if (mode == SelectionMode::move) {
        set_caret(q);
    } else {
        anchor = std::min<uint64_t>(anchor, n);
        focus = caret = q;
    }
}

void TextBuffer::select_word_at(uint64_t position) {
    const uint64_t n = atoms.size();
    // With no atoms, n - 1 below would wrap around to a huge index.
    if (n == 0) {
        set_caret(0);
        return;
    }
    uint64_t q = std::min<uint64_t>(position, n - 1);
    // A click just behind a word selects that word.
    if (!is_word_atom(q) && q > 0 && is_word_atom(q - 1)) --q;
    uint64_t start = q;
    uint64_t end = q;
    if (is_word_atom(q)) {
        while (start > 0 && is_word_atom(start - 1)) --start;
        while (end < n && is_word_atom(end)) ++end;
    }
    // Neither the atom here nor the one before it is part of a word, so there is nothing to select
    // and just the caret is placed.
    if (start == end) {
        set_caret(q);
        return;
    }
    anchor = start;
    focus = caret = end;
}

// The anchor may lie on either side of the focus, so the smaller of the two is the start.
uint64_t TextBuffer::selection_start() const {
    return std::min<uint64_t>(std::min(anchor, focus), atoms.size());
}

uint64_t TextBuffer::selection_end() const {
    return std::min<uint64_t>(std::max(anchor, focus), atoms.size());
}

// Returns false only when there is no selection and nothing before the caret. Without a selection
// it removes a whole grapheme cluster, which may be several atoms.
bool TextBuffer::backspace() {
    uint64_t start = 0;
    if (has_selection()) {
        start = erase_range(selection_start(), selection_end());
    } else {
        const uint64_t at = std::min<uint64_t>(caret, atoms.size());
        if (at == 0) return false;
        start = erase_range(previous_boundary(at), at);
    }
    collapse_to(start);
    return true;
}

bool TextBuffer::delete_forward() {
    uint64_t start = 0;
    if (has_selection()) {
        start = erase_range(selection_start(), selection_end());
    } else {
        const uint64_t at = std::min<uint64_t>(caret, atoms.size());
        if (at >= atoms.size()) return false;
        start = erase_range(at, next_boundary(at));
    }
    collapse_to(start);
    return true;
}

// Returns the position where the removed atoms stood, for callers to collapse to. An empty range
// leaves no operation, damage or change count behind.
uint64_t TextBuffer::erase_range(uint64_t start, uint64_t end) {
    if (end < start || end > atoms.size()) throw std::out_of_range("invalid text erase range");
    if (start == end) return start;
    // Everything that can throw happens before the atoms change.
    TextEditOp op{TextEditKind::erase, start,
                  std::vector<TextAtom>(atoms.begin() + static_cast<std::ptrdiff_t>(start),
                                        atoms.begin() + static_cast<std::ptrdiff_t>(end))};
    // Reserving the slot now means the push_back after the erase need not allocate and so cannot
    // fail once the atoms are gone.
    if (record_ops) pending_ops.reserve(pending_ops.size() + 1);
    atoms.erase(atoms.begin() + static_cast<std::ptrdiff_t>(start),
                atoms.begin() + static_cast<std::ptrdiff_t>(end));
    mark_damage(start, end - start, 0);
    if (record_ops) pending_ops.push_back(std::move(op));
    ++change_count;
    return start;
}

// Replacing a selection records two operations, the erase and then the insert, so undo has to take
// back both. An empty `text` still deletes the selection.
void TextBuffer::insert_text(std::u32string_view text, const TextStyle& style) {
    if (has_selection()) collapse_to(erase_range(selection_start(), selection_end()));
    // Also applies when the erase above has just emptied the buffer. Otherwise only the weight and
    // slant of `style` reach the new atoms.
    if (atoms.empty()) base_style = style;
    if (text.empty()) return;
    const uint64_t at = std::min<uint64_t>(caret, atoms.size());
    TextEditOp op{TextEditKind::insert, at, {}};
    op.atoms.reserve(text.size());
    for (const char32_t c : text) {
        // Weight and slant are reduced to 0 or 1, so atoms that look alike also compare equal.
        op.atoms.push_back(TextAtom{TextAtomKind::character, static_cast<uint32_t>(c),
                                    static_cast<uint8_t>(style.bold != 0),
                                    static_cast<uint8_t>(style.italic != 0)});
    }
    if (record_ops) pending_ops.reserve(pending_ops.size() + 1);
    // Atoms are trivially copyable: an insert either allocates first and throws with the
    // vector untouched, or cannot throw.
    atoms.insert(atoms.begin() + static_cast<std::ptrdiff_t>(at), op.atoms.begin(), op.atoms.end());
    const uint64_t count = op.atoms.size();
    mark_damage(at, 0, count);
    collapse_to(at + count);
    if (record_ops) pending_ops.push_back(std::move(op));
    ++change_count;
}

// Merges edits into one statement: old text [damage_start, damage_old_end) became new text
// [damage_start, damage_new_end). Inserting 3 atoms at 10 gives 10, 10, 13. Erasing 2 at 12 then
// takes one new atom and one old one: m is 14, the old end becomes 11 and the new end 12.
void TextBuffer::mark_damage(uint64_t position, uint64_t removed, uint64_t inserted) {
    if (!damage_valid) {
        damage_start = position;
        damage_old_end = position + removed;
        damage_new_end = position + inserted;
        damage_valid = 1;
        return;
    }
    // m >= new_end and m >= removed, so neither subtraction wraps.
    const uint64_t m = std::max(damage_new_end, position + removed);
    // Text beyond the damage is unchanged, so going further by some distance in the new text goes
    // equally far in the old.
    damage_old_end += m - damage_new_end;
    damage_new_end = m + inserted - removed;
    damage_start = std::min(damage_start, position);
}

// From here on, the "old" positions of the next damage refer to the text as it stands now.
void TextBuffer::clear_damage() {
    damage_valid = 0;
    damage_start = damage_old_end = damage_new_end = 0;
}

std::u32string TextBuffer::text() const {
    return text_range(0, atoms.size());
}

// Accepts the ends in either order and clamps both, so no range is out of bounds.
std::u32string TextBuffer::text_range(uint64_t a, uint64_t b) const {
    a = std::min<uint64_t>(a, atoms.size());
    b = std::min<uint64_t>(b, atoms.size());
    if (a > b) std::swap(a, b);
    std::u32string out;
    out.reserve(b - a);
    for (uint64_t i = a; i < b; ++i) out.push_back(exported_code_point(atoms[i]));
    return out;
}

std::vector<ParagraphSpan> TextBuffer::paragraphs() const {
    std::vector<ParagraphSpan> spans;
    uint64_t start = 0;
    // Runs one step past the last atom so that the final paragraph is closed too. Empty text gives
    // one span [0, 0), and "a" followed by a line feed gives [0, 1) and [2, 2).
    for (uint64_t i = 0; i <= atoms.size(); ++i) {
        if (i == atoms.size() || (is_character(atoms[i]) && atoms[i].code_point == U'\n')) {
            ParagraphSpan span;
            span.start = start;
            span.end = i;
            spans.push_back(std::move(span));
            start = i + 1;
        }
    }
    return spans;
}

}  // namespace tarnwick::text
