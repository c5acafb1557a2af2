/*
 * Draws a clipped rectangle of the document into the caller's pixel buffer and can tint what lies
 * outside the world limits. render_region checks the buffer, clips and sanitises, then either
 * hands the box to the tile rasteriser or takes the banded path. There it fetches all snapshots
 * first, gathers them with the mapping and paper in one BandContext, and lets render_rows fill
 * separate row ranges from it. The bands share that context without locks, so it has to be
 * complete before they start and stay unchanged while they run. Tinting rewrites finished bytes
 * and therefore comes last on both paths.
 */
#include "render/region_render.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <limits>
#include <map>
#include <memory>

#include "engine/cell_grid.h"
#include "engine/numeric.h"
#include "render/band_workers.h"
#include "render/paper_shading.h"
#include "render/pixel_buffer.h"
#include "render/pixel_mapping.h"
#include "render/shading.h"
#include "render/tile_rasterizer.h"
#include "render/tile_snapshot.h"

namespace tarnwick {

namespace {

// Above this many cells (ring included) one region snapshot replaces the cell snapshots.
constexpr int64_t kMaxCellSnapshots = 1024;
// Cells wider than 1536 pixels on screen take a region snapshot too: c x 0.0625 x zoom > 96.
constexpr double kMaxCellScreenUnits = 96.0;
// Samples per pixel side, so a pixel costs at most 4 x 4 = 16 shaded samples.
constexpr int32_t kMaxSupersample = 4;
// Floor for the caller's pixels_per_thread; band_count divides by the result, so this also keeps a
// setting of 0 from dividing by zero.
constexpr uint64_t kMinPixelsPerThread = 1024;

using Clock = std::chrono::steady_clock;

// Negative counts are raised to 0 because the cast to unsigned would turn them into huge values.
uint64_t elapsed_us(Clock::time_point start) {
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start);
    return static_cast<uint64_t>(std::max<int64_t>(us.count(), 0));
}

// The pixel rectangle [x0, x1) x [y0, y1) of a request, clipped to the buffer.
struct PixelBox {
    // Client coordinates, with row 0 at the top of the frame whatever the buffer's row order;
    // offset_of converts to memory rows.
    int32_t x0 = 0;
    int32_t y0 = 0;
    int32_t x1 = 0;
    int32_t y1 = 0;

