/*
 * Turns paragraphs of atoms into lines with vertical metrics, caret positions and glyph runs. For
 * each line, break_paragraph asks fill_line where it ends, takes its ascent, descent and leading,
 * then derives the caret positions and, last, the runs. That order matters, because the baseline
 * needs the ascent and the runs are cut from the baseline and the caret positions. AtomMeasure is
 * the shared source of widths, so the breaking decision and the caret positions rest on the same
 * numbers. Lines and runs keep buffer positions throughout.
 */
#include "text/line_breaker.h"

#include <algorithm>
#include <cmath>

namespace tarnwick::text {

namespace {

// The style the provider measures with: the size scaled (at least 1), the advance scale,
// baseline shift and letter spacing left to the caller.
TextStyle metric_style(const TextStyle& style, double size) {
    // Callers pass a size already multiplied by size_scale, so resetting the scale to 1 keeps it
    // from being counted twice.
    TextStyle metric = style;
    metric.size = std::max(size, 1.0);
    metric.x_scale = 1.0;
    metric.size_scale = 1.0;
    metric.baseline_shift = 0;
    metric.letter_spacing = 0;
    return metric;
}

// The first multiple of 64 strictly beyond x.
double next_tab_stop(double x) {
    // At x = 70 this gives (1 + 1) * 64 = 128, and at exactly 64 also 128, so a tab standing on a
    // stop still advances.
    return (std::floor(x / tab_interval) + 1) * tab_interval;
}

bool is_character(const TextAtom& atom) {
    return atom.kind == TextAtomKind::character;
}

// Measuring the atoms of one paragraph in the buffer's base style.
class AtomMeasure {
public:
    // Buffer and provider are held by reference, so both must outlive the object.
    AtomMeasure(const TextBuffer& buffer, double size_multiplier, bool kerning,
                textlib::TextMetricsProvider& metrics)
        : buffer(buffer), size_multiplier(size_multiplier), kerning(kerning), metrics(metrics) {}

    // The base style at the multiplied size with the atom's weight and slant.
    TextStyle atom_style(const TextAtom& atom) const {
        TextStyle style = buffer.base_style;
        style.size = style.size * size_multiplier;
        style.bold = atom.bold;
        style.italic = atom.italic;
        return style;
    }

    // A tab has no fixed advance; fill_line and set_caret_positions handle it before they would
    // get here. Inline objects and line feeds take no width.
    double atom_advance(uint64_t index) const {
        const TextAtom& atom = buffer.atoms[index];
        if (!is_character(atom) || atom.code_point == U'\n') return 0;
        return char_advance(atom.code_point, atom_style(atom), metrics);
    }

    // The left atom's style decides the kerning, even when the right one differs in weight or
    // slant. Indices past the end, non-characters, tabs and line feeds give 0, so callers need not
    // test for them.
    double pair_kerning(uint64_t left, uint64_t right) const {
        const uint64_t n = buffer.atoms.size();
        if (!kerning || left >= n || right >= n) return 0;
        const TextAtom& a = buffer.atoms[left];
        const TextAtom& b = buffer.atoms[right];
        if (!is_character(a) || !is_character(b)) return 0;
        for (const uint32_t c : {a.code_point, b.code_point}) {
            if (c == U'\n' || c == U'\t') return 0;
        }
        const TextStyle style = atom_style(a);
        return metrics.kerning(a.code_point, b.code_point,
                               metric_style(style, style.size * style.size_scale));
    }

    // Counts kerning only between atoms inside the range; the pair formed with the atom before
    // `first` is left out.
    double measure_atoms(uint64_t first, uint64_t end) const {
        double width = 0;
        for (uint64_t i = first; i < end; ++i) {
            width += atom_advance(i);
            if (i > first) width += pair_kerning(i - 1, i);
        }
        return width;
    }

