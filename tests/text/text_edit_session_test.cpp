/*
 * Drives an edit session over a note held by a real engine, and checks the text, the caret, the
 * undo records and what the engine shows. The Editing fixture lays the note out, adds it to the
 * engine and then opens the session on it, in that order. The session tests act through its calls
 * and read its public state, and expect_consistent compares that state with a fresh layout of the
 * whole buffer and with the engine's entry. Edge cases come from a table, seeded random editing
 * repeats the same check after each step, and the clipboard conversions are tested without a
 * session.
 */
#include "text/text_edit_session.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <new>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/text/failing_allocation.h"
#include "tests/text/layout_compare.h"
#include "text/font_registry.h"
#include "text/layout.h"
#include "text/text_engine.h"

namespace tarnwick::text {
namespace {

// Used both to build the note and to build the reference layout in expect_consistent. The two must
// use the same font, or the comparison would fail on correct edits.
const FontSpec sans{"DejaVu Sans", 0, 0};
constexpr uint64_t note_id = 7;

// An engine holding one note, and a session editing it.
struct Editing {
    // The note has to be in the engine before the session is made: the session looks it up by id
    // and throws std::invalid_argument when the id is unknown.
    explicit Editing(std::u32string text, double wrap = 540) {
        NoteEntry entry;
        entry.layout = layout_text(engine, std::move(text), wrap, sans);
        entry.id = note_id;
        // Later tests repeat this anchor and the size 24 below as literal expected values, so a
        // change here has to be made there too.
        entry.anchor = {120.5, -40};
        entry.anchor_origin = {1e6, 2e6};
        entry.size = 24;
        engine.add_note(entry);
        session = std::make_unique<TextEditSession>(engine, note_id);
    }
    TextEditSession& s() { return *session; }
    std::u32string text() const { return session->buffer.text(); }
    // Makes one insert_text call per character with the typing flag set, as separate keystrokes
    // would. Passing the whole string at once would not exercise the merging of keystrokes into
    // one undo record.
    void type(std::u32string_view characters) {
        for (const char32_t c : characters) session->insert_text(std::u32string(1, c), true);
    }

