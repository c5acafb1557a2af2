#include "text/text_rasterizer.h"

#include <algorithm>
#include <array>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <stdexcept>
#include <utility>
#include <vector>

#include "text/contour_builder.h"
#include "text/coverage_blend.h"
#include "text/coverage_rasterizer.h"
#include "text/fnv_hash.h"
#include "text/glyph_fill_cache.h"
#include "text/text_engine.h"

namespace tarnwick::text {

namespace {

constexpr size_t mask_pitch = text_tile_size;
constexpr size_t mask_size = mask_pitch * text_tile_size;
static_assert(text_tile_size <= max_recorded_side, "a tile's glyph fills must be recordable");

// Word bars: 0.16 of the 18-unit em either side of the word's middle, at 65 % coverage.
constexpr double word_bar_half_height = 2.88;
constexpr double word_bar_coverage = 0.65;

// A box in note-local units; NaN bounds overlap nothing.
using LocalBox = InkBounds;

// Closed intervals on both axes: touching counts.
bool overlaps(const LocalBox& a, double min_x, double min_y, double max_x, double max_y) {
    return a.min_x <= max_x && min_x <= a.max_x && a.min_y <= max_y && min_y <= a.max_y;
}

bool overlaps(const LocalBox& a, const InkBounds& b, double dy = 0) {
    return overlaps(a, b.min_x, b.min_y + dy, b.max_x, b.max_y + dy);
}

// The bounding box of four points; any NaN makes every bound NaN, so nothing overlaps it.
LocalBox bounds_of(const Vec2 (&points)[4]) {
    LocalBox box{points[0].x, points[0].y, points[0].x, points[0].y};
    bool nan = false;
    for (const Vec2& p : points) {
        if (std::isnan(p.x) || std::isnan(p.y)) nan = true;
        box.min_x = std::min(box.min_x, p.x);
        box.min_y = std::min(box.min_y, p.y);
        box.max_x = std::max(box.max_x, p.x);
        box.max_y = std::max(box.max_y, p.y);
    }
    if (nan) {
        const double n = std::nan("");
        box = {n, n, n, n};
    }
    return box;
}

// The note-local bounding box of a client rectangle.
LocalBox local_box(const NotePlacement& placement, double left, double top, double right,
                   double bottom) {
    const Vec2 corners[4] = {placement.to_local({left, top}), placement.to_local({right, top}),
                             placement.to_local({right, bottom}),
                             placement.to_local({left, bottom})};
    return bounds_of(corners);
}

struct DrawItem {
    size_t index = 0;
    int32_t level = 0;
    NotePlacement placement;
};

struct DotCell {
    double alpha = 0;
    double red = 0;
    double green = 0;
    double blue = 0;
};

// The engine's glyph fill cache during one call, and the fills of the note tile being drawn
// when they are to be kept anew.
struct FillRecording {
    GlyphFillCache& cache;
    TileFills building;
};

uint64_t pack(int32_t low, int32_t high) {
    return uint64_t{static_cast<uint32_t>(low)} | uint64_t{static_cast<uint32_t>(high)} << 32;
}

void add_counters(ContourCounters* counters, uint64_t curve_subdivisions,
                  uint64_t largest_contour) {
    if (!counters) return;
    counters->curve_subdivisions += curve_subdivisions;
    counters->largest_contour = std::max(counters->largest_contour, largest_contour);
}

// One note in one tile: the sub-rectangle of the tile its ink can reach, and everything the
// geometry walk needs.
class NoteTile {
public:
    NoteTile(TextEngine& engine, const NoteEntry& note, const NotePlacement& placement,
             const LocalBox& clip, const FastRenderRect& walked, int32_t left, int32_t top,
             bool no_cull, double zoom, double pixel_scale, ContourBuilder& builder,
             CoverageRasterizer& rasterizer, uint8_t* mask, FillRecording* fills,
             TextRenderStats& stats)
        : engine(engine),
          note(note),
          layout(*note.layout),
          placement(placement),
          clip(clip),
          walked(walked),
          left(left),
          top(top),
          no_cull(no_cull),
          zoom(zoom),
          pixel_scale(pixel_scale),
          builder(builder),
          rasterizer(rasterizer),
          mask(mask),
          fills(fills),
          stats(stats) {}

