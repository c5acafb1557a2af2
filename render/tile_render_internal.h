#pragma once

// What the tile rasteriser's set-up hands its workers, and what each worker keeps per tile.
// Internal to the render module.

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "engine/color_mixer.h"
#include "engine/completed_prefix_cache.h"
#include "engine/document.h"
#include "engine/tile_snapshot.h"
#include "render/paper_shading.h"
#include "render/pixel_mapping.h"
#include "render/shading.h"
#include "render/simd_level.h"
#include "render/tile_rasterizer.h"

namespace tarnwick {

inline constexpr int32_t kTileSide = 32;
inline constexpr int32_t kTilePixels = kTileSide * kTileSide;

// Pixel columns and rows computed from world geometry are clamped to +-1e9, far outside any
// frame, before they become integers: a long span in a close view reaches billions of pixels
// away, and converting a double beyond the int32 range is undefined. Not for NaN.
inline constexpr double kPixelLimit = 1e9;

// Inside the limit the value is truncated toward zero and moved by one where that went the
// wrong way: the same integer as floor and ceil, without the library call that a build for the
// baseline processor (no rounding instruction) makes of them.
inline int32_t pixel_floor(double v) {
    if (std::abs(v) < kPixelLimit) {
        const auto i = static_cast<int32_t>(v);
        return static_cast<double>(i) > v ? i - 1 : i;
    }
    return static_cast<int32_t>(std::clamp(std::floor(v), -kPixelLimit, kPixelLimit));
}

inline int32_t pixel_ceil(double v) {
    if (std::abs(v) < kPixelLimit) {
        const auto i = static_cast<int32_t>(v);
        return static_cast<double>(i) < v ? i + 1 : i;
    }
    return static_cast<int32_t>(std::clamp(std::ceil(v), -kPixelLimit, kPixelLimit));
}

// One span ref that can reach the rectangle, in pixel space (80 bytes).
struct TileSpanJob {
    uint32_t ref_index = 0;  // into the snapshot's span_refs
    int32_t layer_id = 0;    // of the span's stroke
    // Pixel box [x0, x1) x [y0, y1), clipped to the rectangle.
    int32_t x0 = 0;
    int32_t y0 = 0;
    int32_t x1 = 0;
    int32_t y1 = 0;
    // Capsule in target pixels: every pixel the span reaches lies within outer_radius of the
    // segment; the fully covered core (for plain capsule strokes) within core_radius.
    double p0x = 0.0;
    double p0y = 0.0;
    double p1x = 0.0;
    double p1y = 0.0;
    double outer_radius = 0.0;
    bool capsule_valid = false;  // the five values above are finite and were computed
    double core_radius = 0.0;    // 0: no core
};
static_assert(sizeof(TileSpanJob) == 80);

// The colour of a pixel's stroke state before any span gave it one.
inline const std::array<double, 3> kNoStrokeColor{};

// capsule_row_extent for many rows of one capsule, with everything that does not depend on the
// row computed once: each edge of the band between the end discs becomes a line x(y). Rounding
// may differ from capsule_row_extent in the last place, which cannot change a pixel: the tile
// path's outer capsule is a pixel wider than any pixel a span reaches, and its core a pixel
// narrower than the span's fully covered core, both by the rounding reach of the job's pixel
// geometry more where that reach passes half a pixel (far-away span ends, deep zooms far from
// the world origin).
struct CapsuleRows {
    struct Edge {
        double y_low = 0.0;
        double y_high = 0.0;
        double x_at = 0.0;  // x at y_at
        double y_at = 0.0;
        double slope = 0.0;  // dx / dy
        bool flat = false;   // ends within 1e-12 in y: both end xs count on its row
        double x_other = 0.0;
    };
    Vec2 p0;
    Vec2 p1;
    double radius2 = 0.0;
    bool band = false;  // the ends are apart: the band between the discs counts
    std::array<Edge, 4> edges{};

    CapsuleRows() = default;
    CapsuleRows(Vec2 a, Vec2 b, double radius) : p0(a), p1(b), radius2(radius * radius) {
        const double ex = p1.x - p0.x;
        const double ey = p1.y - p0.y;
        const double length = std::sqrt(ex * ex + ey * ey);
        band = length > 1e-12;
        if (!band) return;
        const double ox = radius * -ey / length;
        const double oy = radius * ex / length;
        const std::array<Vec2, 4> corner{Vec2{p0.x + ox, p0.y + oy}, Vec2{p1.x + ox, p1.y + oy},
                                         Vec2{p1.x - ox, p1.y - oy}, Vec2{p0.x - ox, p0.y - oy}};
        for (size_t k = 0; k < 4; ++k) {
            const Vec2 c0 = corner[k];
            const Vec2 c1 = corner[(k + 1) % 4];
            Edge& e = edges[k];
            e.x_at = c0.x;
            e.y_at = c0.y;
            e.flat = !(std::abs(c1.y - c0.y) > 1e-12);
            e.y_low = std::min(c0.y, c1.y);
            e.y_high = std::max(c0.y, c1.y);
            e.x_other = c1.x;
            if (!e.flat) e.slope = (c1.x - c0.x) / (c1.y - c0.y);
        }
    }