    bool empty() const { return x0 >= x1 || y0 >= y1; }
};

// A rectangle at x = -10 with width 30 becomes columns [0, 20). One wholly past an edge comes out
// with x0 >= x1 or y0 >= y1 rather than as a special value, so callers have to test empty() before
// using the box.
PixelBox clip_to_buffer(const FastRenderRect& rect, int32_t width, int32_t height) {
    if (rect.width <= 0 || rect.height <= 0) return {};
    // 64-bit sums: x + width cannot overflow.
    const int64_t x1 = std::min<int64_t>(int64_t{rect.x} + rect.width, width);
    const int64_t y1 = std::min<int64_t>(int64_t{rect.y} + rect.height, height);
    // The upper ends are already at most the buffer's sides and are raised to at least 0 here, so
    // narrowing them to 32 bits loses nothing.
    return {std::max(rect.x, 0), std::max(rect.y, 0),
            static_cast<int32_t>(std::max<int64_t>(x1, 0)),
            static_cast<int32_t>(std::max<int64_t>(y1, 0))};
}

// Bounding box of the world images of the box's four pixel corners.
WorldRect world_box_of(const PixelMapping& mapping, const PixelBox& box) {
    // x1 and y1 are exclusive, so these are the outer edges of the last pixels and every sample
    // position lies between them. The mapping is affine, which puts the extremes of the box at its
    // corners even under rotation.
    const Vec2 corners[4] = {mapping.world_at(box.x0, box.y0), mapping.world_at(box.x1, box.y0),
                             mapping.world_at(box.x0, box.y1), mapping.world_at(box.x1, box.y1)};
    WorldRect world{corners[0].x, corners[0].y, corners[0].x, corners[0].y};
    for (const Vec2& corner : corners) {
        world.min_x = std::min(world.min_x, corner.x);
        world.min_y = std::min(world.min_y, corner.y);
        world.max_x = std::max(world.max_x, corner.x);
        world.max_y = std::max(world.max_y, corner.y);
    }
    return world;
}

// The snapshots a banded render reads: one region snapshot, or the cell snapshots of every cell
// the world box touches plus a ring of one cell around them.
struct SnapshotSet {
    // Set only when one snapshot serves the whole box; `cells` is then empty. render_rows tests
    // this pointer to tell the two cases apart.
    std::shared_ptr<const TileSnapshot> region;
    // The shared pointers keep the snapshots alive while the bands hold raw pointers into them.
    std::map<TileKey, std::shared_ptr<const TileSnapshot>> cells;
    uint64_t fetched = 0;
};

// Inclusive cell range of the box with its ring, or false when the cell count is not positive,
// exceeds the limit or does not fit 64 bits.
bool ring_cells(const WorldRect& box, double cell_size, CellRange& out) {
    // Cells 0..3 by 0..1 become the ring -1..4 by -1..2, which is 6 x 4 = 24 cells. `out` is
    // written only on success.
    const CellRange range = cell_range(box, cell_size);
    CellRange ring;
    if (range.x1 < range.x0 || range.y1 < range.y0) return false;
    if (__builtin_sub_overflow(range.x0, 1, &ring.x0) ||
        __builtin_sub_overflow(range.y0, 1, &ring.y0) ||
        __builtin_add_overflow(range.x1, 1, &ring.x1) ||
        __builtin_add_overflow(range.y1, 1, &ring.y1)) {
        return false;
    }
    const int64_t count = cell_count(ring);
    if (count <= 0 || count > kMaxCellSnapshots) return false;
    out = ring;
    return true;
}

// Takes the document by non-const reference and so has to finish before any band reads it. The box
// passed in must cover every sample position, because render_rows has no way to fetch a cell
// later.
SnapshotSet fetch_snapshots(Document& document, const WorldRect& box, const PixelBox& pixels,
                            double zoom, double reach) {
    SnapshotSet set;
    const double c = document.cell_size;
    CellRange ring;
    // A cell snapshot holds spans reaching at most one cell beyond its cell, so a reach beyond
    // the cell size (a pixel wider than two cells) needs the region snapshot as well.
    const bool use_cells =
        c * 0.0625 * zoom <= kMaxCellScreenUnits && reach <= c && ring_cells(box, c, ring);
    if (!use_cells) {
        const int32_t longer = std::max(pixels.x1 - pixels.x0, pixels.y1 - pixels.y0);
        // One bin per 32 pixels of the longer side, held to 4..64: 800 pixels give 25, 100 pixels
        // give 4 and 4000 pixels give 64 instead of 125.
        const auto bins = static_cast<int32_t>(std::ceil(static_cast<double>(longer) * 0.03125));
        set.region = snapshot_region(document, box, reach, std::max(4, std::min(64, bins)));
        set.fetched = 1;
        return set;
    }
    for (int64_t ky = ring.y0; ky <= ring.y1; ++ky) {
        for (int64_t kx = ring.x0; kx <= ring.x1; ++kx) {
            const TileKey key{kx, ky};
            set.cells[key] = tile_snapshot(document, key, reach);
            ++set.fetched;
        }
    }
    return set;
}

// Everything the band workers share; read only while they run.
struct BandContext {
    // The pointers borrow render_region's arguments and locals, which have to outlive the last
    // band.
    const Document* document = nullptr;
    const PaperSettings* paper = nullptr;
    const SnapshotSet* snapshots = nullptr;
    const PixelMapping* mapping = nullptr;
    VisibleLayers visible;
    // A copy of the descriptor only: its data pointer still leads to the caller's bytes, and the
    // bands write through it.
    PixelBuffer target;
    PixelBox box;
    int32_t supersample = 1;
    // In world units, unlike the pixel_footprint option; -1 stands for no footprint.
    double footprint = -1.0;
    bool background_from_buffer = false;
    bool flat_paper = true;
    // Filled in for every paper but read only when flat_paper is set and the background does not
    // come from the buffer.
    PaperColor flat_color{};
};

// Undoes the channel order of write_pixel. The bytes are taken as they are: alpha is ignored and
// premultiplied colour is not divided back.
std::array<double, 3> buffer_color(const PixelBuffer& target, int32_t x, int32_t y) {
    const uint8_t* pixel = target.data + target.offset_of(x, y);
    const uint8_t red = target.channel_order == 1 ? pixel[2] : pixel[0];
    const uint8_t blue = target.channel_order == 1 ? pixel[0] : pixel[2];
    return {red / 255.0, pixel[1] / 255.0, blue / 255.0};
}

// `v` is red, green, blue, alpha, whatever the buffer's order. With premultiplied output a red of
// 0.8 under an alpha of 0.5 is stored as 0.4 x 255 = 102.
void write_pixel(const PixelBuffer& target, int32_t x, int32_t y, const std::array<double, 4>& v) {
    uint8_t* pixel = target.data + target.offset_of(x, y);
    // Premultiplied output scales the colour, already composited over the background, by the
    // strokes' alpha: bare paper becomes 0, 0, 0, 0.
    const double alpha = v[3];
    const uint8_t red = channel_byte(target.premultiplied ? v[0] * alpha : v[0]);
    const uint8_t green = channel_byte(target.premultiplied ? v[1] * alpha : v[1]);
    const uint8_t blue = channel_byte(target.premultiplied ? v[2] * alpha : v[2]);
    pixel[0] = target.channel_order == 1 ? blue : red;
    pixel[1] = green;
    pixel[2] = target.channel_order == 1 ? red : blue;
    pixel[3] = channel_byte(alpha);
}

// Closed on all four sides, so a point on a border shared by two cells counts as inside both; a
// NaN coordinate is inside nothing.
bool inside(const WorldRect& box, Vec2 p) {
    return p.x >= box.min_x && p.x <= box.max_x && p.y >= box.min_y && p.y <= box.max_y;
}

// Renders rows [row_begin, row_end) of the box.
void render_rows(const BandContext& context, int32_t row_begin, int32_t row_end) {
    const Document& document = *context.document;
    const int32_t s = context.supersample;
    const double samples = static_cast<double>(s) * static_cast<double>(s);
    // Consecutive samples mostly fall in one cell: remember the last one looked up.
    const TileSnapshot* last_cell = nullptr;

    // Rows are client rows of the frame, not offsets into the box. A band reads and writes only
    // pixels of its own rows, which is why bands need no locking between them.
    for (int32_t i = row_begin; i < row_end; ++i) {
        for (int32_t j = context.box.x0; j < context.box.x1; ++j) {
            std::array<double, 3> under{};
            // Read once before the samples, since write_pixel later replaces these very bytes; all
            // samples of the pixel share this background.
            if (context.background_from_buffer) under = buffer_color(context.target, j, i);
            std::array<double, 4> sum{};
            for (int32_t sy = 0; sy < s; ++sy) {
                for (int32_t sx = 0; sx < s; ++sx) {
                    // Samples sit at the centres of an s x s grid inside the pixel: with s = 2,
                    // column 10 is sampled at 10.25 and 10.75, with s = 1 at 10.5.
                    const double px = j + (sx + 0.5) / s;
                    const double py = i + (sy + 0.5) / s;
                    const Vec2 q = context.mapping->world_at(px, py);
                    std::array<double, 3> background = under;
                    if (!context.background_from_buffer) {
                        background = context.flat_paper
                                         ? context.flat_color
                                         : paper_color_at(&document, *context.paper, q, {px, py});
                    }
                    const TileSnapshot* snapshot = context.snapshots->region.get();
                    if (snapshot == nullptr) {
                        // Any cell whose closed rectangle holds q lists every span that reaches
                        // q (its margin covers the reach), so the last cell serves while it holds
                        // q; only then is the cell of q looked up.
                        if (last_cell == nullptr || !inside(last_cell->world_rect, q)) {
                            const TileKey key{cell_index(q.x, document.cell_size),
                                              cell_index(q.y, document.cell_size)};
                            // find, unlike operator[], never inserts, so the bands can search the
                            // shared map at the same time.
                            const auto found = context.snapshots->cells.find(key);
                            last_cell = found != context.snapshots->cells.end()
                                            ? found->second.get()
                                            : nullptr;
                        }
                        snapshot = last_cell;
                    }
                    // Such a sample adds nothing, not even background, yet still counts in the
                    // divisor below. The fetched cells therefore have to cover the whole box; its
                    // grown edges and the ring provide the slack.
                    if (snapshot == nullptr) continue;
                    if (snapshot->span_refs.empty()) {
                        // What shade_point gives where no span reaches: the clamped background.
                        for (size_t k = 0; k < 3; ++k) {
                            sum[k] += clamp_unit_nan_to_one(background[k]);
                        }
                        // sum[3] is left alone, because bare background has no stroke alpha.
                        continue;
                    }
                    // The colours come back already laid over the background, so the samples can
                    // be averaged as finished colours.
                    const std::array<double, 4> shaded = shade_point(
                        document, q, *snapshot, background, context.footprint, context.visible);
                    for (size_t k = 0; k < 4; ++k) sum[k] += shaded[k];
                }
            }
            std::array<double, 4> value{};
            // If one of four samples has alpha 1 and the rest 0, the pixel gets 0.25, stored as
            // byte 64.
            for (size_t k = 0; k < 4; ++k) value[k] = clamp_unit_nan_to_one(sum[k] / samples);
            write_pixel(context.target, j, i, value);
        }
    }
}

// Bands the rows are cut into: limited by the rows, the thread setting and one band per
// max(pixels_per_thread, 1024) pixels.
int64_t band_count(const PixelBox& box, const RenderOptions& options) {
    // For 800 x 600 pixels, 16384 pixels per thread and 8 threads, the limits are 600 rows, 8
    // threads and 480000 / 16384 = 29, so 8 bands result. A box of 100 x 100 pixels falls below
    // one full share and stays a single band.
    const int64_t threads = options.threads > 0 ? options.threads : hardware_threads();
    const int64_t rows = box.y1 - box.y0;
    const uint64_t pixels = static_cast<uint64_t>(box.x1 - box.x0) * static_cast<uint64_t>(rows);
    const uint64_t per_thread = std::max<uint64_t>(options.pixels_per_thread, kMinPixelsPerThread);
    const auto by_pixels = static_cast<int64_t>(std::max<uint64_t>(1, pixels / per_thread));
    return std::max<int64_t>(1, std::min({rows, threads, by_pixels}));
}

// outside[k] = round(k + 0.28 (136 - k)) and edge[k] = round(k + 0.7 (68 - k)), halves away
// from zero.
struct TintTables {
    // Pulls bytes 28% of the way to 136: 0 becomes 38 and 255 becomes 222.
    std::array<uint8_t, 256> outside{};
    // Pulls bytes 70% of the way to 68, so the border line is darker than the area beyond it: 0
    // becomes 48 and 255 becomes 124.
    std::array<uint8_t, 256> edge{};
};

const TintTables& tint_tables() {
    // Built on first use; C++ runs the initialiser of a local static once even if several threads
    // arrive together.
    static const TintTables tables = [] {
        TintTables t;
        for (int k = 0; k < 256; ++k) {
            t.outside[static_cast<size_t>(k)] =
                static_cast<uint8_t>(std::round(k + 0.28 * (136 - k)));
            t.edge[static_cast<size_t>(k)] = static_cast<uint8_t>(std::round(k + 0.7 * (68 - k)));
        }
        return t;
    }();
    return tables;
}

// Distance by which v lies beyond [lo, hi], or 0 within it: v = 12 against [0, 10] gives 2.
double axis_outside(double v, double lo, double hi) {
    return std::max({0.0, v - hi, lo - v});
}

}  // namespace