    void draw_lines(int32_t level);
    void draw_boxes();
    // Keeps the tile's glyph fills when any was filled anew; after the last glyph.
    void finish_fills();

private:
    Vec2 to_tile(Vec2 local) const {
        const Vec2 c = placement.to_client(local);
        return {c.x - left, c.y - top};
    }
    void fill(uint8_t alpha) {
        rasterizer.fill(builder.path, mask, mask_pitch, builder.width, builder.height, alpha);
        builder.path.clear();
    }
    void fill_rect(double min_x, double min_y, double max_x, double max_y, double coverage);
    void draw_glyph(const PlacedGlyph& glyph, double paragraph_y);
    void fill_glyph(const textlib::GlyphPath& outline, double pen_x, double baseline,
                    std::vector<CoverageRun>* record);
    void start_fills();
    void start_building(size_t count);
    template <typename Step>
    void unless_out_of_memory(Step step);

    TextEngine& engine;
    const NoteEntry& note;
    const Layout& layout;
    const NotePlacement& placement;
    const LocalBox& clip;
    const FastRenderRect walked;  // the part of the tile the geometry walk serves
    const int32_t left;
    const int32_t top;
    const bool no_cull;
    const double zoom;
    const double pixel_scale;
    ContourBuilder& builder;
    CoverageRasterizer& rasterizer;
    uint8_t* mask;
    FillRecording* fills;  // null while the cache is off
    TextRenderStats& stats;
    // The tile's key, the fills the cache kept under it (null: none) and the next of them a
    // glyph is compared with; while `building`, fills->building holds this tile's fills so far.
    // Without memory for a record the tile's fills are `abandoned`: filled, not kept.
    bool fills_started = false;
    bool building = false;
    bool abandoned = false;
    TileFillKey tile_key;
    uint64_t tile_digest = 0;
    const TileFills* kept = nullptr;
    size_t cursor = 0;
};

void NoteTile::fill_rect(double min_x, double min_y, double max_x, double max_y, double coverage) {
    builder.contour.push_back(to_tile({min_x, min_y}));
    builder.contour.push_back(to_tile({max_x, min_y}));
    builder.contour.push_back(to_tile({max_x, max_y}));
    builder.contour.push_back(to_tile({min_x, max_y}));
    emit_clipped_polygon(builder);
    fill(coverage_alpha(coverage));
}

// A glyph's fill key holds every input that decides its polygon in tile pixels, the clipping of
// that polygon and its fill. The tile's words, shared by every glyph of the note in the tile:
//   0-9   the placement's to_client terms, by their bits;
//   10    the sub-rectangle's left and top, subtracted from every client point;
//   11    its width and height: the clip box, the flattening's off-tile test, the fill's extent;
//   12-13 the part of the tile drawn, whose clip box decides which glyphs are walked and so
//         which fills a later call finds in what order (not their runs).
// The glyph's own words:
//   0-1   code point, family, bold, italic and units per em: the outline, which the engine's
//         provider makes from faces it keeps open for the engine's life, and its scale;
//   2-3   pen x and baseline, by their bits.
// Nothing else reaches the bytes: the flatness, subdivision limits, fill rule, alpha (255) and
// mask pitch are constants, the builder's path and contour are empty at every glyph and the
// rasteriser's cells clear between fills; what the mask held does not matter, as kept runs are
// composited with the fill's own blend.
void NoteTile::start_fills() {
    const std::array<double, 10> terms = placement.client_terms();
    for (size_t i = 0; i < terms.size(); ++i) {
        tile_key.words[i] = std::bit_cast<uint64_t>(terms[i]);
    }
    tile_key.words[10] = pack(left, top);
    tile_key.words[11] = pack(builder.width, builder.height);
    tile_key.words[12] = pack(walked.x, walked.y);
    tile_key.words[13] = pack(walked.width, walked.height);
    tile_digest = GlyphFillCache::digest_of(tile_key);
    kept = fills->cache.find(tile_key, tile_digest);
    fills->building.clear();
    building = kept == nullptr;
    fills_started = true;
}

// From the first glyph that differs from what was kept, the tile's fills are gathered anew,
// starting with the `count` kept ones drawn before it.
void NoteTile::start_building(size_t count) {
    TileFills& fresh = fills->building;
    fresh.glyphs.assign(kept->glyphs.begin(),
                        kept->glyphs.begin() + static_cast<std::ptrdiff_t>(count));
    const size_t runs = count == 0 ? 0
                                   : static_cast<size_t>(kept->glyphs[count - 1].first_run) +
                                         kept->glyphs[count - 1].run_count;
    fresh.runs.assign(kept->runs.begin(), kept->runs.begin() + static_cast<std::ptrdiff_t>(runs));
    building = true;
}

// Runs `step`, which grows the tile's fills; without the memory for it the fills are abandoned.
template <typename Step>
void NoteTile::unless_out_of_memory(Step step) {
    try {
        step();
    } catch (const std::bad_alloc&) {
        abandoned = true;
    }
}

void NoteTile::finish_fills() {
    if (!fills_started || !building || abandoned) return;
    // Run offsets are 32 bits; a tile's runs stay far below that.
    if (fills->building.runs.size() > UINT32_MAX) return;
    try {
        fills->cache.keep(tile_key, tile_digest, fills->building);
    } catch (const std::bad_alloc&) {
        // The glyphs are drawn; they are only not kept.
    }
}

void NoteTile::draw_glyph(const PlacedGlyph& glyph, double paragraph_y) {
    ++stats.glyphs_drawn;
    const textlib::GlyphKey key{glyph.code_point, layout.style.family_id, layout.style.bold,
                                layout.style.italic};
    const auto outline = engine.glyph_cache().get(key, engine.glyph_provider());
    if (!outline) return;
    const double pen_x = glyph.pen_x;
    const double baseline = paragraph_y + glyph.baseline;
    if (!fills) {
        fill_glyph(*outline, pen_x, baseline, nullptr);
        return;
    }

    if (!fills_started) start_fills();
    const std::array<uint64_t, 4> own_key = {
        pack(key.code_point, static_cast<int32_t>(key.family_id)),
        uint64_t{key.bold} | uint64_t{key.italic} << 8 |
            uint64_t{std::bit_cast<uint32_t>(outline->units_per_em)} << 32,
        std::bit_cast<uint64_t>(pen_x), std::bit_cast<uint64_t>(baseline)};
    TileFills& fresh = fills->building;
    // Glyphs are compared in drawing order with what was kept; the cursor moves on past a
    // glyph that differs as well, as where one character replaced another.
    if (kept && cursor < kept->glyphs.size()) {
        const GlyphFillRecord& record = kept->glyphs[cursor++];
        if (record.glyph == own_key) {
            ++stats.glyph_fill_hits;
            const CoverageRun* runs = kept->runs.data() + record.first_run;
            apply_coverage_runs(runs, record.run_count, mask, mask_pitch);
            add_counters(builder.counters, record.curve_subdivisions, record.largest_contour);
            if (building && !abandoned) {
                unless_out_of_memory([&] {
                    GlyphFillRecord copy = record;
                    copy.first_run = static_cast<uint32_t>(fresh.runs.size());
                    fresh.runs.insert(fresh.runs.end(), runs, runs + record.run_count);
                    fresh.glyphs.push_back(copy);
                });
            }
            return;
        }
        if (!building && !abandoned) unless_out_of_memory([&] { start_building(cursor - 1); });
    } else if (!building && !abandoned) {
        unless_out_of_memory([&] { start_building(cursor); });
    }
    ++stats.glyph_fill_misses;
    if (!abandoned) {
        // Room for the most runs a fill can composite, two a pixel, so that recording cannot
        // fail half way through the fill.
        const size_t most = 2 * static_cast<size_t>(builder.width) * builder.height;
        std::vector<CoverageRun>& runs = fresh.runs;
        if (runs.capacity() - runs.size() < most) {
            unless_out_of_memory(
                [&] { runs.reserve(std::max(2 * runs.capacity(), runs.size() + most)); });
        }
    }
    if (abandoned) {
        fill_glyph(*outline, pen_x, baseline, nullptr);
        return;
    }

    // The glyph's own counters, kept with its runs so that a replay counts as this fill does.
    const size_t first_run = fresh.runs.size();
    ContourCounters own;
    ContourCounters* const shared = builder.counters;
    builder.counters = &own;
    try {
        fill_glyph(*outline, pen_x, baseline, &fresh.runs);
    } catch (...) {
        builder.counters = shared;
        add_counters(shared, own.curve_subdivisions, own.largest_contour);
        throw;
    }
    builder.counters = shared;
    add_counters(shared, own.curve_subdivisions, own.largest_contour);
    GlyphFillRecord record;
    record.glyph = own_key;
    record.first_run = static_cast<uint32_t>(first_run);
    record.run_count = static_cast<uint32_t>(fresh.runs.size() - first_run);
    record.curve_subdivisions = own.curve_subdivisions;
    record.largest_contour = own.largest_contour;
    unless_out_of_memory([&] { fresh.glyphs.push_back(record); });
}

void NoteTile::fill_glyph(const textlib::GlyphPath& outline, double pen_x, double baseline,
                          std::vector<CoverageRun>* record) {
    const double units = static_cast<double>(outline.units_per_em);
    builder.subdivisions = 0;
    trace_glyph_path(builder, outline, [&](double px, double py) {
        return to_tile({pen_x + px * 18.0 / units, baseline + py * 18.0 / units});
    });
    rasterizer.fill(builder.path, mask, mask_pitch, builder.width, builder.height, 255, record);
    builder.path.clear();
}

void NoteTile::draw_lines(int32_t level) {
    const double reach = layout.glyph_reach;
    const size_t paragraph_count = layout.paragraphs.size();
    size_t p = 0;
    if (!no_cull) {
        // The last paragraph starting at or above the reach-widened clip top, then back over
        // paragraphs whose ink still reaches down to it.
        const double from = clip.min_y - reach;
        const auto after =
            std::upper_bound(layout.paragraph_y.begin(), layout.paragraph_y.end(), from);
        p = after == layout.paragraph_y.begin()
                ? 0
                : static_cast<size_t>(after - layout.paragraph_y.begin()) - 1;
        while (p > 0 &&
               layout.paragraph_y[p - 1] + layout.paragraphs[p - 1]->ink_bounds.max_y >= from) {
            --p;
        }
    }
    for (; p < paragraph_count; ++p) {
        const double y = layout.paragraph_y[p];
        if (!no_cull && y > clip.max_y + reach) break;
        const Paragraph& paragraph = *layout.paragraphs[p];
        if (!no_cull && !overlaps(clip, paragraph.ink_bounds, y)) continue;
        size_t l = 0;
        if (!no_cull) {
            const double from = clip.min_y - reach - y;
            l = static_cast<size_t>(
                std::partition_point(paragraph.line_inks.begin(), paragraph.line_inks.end(),
                                     [&](const LineInk& ink) { return ink.baseline < from; }) -
                paragraph.line_inks.begin());
        }
        for (; l < paragraph.line_inks.size(); ++l) {
            const LineInk& line = paragraph.line_inks[l];
            if (!no_cull && line.baseline + y > clip.max_y + reach) break;
            if (!no_cull && !overlaps(clip, line.ink, y)) continue;
            ++stats.lines_visited;
            if (level == 1) {
                // Word bars are tested against the clip box even without culling.
                for (const InkBounds& word : line.words) {
                    if (!overlaps(clip, word, y)) continue;
                    ++stats.word_bars_drawn;
                    const double middle = y + (word.min_y + word.max_y) / 2;
                    fill_rect(word.min_x, middle - word_bar_half_height, word.max_x,
                              middle + word_bar_half_height, word_bar_coverage);
                }
                continue;
            }
            size_t g = 0;
            if (!no_cull) {
                const double from = clip.min_x - reach;
                g = static_cast<size_t>(std::partition_point(line.glyphs.begin(), line.glyphs.end(),
                                                             [&](const PlacedGlyph& glyph) {
                                                                 return glyph.pen_x < from;
                                                             }) -
                                        line.glyphs.begin());
            }
            for (; g < line.glyphs.size(); ++g) {
                const PlacedGlyph& glyph = line.glyphs[g];
                if (!no_cull) {
                    if (glyph.pen_x > clip.max_x + reach) break;
                    if (!overlaps(clip, glyph.min_x, glyph.min_y + y, glyph.max_x,
                                  glyph.max_y + y)) {
                        continue;
                    }
                }
                draw_glyph(glyph, y);
            }
        }
    }
}

void NoteTile::draw_boxes() {
    const double scale = note.size / 18.0;
    const auto& levels = layout.box_levels;
    // The coarsest level whose first box is still under 4 pixels tall.
    size_t chosen = 0;
    while (chosen + 1 < levels.size() && !levels[chosen + 1].empty() &&
           (levels[chosen + 1].front().max_y - levels[chosen + 1].front().min_y) * scale * zoom <
               4) {
        ++chosen;
    }
    if (chosen >= levels.size()) return;
    const std::vector<InkBox>& boxes = levels[chosen];
    const double least = pixel_scale * 0.125 / (scale * zoom);  // an eighth of a pixel
    auto first = std::partition_point(boxes.begin(), boxes.end(),
                                      [&](const InkBox& box) { return box.max_y < clip.min_y; });
    for (auto it = first; it != boxes.end(); ++it) {
        InkBox box = *it;
        if (!overlaps(clip, box.min_x, box.min_y, box.max_x, box.max_y)) continue;
        ++stats.ink_boxes_drawn;
        const double area = (box.max_x - box.min_x) * (box.max_y - box.min_y);
        const double coverage = area > 0 ? box.weight / area : 0.0;
        if (box.max_x - box.min_x < least) {
            const double middle = (box.min_x + box.max_x) / 2;
            box.min_x = middle - least / 2;
            box.max_x = middle + least / 2;
        }
        if (box.max_y - box.min_y < least) {
            const double middle = (box.min_y + box.max_y) / 2;
            box.min_y = middle - least / 2;
            box.max_y = middle + least / 2;
        }
        fill_rect(box.min_x, box.min_y, box.max_x, box.max_y, coverage);
    }
}

// Blends the mask's sub-rectangle into the buffer with the note's colour.
void blend_mask(const uint8_t* mask, int32_t sub_width, int32_t sub_height, uint8_t* pixels,
                uint64_t stride, int32_t left, int32_t top, uint32_t argb) {
    for (int32_t row = 0; row < sub_height; ++row) {
        blend_coverage_row(
            mask + static_cast<size_t>(row) * mask_pitch, sub_width,
            pixels + static_cast<uint64_t>(top + row) * stride + static_cast<uint64_t>(left) * 4,
            argb);
    }
}

// A zoom as a sanitised view holds it.
double sanitized_zoom(double zoom) {
    CanvasView view;
    view.zoom = zoom;
    return sanitize_canvas_view(view).zoom;
}

// Hidden notes, transparent ones and notes without ink are visited but never drawn.
bool shows_anything(const NoteEntry& note) {
    return note.visible && (note.argb >> 24) != 0 && note.layout &&
           !note.layout->box_levels.empty() && !note.layout->box_levels.front().empty();
}

// The level of a note chosen from its size on screen, with hysteresis against the level it was
// last drawn at.
int32_t automatic_level(const NoteEntry& note, int32_t previous, double zoom, double pixel_scale) {
    const Layout& layout = *note.layout;
    const double per_unit = note.size / 18.0 * zoom;  // pixels per layout unit
    const double size_pixels = note.size * zoom / pixel_scale;
    const double line_pixels = per_unit * 21.6 / pixel_scale;
    const double extent_pixels = std::max(layout.ink_bounds.max_x - layout.ink_bounds.min_x,
                                          layout.ink_bounds.max_y - layout.ink_bounds.min_y) *
                                 per_unit / pixel_scale;
    if (size_pixels >= (previous == 0 ? 2.4 : 3.2)) return 0;
    if (line_pixels >= (previous == 1 ? 1.0 : 1.5)) return 1;
    if (extent_pixels >= (previous == 3 ? 1.75 : 1.25)) return 2;
    return 3;
}

// Integer pixel bounds of a clamped double, in range for a 32-bit conversion.
int32_t clamp_to_pixels(double value, int32_t low, int32_t high) {
    if (!(value >= low)) return low;  // NaN too
    if (value >= high) return high;
    return static_cast<int32_t>(value);
}

void draw_dots(const std::map<std::pair<int32_t, int32_t>, DotCell>& cells, double cell, int32_t x0,
               int32_t y0, int32_t x1, int32_t y1, uint8_t* pixels, uint64_t stride,
               TextRenderStats& stats) {
    for (const auto& [key, sums] : cells) {
        ++stats.dots_drawn;
        const double left = key.first * cell;
        const double top = key.second * cell;
        const double right = left + cell;
        const double bottom = top + cell;
        const double opacity = std::min(std::log(1.0 + sums.alpha) * 0.12 + 0.35, 0.8);
        const double mean[3] = {sums.blue / sums.alpha, sums.green / sums.alpha,
                                sums.red / sums.alpha};
        const int32_t column_begin = clamp_to_pixels(std::floor(left), x0, x1);
        const int32_t column_end = clamp_to_pixels(std::ceil(right), x0, x1);
        const int32_t row_begin = clamp_to_pixels(std::floor(top), y0, y1);
        const int32_t row_end = clamp_to_pixels(std::ceil(bottom), y0, y1);
        for (int32_t row = row_begin; row < row_end; ++row) {
            const double row_part = std::max(
                0.0, std::min(row + 1.0, bottom) - std::max(static_cast<double>(row), top));
            uint8_t* out = pixels + static_cast<uint64_t>(row) * stride +
                           static_cast<uint64_t>(column_begin) * 4;
            for (int32_t column = column_begin; column < column_end; ++column, out += 4) {
                const double column_part =
                    std::max(0.0, std::min(column + 1.0, right) -
                                      std::max(static_cast<double>(column), left));
                const auto q = static_cast<int32_t>(column_part * row_part * opacity * 255);
                for (int k = 0; k < 3; ++k) {
                    out[k] = static_cast<uint8_t>((mean[k] * q + out[k] * (255 - q) + 127) / 255);
                }
                out[3] = static_cast<uint8_t>(q + (out[3] * (255 - q) + 127) / 255);
            }
        }
    }
}

}  // namespace

void keep_detail_levels(TextEngine& engine, double zoom, double pixel_scale) {
    if (!std::isfinite(zoom) || !std::isfinite(pixel_scale) || !(pixel_scale > 0)) {
        throw std::invalid_argument("Invalid text render surface");
    }
    const double level_zoom = sanitized_zoom(zoom);
    std::vector<NoteEntry>& notes = engine.notes();
    std::vector<int32_t>& kept_levels = engine.detail_levels();
    for (size_t i = 0; i < notes.size() && i < kept_levels.size(); ++i) {
        if (!shows_anything(notes[i])) continue;
        kept_levels[i] = automatic_level(notes[i], kept_levels[i], level_zoom, pixel_scale);
    }
}

void render_text_notes(TextEngine& engine, TextRenderStats& stats, const CanvasView& view,
                       Vec2 origin, int32_t width, int32_t height, uint8_t* pixels, uint64_t stride,
                       const FastRenderRect& rect, const TextRenderOptions& options) {
    const auto started = std::chrono::steady_clock::now();
    stats = TextRenderStats{};

    const bool valid_surface = width >= 1 && width <= max_text_surface_side && height >= 1 &&
                               height <= max_text_surface_side && pixels != nullptr &&
                               stride >= 4 * static_cast<uint64_t>(width) &&
                               static_cast<uint64_t>(height) <= 0x20000000u / stride &&
                               std::isfinite(origin.x) && std::isfinite(origin.y) &&
                               std::isfinite(options.pixel_scale) && options.pixel_scale > 0 &&
                               std::isfinite(options.level_zoom) && options.level_zoom >= 0 &&
                               options.level >= -1 && options.level <= 3;
    if (!valid_surface) throw std::invalid_argument("Invalid text render surface");

    // In 64 bits: a rectangle reaching towards INT32_MAX must not wrap.
    auto clip_span = [](int32_t start, int32_t extent, int32_t limit, int32_t& low, int32_t& high) {
        const int64_t end = static_cast<int64_t>(start) + std::max<int64_t>(extent, 0);
        low = static_cast<int32_t>(std::clamp<int64_t>(start, 0, limit));
        high = static_cast<int32_t>(std::clamp<int64_t>(end, 0, limit));
    };
    int32_t x0, x1, y0, y1;
    clip_span(rect.x, rect.width, width, x0, x1);
    clip_span(rect.y, rect.height, height, y0, y1);
    if (x0 >= x1 || y0 >= y1) return;

    const CanvasView sane = sanitize_canvas_view(view);
    const double zoom = sane.zoom;
    const double level_zoom = options.level_zoom > 0 ? sanitized_zoom(options.level_zoom) : zoom;
    const bool keep_levels = options.keep_levels != 0;
    const double pixel_scale = options.pixel_scale;
    const double cell = std::max(2 * pixel_scale, 1.0);
    const bool no_cull = options.no_cull != 0;

    std::vector<NoteEntry>& notes = engine.notes();
    std::vector<int32_t>& kept_levels = engine.detail_levels();
    std::vector<DrawItem> draw_list;
    std::map<std::pair<int32_t, int32_t>, DotCell> dot_cells;
    for (size_t i = 0; i < notes.size(); ++i) {
        ++stats.notes_visited;
        const NoteEntry& note = notes[i];
        if (!shows_anything(note)) continue;
        int32_t level;
        if (options.full_detail == 1) {
            level = 0;
        } else if (options.level != -1) {
            level = options.level;
        } else {
            // The engine keeps both vectors parallel; a caller that broke that through the
            // writable accessors gets automatic levels without memory.
            const bool kept = i < kept_levels.size();
            level = automatic_level(note, kept ? kept_levels[i] : -1, level_zoom, pixel_scale);
            if (kept && keep_levels) kept_levels[i] = level;
        }
        const NotePlacement placement(note, sane, origin, width, height);
        const InkBounds& ink = note.layout->ink_bounds;
        if (level < 3) {
            const LocalBox reach = local_box(placement, x0 - 2.0, y0 - 2.0, x1 + 2.0, y1 + 2.0);
            if (!no_cull && !overlaps(reach, ink)) continue;
            draw_list.push_back({i, level, placement});
        } else {
            const Vec2 c =
                placement.to_client({(ink.min_x + ink.max_x) / 2, (ink.min_y + ink.max_y) / 2});
            if (!(c.x >= x0 - cell && c.x <= x1 + cell && c.y >= y0 - cell && c.y <= y1 + cell)) {
                continue;
            }
            DotCell& sums = dot_cells[{static_cast<int32_t>(std::floor(c.x / cell)),
                                       static_cast<int32_t>(std::floor(c.y / cell))}];
            const double a = static_cast<double>(note.argb >> 24) / 255.0;
            sums.alpha += a;
            sums.red += static_cast<double>((note.argb >> 16) & 0xFFu) * a;
            sums.green += static_cast<double>((note.argb >> 8) & 0xFFu) * a;
            sums.blue += static_cast<double>(note.argb & 0xFFu) * a;
        }
        ++stats.notes_drawn;
        ++stats.notes_per_level[level];
    }

    const auto mask = std::make_unique<uint8_t[]>(mask_size);
    stats.mask_bytes = mask_size;
    CoverageRasterizer rasterizer;
    ContourCounters counters;
    ContourBuilder builder;
    builder.counters = &counters;
    GlyphFillCache& fill_cache = engine.glyph_fills();
    FillRecording recording{fill_cache, {}};
    FillRecording* const fills = fill_cache.budget() > 0 ? &recording : nullptr;
    GlyphPathCache& cache = engine.glyph_cache();
    const uint64_t hits_before = cache.hits;
    const uint64_t misses_before = cache.misses;
    auto finish_counters = [&] {
        stats.glyph_cache_hits = cache.hits - hits_before;
        stats.glyph_cache_misses = cache.misses - misses_before;
        stats.curve_subdivisions = counters.curve_subdivisions;
        stats.largest_contour = counters.largest_contour;
    };

    try {
        // Tiles lie on a grid fixed to the surface, not to the rectangle, and a note's mask in a
        // tile is the same whatever part of the tile is asked for: only the blend is limited to
        // the rectangle. A pixel thus gets the same bytes however a frame is cut into
        // rectangles (dirty rectangles, holes, refine tiles of any side).
        const int32_t grid_x0 = x0 - x0 % text_tile_size;
        const int32_t grid_y0 = y0 - y0 % text_tile_size;
        for (int32_t ty = grid_y0; ty < y1; ty += text_tile_size) {
            const int32_t tile_bottom = std::min(ty + text_tile_size, height);
            const int32_t draw_top = std::max(ty, y0);
            const int32_t draw_bottom = std::min(tile_bottom, y1);
            for (int32_t tx = grid_x0; tx < x1; tx += text_tile_size) {
                const int32_t tile_right = std::min(tx + text_tile_size, width);
                const int32_t draw_left = std::max(tx, x0);
                const int32_t draw_right = std::min(tile_right, x1);
                ++stats.tiles;
                for (const DrawItem& item : draw_list) {
                    const NoteEntry& note = notes[item.index];
                    const Layout& layout = *note.layout;
                    // The geometry walk visits only what can reach the drawn part of the tile:
                    // the mask bytes blended are the same, and a narrow rectangle (the hole of
                    // a pan) costs what its own pixels need.
                    const LocalBox clip = local_box(item.placement, draw_left - 1.0, draw_top - 1.0,
                                                    draw_right + 1.0, draw_bottom + 1.0);
                    if (!no_cull && !overlaps(clip, layout.ink_bounds)) continue;
                    int32_t left = tx, top = ty, right = tile_right, bottom = tile_bottom;
                    if (!no_cull) {
                        const double r = layout.glyph_reach;
                        const InkBounds& ink = layout.ink_bounds;
                        const Vec2 corners[4] = {
                            item.placement.to_client({ink.min_x - r, ink.min_y - r}),
                            item.placement.to_client({ink.max_x + r, ink.min_y - r}),
                            item.placement.to_client({ink.max_x + r, ink.max_y + r}),
                            item.placement.to_client({ink.min_x - r, ink.max_y + r})};
                        const LocalBox box = bounds_of(corners);
                        if (!std::isfinite(box.min_x) || !std::isfinite(box.min_y) ||
                            !std::isfinite(box.max_x) || !std::isfinite(box.max_y) ||
                            box.min_x > box.max_x) {
                            continue;
                        }
                        auto limit = [](double v) { return std::clamp(v, -1e9, 1e9); };
                        left = std::max(tx, static_cast<int32_t>(std::floor(limit(box.min_x))) - 2);
                        top = std::max(ty, static_cast<int32_t>(std::floor(limit(box.min_y))) - 2);
                        right = std::min(tile_right,
                                         static_cast<int32_t>(std::ceil(limit(box.max_x))) + 2);
                        bottom = std::min(tile_bottom,
                                          static_cast<int32_t>(std::ceil(limit(box.max_y))) + 2);
                        if (left >= right || top >= bottom) continue;
                    }
                    const int32_t blend_left = std::max(left, draw_left);
                    const int32_t blend_top = std::max(top, draw_top);
                    const int32_t blend_right = std::min(right, draw_right);
                    const int32_t blend_bottom = std::min(bottom, draw_bottom);
                    if (blend_left >= blend_right || blend_top >= blend_bottom) continue;
                    const int32_t sub_width = right - left;
                    const int32_t sub_height = bottom - top;
                    for (int32_t row = 0; row < sub_height; ++row) {
                        std::memset(mask.get() + static_cast<size_t>(row) * mask_pitch, 0,
                                    static_cast<size_t>(sub_width));
                    }
                    builder.width = sub_width;
                    builder.height = sub_height;
                    builder.path.clear();
                    builder.contour.clear();
                    NoteTile tile(
                        engine, note, item.placement, clip,
                        {draw_left, draw_top, draw_right - draw_left, draw_bottom - draw_top}, left,
                        top, no_cull, zoom, pixel_scale, builder, rasterizer, mask.get(), fills,
                        stats);
                    if (item.level == 2) {
                        tile.draw_boxes();
                    } else {
                        tile.draw_lines(item.level);
                        tile.finish_fills();
                    }
                    blend_mask(mask.get() + static_cast<size_t>(blend_top - top) * mask_pitch +
                                   static_cast<size_t>(blend_left - left),
                               blend_right - blend_left, blend_bottom - blend_top, pixels, stride,
                               blend_left, blend_top, note.argb);
                }
            }
        }
    } catch (...) {
        finish_counters();
        throw;
    }
    finish_counters();

    draw_dots(dot_cells, cell, x0, y0, x1, y1, pixels, stride, stats);

    stats.elapsed_ms = static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                               std::chrono::steady_clock::now() - started)
                                               .count()) /
                       1e6;
}

}  // namespace tarnwick::text
