#pragma once

// The editable text of a note, and the scratch text paragraph layout builds from: one atom per
// code point, each with its own weight and slant, a caret and a selection, grapheme-aware
// movement and deletion, a record of every insertion and deletion for undo, and the range
// that changed since it was last cleared.
//
// Positions are atom indices from 0 to the number of atoms; position p lies between atom
// p - 1 and atom p. They are unsigned, so every "p - 1" below is guarded first.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "text/text_style.h"

namespace tarnwick::text {

enum class TextAtomKind : uint32_t {
    character = 0,
    inline_object = 1,    // exported as U+FFFC
    paragraph_break = 3,  // exported as U+000A
};

struct TextAtom {
    TextAtomKind kind = TextAtomKind::character;
    uint32_t code_point = 0;
    uint8_t bold = 0;
    uint8_t italic = 0;
};

bool operator==(const TextAtom& a, const TextAtom& b);

enum class TextEditKind : uint8_t { insert = 0, erase = 1 };

// One recorded edit: the atoms that went in at `pos`, or the atoms removed from `pos`.
struct TextEditOp {
    TextEditKind kind = TextEditKind::insert;
    uint64_t pos = 0;
    std::vector<TextAtom> atoms;
};

// The paragraph settings layout applies: every paragraph carries these defaults.
struct ParagraphStyle {
    double left = 0;
    double first_line_indent = 0;
    double right_indent = 0;
    double line_gap = 4.0;  // additive, in layout units
    double line_height_scale = 1.0;
    int32_t alignment = 0;  // left
    int32_t direction = 0;  // left to right
    std::vector<double> tab_stops;
};

struct ParagraphSpan {
    uint64_t start = 0;
    uint64_t end = 0;  // the line feed ending the paragraph is excluded
    ParagraphStyle style;
};

// Whether a caret move drags the selection's moving end along (extend) or collapses it.
enum class SelectionMode : uint8_t { move, extend };

class TextBuffer {
public:
    TextBuffer();

    // Segmentation.
    bool is_grapheme_boundary(uint64_t position) const;
    // The last boundary before `position` (0 for 0; positions past the end count from the end).
    uint64_t previous_boundary(uint64_t position) const;
    // The first boundary after `position`, or the end.
    uint64_t next_boundary(uint64_t position) const;

    // Caret and selection.
    void set_caret(uint64_t position);
    void move_right(SelectionMode mode);
    void move_word_left(SelectionMode mode);
    void move_word_right(SelectionMode mode);
    void select_word_at(uint64_t position);
    bool has_selection() const { return anchor != focus; }
    // The selection's ends, clamped to the text.
    uint64_t selection_start() const;
    uint64_t selection_end() const;

    // Editing. Each edit records a TextEditOp in `pending_ops` while `record_ops` is set,
    // widens the changed range and counts in `change_count`. They are exception-safe: what
    // throws (only bad_alloc) leaves the buffer as it was before that operation.
    bool backspace();
    bool delete_forward();
    // Throws std::out_of_range "invalid text erase range" when end < start or end is past the
    // text. Does not move the caret.
    uint64_t erase_range(uint64_t start, uint64_t end);
    void insert_text(std::u32string_view text, const TextStyle& style);
    void mark_damage(uint64_t position, uint64_t removed, uint64_t inserted);
    void clear_damage();

    // Export.
    std::u32string text() const;
    std::u32string text_range(uint64_t a, uint64_t b) const;
    std::vector<ParagraphSpan> paragraphs() const;

    uint64_t size() const { return atoms.size(); }

    std::vector<TextAtom> atoms;
    TextStyle base_style;  // family defaults to "ZaroVozire"
    double size_multiplier = 1.0;
    uint8_t kerning_enabled = 1;
    uint64_t caret = 0;
    uint64_t anchor = 0;
    uint64_t focus = 0;
    uint64_t change_count = 0;
    std::vector<TextEditOp> pending_ops;
    uint8_t record_ops = 1;
    uint8_t damage_valid = 0;
    uint64_t damage_start = 0;
    uint64_t damage_old_end = 0;
    uint64_t damage_new_end = 0;

private:
    void collapse_to(uint64_t position);
    bool is_word_atom(uint64_t index) const;
};

}  // namespace tarnwick::text