// Works in place on stored bytes, so a second call over the same pixels would tint them again. The
// view is sanitised here as well, because callers other than render_region may pass a raw one.
void tint_outside_world(const WorldRect& world_box, const CanvasView& view, int32_t width,
                        int32_t height, const FastRenderRect& clipped, uint8_t* data,
                        uint64_t stride, bool top_down) {
    const PixelBox box = clip_to_buffer(clipped, width, height);
    if (box.empty() || data == nullptr) return;
    const CanvasView v = sanitize_canvas_view(view);
    const PixelMapping mapping(v, width, height);
    const bool rotated = !(v.rotation_deg == 0.0);
    if (!rotated) {
        const Vec2 corners[4] = {mapping.world_at(box.x0, box.y0), mapping.world_at(box.x1, box.y0),
                                 mapping.world_at(box.x0, box.y1),
                                 mapping.world_at(box.x1, box.y1)};
        // The world box is convex, so four corners inside it put every pixel centre inside, and
        // the usual frame far from the limits costs four tests.
        if (std::all_of(std::begin(corners), std::end(corners),
                        [&](Vec2 c) { return inside(world_box, c); })) {
            return;
        }
    }
    const TintTables& tables = tint_tables();
    // One and a half pixels in world units, 0.5 at zoom 3; the lower bound keeps the divisor above
    // zero.
    const double edge_width = 1.5 / std::max(v.zoom, 1e-300);
    const uint64_t row_bytes = stride != 0 ? stride : static_cast<uint64_t>(width) * 4u;

    // Without rotation a pixel centre's x depends on its column only and y on its row only.
    std::vector<double> column_distance;
    // Computing each column once leaves only a lookup and a max per pixel in the loop below.
    if (!rotated) {
        column_distance.reserve(static_cast<size_t>(box.x1 - box.x0));
        for (int32_t j = box.x0; j < box.x1; ++j) {
            const double x = mapping.world_at(j + 0.5, 0.5).x;
            column_distance.push_back(axis_outside(x, world_box.min_x, world_box.max_x));
        }
    }
    for (int32_t i = box.y0; i < box.y1; ++i) {
        // In a bottom-up buffer of height 100, client row 0 is stored in row 99.
        const int32_t row = top_down ? i : height - 1 - i;
        uint8_t* pixels = data + static_cast<uint64_t>(row) * row_bytes;
        const double row_distance = rotated ? 0.0
                                            : axis_outside(mapping.world_at(0.5, i + 0.5).y,
                                                           world_box.min_y, world_box.max_y);
        for (int32_t j = box.x0; j < box.x1; ++j) {
            double d = 0.0;
            if (rotated) {
                const Vec2 q = mapping.world_at(j + 0.5, i + 0.5);
                // The larger axis distance counts, not the diagonal: 3 beyond one side and 4
                // beyond another gives 4, so the edge band keeps square corners.
                d = std::max(axis_outside(q.x, world_box.min_x, world_box.max_x),
                             axis_outside(q.y, world_box.min_y, world_box.max_y));
            } else {
                d = std::max(column_distance[static_cast<size_t>(j - box.x0)], row_distance);
            }
            // A centre exactly on the border has distance 0 and keeps its colour.
            if (!(d > 0.0)) continue;
            const std::array<uint8_t, 256>& table = d <= edge_width ? tables.edge : tables.outside;
            uint8_t* pixel = pixels + static_cast<uint64_t>(j) * 4u;
            // Bytes 0 to 2 hold the colours in either channel order and share one table, so the
            // order need not be known; byte 3 is alpha.
            for (int k = 0; k < 3; ++k) pixel[k] = table[pixel[k]];
        }
    }
}