    bool extent(double y, double& xmin, double& xmax) const {
        double lo = std::numeric_limits<double>::infinity();
        double hi = -std::numeric_limits<double>::infinity();
        for (const Vec2& p : {p0, p1}) {
            const double dy = y - p.y;
            const double h2 = radius2 - dy * dy;
            if (h2 >= 0.0) {
                const double h = std::sqrt(h2);
                lo = std::min(lo, p.x - h);
                hi = std::max(hi, p.x + h);
            }
        }
        if (band) {
            for (const Edge& e : edges) {
                if (!e.flat) {
                    if (y >= e.y_low && y <= e.y_high) {
                        const double x = e.x_at + (y - e.y_at) * e.slope;
                        lo = std::min(lo, x);
                        hi = std::max(hi, x);
                    }
                } else if (std::abs(y - e.y_at) <= 1e-9) {
                    lo = std::min({lo, e.x_at, e.x_other});
                    hi = std::max({hi, e.x_at, e.x_other});
                }
            }
        }
        if (!(lo <= hi)) return false;
        xmin = lo;
        xmax = hi;
        return true;
    }
};

// Read-only while the workers run.
struct TileRenderContext {
    int32_t columns = 0;
    int32_t tiles = 0;
    int32_t x0 = 0;
    int32_t y0 = 0;
    int32_t x1 = 0;
    int32_t y1 = 0;
    PixelMapping mapping{CanvasView{}, 1, 1};
    PaperColor flat_color{};
    const TileRenderRequest* request = nullptr;
    int32_t height = 0;
    int32_t width = 0;
    bool bgra = false;  // channel order 1
    bool flat_paper = true;
    const Document* document = nullptr;
    const uint32_t* tile_offsets = nullptr;  // tiles + 1
    const VisibleLayers* visible = nullptr;
    const TileSpanJob* jobs = nullptr;
    const uint32_t* tile_jobs = nullptr;
    bool pigment = false;
    // Completed-prefix cache hooks: the cache (null when none), the strokes below
    // completed_strokes are finished (the live stroke's index while one is drawn), and the live
    // stroke whose leading spans the cache holds (-1 none) with its span cut.
    CompletedPrefixCache* prefix_cache = nullptr;
    int64_t completed_strokes = 0;
    int64_t live_cached_stroke = -1;
    uint64_t live_span_cut = 0;
    bool rgb_mixer = false;
    const IColorMixer* mixer = nullptr;
    const TileSnapshot* snapshot = nullptr;
    bool footprint_valid = false;
    double footprint = -1.0;  // world units, as the request gives it
    double bounds_margin = 0.0;
    // The vector width of the per-pixel loops, taken once per render.
    SimdLevel simd = SimdLevel::scalar;
    // Bytes of a pixel no layer paints, over a flat paper.
    std::array<uint8_t, 4> flat_bytes{};
    std::array<uint8_t, kTilePixels / kTileSide * 4> flat_row{};  // flat_bytes for a tile row
    // channel_byte(byte / 255) for every byte: what a pixel read from the buffer is written as.
    std::array<uint8_t, 256> byte_round_trip{};
    std::atomic<uint64_t>* layer_pixels_restored = nullptr;
    std::atomic<uint64_t>* live_pixels_restored = nullptr;
};

// The row extents of one capsule job over one tile row, as rasterize_tile keeps them.
struct RowExtentMemo {
    uint32_t job = 0;  // job index + 1; 0: empty
    int32_t ty0 = 0;   // first row of the tile row
    std::array<std::array<int32_t, 4>, kTileSide> rows{};
};

// The vector forms of the per-pixel loops may read and write up to this many entries past the
// last pixel of a run: the per-pixel buffers they use hold as many more.
inline constexpr size_t kVectorSlack = 3;

// Tile pixels [begin, end).
struct PixelRun {
    uint32_t begin = 0;
    uint32_t end = 0;
};

// One worker's buffers for one tile, allocated once and reused for every tile it takes.
struct TileScratch {
    std::vector<RowExtentMemo> row_extents;  // direct-mapped by job index
    std::vector<Vec2> world;                 // world point of each pixel centre (+ kVectorSlack)
    std::vector<double> values;              // one span's coverage per pixel (+ kVectorSlack)
    std::vector<PixelRun> runs;              // the pixel runs of one span, three per row
    std::vector<std::array<double, 3>> background;
    std::vector<double> background_alpha;
    std::vector<std::array<double, 4>> layer;  // premultiplied R, G, B and alpha
    std::vector<PigmentLatent> layer_latent;   // pigment mode only
    std::vector<uint8_t> has_latent;           // pigment mode only
    std::vector<PigmentLatent> stroke_latent;  // pigment mode only
    // The stroke being accumulated at each pixel, a field to an array, so that a vector loop
    // reads a field of four pixels at once. A pixel whose touched bit is clear holds zeros and
    // kNoStrokeColor.
    std::vector<double> stroke_coverage;  // (+ kVectorSlack)
    std::vector<double> stroke_best;      // the largest span coverage (+ kVectorSlack)
    std::vector<const std::array<double, 3>*> stroke_color;  // that span's colour (+ kVectorSlack)
    std::vector<double> density_sum;
    std::vector<uint64_t> last_span;
    std::vector<uint8_t> last_span_valid;
    std::vector<uint8_t> in_layer;     // the pixel's layer accumulator may be non-zero
    std::vector<uint32_t> layer_list;  // those pixels; a count says how many are in use
    std::vector<uint8_t> painted;      // some layer changed the pixel's colour in this tile
    // Per tile row, a bit per column: the pixel holds stroke state.
    std::array<uint32_t, kTileSide> touched{};
};

std::unique_ptr<TileScratch> make_tile_scratch(bool pigment);

// Takes tiles from `counter` until none is left and composites each.
void run_tile_loop(const TileRenderContext& context, TileScratch& scratch,
                   std::atomic<uint32_t>& counter);

// Composites every visible layer of tile `tile` and writes its pixels.
void rasterize_tile(const TileRenderContext& context, uint32_t tile, TileScratch& scratch);

}  // namespace tarnwick
