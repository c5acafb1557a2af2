#include "render/tile_rasterizer.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>
#include <limits>
#include <new>

#include "engine/cell_grid.h"
#include "render/band_workers.h"
#include "render/channel_units_internal.h"
#include "render/completed_prefix_cache.h"
#include "render/pixel_buffer.h"
#include "render/simd_level.h"
#include "render/tile_render_internal.h"
#include "render/tile_snapshot.h"

namespace tarnwick {

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint64_t kMinPixelsPerThread = 1024;

uint64_t elapsed_us(Clock::time_point start) {
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start);
    return static_cast<uint64_t>(std::max<int64_t>(us.count(), 0));
}

// Up to this many pixels of rounding, a job's fixed one-pixel margins (its box is a pixel wider
// than its bounds, its outer capsule a pixel wider than the span's reach and its core a pixel
// narrower than the span's fully covered core) cover it, and the job is made as always. Beyond
// it, which takes span ends some 1e13 pixels outside the frame, or a deep zoom far from the
// world origin, the margins grow by the rounding reach, so that every pixel near an uncertain
// edge takes the per-pixel decision.
constexpr double kRoundingCovered = 0.5;

// World point -> target pixel, the inverse of PixelMapping::world_at.
struct PixelProjection {
    double cx = 0.0;
    double cy = 0.0;
    double zoom = 1.0;
    double half_width = 0.5;
    double half_height = 0.5;
    bool rotated = false;
    double cos = 1.0;
    double sin = 0.0;

    Vec2 pixel_at(double x, double y) const {
        const double dx = x - cx;
        const double dy = y - cy;
        if (!rotated) return {dx * zoom + half_width, dy * zoom + half_height};
        return {(dx * cos + dy * sin) * zoom + half_width,
                (dy * cos - dx * sin) * zoom + half_height};
    }

    // How far, in pixels, a job's pixel decisions (its box, its outer capsule and its core) can
    // stray through rounding from those each pixel's coverage takes in world coordinates, for
    // pixel geometry within `magnitude`: |x| + |y| over the job's projected box is at most that,
    // with the outer radius added for its capsule and core. With u = 2^-53 and every length
    // below in pixels:
    // - a pixel's world point, the banded path's and this path's alike, is the view centre plus
    //   the pixel's offset, rounded: within u (zoom (|cx| + |cy|) + 2 (half width + half
    //   height)) of the image of the pixel's centre; the bounds test at it rounds by u of its
    //   coordinates, as does the centre of a stamped dab;
    // - the capsule distance from it: every difference rounds relative to its result, and the
    //   foot point p0 + t (p1 - p0) by u of its coordinates, so the distance is within
    //   u (|foot| + 4 (|q - p0| + |p1 - p0| + |q - foot| + max(r0, r1))) of the distance to a
    //   point of the exact segment (never nearer than the segment, and farther by at most the
    //   rounding of t, 8u (|q - p0| + |p1 - p0|) along it) less a radius between r0 and r1;
    // - projecting a point: 3u of its pixel coordinates and the half sizes;
    // - the row extents (corners, edge lines and end discs in pixel space): 32u of the
    //   capsule's coordinates and radius.
    // Every length there is at most twice magnitude' (the magnitude plus the half sizes) and
    // |foot| is at most zoom (|cx| + |cy|) plus one of them, so the sum is below
    // u (4 zoom (|cx| + |cy|) + 128 magnitude'); the bound below is twice that, its part that
    // depends on the frame alone taken once per render by set_rounding.
    double rounding_reach(double magnitude) const {
        return frame_reach + kPerMagnitude * magnitude;
    }

    // What a job's one-pixel margins grow by: 0 while they cover the rounding reach, else that
    // reach. One comparison for a job in an ordinary frame.
    double margin_growth(double magnitude) const {
        return magnitude > covered_magnitude ? rounding_reach(magnitude) : 0.0;
    }