    // Declared before the session, which is built from it. Members are destroyed in reverse order,
    // so the session goes while the engine still exists.
    TextEngine engine;
    std::unique_ptr<TextEditSession> session;
};

// Counts by kind because the session keeps text and geometry changes in the same record lists,
// while the transaction knows only the text steps.
size_t count_kind(const std::vector<SessionUndoRecord>& records, uint64_t kind) {
    return static_cast<size_t>(std::count_if(records.begin(), records.end(),
                                             [&](const auto& r) { return r.kind == kind; }));
}

// What must hold after every session operation.
void expect_consistent(Editing& e) {
    TextEditSession& s = e.s();
    // A failed ASSERT returns from this helper only, not from the test that called it. It is here
    // to protect the dereferences that follow.
    ASSERT_NE(s.working.layout, nullptr);
    EXPECT_EQ(s.working.layout->text, s.buffer.text());
    // The reference is laid out at the working layout's own wrap width, so the check also holds
    // after a geometry edit has changed the width.
    const auto full = layout_text(e.engine, s.buffer.text(), s.working.layout->wrap_width, sans);
    expect_same_layout(*s.working.layout, *full);
    const NoteEntry* shown = e.engine.find_note(note_id);
    ASSERT_NE(shown, nullptr);
    // Compares pointers, not contents: the engine has to show the very layout object the session
    // works with, not an equal one.
    EXPECT_EQ(shown->layout, s.working.layout);
    EXPECT_EQ(shown->anchor, s.working.anchor);
    EXPECT_EQ(shown->anchor_origin, s.working.anchor_origin);
    EXPECT_EQ(shown->size, s.working.size);
    EXPECT_EQ(shown->angle, s.working.angle);
    EXPECT_EQ(shown->argb, s.working.argb);
    // Text records and transaction steps have to pair up on both the undo and the redo side. One
    // typed word and one move give two session records but a single transaction step.
    EXPECT_EQ(count_kind(s.undo_records, session_text_record), s.transaction.undo_steps.size());
    EXPECT_EQ(count_kind(s.redo_records, session_text_record), s.transaction.redo_steps.size());
    // Any action left open would keep the depth above 0, so this also covers operations that ended
    // in an exception.
    EXPECT_EQ(s.transaction.depth, 0);
    // The session has to use up the buffer's changed range before it returns. A range still valid
    // here would mean a change the layout has not yet taken in.
    EXPECT_EQ(s.buffer.damage_valid, 0);
    EXPECT_LE(s.buffer.caret, s.buffer.size());
    EXPECT_LE(s.buffer.anchor, s.buffer.size());
}

TEST(TextEditSession, StartsFromTheEnginesEntry) {
    Editing e(U"Hello\nworld");
    TextEditSession& s = e.s();
    EXPECT_EQ(e.text(), U"Hello\nworld");
    EXPECT_EQ(s.working.layout, s.original.layout);
    EXPECT_EQ(s.buffer.caret, 0u);
    // Loading the note's text into the buffer must not count as an edit, or the first undo would
    // empty the note.
    EXPECT_TRUE(s.buffer.pending_ops.empty());
    EXPECT_EQ(s.buffer.damage_valid, 0);
    // The text has 11 characters and the division is in integers, so room for at least 11 + 2 + 64
    // = 77 atoms is expected. Typing can then begin without the atoms being moved.
    EXPECT_GE(s.buffer.atoms.capacity(), 11u + 11u / 4 + 64);
    EXPECT_EQ(s.typing_style.family_id,
              static_cast<uint32_t>(FontRegistry::instance().intern("DejaVu Sans")));
    // Sealed from the start, so the first typed character opens a step instead of looking for one
    // to join.
    EXPECT_EQ(s.typing_sealed, 1);
    EXPECT_FALSE(s.is_dirty());
    // A plain try block instead of EXPECT_THROW, because the message is checked as well as the
    // type. ADD_FAILURE is reached only if the constructor returns.
    try {
        TextEditSession missing(e.engine, 99);
        ADD_FAILURE() << "accepted";
    } catch (const std::invalid_argument& error) {
        EXPECT_STREQ(error.what(), "Unknown text edit target");
    }
}

TEST(TextEditSession, BehavesAsUsersExpectAtTheEdges) {
    struct Case {
        const char* name;
        std::u32string text;
        double wrap;
        std::function<void(Editing&)> run;
    };
    const std::vector<Case> cases = {
        {"type, backspace, type: three records, the backspace sealed", U"", 540,
         [](Editing& e) {
             // The letter, the deletion and the next letter each make a record. The deletion is
             // step 1 counting from 0, and its seal is what stops the following "b" from merging
             // into it.
             e.type(U"a");
             e.s().apply_key(TextEditKey::backspace, false, false);
             e.type(U"b");
             EXPECT_EQ(e.text(), U"b");
             EXPECT_EQ(e.s().undo_records.size(), 3u);
             ASSERT_EQ(e.s().transaction.undo_steps.size(), 3u);
             EXPECT_EQ(e.s().transaction.undo_steps[1].sealed, 1);
         }},
        {"typing a word is one record", U"", 540,
         [](Editing& e) {
             e.type(U"hello");
             EXPECT_EQ(e.s().undo_records.size(), 1u);
             EXPECT_TRUE(e.s().undo());
             EXPECT_EQ(e.text(), U"");
             EXPECT_TRUE(e.s().redo());
             // After an undo or redo typing starts a step of its own.
             e.type(U"x");
             EXPECT_EQ(e.s().undo_records.size(), 2u);
         }},
        {"pasted line ends, tabs and controls are cleaned", U"", 540,
         [](Editing& e) {
             std::u32string pasted = U"a\r\nb\rc\td";
             // Stops at 8 because 9 is the tab, which becomes a space instead of vanishing. The
             // nine characters added here disappear, as does 0x7F, while 0x80 is kept.
             for (char32_t c = 0; c <= 8; ++c) pasted.push_back(c);
             pasted += U"e\x7F\x80";
             EXPECT_TRUE(e.s().insert_text(pasted, false));
             EXPECT_EQ(e.text(), U"a\nb\nc de\x80");
         }},
        {"down on the last line goes to the end, up on the first to 0", U"one\ntwo\nthree", 540,
         [](Editing& e) {
             // The line starts are 0, 4 and 8, and the text ends at 13. Position 10 is inside
             // "three", with no line below it, and position 2 is inside "one", with no line above
             // it.
             e.s().set_caret(10, false, false);
             e.s().apply_key(TextEditKey::down, false, false);
             EXPECT_EQ(e.s().buffer.caret, 13u);
             e.s().set_caret(2, false, false);
             e.s().apply_key(TextEditKey::up, false, false);
             EXPECT_EQ(e.s().buffer.caret, 0u);
         }},
        {"two downs across a short line keep the column", U"abcdefghij\nab\nabcdefghij", 540,
         [](Editing& e) {
             // The lines start at 0, 11 and 14. From column 8 the caret stops at 13, where "ab"
             // ends, but the wanted column is remembered, so the next step down reaches 14 + 8 =
             // 22.
             e.s().set_caret(8, false, false);
             e.s().apply_key(TextEditKey::down, false, false);
             EXPECT_EQ(e.s().buffer.caret, 13u);  // the end of "ab"
             e.s().apply_key(TextEditKey::down, false, false);
             EXPECT_EQ(e.s().buffer.caret, 22u);
             // The same path backwards with the selection extended: the caret goes 22, 13, 8 while
             // the anchor stays at 22.
             e.s().apply_key(TextEditKey::up, true, false);
             e.s().apply_key(TextEditKey::up, true, false);
             EXPECT_EQ(e.s().buffer.caret, 8u);
             EXPECT_EQ(e.s().buffer.anchor, 22u);
         }},
        {"end of a wrapped line keeps the caret on that line", U"alpha beta gamma delta", 80,
         [](Editing& e) {
             const Layout& layout = *e.s().working.layout;
             // The width of 80 has to be narrow enough to wrap this text, otherwise the case would
             // have no second line to look at.
             ASSERT_GT(layout.line_count, 1u);
             const LayoutLine first = layout.line(0);
             const LayoutLine second = layout.line(1);
             // At a soft wrap no character separates the lines, so one position is both the end of
             // the first line and the start of the second. Only at_line_end tells which of the two
             // places the caret is drawn at.
             ASSERT_EQ(first.end, second.first);
             e.s().set_caret(1, false, false);
             e.s().apply_key(TextEditKey::end, false, false);
             EXPECT_EQ(e.s().buffer.caret, first.end);
             EXPECT_EQ(e.s().at_line_end, 1);
             EXPECT_EQ(e.s().caret_line(), 0u);
             const NoteRect box = e.s().caret_box();
             EXPECT_EQ(box.min_x, first.caret_x.back());
             EXPECT_EQ(box.min_y, first.top);
             EXPECT_EQ(box.max_y, first.bottom);
             // Without the affinity the same position is the start of the next line.
             e.s().set_caret(first.end, false, false);
             EXPECT_EQ(e.s().caret_line(), 1u);
             e.s().apply_key(TextEditKey::home, false, false);
             EXPECT_EQ(e.s().buffer.caret, second.first);
         }},
        {"left and right collapse a selection without moving on", U"abcdefgh", 540,
         [](Editing& e) {
             // The caret lands on the near edge of the selection, 2, and not on 5, one to the left
             // of where it was.
             e.s().select_range(2, 6);
             e.s().apply_key(TextEditKey::left, false, false);
             EXPECT_EQ(e.s().buffer.caret, 2u);
             EXPECT_FALSE(e.s().buffer.has_selection());
             // The selection now runs backwards, with the caret at 2, and Ctrl is held. Right
             // still goes to the upper edge, 6, and the word jump is not applied on top of the
             // collapse.
             e.s().select_range(6, 2);
             e.s().apply_key(TextEditKey::right, false, true);
             EXPECT_EQ(e.s().buffer.caret, 6u);
             EXPECT_FALSE(e.s().buffer.has_selection());
         }},
        {"ctrl+backspace deletes back to the word's start", U"hello world", 540,
         [](Editing& e) {
             e.s().set_caret(11, false, false);
             e.s().apply_key(TextEditKey::backspace, false, true);
             EXPECT_EQ(e.text(), U"hello ");
             // Ctrl+Delete removes up to where Ctrl+Right goes.
             e.s().set_caret(0, false, false);
             e.s().apply_key(TextEditKey::right, false, true);
             // The stop is read from Ctrl+Right instead of being written down as 5 or 6, so the
             // test ties the two keys together without fixing whether the space belongs to the
             // word.
             const uint64_t word_end = e.s().buffer.caret;
             // With a stop of 0 the comparison below would pass even if Ctrl+Delete removed
             // nothing.
             ASSERT_GT(word_end, 0u);
             e.s().set_caret(0, false, false);
             e.s().apply_key(TextEditKey::del, false, true);
             EXPECT_EQ(e.text(), std::u32string(U"hello ").substr(word_end));
         }},
        {"a geometry edit without a change records nothing", U"note", 540,
         [](Editing& e) {
             e.s().begin_geometry_edit();
             // Previews the working note at its current width, so the edit ends with the same
             // state it began with and has nothing to record.
             e.s().preview_geometry(e.s().working, e.s().working.layout->wrap_width);
             e.s().end_geometry_edit(false);
             EXPECT_TRUE(e.s().undo_records.empty());
         }},
        {"moving and undoing leaves the text history alone", U"note", 540,
         [](Editing& e) {
             e.s().set_caret(4, false, false);
             e.type(U"s");
             const NoteEntry before = e.s().working;
             e.s().begin_geometry_edit();
             NoteEntry moved = e.s().working;
             moved.anchor = {500, 600};
             e.s().preview_geometry(moved, 300);
             EXPECT_FALSE(e.s().undo());  // refused while dragging
             EXPECT_FALSE(e.s().insert_text(U"x", true));
             // Passing false keeps the previewed geometry and records it; passing true, as in the
             // next case, puts the old note back without a record.
             e.s().end_geometry_edit(false);
             ASSERT_EQ(e.s().undo_records.size(), 2u);
             EXPECT_TRUE(e.s().undo());
             EXPECT_EQ(e.s().working.anchor, before.anchor);
             // Undo has to bring back the earlier layout object itself, as the pointers are
             // compared here.
             EXPECT_EQ(e.s().working.layout, before.layout);
             EXPECT_EQ(e.s().transaction.undo_steps.size(), 1u);
             EXPECT_EQ(e.text(), U"notes");
         }},
        {"a cancelled geometry edit restores the note", U"note", 540,
         [](Editing& e) {
             const NoteEntry before = e.s().working;
             e.s().begin_geometry_edit();
             NoteEntry moved = before;
             moved.anchor = {1, 2};
             moved.size = 50;
             e.s().preview_geometry(moved, 200);
             EXPECT_EQ(e.s().working.size, 50);
             e.s().end_geometry_edit(true);
             EXPECT_EQ(e.s().working.anchor, before.anchor);
             EXPECT_EQ(e.s().working.layout, before.layout);
             EXPECT_TRUE(e.s().undo_records.empty());
             EXPECT_FALSE(e.s().is_dirty());
         }},
        {"dirty: typed and deleted is clean, a new colour is not", U"note", 540,
         [](Editing& e) {
             e.s().set_caret(4, false, false);
             e.type(U"x");
             EXPECT_TRUE(e.s().is_dirty());
             // Two undo records exist at this point, yet the note is clean: dirtiness depends on
             // how the note differs from the original, not on whether there is any history.
             e.s().apply_key(TextEditKey::backspace, false, false);
             EXPECT_FALSE(e.s().is_dirty());
             e.s().working.argb = 0xFF00FF00u;  // as the controller recolours a note
             // Writing to working directly bypasses the session, so the engine has to be told
             // separately. The check after the case compares both colours and would fail without
             // this call.
             e.engine.update_note(e.s().working);
             EXPECT_TRUE(e.s().is_dirty());
         }},
        {"a high surrogate then a letter gives U+FFFD and the letter", U"", 540,
         [](Editing& e) {
             // Carries a high surrogate from one call to the next. The letter cannot complete the
             // pair, so the lone half becomes U+FFFD, the letter follows it, and nothing is left
             // pending.
             char16_t pending = 0;
             for (const char16_t unit : {char16_t{0xD83D}, char16_t{u'q'}}) {
                 e.s().insert_text(combine_surrogates(pending, unit), true);
             }
             EXPECT_EQ(e.text(), U"\uFFFDq");
             EXPECT_EQ(pending, 0);
         }},
        {"selection rectangles show the line break", U"first line\nsecond", 540,
         [](Editing& e) {
             // The line break is character 10 and "second" starts at 11, so the range 6 to 14
             // covers "line", the break and "sec".
             e.s().select_range(6, 14);
             // The given rectangle has no width, yet both lines come back, so only its vertical
             // extent decides which lines are reported.
             const auto rects = e.s().selection_rects({0, -1e9, 0, 1e9});
             ASSERT_EQ(rects.size(), 2u);
             const LayoutLine first = e.s().working.layout->line(0);
             EXPECT_EQ(rects[0].min_x, first.caret_x[6]);
             // The rectangle reaches 6 units past the last caret position to show that the break
             // itself is selected. The second line has no break in the selection.
             EXPECT_EQ(rects[0].max_x, first.caret_x.back() + 6);
             EXPECT_EQ(rects[1].min_x, e.s().working.layout->line(1).caret_x[0]);
             // Starting at 30 leaves out the first line, so only the rectangle of the second
             // remains.
             EXPECT_TRUE(e.s().selection_rects({0, 30, 0, 1e9}).size() == 1u);
         }},
        {"hit tests go to the nearer caret position, ties left", U"ab", 540,
         [](Editing& e) {
             const LayoutLine line = e.s().working.layout->line(0);
             // Exactly halfway between two caret positions the left one wins, and 0.01 further on
             // the right one does.
             const double middle = (line.caret_x[0] + line.caret_x[1]) / 2;
             const double y = (line.top + line.bottom) / 2;
             EXPECT_EQ(e.s().hit_test({middle, y}).position, 0u);
             EXPECT_EQ(e.s().hit_test({middle + 0.01, y}).position, 1u);
             const TextHit end = e.s().hit_test({1e6, y});
             EXPECT_EQ(end.position, 2u);
             EXPECT_EQ(end.at_line_end, 1);
             // A point far below the text still hits the last line, and one left of it gives that
             // line's first position.
             EXPECT_EQ(e.s().hit_test({-5, 1e6}).position, 0u);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Editing editing(c.text, c.wrap);
        c.run(editing);
        expect_consistent(editing);
    }
}

TEST(TextEditSession, KeepsTheNoteWithinTwoMillionCharacters) {
    // Mostly spaces, which lay out quickly: a full note stays cheap to build.
    std::u32string text = U"A full note";
    // Fills the note up to exactly the limit, so a single further character is already too many,
    // whether pasted or typed.
    text.resize(max_note_characters, U' ');
    Editing e(text);
    TextEditSession& s = e.s();
    s.set_caret(500, false, false);
    EXPECT_FALSE(s.insert_text(U"x", false));
    EXPECT_FALSE(s.insert_text(U"x", true));
    EXPECT_EQ(s.buffer.size(), max_note_characters);
    EXPECT_TRUE(s.undo_records.empty());
    // Replacing ten characters by ten others stays at the limit and is accepted.
    s.select_range(500, 510);
    // The limit applies to the size after the selection has been removed: max - 10 + 10 is
    // allowed, although max + 10 would not be.
    EXPECT_TRUE(s.insert_text(U"0123456789", false));
    EXPECT_EQ(s.buffer.size(), max_note_characters);
    EXPECT_EQ(s.working.layout->text.substr(500, 10), U"0123456789");
    EXPECT_EQ(s.undo_records.size(), 1u);
    EXPECT_EQ(s.band_valid, 1);
    // Dirty-checking compares the characters when the layouts differ.
    EXPECT_TRUE(s.is_dirty());
    EXPECT_TRUE(s.undo());
    EXPECT_FALSE(s.is_dirty());
}

TEST(TextEditSession, GeometryUndoInvalidatesTheTextBand) {
    Editing e(U"Some note\nwith two paragraphs");
    TextEditSession& s = e.s();
    s.begin_geometry_edit();
    NoteEntry moved = s.working;
    moved.anchor = {900, 900};
    // Keeps the wrap width, so only the anchor changes. The records are then the move followed by
    // the typing, and undo meets the typing first.
    s.preview_geometry(moved, s.working.layout->wrap_width);
    s.end_geometry_edit(false);
    s.set_caret(4, false, false);
    e.type(U"x");
    EXPECT_EQ(s.band_valid, 1);  // typing repaints a strip
    EXPECT_TRUE(s.undo());       // the typing
    EXPECT_EQ(s.band_valid, 1);
    EXPECT_TRUE(s.undo());  // the move: the whole note must be repainted at both places
    EXPECT_EQ(s.band_valid, 0);
    EXPECT_EQ(s.working.anchor, (Vec2{120.5, -40}));
    EXPECT_TRUE(s.redo());
    EXPECT_EQ(s.band_valid, 0);
    EXPECT_EQ(s.working.anchor, (Vec2{900, 900}));
    expect_consistent(e);
}

TEST(TextEditSession, PreviewLimitsTheWrapAndRefusesOutsideAnEdit) {
    Editing e(U"wrap me please");
    TextEditSession& s = e.s();
    try {
        s.preview_geometry(s.working, 100);
        ADD_FAILURE() << "accepted";
    } catch (const std::logic_error& error) {
        EXPECT_STREQ(error.what(), "No text geometry preview");
    }
    s.begin_geometry_edit();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double wrap;
        double expected;
    };
    // All rows run within one edit, so their order matters: NaN keeps the width of the row before
    // it. It therefore gives 200 after 200 but 1 after 0.25, which was raised to the lower limit.
    // The infinities go to the two limits.
    const std::vector<Case> cases = {{200, 200}, {std::nan(""), 200}, {inf, 1000000},
                                     {-inf, 1},  {0.25, 1},           {std::nan(""), 1}};
    for (const Case& c : cases) {
        NoteEntry e2 = s.working;
        e2.size = std::nan("");  // keeps the working size
        EXPECT_NO_THROW(s.preview_geometry(e2, c.wrap)) << c.wrap;
        EXPECT_EQ(s.working.layout->wrap_width, c.expected) << c.wrap;
        EXPECT_EQ(s.working.size, 24);
    }
    s.end_geometry_edit(false);
    // However many previews an edit makes, ending it adds a single record.
    EXPECT_EQ(s.undo_records.size(), 1u);
    expect_consistent(e);
}

TEST(TextEditSession, AnEditThatRunsOutOfMemoryIsRecordedAndLaidOut) {
    Editing e(U"keep this text");
    TextEditSession& s = e.s();
    s.set_caret(14, false, false);
    e.type(U"!");
    s.select_range(5, 9);  // "this"
    // The paste replaces the selection: the erase succeeds, then the insertion cannot get its
    // memory.
    const std::u32string paste(200000, U'z');
    // The size picks out the insertion's request. The buffer was sized for a text of 14 characters
    // and cannot hold 200000 more atoms without a new allocation, while the erase before it needs
    // no such block.
    text_test::fail_next_allocation_of(200000 * sizeof(TextAtom));
    EXPECT_THROW(s.insert_text(paste, false), std::bad_alloc);
    // The erase stands although the insertion failed, which leaves the two spaces that stood
    // around "this".
    EXPECT_EQ(e.text(), U"keep  text!");
    EXPECT_EQ(s.transaction.depth, 0);
    // One record for the typed "!" and one for the erase. Without the second, the removed word
    // could not be brought back by undo.
    EXPECT_EQ(s.undo_records.size(), 2u);
    expect_consistent(e);
    // Later steps are recorded as usual, and undo goes back through the failed one.
    e.type(U"ab");
    EXPECT_EQ(e.text(), U"keep ab text!");
    EXPECT_EQ(s.undo_records.size(), 3u);
    EXPECT_TRUE(s.undo());
    EXPECT_TRUE(s.undo());
    EXPECT_EQ(e.text(), U"keep this text!");
    expect_consistent(e);
}

TEST(TextEditSession, ClipboardTextRoundTrips) {
    struct Case {
        std::u16string units;
        std::u32string text;
    };
    // A high surrogate waits only for the unit right after it. In D83D D83D DE00 the first half is
    // given up as U+FFFD and the second pairs with DE00: 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
    const std::vector<Case> cases = {
        {u"a\r\nb", U"a\nb"},
        {u"a\rb", U"a\nb"},
        {u"\xD83D\xDE00", U"\U0001F600"},
        {std::u16string{u'x', char16_t{0xD83D}, u'y'}, U"x\uFFFDy"},
        {std::u16string{u'x', char16_t{0xDE00}, u'y'}, U"x\uFFFDy"},
        {std::u16string{u'x', char16_t{0xD83D}}, U"x\uFFFD"},
        {std::u16string{char16_t{0xD83D}, char16_t{0xD83D}, char16_t{0xDE00}}, U"\uFFFD\U0001F600"},
        {u"tab\there", U"tab here"},
        {std::u16string{u'a', char16_t{0}, char16_t{0x1B}, u'b'}, U"ab"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(text_from_utf16(c.units), c.text);
    }
    EXPECT_EQ(text_to_utf16(U"a\nb\U0001F600"), u"a\r\nb\xD83D\xDE00");
    // A lone surrogate and a value above 0x10FFFF have no UTF-16 form, so each turns into one
    // U+FFFD and the conversion goes on.
    EXPECT_EQ(text_to_utf16(std::u32string{0xD800, 0x110000, U'z'}), u"\xFFFD\xFFFDz");

    std::mt19937 random(26);
    // Values on both sides of the borders where handling changes: the controls, the surrogate
    // range, the end of the 16-bit range and the last Unicode code point.
    const char32_t interesting[] = {0x0,     0x9,     0xA,      0xD,      0x1F,      0x20,
                                    0x7F,    0x80,    0x9F,     0xE9,     0xD7FF,    0xD800,
                                    0xDBFF,  0xDC00,  0xDFFF,   0xE000,   0xFFFD,    0xFFFF,
                                    0x10000, 0x1F600, 0x10FFFF, 0x110000, 0xFFFFFFFF};
    for (int run = 0; run < 300; ++run) {
        std::u32string t;
        const int length = static_cast<int>(random() % 20);
        for (int i = 0; i < length; ++i) {
            // The modulus reaches 0x11000F, a little beyond the last code point, so invalid values
            // turn up here as well. A length of 0 is possible too.
            t.push_back(random() % 3 == 0 ? static_cast<char32_t>(random() % 0x110010)
                                          : interesting[random() % std::size(interesting)]);
        }
        // Only cleaned text can be expected to survive the round trip. Raw input would not, since
        // for example a tab comes back as a space and 0x110000 as U+FFFD.
        const std::u32string s = sanitize_inserted_text(t);
        EXPECT_EQ(text_from_utf16(text_to_utf16(s)), s);
    }
}

// Random editing against the invariants: after every step the working layout equals a whole
// layout of the buffer, the engine shows `working`, and text records match the transaction's
// steps. Undoing everything gives back the note as it was.
TEST(TextEditSession, SeededEditingKeepsEverythingInStep) {
    const std::u32string pieces[] = {
        U"word",       U"a\r\nb",       U"\ttab", U"\x01\x02x", U"e\u0301",
        U"\U0001F600", U"\u00C5\u1EB2", U"  ",    U"\n",        U"long-hyphenated-words "};
    for (const unsigned seed : {1u, 2u, 3u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 random(seed);
        Editing e(U"Start of the note.\nSecond paragraph here.", 160);
        TextEditSession& s = e.s();
        const std::u32string original_text = e.text();
        const NoteEntry original = s.working;
        // Lives across the steps, so a high surrogate typed in one step may meet its other half,
        // or an unrelated character, many actions later.
        char16_t pending = 0;
        for (int step = 0; step < 300; ++step) {
            const uint32_t action = random() % 12;
            const auto position = [&] {
                // Goes up to two positions past the end, to check that caret and selection calls
                // keep their results inside the text.
                return static_cast<uint64_t>(random() % (s.buffer.size() + 3));
            };
            switch (action) {
                case 0:
                case 1: {  // typing, through the surrogate pairing
                    const char16_t units[] = {
                        u'a',    u'z',   u' ', u'\r', char16_t{0xD83D}, char16_t{0xDE00},
                        u'\x08', u'\xE9'};
                    s.insert_text(combine_surrogates(pending, units[random() % std::size(units)]),
                                  true);
                    break;
                }
                case 2:
                    s.insert_text(pieces[random() % std::size(pieces)], false);
                    break;
                case 3:
                    s.select_range(position(), position());
                    break;
                case 4:
                    s.set_caret(position(), random() % 2 == 0, random() % 2 == 0);
                    break;
                case 5:
                case 6:
                    // The cast relies on the keys having the values 0 to 7, so a key added to the
                    // enum needs a larger modulus here to be covered.
                    s.apply_key(static_cast<TextEditKey>(random() % 8), random() % 2 == 0,
                                random() % 2 == 0);
                    break;
                case 7:
                case 8:
                    s.undo();
                    break;
                case 9:
                    s.redo();
                    break;
                case 10: {
                    s.begin_geometry_edit();
                    NoteEntry moved = s.working;
                    moved.anchor = {static_cast<double>(random() % 1000),
                                    static_cast<double>(random() % 1000)};
                    // NaN leaves the size as it is, so some edits change only the anchor or the
                    // width. The NaN among the wraps works the same way.
                    moved.size = random() % 4 == 0 ? std::nan("") : 10.0 + random() % 30;
                    const double wraps[] = {100, 160, 300, std::nan("")};
                    s.preview_geometry(moved, wraps[random() % 4]);
                    // About one geometry edit in four is cancelled and must leave no record
                    // behind.
                    s.end_geometry_edit(random() % 4 == 0);
                    break;
                }
                case 11:
                    s.typing_sealed = 1;  // focus change or clipboard use
                    break;
            }
            expect_consistent(e);
            // The assertions in expect_consistent leave only that function. Without this check the
            // loop would go on with a session already known to be broken, and could dereference a
            // null layout.
            if (::testing::Test::HasFatalFailure()) return;
        }
        // undo returns false once no records are left, which ends the loop. Text and geometry
        // records are taken back together, in the reverse of the order they were made.
        while (s.undo()) {
        }
        expect_consistent(e);
        EXPECT_EQ(e.text(), original_text);
        EXPECT_EQ(s.working.anchor, original.anchor);
        EXPECT_EQ(s.working.size, original.size);
        EXPECT_EQ(s.working.layout->wrap_width, original.layout->wrap_width);
        EXPECT_FALSE(s.is_dirty());
    }
}

}  // namespace
}  // namespace tarnwick::text