    const TextBuffer& buffer;
    double size_multiplier;
    bool kerning;
    textlib::TextMetricsProvider& metrics;
};

bool same_style(const TextAtom& a, const TextAtom& b) {
    return a.bold == b.bold && a.italic == b.italic;
}

// Where a line ends and how wide it is.
struct LineExtent {
    uint64_t end = 0;
    double width = 0;
};

// Returns an end beyond `start` whenever the paragraph has atoms left, which is what lets the loop
// in break_paragraph finish. With atoms 10 wide, no kerning and 45 available, "ab cde" reaches 30
// at the space and 40 at "c"; "d" would make 50, so the line goes back to end 3 and width 30, and
// "cde" starts the next line.
LineExtent fill_line(const AtomMeasure& measure, uint64_t start, uint64_t paragraph_end,
                     double available) {
    const auto& atoms = measure.buffer.atoms;
    double width = 0;
    uint64_t break_at = start;  // after the last space or hyphen; start means none
    double break_width = 0;
    uint64_t u = start;
    while (u < paragraph_end) {
        const uint32_t c = atoms[u].code_point;
        if (is_character(atoms[u]) && c == U'\t') {
            // A tab and the text up to the next tab are placed as one piece: jump to the stop,
            // then add the segment's width. At the start of a line the piece is accepted even when
            // too wide, since otherwise the line would stay empty.
            uint64_t next_tab = u + 1;
            while (next_tab < paragraph_end &&
                   !(is_character(atoms[next_tab]) && atoms[next_tab].code_point == U'\t')) {
                ++next_tab;
            }
            const double segment = measure.measure_atoms(u + 1, next_tab);
            const double next_width = std::max(next_tab_stop(width), width) + segment;
            if (u != start && next_width > available) break;
            width = next_width;
            u = next_tab;
            continue;
        }
        // The first atom of a line always fits, whatever its width.
        const bool line_start = u == start;
        const double next_width =
            line_start ? measure.atom_advance(u)
                       : width + measure.pair_kerning(u - 1, u) + measure.atom_advance(u);
        if (!line_start && next_width > available) break;
        width = next_width;
        if (c == U' ' || c == U'-') {
            break_at = u + 1;
            break_width = width;
        }
        ++u;
    }
    // When the rest of the paragraph fits, an earlier space or hyphen must not shorten the line,
    // so this test comes before the one for break_at.
    if (u >= paragraph_end) return {paragraph_end, width};
    if (break_at > start) return {break_at, break_width};
    return {u, width};
}

// Takes the largest ascent, descent and leading over the styles on the line, starting from the
// zeros of a new BrokenLine. An empty line has no atom to measure and uses `empty_style` as given,
// so that a blank paragraph still gets a height.
void set_line_metrics(BrokenLine& line, const AtomMeasure& measure, const TextStyle& empty_style) {
    const auto& atoms = measure.buffer.atoms;
    if (line.first == line.end) {
        const FontMetrics fm = measure.metrics.font_metrics(empty_style);
        line.ascent = fm.ascent;
        line.descent = fm.descent;
        line.leading = fm.leading;
        return;
    }
    const TextAtom* previous = nullptr;
    for (uint64_t k = line.first; k < line.end; ++k) {
        const TextAtom& atom = atoms[k];
        if (!is_character(atom)) continue;
        // Consecutive atoms of one style give the same metrics.
        if (previous && same_style(*previous, atom)) continue;
        previous = &atom;
        const TextStyle style = measure.atom_style(atom);
        const FontMetrics fm =
            measure.metrics.font_metrics(metric_style(style, style.size * style.size_scale));
        // A positive shift raises the glyphs and needs room above the baseline; a negative one
        // needs it below. With size 18 and a baseline_shift of 0.5 the ascent grows by 9 and the
        // descent by nothing.
        const double shift = style.size * style.baseline_shift + style.baseline_offset;
        line.ascent = std::max(line.ascent, std::max(shift, 0.0) + fm.ascent);
        line.descent = std::max(line.descent, std::max(-shift, 0.0) + fm.descent);
        line.leading = std::max(line.leading, fm.leading);
    }
}

// Repeats the arithmetic of fill_line, tab jumps and kerning included, so the last caret position
// agrees with the line's width. A change to how either one measures has to be made in both.
void set_caret_positions(BrokenLine& line, const AtomMeasure& measure) {
    const auto& atoms = measure.buffer.atoms;
    line.caret_x.reserve(line.end - line.first + 1);
    line.caret_x.push_back(line.left);
    for (uint64_t k = line.first; k < line.end; ++k) {
        const double previous = line.caret_x.back();
        if (is_character(atoms[k]) && atoms[k].code_point == U'\t') {
            // Tab stops count from the line's left edge, so `left` is taken off before the lookup
            // and added back afterwards.
            line.caret_x.push_back(
                std::max(next_tab_stop(previous - line.left) + line.left, previous));
        } else {
            const double kerning = k == line.first ? 0.0 : measure.pair_kerning(k - 1, k);
            line.caret_x.push_back(previous + kerning + measure.atom_advance(k));
        }
    }
}

// Cuts the line wherever weight or slant changes. Tabs and non-character atoms belong to no run
// and only leave a gap between the runs beside them. Needs caret_x and the baseline to be set.
void set_glyph_runs(BrokenLine& line, const AtomMeasure& measure) {
    const auto& atoms = measure.buffer.atoms;
    auto is_run_atom = [&](uint64_t k) {
        return is_character(atoms[k]) && atoms[k].code_point != U'\t';
    };
    uint64_t k = line.first;
    while (k < line.end) {
        if (!is_run_atom(k)) {
            ++k;
            continue;
        }
        GlyphRun run;
        run.first = k;
        run.end = k + 1;
        while (run.end < line.end && is_run_atom(run.end) && same_style(atoms[k], atoms[run.end])) {
            ++run.end;
        }
        run.style = measure.atom_style(atoms[k]);
        const FontMetrics fm = measure.metrics.font_metrics(
            metric_style(run.style, run.style.size * run.style.size_scale));
        run.ascent = fm.ascent;
        run.descent = fm.descent;
        run.leading = fm.leading;
        // caret_x is indexed from the line's first atom and has one value more than the line has
        // atoms, so run.end is a valid index even at the line's end.
        run.left = line.caret_x[run.first - line.first];
        run.right = line.caret_x[run.end - line.first];
        run.baseline =
            line.baseline - (run.style.size * run.style.baseline_shift + run.style.baseline_offset);
        run.top = run.baseline - run.ascent;
        run.bottom = run.top + run.ascent + run.descent + run.leading;
        run.text.reserve(run.end - run.first);
        run.advances.reserve(run.end - run.first);
        for (uint64_t i = run.first; i < run.end; ++i) {
            run.text.push_back(atoms[i].code_point);
            // The kerning between two atoms falls into the advance of the right one, so adding the
            // advances to run.left leads back to the caret positions.
            run.advances.push_back(line.caret_x[i + 1 - line.first] - line.caret_x[i - line.first]);
        }
        k = run.end;
        line.runs.push_back(std::move(run));
    }
}

}  // namespace

double char_advance(char32_t code_point, const TextStyle& style,
                    textlib::TextMetricsProvider& metrics) {
    const TextStyle metric = metric_style(style, style.size * style.size_scale);
    return std::max(style.x_scale, 0.01) * metrics.advance(code_point, metric) +
           style.letter_spacing + (code_point == U' ' ? style.word_spacing : 0.0);
}

// Yields at least one line, even for an empty range, so a blank paragraph takes up space and can
// hold a caret.
BrokenLines break_paragraph(const TextBuffer& buffer, uint64_t first, uint64_t end,
                            const TextStyle& style, double size_multiplier, bool kerning,
                            double wrap_width, double top, textlib::TextMetricsProvider& metrics) {
    const AtomMeasure measure(buffer, size_multiplier, kerning, metrics);
    const double available = std::max(wrap_width, 1.0);
    BrokenLines result;
    double y = top;
    uint64_t start = first;
    while (true) {
        if (!result.lines.empty()) {
            // Spaces at a wrap are dropped from the start of the following line and belong to no
            // line's range. The first line keeps its leading spaces, since they are the
            // paragraph's own indentation.
            while (start < end && is_character(buffer.atoms[start]) &&
                   buffer.atoms[start].code_point == U' ') {
                ++start;
            }
        }
        const LineExtent extent = fill_line(measure, start, end, available);
        BrokenLine line;
        line.first = start;
        line.end = extent.end;
        set_line_metrics(line, measure, style);
        line.left = 0;
        line.top = y;
        line.right = line.left + extent.width;
        // Needs the ascent from set_line_metrics; set_glyph_runs in turn reads this baseline.
        line.baseline = line.top + line.ascent;
        line.height = line.ascent + line.descent + line.leading + line_gap;
        line.bottom = line.top + line.height;
        set_caret_positions(line, measure);
        set_glyph_runs(line, measure);
        y += line.height;
        start = line.end;
        result.lines.push_back(std::move(line));
        if (start >= end) break;
    }
    result.height = y - top;
    return result;
}

BrokenLines break_lines(const TextBuffer& buffer, const TextStyle& style, double wrap_width,
                        textlib::TextMetricsProvider& metrics) {
    BrokenLines result;
    for (const ParagraphSpan& span : buffer.paragraphs()) {
        // The height gathered so far is the next paragraph's top, so all lines share one vertical
        // axis. The line feed between two spans lies in neither, and no line covers it.
        BrokenLines paragraph =
            break_paragraph(buffer, span.start, span.end, style, buffer.size_multiplier,
                            buffer.kerning_enabled != 0, wrap_width, result.height, metrics);
        for (auto& line : paragraph.lines) result.lines.push_back(std::move(line));
        result.height += paragraph.height;
    }
    return result;
}

}  // namespace tarnwick::text