    // After the view values are set.
    void set_rounding() {
        constexpr double u = 0x1p-53;
        frame_reach =
            u * (8.0 * zoom * (std::abs(cx) + std::abs(cy)) + 256.0 * (half_width + half_height));
        // A view with no finite bound takes every per-pixel decision.
        if (!(frame_reach < std::numeric_limits<double>::infinity()))
            frame_reach = std::numeric_limits<double>::infinity();
        covered_magnitude = (kRoundingCovered - frame_reach) / kPerMagnitude;
    }

    static constexpr double kPerMagnitude = 256.0 * 0x1p-53;
    double frame_reach = 0.0;
    double covered_magnitude = 0.0;  // the margins cover the rounding up to this magnitude
};

bool finite_all(std::initializer_list<double> values) {
    return std::all_of(values.begin(), values.end(), [](double v) { return std::isfinite(v); });
}

// The job of one span ref, or false when the span cannot reach the rectangle.
bool make_job(const Document& document, const SpanRef& ref, uint32_t ref_index,
              const PixelProjection& projection, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
              double margin, double footprint_term, TileSpanJob& job) {
    const Stroke& stroke = document.strokes[static_cast<size_t>(ref.stroke_index)];
    WorldRect b = ref.bounds;
    if (margin > 0.0) b = {b.min_x - margin, b.min_y - margin, b.max_x + margin, b.max_y + margin};
    const Vec2 corners[4] = {
        projection.pixel_at(b.min_x, b.min_y), projection.pixel_at(b.max_x, b.min_y),
        projection.pixel_at(b.min_x, b.max_y), projection.pixel_at(b.max_x, b.max_y)};
    double min_x = corners[0].x;
    double min_y = corners[0].y;
    double max_x = corners[0].x;
    double max_y = corners[0].y;
    for (const Vec2& c : corners) {
        if (!std::isfinite(c.x) || !std::isfinite(c.y)) return false;
        min_x = std::min(min_x, c.x);
        min_y = std::min(min_y, c.y);
        max_x = std::max(max_x, c.x);
        max_y = std::max(max_y, c.y);
    }
    // At least the largest |x| + |y| of the corners.
    const double magnitude =
        std::max(std::abs(min_x), std::abs(max_x)) + std::max(std::abs(min_y), std::abs(max_y));
    const double box_slack = projection.margin_growth(magnitude);
    if (box_slack > 0.0) {
        min_x -= box_slack;
        min_y -= box_slack;
        max_x += box_slack;
        max_y += box_slack;
    }
    job = TileSpanJob{};
    job.ref_index = ref_index;
    job.layer_id = stroke.layer_id;
    job.x0 = std::max(x0, pixel_floor(min_x - 0.5));
    job.y0 = std::max(y0, pixel_floor(min_y - 0.5));
    job.x1 = std::min(x1, pixel_ceil(max_x - 0.5) + 1);
    job.y1 = std::min(y1, pixel_ceil(max_y - 0.5) + 1);
    if (job.x0 >= job.x1 || job.y0 >= job.y1) return false;

    if (ref.span_index >= 0 && static_cast<uint64_t>(ref.span_index) < stroke.spans.size() &&
        stroke.tip_id <= 0 && !stroke.oriented) {
        const StrokeSpan& span = stroke.spans[static_cast<size_t>(ref.span_index)];
        const double larger = std::max(span.r0, span.r1);
        const double reach = span_radius(document, stroke, span) +
                             std::max(0.0, (footprint_term - document.min_radius) * 0.5) + larger;
        const double outer = reach * projection.zoom + 1.0;
        // The span's ends lie in its bounds: the corners' magnitude is also theirs.
        const double slack = projection.margin_growth(magnitude + outer);
        if (std::isfinite(reach) && reach >= 0.0 && slack < kPixelLimit) {
            const Vec2 p0 = projection.pixel_at(span.p0.x, span.p0.y);
            const Vec2 p1 = projection.pixel_at(span.p1.x, span.p1.y);
            job.p0x = p0.x;
            job.p0y = p0.y;
            job.p1x = p1.x;
            job.p1y = p1.y;
            job.outer_radius = outer + slack;
            job.capsule_valid = finite_all({p0.x, p0.y, p1.x, p1.y, job.outer_radius});
            if (job.capsule_valid) {
                const double rmax = std::max({span.r0, span.r1, 0.0});
                const double core = -0.5 * std::max(std::min(rmax * 0.001, 1e-6), footprint_term) -
                                    (1.0 - std::clamp(span.hardness, 0.0, 1.0)) * rmax +
                                    std::min(span.r0, span.r1);
                if (std::isfinite(core) && core > 0.0)
                    job.core_radius = core * projection.zoom - 1.0 - slack;
            }
        }
    }
    return true;
}

