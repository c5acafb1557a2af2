#pragma once

// A note's characters laid out at the reference size 18: paragraphs cut at U+000A, lines from
// the line breaker, every inked glyph placed with its ink box, and a coarse tree of ink boxes
// for small sizes. A Layout and its Paragraphs never change once made; after an edit only the
// touched paragraphs are laid out again and the others are shared.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "text/text_style.h"

namespace tarnwick::text {

class TextEngine;

// min x, min y, max x, max y; inverted (min above max) when there is no ink.
struct InkBounds {
    double min_x = 0;
    double min_y = 0;
    double max_x = 0;
    double max_y = 0;
};

inline constexpr InkBounds no_ink{1e300, 1e300, -1e300, -1e300};

struct InkBox {
    double min_x = 0;
    double min_y = 0;
    double max_x = 0;
    double max_y = 0;
    double weight = 0;
};

struct PlacedGlyph {
    int32_t code_point = 0;
    double pen_x = 0;
    double baseline = 0;
    double min_x = 0;
    double min_y = 0;
    double max_x = 0;
    double max_y = 0;
};

struct LineInk {
    double baseline = 0;
    InkBounds ink = no_ink;
    std::vector<PlacedGlyph> glyphs;
    std::vector<InkBounds> words;
};

struct LayoutLine {
    uint64_t first = 0;
    uint64_t end = 0;
    double left = 0;
    double top = 0;
    double right = 0;
    double bottom = 0;
    std::vector<double> caret_x;
};

struct Paragraph {
    std::vector<LineInk> line_inks;
    std::vector<LayoutLine> lines;
    std::vector<InkBox> line_boxes;
    InkBounds ink_bounds = no_ink;
    double height = 0;
    double glyph_reach = 36;
    uint64_t char_count = 0;
};

struct FontSpec {
    std::string family;
    uint8_t bold = 0;
    uint8_t italic = 0;
};

struct Layout {
    Layout();

    TextStyle style;
    std::u32string text;
    InkBounds ink_bounds;
    std::vector<std::vector<InkBox>> box_levels;
    double glyph_reach = 36;
    double wrap_width = 540;
    std::vector<std::shared_ptr<const Paragraph>> paragraphs;
    std::vector<double> paragraph_y;
    std::vector<uint64_t> paragraph_first_char;
    std::vector<uint64_t> paragraph_first_line;
    uint64_t line_count = 0;

    // The line with a global index, its range in `text` and its top and bottom in layout
    // coordinates; an all-zero line past the last.
    LayoutLine line(uint64_t index) const;
    std::pair<uint64_t, uint64_t> line_range(uint64_t index) const;
    // The first line whose bottom is not above y (a y above the first line gives line 0);
    // line_count below every line.
    uint64_t line_at_y(double y) const;
    double bottom() const;
    // The height of the note box: the bottom of the last line, at least 24.
    double content_height() const;
};

inline constexpr uint64_t max_layout_characters = 2000000;

// Throws std::invalid_argument "Text layout limits: 2000000 characters, wrap 1..1000000" unless
// the length is at most 2,000,000, the wrap width finite within 1..1,000,000 and the family
// name at most 255 bytes.
void check_layout_limits(uint64_t length, double wrap_width, const FontSpec& font);

std::shared_ptr<const Layout> layout_text(TextEngine& engine, std::u32string text,
                                          double wrap_width, const FontSpec& font);

// The layout of `old`'s text with [first, first + removed) replaced by `inserted`; only the
// touched paragraphs are laid out again. Sets the engine's layout_damage to the band that
// changed. A range outside the text lays out the old text again unchanged.
std::shared_ptr<const Layout> relayout_edit(TextEngine& engine, const Layout& old, uint64_t first,
                                            uint64_t removed, std::u32string_view inserted);

// The width of 80 average letters of the font at size 18.
double default_wrap_width(TextEngine& engine, const FontSpec& font);

// Steps of the above, for tests and the edit session.
std::shared_ptr<const Paragraph> layout_block(TextEngine& engine, std::u32string_view block,
                                              double wrap_width, const TextStyle& style);
void finalize_layout(Layout& layout);

}  // namespace tarnwick::text
