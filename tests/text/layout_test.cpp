/*
 * Checks line breaking, layout measures, input limits, the hierarchy of ink boxes and incremental
 * re-layout, using real font metrics. Expected widths are summed from the engine's own cached
 * metrics, so wrap widths can be set just around a chosen break. The re-layout tests apply an
 * edit, read the damage band from the engine, then compare the result with a full layout of the
 * edited text. That band belongs to the engine and not to the layout, so it has to be read before
 * the engine is used again.
 */
#include "text/layout.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/text/layout_compare.h"
#include "text/font_registry.h"
#include "text/text_engine.h"

namespace tarnwick::text {
namespace {

const FontSpec sans{"DejaVu Sans", 0, 0};

TextStyle sans_style() {
    TextStyle style;
    // Must name the same family as sans, or the expected widths would be measured in a different
    // font from the layouts.
    style.family_id = static_cast<uint32_t>(FontRegistry::instance().intern("DejaVu Sans"));
    return style;
}

// The width the breaker gives a run on one line: advances plus pair kerning.
double width_of(TextEngine& engine, std::u32string_view text) {
    const TextStyle style = sans_style();
    double width = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        width += engine.cached_metrics().advance(text[i], style);
        // Kerning belongs to a pair, so the first character adds none.
        if (i > 0) width += engine.cached_metrics().kerning(text[i - 1], text[i], style);
    }
    return width;
}

std::vector<std::pair<uint64_t, uint64_t>> line_ranges(const Layout& layout) {
    std::vector<std::pair<uint64_t, uint64_t>> ranges;
    // Ranges are half-open and count characters from the start of the text, not of the paragraph.
    for (uint64_t i = 0; i < layout.line_count; ++i) ranges.push_back(layout.line_range(i));
    return ranges;
}

using Ranges = std::vector<std::pair<uint64_t, uint64_t>>;

TEST(LineBreaking, BreaksWhereTheRulesSay) {
    TextEngine engine;
    auto w = [&](std::u32string_view text) { return width_of(engine, text); };
    struct Case {
        const char* name;
        std::u32string text;
        double wrap;
        Ranges lines;
    };
    // Wrap widths are built from measured prefixes. Halfway between "abc " and "abc def", four
    // characters fit and seven do not, giving {0, 4} and {4, 7}. Spaces that no longer fit are
    // skipped: in "abc   def" the characters 4 and 5 fall between {0, 4} and {6, 9}. If nothing
    // follows the skipped spaces, an empty line remains, so "ab    " ends with {6, 6}. A line
    // takes at least one character even when the wrap width is 1.
    const std::vector<Case> cases = {
        {"after a space, kept on the line",
         U"abc def",
         (w(U"abc ") + w(U"abc def")) / 2,
         {{0, 4}, {4, 7}}},
        {"three spaces: two belong to no line", U"abc   def", w(U"abc "), {{0, 4}, {6, 9}}},
        {"after a hyphen",
         U"well-known",
         std::max(w(U"well-"), w(U"known")) + 1,
         {{0, 5}, {5, 10}}},
        {"trailing spaces leave an empty line", U"ab    ", w(U"ab  "), {{0, 4}, {6, 6}}},
        {"an over-long word splits", U"abcdefgh", w(U"abc") + 0.5, {{0, 3}, {3, 6}, {6, 8}}},
        {"narrower than a character", U"abc", 1, {{0, 1}, {1, 2}, {2, 3}}},
        {"exactly the wrap width", U"abc def", w(U"abc def"), {{0, 7}}},
        {"leading spaces of the first line kept", U"  ab cd", w(U"  ab "), {{0, 5}, {5, 7}}},
        {"tab first on a continuation line is never checked",
         U"ab \tabcdefghijklmnop",
         w(U"ab ") + 5,
         {{0, 3}, {3, 20}}},
        {"a tab that does not fit ends the line", U"ab \tcd", w(U"ab ") + 5, {{0, 3}, {3, 6}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto layout = layout_text(engine, c.text, c.wrap, sans);
        EXPECT_EQ(line_ranges(*layout), c.lines);
        // Consecutive lines touch, and every line is as tall as the font's line.
        for (uint64_t i = 0; i < layout->line_count; ++i) {
            const LayoutLine line = layout->line(i);
            // The sum is 24.953125; the tolerance absorbs rounding in the subtraction as tops grow
            // down the text.
            EXPECT_NEAR(line.bottom - line.top, 16.7080078125 + 4.2451171875 + 4.0, 1e-12);
            if (i > 0) {
                // Exact on purpose: a gap or overlap between lines would make some heights belong
                // to no line or to two.
                EXPECT_EQ(line.top, layout->line(i - 1).bottom);
            }
            // One caret before each character and one after the last, so an empty line still has a
            // single caret.
            EXPECT_EQ(line.caret_x.size(), line.end - line.first + 1);
        }
    }
    // The first line's right edge includes its kept space.
    const auto spaced = layout_text(engine, U"abc def", (w(U"abc ") + w(U"abc def")) / 2, sans);
    EXPECT_EQ(spaced->line(0).right, w(U"abc "));
}

TEST(LineBreaking, TabsMoveToTheNextMultipleOf64) {
    TextEngine engine;
    // Six characters, hence seven carets. A tab already on a multiple still moves on, from 64 to
    // 128, and the tab after "x" goes from somewhere past 128 to 192.
    const auto layout = layout_text(engine, U"\t\tx\tab", 1000, sans);
    const LayoutLine line = layout->line(0);
    ASSERT_EQ(line.caret_x.size(), 7u);
    EXPECT_EQ(line.caret_x[1], 64.0);   // a tab at 0
    EXPECT_EQ(line.caret_x[2], 128.0);  // a tab at 64
    EXPECT_EQ(line.caret_x[4], 192.0);
    EXPECT_EQ(line.caret_x[6], 192.0 + width_of(engine, U"ab"));
    EXPECT_NEAR(line.right, line.caret_x[6], 1e-9);
}

TEST(Layout, SmallTextsAndTheirMeasures) {
    TextEngine engine;
    const double line_height = 16.7080078125 + 4.2451171875 + 4.0;
    {
        SCOPED_TRACE("empty");
        // Empty text still gives one paragraph with one line, so it has the height of a line and
        // not zero.
        const auto layout = layout_text(engine, U"", 540, sans);
        ASSERT_EQ(layout->paragraphs.size(), 1u);
        EXPECT_EQ(layout->line_count, 1u);
        EXPECT_TRUE(layout->paragraphs[0]->line_inks[0].glyphs.empty());
        // Without ink the layout's bounds are plain zeros, not an inverted box.
        EXPECT_EQ(layout->ink_bounds.min_x, 0.0);
        EXPECT_EQ(layout->ink_bounds.max_y, 0.0);
        ASSERT_EQ(layout->box_levels.size(), 1u);
        EXPECT_TRUE(layout->box_levels[0].empty());
        EXPECT_EQ(layout->paragraphs[0]->height, line_height);
        EXPECT_EQ(layout->content_height(), line_height);
        // A band whose y0 is greater than its y1 is empty; 1 and 0 are the values used for that.
        EXPECT_EQ(engine.layout_damage().y0, 1.0);
        EXPECT_EQ(engine.layout_damage().y1, 0.0);
    }
    {
        SCOPED_TRACE("letter and line feed");
        // The line feed at index 1 ends the first paragraph and adds no glyph. The second
        // paragraph starts at 2, the length of the text, and holds one empty line with the range
        // {2, 2}.
        const auto layout = layout_text(engine, U"a\n", 540, sans);
        ASSERT_EQ(layout->paragraphs.size(), 2u);
        EXPECT_EQ(layout->paragraph_first_char, (std::vector<uint64_t>{0, 2}));
        EXPECT_EQ(layout->paragraph_first_line, (std::vector<uint64_t>{0, 1}));
        EXPECT_EQ(layout->paragraph_y, (std::vector<double>{0, line_height}));
        EXPECT_EQ(layout->line_range(1), (std::pair<uint64_t, uint64_t>{2, 2}));
        EXPECT_EQ(layout->paragraphs[0]->line_inks[0].glyphs.size(), 1u);
        EXPECT_EQ(layout->content_height(), 2 * line_height);
    }
    {
        SCOPED_TRACE("only spaces");
        const auto layout = layout_text(engine, U"      ", 20, sans);
        EXPECT_GE(layout->line_count, 2u);
        for (const auto& paragraph : layout->paragraphs) {
            // Spaces leave no ink, so they yield neither line boxes nor words, though each line
            // keeps its line_inks entry.
            EXPECT_TRUE(paragraph->line_boxes.empty());
            for (const auto& ink : paragraph->line_inks) EXPECT_TRUE(ink.words.empty());
        }
        EXPECT_EQ(layout->ink_bounds.min_x, 0.0);
        EXPECT_EQ(layout->ink_bounds.max_x, 0.0);
    }
    // A layout without paragraphs still has a box of height 24.
    const Layout bare;
    EXPECT_EQ(bare.content_height(), 24.0);
    EXPECT_EQ(bare.bottom(), 0.0);
    // With no lines, the result 0 equals line_count, which is the answer for a position below the
    // last line.
    EXPECT_EQ(bare.line_at_y(0), 0u);
    // 65813 * 18 / 2048 is 578.4346; divided by 52 and multiplied by 80 it gives the 889.8993
    // checked next.
    EXPECT_NEAR(default_wrap_width(engine, sans), 65813.0 * 18 / 2048 / 52 * 80, 1e-9);
    EXPECT_NEAR(default_wrap_width(engine, sans), 889.8993, 1e-4);
}

TEST(Layout, LineAtY) {
    TextEngine engine;
    // Three paragraphs, the middle one empty, give three lines at least; the fourth asserted below
    // proves that the narrow wrap also broke one of them.
    const auto layout = layout_text(engine, U"one two three four\n\nfive six", 60, sans);
    ASSERT_GE(layout->line_count, 4u);
    for (uint64_t i = 0; i < layout->line_count; ++i) {
        const LayoutLine line = layout->line(i);
        SCOPED_TRACE(i);
        // A line owns its bottom edge but not its top: a y shared by two lines belongs to the
        // upper one, and the very next double above it belongs to the lower one.
        EXPECT_EQ(layout->line_at_y(line.bottom), i);
        EXPECT_EQ(layout->line_at_y((line.top + line.bottom) / 2), i);
        const double below = std::nextafter(line.bottom, HUGE_VAL);
        EXPECT_EQ(layout->line_at_y(below), i + 1);
    }
    EXPECT_EQ(layout->line_at_y(-5), 0u);
    EXPECT_EQ(layout->line_at_y(1e9), layout->line_count);
    // An index past the end gives a blank line with no carets, which differs from a real empty
    // line with its one caret, and the range {0, 0}.
    EXPECT_EQ(layout->line(layout->line_count).caret_x.size(), 0u);
    EXPECT_EQ(layout->line_range(layout->line_count), (std::pair<uint64_t, uint64_t>{0, 0}));
}

TEST(Layout, LimitsTable) {
    TextEngine engine;
    struct Case {
        const char* name;
        uint64_t length;
        double wrap;
        size_t family_bytes;
        bool accepted;
    };
    // NaN compares false with everything, so a check written as "below 1 or above 1000000" would
    // let it through.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<Case> cases = {
        {"2,000,000 characters", 2000000, 540, 11, true},
        {"2,000,001 characters", 2000001, 540, 11, false},
        {"wrap 1", 3, 1, 11, true},
        {"wrap 1,000,000", 3, 1e6, 11, true},
        {"wrap 0.5", 3, 0.5, 11, false},
        {"wrap 1,000,001", 3, 1e6 + 1, 11, false},
        {"wrap infinite", 3, HUGE_VAL, 11, false},
        {"wrap NaN", 3, nan, 11, false},
        {"family of 255 bytes", 3, 540, 255, true},
        {"family of 256 bytes", 3, 540, 256, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const FontSpec font{std::string(c.family_bytes, 'F'), 0, 0};
        if (c.accepted) {
            EXPECT_NO_THROW(check_layout_limits(c.length, c.wrap, font));
            // The two-million-character cases go through the limit check alone; short texts are
            // laid out as well.
            if (c.length < 100) {
                testing::internal::CaptureStderr();  // the long family is not installed
                EXPECT_NO_THROW(layout_text(engine, std::u32string(c.length, U'x'), c.wrap, font));
                // Ends the capture; googletest allows one stderr capture at a time, so the next
                // accepted case could not start its own otherwise.
                testing::internal::GetCapturedStderr();
            }
            continue;
        }
        try {
            check_layout_limits(c.length, c.wrap, font);
            // Reached when nothing was thrown. An exception of another type passes the handler
            // below and fails the test by itself.
            ADD_FAILURE() << "accepted";
        } catch (const std::invalid_argument& error) {
            // The same message serves all rejections, including a family name that is too long,
            // which it does not mention.
            EXPECT_STREQ(error.what(), "Text layout limits: 2000000 characters, wrap 1..1000000");
        }
        if (c.length < 100) {
            // layout_text has to apply the limits itself, without the caller running the check
            // first.
            EXPECT_THROW(layout_text(engine, std::u32string(c.length, U'x'), c.wrap, font),
                         std::invalid_argument);
        }
    }
}

TEST(Layout, BoxLevelsGroupLineBoxesByEight) {
    TextEngine engine;
    std::u32string text;
    // The last line feed opens a 21st paragraph, which is empty and adds no box, so level 0 has 20
    // boxes.
    for (int i = 0; i < 20; ++i) text += U"ab cd\n";
    const auto layout = layout_text(engine, text, 540, sans);
    // Each level has one box per eight of the level below, rounded up, until a single box is left:
    // 20, 3, 1.
    ASSERT_EQ(layout->box_levels.size(), 3u);
    EXPECT_EQ(layout->box_levels[0].size(), 20u);
    EXPECT_EQ(layout->box_levels[1].size(), 3u);
    EXPECT_EQ(layout->box_levels[2].size(), 1u);
    const InkBox& third = layout->box_levels[1][2];
    double weight = 0;
    // Box 2 of level 1 covers boxes 16 to 23, of which 16 to 19 exist. Adding in index order
    // matters, since the sum is compared exactly and floating-point addition depends on order.
    for (size_t i = 16; i < 20; ++i) weight += layout->box_levels[0][i].weight;
    EXPECT_EQ(third.weight, weight);
    EXPECT_EQ(third.min_y, layout->box_levels[0][16].min_y);
    EXPECT_EQ(third.max_y, layout->box_levels[0][19].max_y);
    // Level-0 boxes carry their paragraph's offset.
    EXPECT_EQ(layout->box_levels[0][5].min_y,
              layout->paragraph_y[5] + layout->paragraphs[5]->line_boxes[0].min_y);
    EXPECT_GT(layout->box_levels[0][0].weight, 0.0);
}

// Compares what a line draws: its baseline within the layout, code points and pen positions.
// Character indices are left out, so a line whose text merely shifted in the string counts as
// unchanged. Both indices must be below their layout's line_count.
bool same_line_content(const Layout& a, uint64_t i, const Layout& b, uint64_t j) {
    auto ink_of = [](const Layout& layout, uint64_t index, double& y) -> const LineInk& {
        const auto found = std::upper_bound(layout.paragraph_first_line.begin(),
                                            layout.paragraph_first_line.end(), index);
        const auto p = static_cast<size_t>(found - layout.paragraph_first_line.begin()) - 1;
        y = layout.paragraph_y[p];
        return layout.paragraphs[p]->line_inks[index - layout.paragraph_first_line[p]];
    };
    double ya = 0, yb = 0;
    const LineInk& x = ink_of(a, i, ya);
    const LineInk& y = ink_of(b, j, yb);
    if (ya + x.baseline != yb + y.baseline || x.glyphs.size() != y.glyphs.size()) return false;
    for (size_t g = 0; g < x.glyphs.size(); ++g) {
        if (x.glyphs[g].code_point != y.glyphs[g].code_point ||
            x.glyphs[g].pen_x != y.glyphs[g].pen_x) {
            return false;
        }
    }
    return true;
}

// Every line (by global index) that changed, in either layout, lies inside the band, ink too.
void expect_band_covers_changes(const Layout& before, const Layout& after, LayoutBand band) {
    const uint64_t lines = std::max(before.line_count, after.line_count);
    for (uint64_t i = 0; i < lines; ++i) {
        // A line that exists in just one of the layouts counts as changed.
        if (i < before.line_count && i < after.line_count &&
            same_line_content(before, i, after, i)) {
            continue;
        }
        // Both layouts are checked, since the band must cover where the old line was drawn as well
        // as where the new one goes.
        for (const Layout* layout : {&before, &after}) {
            if (i >= layout->line_count) continue;
            const LayoutLine line = layout->line(i);
            // Asserted, not expected, so that an empty band stops here and does not fail again for
            // each further line.
            ASSERT_LE(band.y0, band.y1) << "line " << i << " changed but the band is empty";
            EXPECT_LE(band.y0, line.top) << "line " << i;
            EXPECT_GE(band.y1, line.bottom) << "line " << i;
            const auto found = std::upper_bound(layout->paragraph_first_line.begin(),
                                                layout->paragraph_first_line.end(), i);
            const auto p = static_cast<size_t>(found - layout->paragraph_first_line.begin()) - 1;
            const LineInk& ink =
                layout->paragraphs[p]->line_inks[i - layout->paragraph_first_line[p]];
            // A line with min_x greater than max_x has no ink, and its bounds would be meaningless
            // in the checks below.
            if (ink.ink.min_x <= ink.ink.max_x) {
                // Ink is stored relative to its paragraph, so the paragraph's offset is added to
                // compare it with the band.
                EXPECT_LE(band.y0, layout->paragraph_y[p] + ink.ink.min_y) << "ink of line " << i;
                EXPECT_GE(band.y1, layout->paragraph_y[p] + ink.ink.max_y) << "ink of line " << i;
            }
        }
    }
}

TEST(Layout, IncrementalRelayoutEqualsAFullLayout) {
    TextEngine engine;
    // Repeated spaces and line feeds make breaks and paragraph splits or merges more frequent.
    const std::u32string alphabet = U"abcdefghij   \n\n-\t\u00e9\u1EB2AV.";
    for (const uint32_t seed : {3u, 17u, 555u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 random(seed);
        auto pick = [&](uint64_t below) {
            // The bound must be at least 1, because 0 - 1 would wrap around to the largest value;
            // callers add 1 where a count may be zero.
            return std::uniform_int_distribution<uint64_t>(0, below - 1)(random);
        };
        auto random_text = [&](size_t length) {
            std::u32string text;
            for (size_t i = 0; i < length; ++i) text.push_back(alphabet[pick(alphabet.size())]);
            return text;
        };
        const double wrap = 60 + static_cast<double>(pick(240));
        auto layout = layout_text(engine, random_text(40 + pick(160)), wrap, sans);
        for (int edit = 0; edit < 40; ++edit) {
            const uint64_t n = layout->text.size();
            // n itself is allowed, so text can be appended. Edits 0, 10, 20 and 30 are forced to
            // the start and 1, 11, 21 and 31 to the end.
            uint64_t first = pick(n + 1);
            if (edit % 10 == 0) first = 0;
            if (edit % 10 == 1) first = n;
            // Removes up to six characters without running past the end; at first == n the bound
            // is 1, so nothing is removed.
            const uint64_t removed = pick(std::min<uint64_t>(n - first, 6) + 1);
            std::u32string inserted = random_text(pick(5));
            if (edit % 7 == 3) inserted = U"\n";
            SCOPED_TRACE("edit " + std::to_string(edit) + ": " + std::to_string(first) + " -" +
                         std::to_string(removed) + " +" + std::to_string(inserted.size()));
            const auto edited = relayout_edit(engine, *layout, first, removed, inserted);
            // Read before the full layout below, which uses the same engine and could replace the
            // band.
            const LayoutBand band = engine.layout_damage();
            std::u32string text = layout->text;
            text.replace(first, removed, inserted);
            const auto full = layout_text(engine, text, wrap, sans);
            expect_same_layout(*edited, *full);
            expect_band_covers_changes(*layout, *edited, band);
            // Paragraphs the edit did not touch are the very same objects.
            const auto& starts = layout->paragraph_first_char;
            // p is the old paragraph holding the start of the edit and q the one holding its end.
            // Paragraphs from p to q may be rebuilt or merged; those outside must be reused, which
            // comparing pointers proves.
            const size_t p = static_cast<size_t>(
                std::upper_bound(starts.begin(), starts.end(), first) - starts.begin() - 1);
            const size_t q = static_cast<size_t>(
                std::upper_bound(starts.begin(), starts.end(), first + removed) - starts.begin() -
                1);
            for (size_t i = 0; i < p; ++i) EXPECT_EQ(edited->paragraphs[i], layout->paragraphs[i]);
            // Counts from the end, because an edit can change the number of paragraphs and so
            // shift the indices after it. With five old paragraphs and q = 2, j takes 1 and 2 and
            // compares the last two.
            for (size_t j = 1; j < layout->paragraphs.size() - q; ++j) {
                EXPECT_EQ(edited->paragraphs[edited->paragraphs.size() - j],
                          layout->paragraphs[layout->paragraphs.size() - j]);
            }
            // Later edits build on this result, so going on after a failure would only repeat it.
            if (testing::Test::HasFailure()) return;
            // The next edit starts from the incremental layout, not the full one, so an error in
            // reused state would carry on and show.
            layout = edited;
        }
    }
}

TEST(Layout, RelayoutBands) {
    TextEngine engine;
    const auto layout = layout_text(engine, U"first line\nsecond line here\nthird", 120, sans);
    {
        SCOPED_TRACE("a character replaced by itself");
        // Index 13 is the "c" of "second", whose paragraph starts at 11, so the text stays equal
        // and the band must be empty.
        const auto same = relayout_edit(engine, *layout, 13, 1, U"c");
        expect_same_layout(*same, *layout);
        EXPECT_EQ(engine.layout_damage().y0, 1.0);
        EXPECT_EQ(engine.layout_damage().y1, 0.0);
    }
    {
        SCOPED_TRACE("a paragraph gains a line");
        const auto longer = relayout_edit(engine, *layout, 11, 0, U"wider and wider ");
        ASSERT_GT(longer->line_count, layout->line_count);
        // An added line pushes down all that follows, so the band has to run to the new bottom.
        EXPECT_EQ(engine.layout_damage().y1, longer->bottom());
        EXPECT_LE(engine.layout_damage().y0, layout->line(1).top);
    }
    {
        SCOPED_TRACE("a range outside the text");
        // The text has 33 characters. A start at 40, or a range from 30 to 40, is refused as a
        // whole and not clamped, so nothing is inserted.
        const auto kept = relayout_edit(engine, *layout, 40, 2, U"xyz");
        EXPECT_EQ(kept->text, layout->text);
        EXPECT_EQ(engine.layout_damage().y0, 1.0);
        EXPECT_EQ(engine.layout_damage().y1, 0.0);
        const auto past = relayout_edit(engine, *layout, 30, 10, U"xyz");
        EXPECT_EQ(past->text, layout->text);
    }
    {
        SCOPED_TRACE("ink above the line top is in the band");
        const auto plain = layout_text(engine, U"ab", 540, sans);
        const auto tall = relayout_edit(engine, *plain, 1, 1, U"\u1EB2");  // Ẳ reaches 2187 units
        // The first paragraph starts at y 0, so its ink top can be compared with the band
        // directly.
        const double ink_top = tall->paragraphs[0]->line_inks[0].ink.min_y;
        // 2187 * 18 / 2048 is 19.22, about 2.51 more than the 16.708 in the line height.
        EXPECT_LT(ink_top, -2.5);
        // A band taken from line tops alone would start at 0 and leave the top of the accent
        // outside.
        EXPECT_LE(engine.layout_damage().y0, ink_top);
    }
}

}  // namespace
}  // namespace tarnwick::text
