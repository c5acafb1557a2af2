#pragma once

// The state of the one note a view is editing. The session keeps the note's entry as it was
// when editing began (`original`) and as edited (`working`, handed to the engine after every
// change so the view shows it at once), the editable text with its undo transaction, and its own
// undo and redo records: one per text step of the transaction, in the same order, and one per
// geometry change (moving, resizing, rewrapping). After every text change the note is laid out
// again, incrementally where the changed range allows.
//
// Positions are buffer positions; note-local coordinates are those of the layout at size 18.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "text/layout.h"
#include "text/text_buffer.h"
#include "text/text_edit_transaction.h"
#include "text/text_engine.h"
#include "text/text_style.h"

namespace tarnwick::text {

inline constexpr uint64_t max_note_characters = 2000000;

enum class TextEditKey : uint8_t {
    left = 0,
    right = 1,
    up = 2,
    down = 3,
    home = 4,
    end = 5,
    backspace = 6,
    del = 7,
};

// kind 0: a text step (the text lives in the transaction's step; both entries default);
// kind 1: a geometry change from `before` to `after`.
struct SessionUndoRecord {
    uint64_t kind = 0;
    NoteEntry before;
    NoteEntry after;
};

inline constexpr uint64_t session_text_record = 0;
inline constexpr uint64_t session_geometry_record = 1;

// A note-local rectangle: min x, top, max x, bottom.
using NoteRect = InkBounds;

struct TextHit {
    uint64_t position = 0;
    uint8_t at_line_end = 0;
};

class TextEditSession {
public:
    // Throws std::invalid_argument "Unknown text edit target" when the engine has no entry with
    // `note_id`.
    TextEditSession(TextEngine& engine, uint64_t note_id);
    TextEditSession(const TextEditSession&) = delete;
    TextEditSession& operator=(const TextEditSession&) = delete;

    void set_caret(uint64_t position, bool extend, bool at_line_end);
    TextHit hit_test(Vec2 local) const;
    void select_range(uint64_t anchor_position, uint64_t caret_position);
    // Typing (true) or pasting (false) at the caret, replacing the selection. False, with
    // nothing changed, during a geometry edit or when the note would pass 2,000,000 characters.
    // Should an edit throw (out of memory), what it did is recorded and laid out before the
    // exception leaves.
    bool insert_text(std::u32string_view text, bool typing);
    void apply_key(TextEditKey key, bool extend, bool by_word);
    // The caret as a vertical segment: x, line top, x, line bottom.
    NoteRect caret_box() const;
    // One rectangle per line of the selection from the line at box.min_y down to box.max_y.
    std::vector<NoteRect> selection_rects(const NoteRect& box) const;

    void begin_geometry_edit();
    // Shows the note with e's anchor and anchor origin, e's size when it is finite in (0, 1e12],
    // and the wrap width limited to 1..1,000,000 (NaN keeps the working wrap). Throws
    // std::logic_error "No text geometry preview" outside a geometry edit.
    void preview_geometry(const NoteEntry& e, double wrap_width);
    void end_geometry_edit(bool cancel);

    bool undo();
    bool redo();
    bool is_dirty() const;
    void relayout();
    uint64_t caret_line() const;
    uint64_t snap_to_boundary(uint64_t position) const;

    TextEngine* engine;
    NoteEntry original;
    NoteEntry working;
    TextBuffer buffer;
    TextStyle typing_style;
    TextEditTransaction transaction;
    uint8_t typing_sealed = 1;
    uint8_t at_line_end = 0;
    double preferred_x = 0;
    uint8_t preferred_x_valid = 0;
    std::vector<SessionUndoRecord> undo_records;
    std::vector<SessionUndoRecord> redo_records;
    NoteEntry geometry_start;
    uint8_t geometry_active = 0;
    uint8_t band_valid = 0;
    LayoutBand band{0, 0};

private:
    // Runs one insertion or deletion inside the transaction, then finishes the action; also when
    // the edit throws, before the exception goes on.
    template <typename Edit>
    void run_text_action(bool allow_merge, bool seal, Edit edit);
    void finish_text_action(size_t steps_before, uint64_t changes_before);
    // The caret's x on its line, by the caret x list.
    double caret_x_on(const LayoutLine& line) const;
};

// CR LF and CR become LF, TAB a space; other C0 controls and DEL are dropped; surrogates and
// values above U+10FFFF become U+FFFD.
std::u32string sanitize_inserted_text(std::u32string_view text);
// Pairs typed UTF-16 units; `pending` holds a high surrogate between calls (0: none). Gives
// zero, one or two code points.
std::u32string combine_surrogates(char16_t& pending, char16_t unit);
// Clipboard text in: units paired (a lone surrogate gives U+FFFD), then sanitised.
std::u32string text_from_utf16(std::u16string_view units);
// Clipboard text out: LF becomes CR LF, supplementary characters surrogate pairs, anything not
// a scalar value U+FFFD.
std::u16string text_to_utf16(std::u32string_view text);

}  // namespace tarnwick::text
