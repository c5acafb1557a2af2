/*
 * Turns text into paragraphs of broken lines with their ink, and updates a layout after an edit.
 * The text is split at line feeds; each block is broken into lines in the engine's scratch buffer
 * and measured from glyph outlines into a paragraph whose coordinates start at zero.
 * finalize_layout then computes the running offsets that Layout's lookups search, so it must run
 * after any change to the paragraphs. As paragraphs hold no absolute position, relayout_edit
 * shares the untouched ones with the old layout and leaves the changed band in the engine.
 */
#include "text/layout.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "text/font_registry.h"
#include "text/line_breaker.h"
#include "text/text_engine.h"

namespace tarnwick::text {

namespace {

constexpr double minimum_content_height = 24.0;

// Only x is tested, and a box of zero width still counts as ink.
bool has_ink(const InkBounds& bounds) {
    return bounds.min_x <= bounds.max_x;
}

void unite(InkBounds& into, const InkBounds& bounds) {
    into.min_x = std::min(into.min_x, bounds.min_x);
    into.min_y = std::min(into.min_y, bounds.min_y);
    into.max_x = std::max(into.max_x, bounds.max_x);
    into.max_y = std::max(into.max_y, bounds.max_y);
}

FontSpec font_of(const Layout& layout) {
    return FontSpec{FontRegistry::instance().name_of(layout.style.family_id), layout.style.bold,
                    layout.style.italic};
}

// The size is fixed at 18, the same figure place_glyphs scales outlines by; the two must change
// together or ink and advances would disagree.
TextStyle style_of(const FontSpec& font) {
    TextStyle style;
    style.family_id = static_cast<uint32_t>(FontRegistry::instance().intern(font.family));
    style.size = 18.0;
    style.bold = font.bold != 0;
    style.italic = font.italic != 0;
    return style;
}

// Lays out every U+000A-free block of `region` (a text, or the edited part of one) and
// appends the paragraphs: n line feeds give n + 1 blocks.
void append_blocks(TextEngine& engine, std::u32string_view region, double wrap_width,
                   const TextStyle& style, std::vector<std::shared_ptr<const Paragraph>>& out) {
    // The block is pushed before the end is tested, so an empty text still gives one empty block,
    // and "a\n" gives "a" and "".
    size_t start = 0;
    while (true) {
        const size_t feed = region.find(U'\n', start);
        const size_t end = feed == std::u32string_view::npos ? region.size() : feed;
        out.push_back(layout_block(engine, region.substr(start, end - start), wrap_width, style));
        if (feed == std::u32string_view::npos) break;
        start = feed + 1;
    }
}

// Places the inked glyphs of one broken line, gathering its ink, its word boxes and the
// paragraph's glyph reach.
LineInk place_glyphs(TextEngine& engine, const BrokenLine& line, const TextStyle& style,
                     double& glyph_reach) {
    LineInk ink;
    ink.baseline = line.baseline;
    // Declared outside the run loop, so a word that continues from one run into the next stays one
    // box.
    InkBounds word = no_ink;
    bool word_has_ink = false;
    for (const GlyphRun& run : line.runs) {
        double pen = run.left;
        for (size_t i = 0; i < run.text.size(); ++i) {
            const char32_t code_point = run.text[i];
            const textlib::GlyphKey key{static_cast<int32_t>(code_point), style.family_id,
                                        style.bold, style.italic};
            const auto outline = engine.glyph_cache().get(key, engine.glyph_provider());
            if (outline && !outline->points.empty()) {
                // An outline of 2048 units per em puts a point at x = 1024 at 1024 * 18 / 2048 = 9
                // to the right of the pen.
                const double scale = 18.0 / static_cast<double>(outline->units_per_em);
                InkBounds box = no_ink;
                // Control points are united along with end points. A cubic stays within the hull
                // of its points, so the box encloses the curve, though it may be larger than the
                // ink.
                for (size_t k = 0; k + 1 < outline->points.size(); k += 2) {
                    const double x = static_cast<double>(outline->points[k]) * scale + pen;
                    const double y =
                        static_cast<double>(outline->points[k + 1]) * scale + run.baseline;
                    unite(box, {x, y, x, y});
                }
                if (has_ink(box)) {
                    ink.glyphs.push_back({static_cast<int32_t>(code_point), pen, run.baseline,
                                          box.min_x, box.min_y, box.max_x, box.max_y});
                    unite(ink.ink, box);
                    unite(word, box);
                    word_has_ink = true;
                    // The reach is the greatest distance from a glyph's pen position to a side of
                    // its box. It accumulates through the reference over the lines of a paragraph.
                    glyph_reach = std::max(
                        {glyph_reach, std::abs(box.min_x - pen), std::abs(box.max_x - pen),
                         std::abs(box.min_y - run.baseline), std::abs(box.max_y - run.baseline)});
                }
            }
            // Only a space or a tab ends a word. Several in a row add no empty boxes, because a
            // word is stored only once it has ink.
            if (code_point == U' ' || code_point == U'\t') {
                if (word_has_ink) ink.words.push_back(word);
                word = no_ink;
                word_has_ink = false;
            }
            // A character without an outline still moves the pen; one beyond the end of `advances`
            // leaves it where it is.
            if (i < run.advances.size()) pen += run.advances[i];
        }
    }
    // The last word of a line may have no blank after it to close it.
    if (word_has_ink) ink.words.push_back(word);
    return ink;
}

// One line of a layout as the damage band compares it.
struct LineEntry {
    // Both pointers lead into a paragraph of the layout, which must outlive the entry. Their y
    // values are relative to `paragraph_y`.
    const LineInk* ink;
    const LayoutLine* line;
    double paragraph_y;
};

// Gathers the lines of paragraphs `first` to `last` inclusive. Indexing both vectors with `i`
// relies on layout_block adding one ink record per line.
std::vector<LineEntry> collect_lines(const Layout& layout, size_t first, size_t last) {
    std::vector<LineEntry> entries;
    for (size_t p = first; p <= last && p < layout.paragraphs.size(); ++p) {
        const Paragraph& paragraph = *layout.paragraphs[p];
        for (size_t i = 0; i < paragraph.lines.size(); ++i) {
            entries.push_back(
                {&paragraph.line_inks[i], &paragraph.lines[i], layout.paragraph_y[p]});
        }
    }
    return entries;
}

// Same baseline and the same glyphs at the same pen positions.
bool same_line_content(const LineEntry& a, const LineEntry& b) {
    // Baselines are compared exactly and in layout coordinates, so a line that merely moved down
    // counts as changed. Characters without ink are not among the glyphs and do not count.
    if (a.paragraph_y + a.ink->baseline != b.paragraph_y + b.ink->baseline) return false;
    if (a.ink->glyphs.size() != b.ink->glyphs.size()) return false;
    for (size_t i = 0; i < a.ink->glyphs.size(); ++i) {
        if (a.ink->glyphs[i].code_point != b.ink->glyphs[i].code_point ||
            a.ink->glyphs[i].pen_x != b.ink->glyphs[i].pen_x) {
            return false;
        }
    }
    return true;
}

void widen(LayoutBand& band, double y0, double y1) {
    // A band with y0 greater than y1 is empty: the first extent replaces it instead of being
    // merged with its bounds.
    if (band.y0 > band.y1) {
        band = {y0, y1};
    } else {
        band.y0 = std::min(band.y0, y0);
        band.y1 = std::max(band.y1, y1);
    }
}

// The band of lines that differ between the old and the new paragraphs, their ink included:
// glyphs may reach above a line's top.
LayoutBand changed_band(const std::vector<LineEntry>& before, const std::vector<LineEntry>& after) {
    // Lines equal at the front and at the back are skipped. If A B C becomes A X C at unchanged
    // heights, front and back are both 1 and only B and X widen the band.
    const size_t shorter = std::min(before.size(), after.size());
    size_t front = 0;
    while (front < shorter && same_line_content(before[front], after[front])) ++front;
    size_t back = 0;
    // The bound on front + back keeps a line already matched from the front from being matched
    // again from the back.
    while (front + back < shorter &&
           same_line_content(before[before.size() - 1 - back], after[after.size() - 1 - back])) {
        ++back;
    }
    LayoutBand band;
    // Both sides are needed: the old lines cover ink to be erased, the new ones ink to be drawn.
    for (const auto* entries : {&before, &after}) {
        for (size_t i = front; i + back < entries->size(); ++i) {
            const LineEntry& entry = (*entries)[i];
            widen(band, entry.paragraph_y + entry.line->top,
                  entry.paragraph_y + entry.line->bottom);
            if (has_ink(entry.ink->ink)) {
                widen(band, entry.paragraph_y + entry.ink->ink.min_y,
                      entry.paragraph_y + entry.ink->ink.max_y);
            }
        }
    }
    return band;
}

}  // namespace

Layout::Layout() {
    style.family_id = default_font_family_id();
}

LayoutLine Layout::line(uint64_t index) const {
    if (index >= line_count || paragraphs.empty()) return LayoutLine{};
    // The paragraph before the first one that starts beyond `index` holds the line. With starts 0,
    // 2, 2, 5 and index 2, the search stops at 5 and p is 2, which passes over paragraph 1, a
    // paragraph without lines.
    const auto found =
        std::upper_bound(paragraph_first_line.begin(), paragraph_first_line.end(), index);
    const auto p = static_cast<size_t>(found - paragraph_first_line.begin()) - 1;
    LayoutLine result = paragraphs[p]->lines[index - paragraph_first_line[p]];
    result.first += paragraph_first_char[p];
    result.end += paragraph_first_char[p];
    result.top += paragraph_y[p];
    result.bottom += paragraph_y[p];
    return result;
}

// Finds the paragraph as line() does, but reads the line in place instead of copying it with its
// caret positions.
std::pair<uint64_t, uint64_t> Layout::line_range(uint64_t index) const {
    if (index >= line_count || paragraphs.empty()) return {0, 0};
    const auto found =
        std::upper_bound(paragraph_first_line.begin(), paragraph_first_line.end(), index);
    const auto p = static_cast<size_t>(found - paragraph_first_line.begin()) - 1;
    const LayoutLine& local = paragraphs[p]->lines[index - paragraph_first_line[p]];
    return {local.first + paragraph_first_char[p], local.end + paragraph_first_char[p]};
}

// Returns the first line whose bottom is at or below `y`, or line_count when `y` lies below them
// all.
uint64_t Layout::line_at_y(double y) const {
    if (paragraphs.empty()) return line_count;
    // The search starts at the last paragraph beginning strictly above `y`. With paragraphs at 0,
    // 20 and 40 and y = 20, it starts at the first, so a line whose bottom is exactly 20 wins over
    // the one that begins there.
    const auto above = std::lower_bound(paragraph_y.begin(), paragraph_y.end(), y);
    size_t p =
        above == paragraph_y.begin() ? 0 : static_cast<size_t>(above - paragraph_y.begin()) - 1;
    for (; p < paragraphs.size(); ++p) {
        const Paragraph& paragraph = *paragraphs[p];
        // The negated comparison also skips the paragraph when `y` is NaN, so such a `y` ends in
        // line_count.
        if (paragraph.lines.empty() || !(paragraph.lines.back().bottom + paragraph_y[p] >= y)) {
            continue;
        }
        for (size_t i = 0; i < paragraph.lines.size(); ++i) {
            if (paragraph.lines[i].bottom + paragraph_y[p] >= y) return paragraph_first_line[p] + i;
        }
    }
    return line_count;
}

// The last paragraph's height, last line and ink can each reach lowest, so the greatest of the
// three is taken.
double Layout::bottom() const {
    if (paragraphs.empty()) return 0;
    const Paragraph& last = *paragraphs.back();
    double extent = last.height;
    if (!last.lines.empty()) extent = std::max(extent, last.lines.back().bottom);
    if (has_ink(last.ink_bounds)) extent = std::max(extent, last.ink_bounds.max_y);
    return paragraph_y.back() + extent;
}

// Unlike bottom(), this ignores ink hanging below the last line, and it never returns less than
// the minimum.
double Layout::content_height() const {
    if (paragraphs.empty() || paragraphs.back()->lines.empty()) return minimum_content_height;
    return std::max(paragraph_y.back() + paragraphs.back()->lines.back().bottom,
                    minimum_content_height);
}

void check_layout_limits(uint64_t length, double wrap_width, const FontSpec& font) {
    // The finiteness test is needed for NaN, which would pass both range comparisons.
    if (length > max_layout_characters || !std::isfinite(wrap_width) || wrap_width < 1 ||
        wrap_width > 1000000 || font.family.size() > 255) {
        throw std::invalid_argument("Text layout limits: 2000000 characters, wrap 1..1000000");
    }
}

// Lays out one block as if it stood alone: lines, ink and character indices start from zero, which
// lets the paragraph be shared between layouts at different offsets.
std::shared_ptr<const Paragraph> layout_block(TextEngine& engine, std::u32string_view block,
                                              double wrap_width, const TextStyle& style) {
    auto paragraph = std::make_shared<Paragraph>();
    paragraph->char_count = block.size();

    // The scratch buffer is shared by all blocks laid out with this engine, so text, caret and
    // selection left by the previous block are cleared before this one is inserted.
    TextBuffer& scratch = engine.scratch();
    scratch.record_ops = 0;
    scratch.base_style = style;
    scratch.atoms.clear();
    scratch.caret = scratch.anchor = scratch.focus = 0;
    scratch.insert_text(block, style);
    scratch.pending_ops.clear();
    scratch.clear_damage();

    const BrokenLines broken = break_lines(scratch, style, wrap_width, engine.cached_metrics());
    for (const BrokenLine& line : broken.lines) {
        paragraph->lines.push_back(
            {line.first, line.end, line.left, line.top, line.right, line.bottom, line.caret_x});
        LineInk ink = place_glyphs(engine, line, style, paragraph->glyph_reach);
        if (has_ink(ink.ink)) unite(paragraph->ink_bounds, ink.ink);
        if (!ink.words.empty()) {
            // The weight is 0.35 of the summed areas of the word boxes, so gaps between words add
            // nothing. Words of 10 by 8 and 20 by 8 give 28 + 56 = 84.
            double weight = 0;
            for (const InkBounds& word : ink.words) {
                weight += 0.35 * (word.max_x - word.min_x) * (word.max_y - word.min_y);
            }
            paragraph->line_boxes.push_back(
                {ink.ink.min_x, ink.ink.min_y, ink.ink.max_x, ink.ink.max_y, weight});
        }
        // Added even for a line without ink, so that line_inks[i] belongs to lines[i]. The move
        // comes last because the boxes above still read `ink`.
        paragraph->line_inks.push_back(std::move(ink));
    }
    paragraph->height =
        broken.lines.empty() ? 0.0 : broken.lines.back().top + broken.lines.back().height;
    return paragraph;
}

// Derives everything in the layout that depends on where its paragraphs stand. It starts from
// scratch on each call and leaves the shared paragraphs unchanged.
void finalize_layout(Layout& layout) {
    const size_t count = layout.paragraphs.size();
    layout.paragraph_y.assign(count, 0.0);
    layout.paragraph_first_char.assign(count, 0);
    layout.paragraph_first_line.assign(count, 0);
    layout.ink_bounds = no_ink;
    layout.glyph_reach = 36;
    double y = 0;
    uint64_t characters = 0;
    uint64_t lines = 0;
    for (size_t p = 0; p < count; ++p) {
        const Paragraph& paragraph = *layout.paragraphs[p];
        layout.paragraph_y[p] = y;
        layout.paragraph_first_char[p] = characters;
        layout.paragraph_first_line[p] = lines;
        if (has_ink(paragraph.ink_bounds)) {
            unite(layout.ink_bounds, {paragraph.ink_bounds.min_x, y + paragraph.ink_bounds.min_y,
                                      paragraph.ink_bounds.max_x, y + paragraph.ink_bounds.max_y});
        }
        layout.glyph_reach = std::max(layout.glyph_reach, paragraph.glyph_reach);
        // The extra 1 is the line feed between paragraphs: in "ab\ncd" the second paragraph starts
        // at character 3.
        characters += paragraph.char_count + 1;
        lines += paragraph.lines.size();
        y += paragraph.height;
    }
    layout.line_count = lines;
    if (!has_ink(layout.ink_bounds)) layout.ink_bounds = InkBounds{};

    layout.box_levels.clear();
    std::vector<InkBox> level;
    for (size_t p = 0; p < count; ++p) {
        for (InkBox box : layout.paragraphs[p]->line_boxes) {
            box.min_y += layout.paragraph_y[p];
            box.max_y += layout.paragraph_y[p];
            level.push_back(box);
        }
    }
    // Level 0 is added even when it is empty, so the loop below can always read back(); no boxes
    // or a single box end it at once.
    layout.box_levels.push_back(std::move(level));
    while (layout.box_levels.back().size() > 1) {
        const std::vector<InkBox>& below = layout.box_levels.back();
        std::vector<InkBox> above;
        // Each group unites up to 8 neighbours and sums their weights: 20 boxes give levels of 20,
        // 3 and 1, and the top box carries the total weight.
        for (size_t i = 0; i < below.size(); i += 8) {
            InkBox group = below[i];
            for (size_t k = i + 1; k < std::min(i + 8, below.size()); ++k) {
                group.min_x = std::min(group.min_x, below[k].min_x);
                group.min_y = std::min(group.min_y, below[k].min_y);
                group.max_x = std::max(group.max_x, below[k].max_x);
                group.max_y = std::max(group.max_y, below[k].max_y);
                group.weight += below[k].weight;
            }
            above.push_back(group);
        }
        // `below` refers to an element of box_levels and may dangle once this push reallocates, so
        // it is not used afterwards.
        layout.box_levels.push_back(std::move(above));
    }
}

std::shared_ptr<const Layout> layout_text(TextEngine& engine, std::u32string text,
                                          double wrap_width, const FontSpec& font) {
    check_layout_limits(text.size(), wrap_width, font);
    auto layout = std::make_shared<Layout>();
    layout->text = std::move(text);
    layout->wrap_width = wrap_width;
    layout->style = style_of(font);
    // Reads layout->text, since `text` has been moved from by now.
    append_blocks(engine, layout->text, wrap_width, layout->style, layout->paragraphs);
    finalize_layout(*layout);
    engine.layout_damage() = LayoutBand{};
    return layout;
}

// Lays out again only the paragraphs touched by replacing `removed` characters at `first` with
// `inserted`. An edit outside the text lays out the old text unchanged; one that makes it too long
// ends in the exception of check_layout_limits.
std::shared_ptr<const Layout> relayout_edit(TextEngine& engine, const Layout& old, uint64_t first,
                                            uint64_t removed, std::u32string_view inserted) {
    const uint64_t n = old.text.size();
    const uint64_t k = inserted.size();
    // `first <= n` must be tested first: the subtraction is unsigned, and with n = 3 and first = 5
    // it would wrap to a huge value and pass.
    const bool inside = first <= n && n - first >= removed;
    if (!inside || old.paragraphs.empty() || n - std::min(removed, n) + k > max_layout_characters) {
        std::u32string copy = old.text;
        if (inside) copy.replace(first, removed, inserted);
        return layout_text(engine, std::move(copy), old.wrap_width, font_of(old));
    }
    check_layout_limits(n - removed + k, old.wrap_width, font_of(old));
    auto layout = std::make_shared<Layout>();
    layout->style = old.style;
    layout->wrap_width = old.wrap_width;
    layout->text.reserve(n - removed + k);
    layout->text.append(old.text, 0, first);
    layout->text.append(inserted);
    layout->text.append(old.text, first + removed);

    const auto& starts = old.paragraph_first_char;
    // Finds the paragraph holding a position, a line feed belonging to the paragraph it ends. In
    // "ab\ncd" position 2 is in paragraph 0 and position 3 in paragraph 1.
    const auto paragraph_at = [&](uint64_t position) {
        const auto found = std::upper_bound(starts.begin(), starts.end(), position);
        return found == starts.begin() ? size_t{0}
                                       : static_cast<size_t>(found - starts.begin()) - 1;
    };
    const size_t p = paragraph_at(first);
    // Removing a line feed puts the end of the edit in a later paragraph, so p to q covers all the
    // paragraphs that merge.
    const size_t q = paragraph_at(first + removed);
    layout->paragraphs.assign(old.paragraphs.begin(),
                              old.paragraphs.begin() + static_cast<std::ptrdiff_t>(p));
    const uint64_t region_start = starts[p];
    // The old end of paragraph q, shifted into the new text. Removing the feed of "ab\ncd" gives 3
    // + 2 - 1 + 0 = 4, so the region is "abcd".
    const uint64_t region_end = starts[q] + old.paragraphs[q]->char_count - removed + k;
    append_blocks(engine,
                  std::u32string_view(layout->text).substr(region_start, region_end - region_start),
                  old.wrap_width, old.style, layout->paragraphs);
    // append_blocks adds at least one paragraph, so r is the last rebuilt one and never less than
    // p.
    const size_t r = layout->paragraphs.size() - 1;
    layout->paragraphs.insert(layout->paragraphs.end(),
                              old.paragraphs.begin() + static_cast<std::ptrdiff_t>(q) + 1,
                              old.paragraphs.end());
    finalize_layout(*layout);

    LayoutBand band = changed_band(collect_lines(old, p, q), collect_lines(*layout, p, r));
    const double old_end = old.paragraph_y[q] + old.paragraphs[q]->height;
    const double new_end = layout->paragraph_y[r] + layout->paragraphs[r]->height;
    if (old_end != new_end) {
        // Everything below moved.
        const double lowest = std::max(layout->bottom(), old.bottom());
        if (band.y0 > band.y1) {
            band = {std::min(old_end, new_end), lowest};
        } else {
            // The lower of the two bottoms is used, so that a text grown shorter still has its old
            // last lines covered.
            band.y1 = std::max(band.y1, lowest);
        }
    }
    engine.layout_damage() = band;
    return layout;
}

double default_wrap_width(TextEngine& engine, const FontSpec& font) {
    const TextStyle style = style_of(font);
    static const std::u32string letters = U"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
    // The mean advance of the 52 letters times 80: a run measuring 468 gives 9 per letter and a
    // width of 720.
    return engine.cached_metrics().measure_run(letters, style) / 52 * 80;
}

}  // namespace tarnwick::text