bool render_region(Document* document, const CanvasView& view, int32_t width, int32_t height,
                   const FastRenderRect& rect, uint8_t* data, uint64_t size,
                   const PaperSettings& paper, const RenderOptions& options, RenderStats* stats) {
    const Clock::time_point start = Clock::now();
    PixelBuffer target;
    target.width = width;
    target.height = height;
    target.stride = options.stride;
    target.data = data;
    target.size = size;
    target.channel_order = options.channel_order;
    target.top_down = options.top_down;
    target.premultiplied = options.premultiplied;
    // Has to precede everything that touches the buffer, as the later offset arithmetic relies on
    // a valid size and stride.
    if (document == nullptr || !target.is_valid()) return false;

    const PixelBox box = clip_to_buffer(rect, width, height);
    if (box.empty()) {
        if (stats != nullptr) *stats = {elapsed_us(start), 1, 0, 0, 0, 0};
        return true;
    }

    const CanvasView v = sanitize_canvas_view(view);
    // One pixel at zoom 4 covers 0.25 world units. The division needs the sanitised zoom, not the
    // caller's.
    const double footprint =
        options.pixel_footprint > 0.0 ? options.pixel_footprint / std::max(1e-12, v.zoom) : -1.0;
    const int32_t supersample = std::clamp(options.supersample, 1, kMaxSupersample);
    const WorldRect world_limit{
        document->world_origin.x - kWorldReach, document->world_origin.y - kWorldReach,
        document->world_origin.x + kWorldReach, document->world_origin.y + kWorldReach};

    // Tests the clamped value, so a supersample option of 0 or less also takes this path.
    if (options.use_tile_rasterizer && supersample == 1) {
        TileRenderRequest request;
        request.view = v;
        request.width = width;
        request.height = height;
        request.x0 = box.x0;
        request.y0 = box.y0;
        request.x1 = box.x1;
        request.y1 = box.y1;
        request.data = data;
        request.stride = target.row_stride();
        request.paper = paper;
        request.options = options;
        // The copied options may still hold an unclamped value such as 0.
        request.options.supersample = 1;
        request.footprint = footprint;
        request.threads = options.threads > 0 ? options.threads : hardware_threads();
        RenderStats tile_stats;
        if (!rasterize_tiles(*document, request, &tile_stats)) return false;
        if (options.tint_outside_world) {
            tint_outside_world(world_limit, v, width, height,
                               {box.x0, box.y0, box.x1 - box.x0, box.y1 - box.y0}, data,
                               target.row_stride(), options.top_down);
        }
        if (stats != nullptr) {
            *stats = tile_stats;
            // Replaces the rasteriser's own time with that of the whole call, tinting included.
            stats->render_us = elapsed_us(start);
        }
        return true;
    }

    const PixelMapping mapping(v, width, height);
    const WorldRect corners = world_box_of(mapping, box);
    // Two pixels of margin in world units, 1.0 at zoom 2, so that rounding in the mapping cannot
    // push a sample out of the fetched area.
    const double grow = 2.0 / std::max(v.zoom, 1e-12);
    const WorldRect world_box{corners.min_x - grow, corners.min_y - grow, corners.max_x + grow,
                              corners.max_y + grow};
    // Half the footprint: how far from a sample point a stroke can still matter, and so how far
    // the snapshots have to look beyond their own area.
    const double reach = footprint > 0.0 ? footprint / 2.0 : 0.0;
    const SnapshotSet snapshots = fetch_snapshots(*document, world_box, box, v.zoom, reach);

    BandContext context;
    context.document = document;
    context.mapping = &mapping;
    context.paper = &paper;
    context.snapshots = &snapshots;
    context.visible = visible_layers(*document);
    context.target = target;
    context.box = box;
    context.supersample = supersample;
    context.footprint = footprint;
    context.background_from_buffer = options.background_from_buffer;
    context.flat_paper = paper_is_flat(paper);
    // Flat paper has the same colour everywhere, so one evaluation at an arbitrary point serves
    // every sample.
    context.flat_color = paper_color_at(document, paper, {0.0, 0.0}, {0.0, 0.0});

    const int64_t bands = band_count(box, options);
    const int64_t rows = box.y1 - box.y0;
    // Rounding up can leave fewer bands than planned: 10 rows in 6 bands give 2 rows each and only
    // 5 used bands. Clipping left at least one row and band_count returns at least 1, so neither
    // division is by zero.
    const int64_t band_rows = (rows + bands - 1) / bands;
    const auto used_bands = static_cast<int32_t>((rows + band_rows - 1) / band_rows);
    const bool rendered = run_bands(used_bands, static_cast<int32_t>(bands), [&](int32_t band) {
        const int64_t first = box.y0 + band * band_rows;
        // The last band may be shorter: 10 rows cut by 3 end in a band of one row.
        const int64_t end = std::min<int64_t>(first + band_rows, box.y1);
        render_rows(context, static_cast<int32_t>(first), static_cast<int32_t>(end));
    });
    // Leaves before tinting, and `stats` keeps its earlier contents.
    if (!rendered) return false;

    if (options.tint_outside_world) {
        tint_outside_world(world_limit, v, width, height,
                           {box.x0, box.y0, box.x1 - box.x0, box.y1 - box.y0}, data,
                           target.row_stride(), options.top_down);
    }
    if (stats != nullptr) {
        *stats = {elapsed_us(start), static_cast<uint64_t>(bands), snapshots.fetched, 0, 0, 0};
    }
    return true;
}

}  // namespace tarnwick