void widen(double x, double& xmin, double& xmax) {
    xmin = std::min(xmin, x);
    xmax = std::max(xmax, x);
}

}  // namespace

bool capsule_row_extent(Vec2 p0, Vec2 p1, double radius, double y, double& xmin, double& xmax) {
    double lo = std::numeric_limits<double>::infinity();
    double hi = -std::numeric_limits<double>::infinity();
    for (const Vec2& p : {p0, p1}) {
        const double dy = y - p.y;
        const double h2 = radius * radius - dy * dy;
        if (h2 >= 0.0) {
            const double h = std::sqrt(h2);
            widen(p.x - h, lo, hi);
            widen(p.x + h, lo, hi);
        }
    }
    const double ex = p1.x - p0.x;
    const double ey = p1.y - p0.y;
    const double length = std::sqrt(ex * ex + ey * ey);
    if (length > 1e-12) {
        const double ox = radius * -ey / length;
        const double oy = radius * ex / length;
        const Vec2 corner[4] = {{p0.x + ox, p0.y + oy},
                                {p1.x + ox, p1.y + oy},
                                {p1.x - ox, p1.y - oy},
                                {p0.x - ox, p0.y - oy}};
        for (int k = 0; k < 4; ++k) {
            const Vec2 a = corner[k];
            const Vec2 b = corner[(k + 1) % 4];
            if (std::abs(b.y - a.y) > 1e-12) {
                const double s = (y - a.y) / (b.y - a.y);
                if (s >= 0.0 && s <= 1.0) widen(a.x + s * (b.x - a.x), lo, hi);
            } else if (std::abs(y - a.y) <= 1e-9) {
                widen(a.x, lo, hi);
                widen(b.x, lo, hi);
            }
        }
    }
    if (!(lo <= hi)) return false;
    xmin = lo;
    xmax = hi;
    return true;
}

std::unique_ptr<TileScratch> make_tile_scratch(bool pigment) {
    auto scratch = std::make_unique<TileScratch>();
    const auto n = static_cast<size_t>(kTilePixels);
    scratch->world.assign(n + kVectorSlack, Vec2{});
    scratch->values.assign(n + kVectorSlack, 0.0);
    scratch->runs.assign(3 * static_cast<size_t>(kTileSide), PixelRun{});
    scratch->background.assign(n, {});
    scratch->background_alpha.assign(n, 0.0);
    scratch->layer.assign(n, {});
    if (pigment) {
        scratch->layer_latent.assign(n, PigmentLatent{});
        scratch->has_latent.assign(n, 0);
        scratch->stroke_latent.assign(n, PigmentLatent{});
    }
    scratch->row_extents.assign(64, RowExtentMemo{});
    scratch->stroke_coverage.assign(n + kVectorSlack, 0.0);
    scratch->stroke_best.assign(n + kVectorSlack, 0.0);
    scratch->stroke_color.assign(n + kVectorSlack, &kNoStrokeColor);
    scratch->density_sum.assign(n, 0.0);
    scratch->last_span.assign(n, 0);
    scratch->last_span_valid.assign(n, 0);
    scratch->in_layer.assign(n, 0);
    scratch->layer_list.assign(n, 0);
    scratch->painted.assign(n, 0);
    return scratch;
}

