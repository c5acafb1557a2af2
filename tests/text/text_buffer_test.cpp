/*
 * Checks how code points are classed for grapheme clusters, and how a text buffer uses those
 * classes when it moves the caret, selects, erases and splits paragraphs. Most tests are tables of
 * cases run through one loop, with a trace that prints the text as code points. Positions count
 * atoms, one per code point, so a cluster such as e plus an accent spans two positions. Tests of
 * edits start from a buffer whose edit records have been cleared, so the counts they expect come
 * from their own calls alone.
 */
#include "text/text_buffer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "text/font_registry.h"
#include "text/grapheme_properties.h"

namespace tarnwick::text {
namespace {

// Fills a buffer by an ordinary insert, then wipes what that insert left behind: recorded
// operations, damage and the change count. The caret is not reset, so a test that depends on its
// place must call set_caret first.
TextBuffer buffer_with(std::u32string_view text) {
    TextBuffer buffer;
    buffer.insert_text(text, buffer.base_style);
    buffer.pending_ops.clear();
    buffer.clear_damage();
    buffer.change_count = 0;
    return buffer;
}

// Writes each code point as hex, because combining marks and controls would be unreadable in a
// failure message. Every entry ends in a space, so callers append "at " or "from " directly.
std::string describe(std::u32string_view text) {
    std::string out;
    for (const char32_t c : text) {
        // Room enough for any 32-bit value: eight hex digits, the prefix, the space and the
        // terminator take 12 bytes.
        char hex[16];
        std::snprintf(hex, sizeof hex, "U+%04X ", static_cast<unsigned>(c));
        out += hex;
    }
    return out;
}

TEST(GraphemeProperties, TablesHaveTheirSizesAndAreSortedWithoutOverlaps) {
    struct Table {
        const char* name;
        std::span<const CodePointRange> ranges;
        size_t count;
        CodePointRange first;
        CodePointRange last;
    };
    const std::vector<Table> tables = {
        {"Extend", extend_ranges(), 130, {0x0300, 0x036F}, {0xE0100, 0xE01EF}},
        {"SpacingMark", spacing_mark_ranges(), 22, {0x0903, 0x0903}, {0x0BC6, 0x0BC8}},
        {"Prepend", prepend_ranges(), 5, {0x0600, 0x0605}, {0x0D4E, 0x0D4E}},
        {"Control", control_ranges(), 12, {0x0000, 0x0009}, {0xFEFF, 0xFEFF}},
        {"Extended_Pictographic",
         extended_pictographic_ranges(),
         12,
         {0x00A9, 0x00A9},
         {0x1FC00, 0x1FFFD}},
    };
    for (const auto& table : tables) {
        SCOPED_TRACE(table.name);
        // Has to stop the test on a mismatch: front() and back() below are undefined on an empty
        // span.
        ASSERT_EQ(table.ranges.size(), table.count);
        EXPECT_EQ(table.ranges.front().first, table.first.first);
        EXPECT_EQ(table.ranges.front().last, table.first.last);
        EXPECT_EQ(table.ranges.back().first, table.last.first);
        EXPECT_EQ(table.ranges.back().last, table.last.last);
        for (size_t i = 0; i < table.ranges.size(); ++i) {
            EXPECT_LE(table.ranges[i].first, table.ranges[i].last) << i;
            if (i > 0) {
                // Strictly less, so ranges may touch but not share a code point. A shared one
                // would make the order of the table matter.
                EXPECT_LT(table.ranges[i - 1].last, table.ranges[i].first) << i;
            }
        }
    }
}

TEST(GraphemeProperties, RulesApplyInTheirOrder) {
    using P = GraphemeProperty;
    struct Case {
        char32_t code_point;
        P property;
    };
    // The rows sit on edges where one class gives way to the next. For Hangul syllables, an offset
    // from U+AC00 that divides by 28 means no trailing consonant: U+AC1C is offset 28, so lv,
    // while U+D7A3 is offset 11171 = 398 * 28 + 27, so lvt. U+1F1E5 is pictographic, but its
    // neighbour U+1F1E6 is a regional indicator. The last row lies beyond Unicode and must still
    // give an answer, `other`.
    const std::vector<Case> cases = {
        {0x000D, P::cr},
        {0x000A, P::lf},
        {0x200D, P::zwj},
        {0x1F1E6, P::regional_indicator},
        {0x1F1FF, P::regional_indicator},
        {0xAC00, P::lv},
        {0xAC01, P::lvt},
        {0xAC1C, P::lv},
        {0xD7A3, P::lvt},
        {0x1100, P::l},
        {0xA97C, P::l},
        {0x1160, P::v},
        {0xD7C6, P::v},
        {0x11A8, P::t},
        {0xD7FB, P::t},
        {0x0300, P::extend},
        {0x036F, P::extend},
        {0x0370, P::other},
        {0x1F3FB, P::extend},
        {0x1F3FF, P::extend},
        {0xE01EF, P::extend},
        {0xE01F0, P::other},
        {0x0903, P::spacing_mark},
        {0x0BC8, P::spacing_mark},
        {0x0600, P::prepend},
        {0x0D4E, P::prepend},
        {0x0000, P::control},
        {0x0009, P::control},
        {0x000B, P::control},
        {0x00AD, P::control},
        {0xFEFF, P::control},
        {0x00A9, P::extended_pictographic},
        {0x1F600, P::extended_pictographic},
        {0x1F1E5, P::extended_pictographic},
        {0x1FFFD, P::extended_pictographic},
        {0x1FFFE, P::other},
        {U'a', P::other},
        {0x00E9, P::other},
        {0x10FFFF, P::other},
        {0xFFFFFFFF, P::other},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(grapheme_property(c.code_point), c.property)
            << "U+" << std::hex << static_cast<uint32_t>(c.code_point);
    }
}

TEST(GraphemeProperties, LatinShortCutAgreesWithTheTables) {
    // Every code point below U+0300 against a plain lookup in the tables.
    auto in = [](std::span<const CodePointRange> table, char32_t c) {
        for (const auto& range : table) {
            if (c >= range.first && c <= range.last) return true;
        }
        return false;
    };
    for (char32_t c = 0; c < 0x0300; ++c) {
        GraphemeProperty expected = GraphemeProperty::other;
        // CR and LF come before the table lookups because each has a property of its own, apart
        // from the other controls.
        if (c == 0x0D) {
            expected = GraphemeProperty::cr;
        } else if (c == 0x0A) {
            expected = GraphemeProperty::lf;
        } else if (in(control_ranges(), c)) {
            expected = GraphemeProperty::control;
        } else if (in(extended_pictographic_ranges(), c)) {
            expected = GraphemeProperty::extended_pictographic;
        }
        // The expected value above leaves these three tables out, which is right only while they
        // hold nothing below U+0300. An entry added there stops the test here rather than giving a
        // misleading mismatch.
        ASSERT_FALSE(in(extend_ranges(), c) || in(spacing_mark_ranges(), c) ||
                     in(prepend_ranges(), c));
        EXPECT_EQ(grapheme_property(c), expected) << static_cast<uint32_t>(c);
    }
}

TEST(TextBuffer, ClustersFollowTheBoundaryRules) {
    struct Case {
        const char* name;
        std::u32string text;
        std::set<uint64_t> boundaries;
    };
    // `boundaries` lists every position where a cluster may start or end, both ends of the text
    // included. Indicators pair up from the left, so three of them give 0, 2, 3 with the last one
    // alone. A ZWJ always clings to what precedes it here, but joins the next emoji only when a
    // pictographic stands before it: "a ZWJ woman" therefore still breaks at 2.
    const std::vector<Case> cases = {
        {"e + combining acute", U"e\u0301", {0, 2}},
        {"CR LF", U"\r\n", {0, 2}},
        {"LF CR", U"\n\r", {0, 1, 2}},
        {"two flags", U"\U0001F1E9\U0001F1EA\U0001F1EB\U0001F1F7", {0, 2, 4}},
        {"three indicators", U"\U0001F1E9\U0001F1EA\U0001F1EB", {0, 2, 3}},
        {"man ZWJ woman", U"\U0001F468\u200D\U0001F469", {0, 3}},
        {"letter ZWJ woman", U"a\u200D\U0001F469", {0, 2, 3}},
        {"ZWJ first", U"\u200D\U0001F469", {0, 1, 2}},
        {"toned emoji in a ZWJ sequence", U"\U0001F469\U0001F3FB\u200D\U0001F52C", {0, 4}},
        {"L V T jamo", U"\u1100\u1161\u11A8", {0, 3}},
        {"LV then L", U"\uAC00\u1100", {0, 1, 2}},
        {"LVT then T", U"\uAC01\u11A8", {0, 2}},
        {"skin tone", U"\U0001F44B\U0001F3FB", {0, 2}},
        {"prepend", U"\u0600a", {0, 2}},
        {"spacing mark", U"\u0915\u0903", {0, 2}},
        {"control before a mark", U"\t\u0301", {0, 1, 2}},
        {"plain letters", U"ab", {0, 1, 2}},
        {"empty", U"", {0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + ": " + describe(c.text));
        const TextBuffer buffer = buffer_with(c.text);
        // Runs up to and including the size, since the end of the text is a boundary too; for
        // empty text this checks position 0.
        for (uint64_t p = 0; p <= c.text.size(); ++p) {
            EXPECT_EQ(buffer.is_grapheme_boundary(p), c.boundaries.count(p) == 1) << "at " << p;
        }
        // Moving right from 0 visits exactly the boundaries...
        TextBuffer moving = buffer_with(c.text);
        moving.set_caret(0);
        std::vector<uint64_t> visited = {0};
        // Ends only if each move_right advances the caret, so a move that stays put before the end
        // would hang the test instead of failing it.
        while (moving.caret < c.text.size()) {
            moving.move_right(SelectionMode::move);
            visited.push_back(moving.caret);
        }
        EXPECT_EQ(visited, std::vector<uint64_t>(c.boundaries.begin(), c.boundaries.end()));
        // ...and previous_boundary walks them back.
        std::vector<uint64_t> walked = {c.text.size()};
        // Relies on previous_boundary returning less than `p` whenever `p` is above 0.
        for (uint64_t p = c.text.size(); p > 0;) {
            p = buffer.previous_boundary(p);
            walked.push_back(p);
        }
        // The set is sorted, so reading it in reverse gives the descending order of the backward
        // walk.
        EXPECT_EQ(walked, std::vector<uint64_t>(c.boundaries.rbegin(), c.boundaries.rend()));
    }
}

TEST(TextBuffer, NonCharacterAtomsAreAlwaysBoundaries) {
    TextBuffer buffer;
    // The object carries 0x0301, which as a character would join the e before it. Its kind must
    // win over its value, so position 1 stays a boundary, and the real mark after the object has
    // nothing to join at position 2.
    buffer.atoms = {{TextAtomKind::character, U'e'},
                    {TextAtomKind::inline_object, 0x0301},
                    {TextAtomKind::character, 0x0301},
                    {TextAtomKind::paragraph_break, 0}};
    for (uint64_t p = 0; p <= 4; ++p) EXPECT_TRUE(buffer.is_grapheme_boundary(p)) << p;
    // An object reads as U+FFFC and a paragraph break as a line feed, though that break does not
    // split paragraphs().
    EXPECT_EQ(buffer.text(), U"e\uFFFC\u0301\n");
    EXPECT_EQ(buffer.paragraphs().size(), 1u);  // only character line feeds split
}

TEST(TextBuffer, PreviousBoundaryNeverLeavesTheText) {
    struct Case {
        std::u32string text;
        uint64_t position;
        uint64_t expected;
    };
    // The largest position there is: any step that adds to it before clamping would wrap round to
    // a small number.
    constexpr uint64_t huge = std::numeric_limits<uint64_t>::max();
    // A position past the end counts as the end, and the step back starts from there. So "ab" at 3
    // acts like 2 and gives 1, and e plus accent at 9 acts like 2 and gives 0, as the pair is one
    // cluster.
    const std::vector<Case> cases = {
        {U"", 0, 0},   {U"", 5, 0},        {U"", huge, 0},      {U"ab", huge, 1},
        {U"ab", 3, 1}, {U"e\u0301", 9, 0}, {U"e\u0301x", 2, 0}, {U"e\u0301x", 3, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(describe(c.text) + "at " + std::to_string(c.position));
        EXPECT_EQ(buffer_with(c.text).previous_boundary(c.position), c.expected);
    }
}

TEST(TextBuffer, CaretSnapsBackToAClusterStart) {
    TextBuffer buffer = buffer_with(U"e\u0301x");
    // Position 1 falls between the e and its accent, so the caret goes back to 0; position 100
    // further down is cut to the size, 3.
    buffer.set_caret(1);
    EXPECT_EQ(buffer.caret, 0u);
    buffer.set_caret(2);
    EXPECT_EQ(buffer.caret, 2u);
    buffer.set_caret(100);
    EXPECT_EQ(buffer.caret, 3u);
    EXPECT_EQ(buffer.anchor, 3u);
    EXPECT_EQ(buffer.focus, 3u);
    buffer.set_caret(0);
    buffer.move_right(SelectionMode::move);
    EXPECT_EQ(buffer.caret, 2u);
    buffer.move_right(SelectionMode::extend);
    // Extending moves only the focus; the anchor stays where the plain move left it.
    EXPECT_EQ(buffer.anchor, 2u);
    EXPECT_EQ(buffer.focus, 3u);
    buffer.move_right(SelectionMode::extend);  // at the end: stays
    EXPECT_EQ(buffer.focus, 3u);
}

TEST(TextBuffer, WordMovesStopAtAsciiWordEdges) {
    enum class Move { left, right };
    struct Case {
        std::u32string text;
        uint64_t from;
        Move move;
        uint64_t to;
    };
    // A move right leaves the current word and then skips what is not a word, stopping at the next
    // word or the end. From 3 in "foo  ,bar_9" it passes two spaces and a comma to reach 6. A move
    // left skips the gap first and then the word, so from 11 it goes back over "bar_9" to 6;
    // digits and the underscore belong to the word.
    const std::vector<Case> cases = {
        {U"foo bar", 1, Move::right, 4},
        {U"foo bar", 4, Move::left, 0},
        {U"foo bar", 0, Move::right, 4},
        {U"foo bar", 7, Move::left, 4},
        {U"foo bar", 5, Move::right, 7},
        {U"foo bar", 0, Move::left, 0},
        {U"foo  ,bar_9", 3, Move::right, 6},
        {U"foo  ,bar_9", 11, Move::left, 6},
        {U"caf\u00e9 ok", 0, Move::right, 5},  // é is not a word character
        {U"caf\u00e9 ok", 5, Move::left, 0},
        {U"a\u0301b", 0, Move::right, 2},  // the combining mark ends the word
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(describe(c.text) + "from " + std::to_string(c.from));
        TextBuffer buffer = buffer_with(c.text);
        buffer.set_caret(c.from);
        // Makes sure the start was not snapped to another cluster, or the move would be measured
        // from the wrong place.
        ASSERT_EQ(buffer.caret, c.from);
        if (c.move == Move::left) {
            buffer.move_word_left(SelectionMode::move);
        } else {
            buffer.move_word_right(SelectionMode::move);
        }
        EXPECT_EQ(buffer.caret, c.to);
        EXPECT_EQ(buffer.anchor, c.to);
        // Extending keeps the anchor where the caret was.
        buffer.set_caret(c.from);
        if (c.move == Move::left) {
            buffer.move_word_left(SelectionMode::extend);
        } else {
            buffer.move_word_right(SelectionMode::extend);
        }
        EXPECT_EQ(buffer.anchor, c.from);
        EXPECT_EQ(buffer.focus, c.to);
        EXPECT_EQ(buffer.caret, c.to);
    }
}

TEST(TextBuffer, SelectWordAtSelectsTheWordUnderOrJustBehind) {
    struct Case {
        std::u32string text;
        uint64_t position;
        uint64_t anchor;
        uint64_t focus;
    };
    // The word under the position is taken, or else the one that ends right there: position 3 in
    // "foo bar" is the space, yet "foo" is selected as 0 to 3. A position past the end, such as
    // 99, acts as 7 and selects "bar".
    const std::vector<Case> cases =
        {
            {U"foo bar", 3, 0, 3}, {U"foo bar", 1, 0, 3}, {U"foo bar", 0, 0, 3},
            {U"foo bar", 5, 4, 7}, {U"foo bar", 7, 4, 7}, {U"foo bar", 99, 4, 7},
            {U"a   b", 2, 2, 2},  // a space between spaces only places the caret
            {U"", 4, 0, 0},        {U"  ", 1, 1, 1},
        };
    for (const auto& c : cases) {
        SCOPED_TRACE(describe(c.text) + "at " + std::to_string(c.position));
        TextBuffer buffer = buffer_with(c.text);
        buffer.select_word_at(c.position);
        EXPECT_EQ(buffer.anchor, c.anchor);
        EXPECT_EQ(buffer.focus, c.focus);
        EXPECT_EQ(buffer.caret, c.focus);
    }
}

TEST(TextBuffer, ParagraphsSplitAtLineFeeds) {
    struct Case {
        std::u32string text;
        std::vector<std::pair<uint64_t, uint64_t>> spans;
    };
    // A span stops before its line feed and the next starts just after it, so n line feeds give n
    // + 1 spans. "a\nb\n" thus ends with the empty span 4 to 4. A carriage return does not split;
    // it stays inside its paragraph, as the span 0 to 1 of the last case shows.
    const std::vector<Case> cases = {
        {U"a\nb\n", {{0, 1}, {2, 3}, {4, 4}}},
        {U"", {{0, 0}}},
        {U"\n", {{0, 0}, {1, 1}}},
        {U"one", {{0, 3}}},
        {U"\r\n\n", {{0, 1}, {2, 2}, {3, 3}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(describe(c.text));
        const auto spans = buffer_with(c.text).paragraphs();
        // Must stop on a mismatch, because the loop indexes both lists by the same `i`.
        ASSERT_EQ(spans.size(), c.spans.size());
        for (size_t i = 0; i < spans.size(); ++i) {
            EXPECT_EQ(spans[i].start, c.spans[i].first);
            EXPECT_EQ(spans[i].end, c.spans[i].second);
            EXPECT_EQ(spans[i].style.line_gap, 4.0);
            EXPECT_TRUE(spans[i].style.tab_stops.empty());
        }
    }
}

TEST(TextBuffer, DamageAccumulatesAgainstTheTextAtTheLastClear) {
    // The insert at 5 replaces old 5..5 with new 5..8. The erase of 1..3 then pulls the start down
    // to 1 and shortens the new end by two, 8 - 2 = 6, while the old end stays 5. So "1234" of the
    // old text became "34abc" of the new one. The old end refers to the text before both edits,
    // not to the text between them.
    TextBuffer buffer = buffer_with(U"0123456789");
    buffer.set_caret(5);
    buffer.insert_text(U"abc", buffer.base_style);
    buffer.erase_range(1, 3);
    EXPECT_TRUE(buffer.damage_valid);
    EXPECT_EQ(buffer.damage_start, 1u);
    EXPECT_EQ(buffer.damage_old_end, 5u);
    EXPECT_EQ(buffer.damage_new_end, 6u);
    buffer.clear_damage();
    EXPECT_FALSE(buffer.damage_valid);
    EXPECT_EQ(buffer.damage_start + buffer.damage_old_end + buffer.damage_new_end, 0u);
}

TEST(TextBuffer, EditsRecordOperationsAndCountChanges) {
    TextBuffer buffer = buffer_with(U"e\u0301xyz");
    buffer.set_caret(2);
    EXPECT_TRUE(buffer.backspace());  // the whole cluster
    EXPECT_EQ(buffer.text(), U"xyz");
    EXPECT_EQ(buffer.caret, 0u);
    EXPECT_FALSE(buffer.backspace());
    EXPECT_TRUE(buffer.delete_forward());
    EXPECT_EQ(buffer.text(), U"yz");
    buffer.set_caret(2);
    EXPECT_FALSE(buffer.delete_forward());
    // Two operations from four key presses: the backspace at the start and the delete at the end
    // had nothing to erase, so they return false and leave neither a record nor a count.
    ASSERT_EQ(buffer.pending_ops.size(), 2u);
    EXPECT_EQ(buffer.pending_ops[0].kind, TextEditKind::erase);
    EXPECT_EQ(buffer.pending_ops[0].pos, 0u);
    EXPECT_EQ(buffer.pending_ops[0].atoms.size(), 2u);
    EXPECT_EQ(buffer.change_count, 2u);

    // A selection is erased by either key, whichever end the caret is at.
    buffer.anchor = 2;
    // Set by hand to get a backward selection, with the caret at its left end, where a plain
    // delete would take only the "y".
    buffer.focus = buffer.caret = 0;
    EXPECT_TRUE(buffer.delete_forward());
    EXPECT_EQ(buffer.text(), U"");
    EXPECT_EQ(buffer.caret, 0u);
    // Switches recording off. Three operations were recorded before this, so the list stays at 3
    // while the insert raises the change count from 3 to 4.
    buffer.record_ops = 0;
    buffer.insert_text(U"q", buffer.base_style);
    EXPECT_EQ(buffer.pending_ops.size(), 3u);  // not recorded
    EXPECT_EQ(buffer.change_count, 4u);        // but counted
}

TEST(TextBuffer, BadEraseRangesThrowAndChangeNothing) {
    TextBuffer buffer = buffer_with(U"hello");
    buffer.set_caret(4);
    // The caret is put at 4 beforehand, so a failed erase that moved it to either end of its range
    // would show up here.
    const auto check_unchanged = [&] {
        EXPECT_EQ(buffer.text(), U"hello");
        EXPECT_EQ(buffer.change_count, 0u);
        EXPECT_TRUE(buffer.pending_ops.empty());
        EXPECT_FALSE(buffer.damage_valid);
        EXPECT_EQ(buffer.caret, 4u);
    };
    // One range runs backwards, the other ends one past the five atoms.
    for (const auto& [start, end] : std::vector<std::pair<uint64_t, uint64_t>>{{3, 2}, {0, 6}}) {
        SCOPED_TRACE(std::to_string(start) + ".." + std::to_string(end));
        try {
            buffer.erase_range(start, end);
            ADD_FAILURE() << "no error";
        } catch (const std::out_of_range& error) {
            EXPECT_STREQ(error.what(), "invalid text erase range");
        }
        check_unchanged();
    }
    // An empty range inside the text is no error: it returns its position and leaves no record,
    // count or damage.
    EXPECT_EQ(buffer.erase_range(2, 2), 2u);
    check_unchanged();
}

TEST(TextBuffer, InsertingIntoAnEmptyBufferTakesTheInsertionStyle) {
    TextBuffer buffer;
    EXPECT_EQ(buffer.base_style.family_id, default_font_family_id());
    EXPECT_EQ(buffer.base_style.size, 18.0);
    TextStyle bold;
    bold.family_id = 77;
    bold.bold = 1;
    buffer.insert_text(U"ab", bold);
    // The first insert into an empty buffer replaces the default base style with its own.
    EXPECT_EQ(buffer.base_style.family_id, 77u);
    EXPECT_EQ(buffer.atoms[0].bold, 1);
    TextStyle italic;
    italic.family_id = 78;
    italic.italic = 1;
    buffer.insert_text(U"c", italic);  // not empty: base style kept
    EXPECT_EQ(buffer.base_style.family_id, 77u);
    EXPECT_EQ(buffer.atoms[2].italic, 1);
    buffer.anchor = 0;
    buffer.focus = buffer.caret = 3;
    // The selection is erased first, which leaves the buffer empty, so the insert sets the base
    // style again, this time to family 78.
    buffer.insert_text(U"z", italic);  // over a selection of everything
    EXPECT_EQ(buffer.base_style.family_id, 78u);
    EXPECT_EQ(buffer.text(), U"z");
    EXPECT_EQ(buffer.caret, 1u);
    // The ends may come in either order and beyond the text: 5 and 0 are read as 0 to 1.
    EXPECT_EQ(buffer.text_range(5, 0), U"z");
}

}  // namespace
}  // namespace tarnwick::text
