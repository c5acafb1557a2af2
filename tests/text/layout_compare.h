/*
 * Compares two layouts piece by piece, from the whole layout down through paragraphs and lines to
 * glyphs and word boxes, and reports each difference as a test failure. Numbers are compared
 * exactly, because an incremental layout must reproduce a full one to the last bit. Vector sizes
 * are asserted before a loop indexes both sides, so a mismatch ends that helper instead of reading
 * past an end.
 */
#pragma once

// Field-by-field comparison of layouts, for the tests that check an incremental re-layout
// against a whole one.

#include <gtest/gtest.h>

#include <string>

#include "text/layout.h"

namespace tarnwick::text {

inline void expect_same_bounds(const InkBounds& a, const InkBounds& b) {
    EXPECT_EQ(a.min_x, b.min_x);
    EXPECT_EQ(a.min_y, b.min_y);
    EXPECT_EQ(a.max_x, b.max_x);
    EXPECT_EQ(a.max_y, b.max_y);
}

// Coordinates here are relative to the paragraph, so a paragraph that merely moved down still
// compares equal; its position is checked in expect_same_layout.
inline void expect_same_paragraph(const Paragraph& a, const Paragraph& b) {
    ASSERT_EQ(a.lines.size(), b.lines.size());
    ASSERT_EQ(a.line_inks.size(), b.line_inks.size());
    ASSERT_EQ(a.line_boxes.size(), b.line_boxes.size());
    EXPECT_EQ(a.height, b.height);
    EXPECT_EQ(a.glyph_reach, b.glyph_reach);
    EXPECT_EQ(a.char_count, b.char_count);
    expect_same_bounds(a.ink_bounds, b.ink_bounds);
    for (size_t i = 0; i < a.lines.size(); ++i) {
        const LayoutLine& x = a.lines[i];
        const LayoutLine& y = b.lines[i];
        EXPECT_EQ(x.first, y.first);
        EXPECT_EQ(x.end, y.end);
        EXPECT_EQ(x.left, y.left);
        EXPECT_EQ(x.top, y.top);
        EXPECT_EQ(x.right, y.right);
        EXPECT_EQ(x.bottom, y.bottom);
        EXPECT_EQ(x.caret_x, y.caret_x);
        // Relies on line_inks holding one entry per line, since i runs over lines.
        const LineInk& p = a.line_inks[i];
        const LineInk& q = b.line_inks[i];
        EXPECT_EQ(p.baseline, q.baseline);
        expect_same_bounds(p.ink, q.ink);
        ASSERT_EQ(p.glyphs.size(), q.glyphs.size());
        for (size_t g = 0; g < p.glyphs.size(); ++g) {
            EXPECT_EQ(p.glyphs[g].code_point, q.glyphs[g].code_point);
            EXPECT_EQ(p.glyphs[g].pen_x, q.glyphs[g].pen_x);
            EXPECT_EQ(p.glyphs[g].baseline, q.glyphs[g].baseline);
            EXPECT_EQ(p.glyphs[g].min_x, q.glyphs[g].min_x);
            EXPECT_EQ(p.glyphs[g].max_y, q.glyphs[g].max_y);
        }
        ASSERT_EQ(p.words.size(), q.words.size());
        for (size_t w = 0; w < p.words.size(); ++w) expect_same_bounds(p.words[w], q.words[w]);
    }
    // Needs its own loop: line_boxes can be shorter than lines, as a paragraph of spaces has lines
    // but no boxes.
    for (size_t i = 0; i < a.line_boxes.size(); ++i) {
        EXPECT_EQ(a.line_boxes[i].min_y, b.line_boxes[i].min_y);
        EXPECT_EQ(a.line_boxes[i].weight, b.line_boxes[i].weight);
    }
}

inline void expect_same_layout(const Layout& a, const Layout& b) {
    // Styles are compared through their digest, not field by field.
    EXPECT_EQ(style_digest(a.style), style_digest(b.style));
    EXPECT_EQ(a.text, b.text);
    expect_same_bounds(a.ink_bounds, b.ink_bounds);
    EXPECT_EQ(a.glyph_reach, b.glyph_reach);
    EXPECT_EQ(a.wrap_width, b.wrap_width);
    EXPECT_EQ(a.paragraph_y, b.paragraph_y);
    EXPECT_EQ(a.paragraph_first_char, b.paragraph_first_char);
    EXPECT_EQ(a.paragraph_first_line, b.paragraph_first_line);
    EXPECT_EQ(a.line_count, b.line_count);
    ASSERT_EQ(a.box_levels.size(), b.box_levels.size());
    for (size_t level = 0; level < a.box_levels.size(); ++level) {
        ASSERT_EQ(a.box_levels[level].size(), b.box_levels[level].size());
        for (size_t i = 0; i < a.box_levels[level].size(); ++i) {
            EXPECT_EQ(a.box_levels[level][i].min_x, b.box_levels[level][i].min_x);
            EXPECT_EQ(a.box_levels[level][i].max_y, b.box_levels[level][i].max_y);
            EXPECT_EQ(a.box_levels[level][i].weight, b.box_levels[level][i].weight);
        }
    }
    ASSERT_EQ(a.paragraphs.size(), b.paragraphs.size());
    for (size_t p = 0; p < a.paragraphs.size(); ++p) {
        SCOPED_TRACE("paragraph " + std::to_string(p));
        // Compares what the pointers refer to, so separately built paragraphs can match. A failed
        // assertion inside returns from that call alone, and the remaining paragraphs are still
        // compared.
        expect_same_paragraph(*a.paragraphs[p], *b.paragraphs[p]);
    }
}

}  // namespace tarnwick::text