void run_tile_loop(const TileRenderContext& context, TileScratch& scratch,
                   std::atomic<uint32_t>& counter) {
    for (;;) {
        const uint32_t tile = counter.fetch_add(1, std::memory_order_seq_cst);
        if (tile >= static_cast<uint32_t>(context.tiles)) return;
        rasterize_tile(context, tile, scratch);
    }
}

bool rasterize_tiles(Document& document, const TileRenderRequest& request, RenderStats* stats) {
    const Clock::time_point start = Clock::now();
    if (request.width <= 0 || request.height <= 0 || request.data == nullptr ||
        request.options.supersample != 1) {
        return false;
    }
    const int32_t x0 = std::max(request.x0, 0);
    const int32_t y0 = std::max(request.y0, 0);
    const int32_t x1 = std::min(request.x1, request.width);
    const int32_t y1 = std::min(request.y1, request.height);
    if (x0 >= x1 || y0 >= y1) {
        // Only the first three counters are written for an empty rectangle.
        if (stats != nullptr) {
            stats->render_us = 0;
            stats->threads = 1;
            stats->snapshots = 0;
        }
        return true;
    }

    const double f = request.footprint;
    const bool footprint_valid = std::isfinite(f) && f > 0.0;
    const double margin = footprint_valid ? std::max(0.0, (f - document.min_radius) * 0.5) : 0.0;
    const double half_footprint = footprint_valid ? f * 0.5 : 0.0;
    const double footprint_term = footprint_valid ? f : document.min_radius;

    const CanvasView& v = request.view;
    const PixelMapping mapping(v, request.width, request.height);
    PixelProjection projection;
    projection.cx = v.center_x;
    projection.cy = v.center_y;
    projection.zoom = v.zoom;
    projection.half_width = std::max(request.width, 1) * 0.5;
    projection.half_height = std::max(request.height, 1) * 0.5;
    projection.rotated = !(v.rotation_deg == 0.0);
    if (projection.rotated) {
        const double r = v.rotation_deg * 0.017453292519943295;
        projection.cos = std::cos(r);
        projection.sin = std::sin(r);
    }
    projection.set_rounding();

    // World box of the rectangle's corners, grown by two pixels.
    const Vec2 corners[4] = {mapping.world_at(x0, y0), mapping.world_at(x1, y0),
                             mapping.world_at(x0, y1), mapping.world_at(x1, y1)};
    WorldRect world{corners[0].x, corners[0].y, corners[0].x, corners[0].y};
    for (const Vec2& c : corners) {
        world.min_x = std::min(world.min_x, c.x);
        world.min_y = std::min(world.min_y, c.y);
        world.max_x = std::max(world.max_x, c.x);
        world.max_y = std::max(world.max_y, c.y);
    }
    const double grow = 2.0 / std::max(v.zoom, 1e-12);
    world = {world.min_x - grow, world.min_y - grow, world.max_x + grow, world.max_y + grow};

    const std::shared_ptr<const TileSnapshot> snapshot =
        snapshot_region(document, world, half_footprint, 0);
    if (snapshot == nullptr) return false;
    const VisibleLayers visible = visible_layers(document);

    const int32_t w = x1 - x0;
    const int32_t h = y1 - y0;
    const int32_t columns = (w + kTileSide - 1) / kTileSide;
    const int32_t rows = (h + kTileSide - 1) / kTileSide;
    const int32_t tiles = columns * rows;
    const uint64_t per_thread =
        std::max<uint64_t>(request.options.pixels_per_thread, kMinPixelsPerThread);
    const uint64_t pixels = static_cast<uint64_t>(w) * static_cast<uint64_t>(h);
    const int64_t by_pixels = static_cast<int64_t>(std::max<uint64_t>(1, pixels / per_thread));
    const auto workers = static_cast<int32_t>(
        std::max<int64_t>(1, std::min<int64_t>({tiles, std::max(request.threads, 1), by_pixels})));

    // Span jobs, in snapshot order. Each ref's job depends on that ref alone: with several
    // workers and many refs they are made in slices on the workers, then packed in order in
    // place.
    const std::vector<SpanRef>& refs = snapshot->span_refs;
    std::vector<TileSpanJob> jobs(refs.size());
    std::vector<uint8_t> kept(refs.size(), 0);
    const auto make_jobs = [&](size_t begin, size_t end) {
        for (size_t i = begin; i < end; ++i) {
            const SpanRef& ref = refs[i];
            if (ref.stroke_index < 0 ||
                static_cast<uint64_t>(ref.stroke_index) >= document.strokes.size()) {
                continue;
            }
            const Stroke& stroke = document.strokes[static_cast<size_t>(ref.stroke_index)];
            if (!stroke.visible || !stroke.enabled) continue;
            const bool layer_drawn = std::any_of(
                visible.layers.begin(), visible.layers.end(),
                [&](const VisibleLayer& layer) { return layer.layer_id == stroke.layer_id; });
            if (!layer_drawn) continue;
            kept[i] = make_job(document, ref, static_cast<uint32_t>(i), projection, x0, y0, x1, y1,
                               margin, footprint_term, jobs[i])
                          ? 1
                          : 0;
        }
    };
    constexpr size_t kRefsPerSlice = 2048;
    const size_t slices = (refs.size() + kRefsPerSlice - 1) / kRefsPerSlice;
    if (workers == 1 || slices < 2 ||
        !run_bands(static_cast<int32_t>(slices), workers, [&](int32_t k) {
            const size_t begin = static_cast<size_t>(k) * kRefsPerSlice;
            make_jobs(begin, std::min(refs.size(), begin + kRefsPerSlice));
        })) {
        make_jobs(0, refs.size());
    }
    size_t job_count = 0;
    for (size_t i = 0; i < refs.size(); ++i) {
        if (kept[i] == 0) continue;
        if (job_count != i) jobs[job_count] = jobs[i];
        ++job_count;
    }
    jobs.resize(job_count);

    // Tile lists by counting sort: each list in ascending job order.
    std::vector<uint32_t> offsets(static_cast<size_t>(tiles) + 1, 0);
    for (const TileSpanJob& job : jobs) {
        for (int32_t ty = (job.y0 - y0) / kTileSide; ty <= (job.y1 - 1 - y0) / kTileSide; ++ty) {
            for (int32_t tx = (job.x0 - x0) / kTileSide; tx <= (job.x1 - 1 - x0) / kTileSide; ++tx)
                ++offsets[static_cast<size_t>(ty * columns + tx) + 1];
        }
    }
    for (size_t t = 0; t < static_cast<size_t>(tiles); ++t) offsets[t + 1] += offsets[t];
    std::vector<uint32_t> tile_jobs(offsets.back());
    {
        std::vector<uint32_t> cursor(offsets.begin(), offsets.end() - 1);
        for (uint32_t j = 0; j < jobs.size(); ++j) {
            const TileSpanJob& job = jobs[j];
            for (int32_t ty = (job.y0 - y0) / kTileSide; ty <= (job.y1 - 1 - y0) / kTileSide;
                 ++ty) {
                for (int32_t tx = (job.x0 - x0) / kTileSide; tx <= (job.x1 - 1 - x0) / kTileSide;
                     ++tx)
                    tile_jobs[cursor[static_cast<size_t>(ty * columns + tx)]++] = j;
            }
        }
    }

    std::atomic<uint64_t> layer_restored{0};
    std::atomic<uint64_t> live_restored{0};
    TileRenderContext context;
    context.columns = columns;
    context.tiles = tiles;
    context.x0 = x0;
    context.y0 = y0;
    context.x1 = x1;
    context.y1 = y1;
    context.mapping = mapping;
    context.flat_paper = paper_is_flat(request.paper);
    context.flat_color = paper_color_at(&document, request.paper, {0.0, 0.0}, {0.0, 0.0});
    {
        const bool premultiplied = request.options.premultiplied;
        const PaperColor& f0 = context.flat_color;
        const uint8_t r = channel_byte(premultiplied ? 0.0 : clamp_unit_nan_to_one(f0[0]));
        const uint8_t g = channel_byte(premultiplied ? 0.0 : clamp_unit_nan_to_one(f0[1]));
        const uint8_t b = channel_byte(premultiplied ? 0.0 : clamp_unit_nan_to_one(f0[2]));
        context.flat_bytes = {request.options.channel_order == 1 ? b : r, g,
                              request.options.channel_order == 1 ? r : b, 0};
    }
    for (size_t k = 0; k < context.flat_row.size(); k += 4)
        std::copy(context.flat_bytes.begin(), context.flat_bytes.end(),
                  context.flat_row.begin() + k);
    for (size_t k = 0; k < 256; ++k)
        context.byte_round_trip[k] = channel_byte(channel_unit(static_cast<uint8_t>(k)));
    context.request = &request;
    context.height = request.height;
    context.width = request.width;
    context.bgra = request.options.channel_order == 1;
    context.document = &document;
    context.tile_offsets = offsets.data();
    context.visible = &visible;
    context.jobs = jobs.data();
    context.tile_jobs = tile_jobs.data();
    context.pigment = visible.pigment;
    context.mixer =
        visible.mixer != nullptr ? visible.mixer : &get_color_mixer(document.mixer_mode);
    context.rgb_mixer = context.mixer == &get_color_mixer(0);
    context.completed_strokes = document.live_stroke.active
                                    ? document.live_stroke.stroke_index
                                    : static_cast<int64_t>(document.strokes.size());
    PrefixCacheRequest cache_request;
    cache_request.width = request.width;
    cache_request.height = request.height;
    cache_request.center_x = v.center_x;
    cache_request.center_y = v.center_y;
    cache_request.zoom = v.zoom;
    cache_request.rotation_deg = v.rotation_deg;
    cache_request.footprint = f;
    cache_request.enabled = request.options.use_prefix_cache;
    cache_request.budget = request.options.prefix_cache_budget;
    cache_request.rgb_mixer = context.rgb_mixer;
    cache_request.completed_strokes = context.completed_strokes;
    const PrefixCacheUse cache = set_up_prefix_cache(document, visible, cache_request);
    context.prefix_cache = cache.cache;
    context.live_cached_stroke = cache.live_index;
    context.live_span_cut = cache.live_cut;
    context.snapshot = snapshot.get();
    context.footprint_valid = footprint_valid;
    context.footprint = f;
    context.bounds_margin = margin;
    context.simd = simd_level();
    context.layer_pixels_restored = &layer_restored;
    context.live_pixels_restored = &live_restored;

    std::atomic<uint32_t> counter{0};
    try {
        if (workers == 1) {
            const std::unique_ptr<TileScratch> scratch = make_tile_scratch(context.pigment);
            run_tile_loop(context, *scratch, counter);
        } else {
            // A worker whose scratch cannot be allocated leaves its tiles to the others.
            run_bands(workers, workers, [&](int32_t) {
                const std::unique_ptr<TileScratch> scratch = make_tile_scratch(context.pigment);
                run_tile_loop(context, *scratch, counter);
            });
            if (counter.load() < static_cast<uint32_t>(tiles)) {
                const std::unique_ptr<TileScratch> scratch = make_tile_scratch(context.pigment);
                run_tile_loop(context, *scratch, counter);
            }
        }
    } catch (const std::bad_alloc&) {
        return false;
    }

    if (stats != nullptr) {
        *stats = {elapsed_us(start),
                  static_cast<uint64_t>(workers),
                  1,
                  layer_restored.load(),
                  live_restored.load(),
                  cache.cache != nullptr ? cache.cache->bytes_used : 0};
    }
    return true;
}

}  // namespace tarnwick
