#pragma once

// Drawing the text notes of an engine into a rectangle of a 32-bit B, G, R, A pixel buffer,
// under the strokes of the frame. Each note is drawn at one of four detail levels chosen from
// its size on screen: 0 its glyph outlines, 1 a bar per word, 2 its layout's ink boxes shaded by
// ink density, 3 a dot per screen cell averaging every dot-level note in it. Levels 0 to 2 are
// filled tile by tile (256 x 256 pixels on a grid fixed to the surface) into one 8-bit coverage
// mask by the coverage rasteriser and blended with the note's colour; dots are blended after all
// tiles. A pixel gets the same bytes whatever rectangle it is drawn in. A level-0 glyph drawn
// again with bit-identical inputs replays the coverage runs its first fill left in the engine's
// glyph fill cache.

#include <cstdint>

#include "engine/canvas_view.h"
#include "engine/geometry.h"
#include "render/render_options.h"

namespace tarnwick::text {

class TextEngine;

struct TextRenderOptions {
    // -1: each note's level is chosen from its size with hysteresis against the level it was
    // last drawn at (kept in the engine); 0..3: every note at that level, the kept levels
    // untouched.
    int32_t level = -1;
    int32_t full_detail = 0;   // 1: every note at level 0, whatever `level` says
    double pixel_scale = 1.0;  // device pixels per client pixel; finite and above 0
    uint8_t no_cull = 0;       // nonzero: every visible note into every tile, nothing culled
    // Above 0: automatic levels are chosen from the notes' sizes at this zoom rather than the
    // view's. A reduced-resolution preview is drawn with the zoom scaled down but stands for
    // the frame at this zoom, so its notes take the levels that frame would. Finite, not
    // negative (sanitised as a view's zoom is); 0 = the view's zoom.
    double level_zoom = 0.0;
    // 0: automatic levels are chosen against the kept ones, and the kept ones stay as they
    // were (previews, frames of a view animation); nonzero: the chosen levels are kept.
    uint8_t keep_levels = 1;
};

// Zeroed at the start of every call.
struct TextRenderStats {
    uint64_t notes_visited = 0;
    uint64_t notes_drawn = 0;
    uint64_t lines_visited = 0;
    uint64_t glyphs_drawn = 0;
    uint64_t word_bars_drawn = 0;
    uint64_t ink_boxes_drawn = 0;
    uint64_t dots_drawn = 0;
    uint64_t tiles = 0;
    uint64_t glyph_cache_hits = 0;  // during the call
    uint64_t glyph_cache_misses = 0;
    // Level-0 glyphs replayed from the engine's glyph fill cache during the call, and those
    // filled (and kept) while the cache was on; both 0 with a budget of 0.
    uint64_t glyph_fill_hits = 0;
    uint64_t glyph_fill_misses = 0;
    uint64_t mask_bytes = 0;  // the coverage mask, 65,536 once anything may be drawn
    uint64_t curve_subdivisions = 0;
    uint64_t largest_contour = 0;  // points before clipping
    uint64_t notes_per_level[4] = {0, 0, 0, 0};
    double elapsed_ms = 0.0;  // steady clock
};

inline constexpr int32_t text_tile_size = 256;
inline constexpr int32_t max_text_surface_side = 32768;

// Draws every visible note of `engine` that reaches `rect` (clipped to the surface) into the
// buffer of `width` x `height` pixels, `stride` bytes a row, top row first, each pixel B, G, R,
// A. `origin` is the document's world origin. Throws std::invalid_argument "Invalid text render
// surface" before drawing anything when the surface or options are out of range; a glyph whose
// flattening exceeds its budget throws std::runtime_error "Glyph subdivision budget exceeded",
// leaving the tiles blended before it in the buffer. A rectangle outside the surface returns at
// once with every counter zero.
void render_text_notes(TextEngine& engine, TextRenderStats& stats, const CanvasView& view,
                       Vec2 origin, int32_t width, int32_t height, uint8_t* pixels, uint64_t stride,
                       const FastRenderRect& rect, const TextRenderOptions& options);

// Chooses the automatic level of every note that shows anything at `zoom` (sanitised as a
// view's zoom is), with hysteresis against its kept level, and keeps it: what drawing a frame at
// that zoom with automatic levels does to the kept levels, without drawing. Throws
// std::invalid_argument "Invalid text render surface" for a zoom that is not finite or a pixel
// scale that is not finite and above 0.
void keep_detail_levels(TextEngine& engine, double zoom, double pixel_scale);

}  // namespace tarnwick::text
