/*
 * Keeps a frame of four bytes per pixel in `front` and brings it up to date with as little drawing
 * as it can. update_frame compares view, paper and options with those of the last success, then
 * draws the whole frame, moves the old pixels and fills the holes, or repaints dirty areas. Large
 * repaints may be drawn small in `back` and widened, which sets needs_refine. plan_refine followed
 * by refine_step calls then redraws the frame in full-size tiles, and complete_frame finishes it
 * in one call. When drawing fails in these calls, `valid` is cleared and the next update draws
 * everything.
 */
#include "render/frame_cache.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <exception>
#include <limits>
#include <utility>
#include <vector>

#include "foundation/logging.h"
#include "render/paper_shading.h"
#include "render/pixel_buffer.h"

namespace tarnwick {

namespace {

using Clock = std::chrono::steady_clock;

// Limits only what choose_downsample returns; update_frame uses the policy's preview_downsample as
// given.
constexpr int32_t kMaxDownsample = 4;

uint64_t elapsed_since(Clock::time_point start) {
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start);
    return static_cast<uint64_t>(std::max<int64_t>(us.count(), 0));
}

// The fields that make a frame drawn with other options a different picture.
bool options_differ(const RenderOptions& a, const RenderOptions& b) {
    // Stride and pixels per worker are not compared, so changing them alone causes no redraw.
    return a.supersample != b.supersample || a.top_down != b.top_down ||
           a.premultiplied != b.premultiplied || a.channel_order != b.channel_order ||
           !(a.pixel_footprint == b.pixel_footprint) || a.use_prefix_cache != b.use_prefix_cache ||
           a.prefix_cache_budget != b.prefix_cache_budget;
}

bool same_view(const CanvasView& a, const CanvasView& b) {
    // Exact comparison works because both sides have been through sanitize_canvas_view.
    return a.center_x == b.center_x && a.center_y == b.center_y && a.zoom == b.zoom &&
           a.rotation_deg == b.rotation_deg;
}

// The options of a render at `factor`: those given, with the policy's pixels per worker when the
// render is reduced and the policy has a figure of its own.
RenderOptions options_at(const RenderOptions& options, const FrameUpdatePolicy& policy,
                         int32_t factor) {
    RenderOptions at = options;
    // The policy's function may be empty, and calling an empty one would throw.
    if (factor > 1 && policy.reduced_pixels_per_thread) {
        at.pixels_per_thread = policy.reduced_pixels_per_thread(factor);
    }
    return at;
}

// Widens a small render (small_w x small_h, rows of small_w x 4 bytes) by nearest neighbour into
// `rect` of a width x height frame (rows of width x 4 bytes; the rect lies inside it): frame pixel
// (x, y) takes small pixel (min(x small_w / width, small_w - 1), min(y small_h / height,
// small_h - 1)). Each column's source is found once; the source row grows with the frame row, so
// a row that takes the same source row as the one above is a copy of it.
void widen_nearest(const uint8_t* small, int32_t small_w, int32_t small_h, uint8_t* frame,
                   int32_t width, int32_t height, const FastRenderRect& rect) {
    if (rect.width <= 0 || rect.height <= 0) return;
    std::vector<uint32_t> columns(static_cast<size_t>(rect.width));
    // The product is taken in 64 bits so that large frames cannot overflow it. For a frame 10 wide
    // and a render 2 wide, columns 0 to 4 take source 0 and columns 5 to 9 take source 1.
    for (int32_t i = 0; i < rect.width; ++i) {
        columns[static_cast<size_t>(i)] = static_cast<uint32_t>(
            std::min<int64_t>(int64_t{rect.x + i} * small_w / width, int64_t{small_w} - 1));
    }
    const size_t frame_row = static_cast<size_t>(width) * 4u;
    const size_t span = static_cast<size_t>(rect.width) * 4u;
    int64_t previous = -1;
    for (int32_t y = rect.y; y < rect.y + rect.height; ++y) {
        const int64_t source =
            std::min<int64_t>(int64_t{y} * small_h / height, int64_t{small_h} - 1);
        uint8_t* out =
            frame + static_cast<size_t>(y) * frame_row + static_cast<size_t>(rect.x) * 4u;
        // `previous` starts at -1, so the first row is always sampled, and the row copied here was
        // written by this same call.
        if (source == previous) {
            std::memcpy(out, out - frame_row, span);
            continue;
        }
        previous = source;
        const uint8_t* in = small + static_cast<size_t>(source) * static_cast<size_t>(small_w) * 4u;
        for (size_t i = 0; i < columns.size(); ++i) {
            std::memcpy(out + i * 4u, in + static_cast<size_t>(columns[i]) * 4u, 4);
        }
    }
}

// Work adds up over the rects of one update, while threads and cache bytes are peaks: rects drawn
// with 4 and 8 threads report 8, not 12.
void add_stats(RenderStats& total, const RenderStats& one) {
    total.render_us += one.render_us;
    total.snapshots += one.snapshots;
    total.layer_pixels_restored += one.layer_pixels_restored;
    total.live_pixels_restored += one.live_pixels_restored;
    total.threads = std::max(total.threads, one.threads);
    total.prefix_cache_bytes = std::max(total.prefix_cache_bytes, one.prefix_cache_bytes);
}

struct Changes {
    bool full = false;
    std::vector<WorldRect> rects;
};

// Empties the document's list of changes. The caller must then draw them or clear `valid`, or they
// are lost. The explicit clear is needed because a moved-from vector has unspecified contents.
Changes take_changes(Document& document) {
    Changes changes;
    changes.full = document.full_invalidation;
    changes.rects = std::move(document.dirty_rects);
    document.dirty_rects.clear();
    document.full_invalidation = false;
    return changes;
}

uint64_t area_of(const FastRenderRect& r) {
    // A negative side counts as zero; cast directly it would become a huge area.
    return static_cast<uint64_t>(std::max(r.width, 0)) *
           static_cast<uint64_t>(std::max(r.height, 0));
}

}  // namespace

// Counts the nesting of the cache's entry points; when the outermost one ends, a failure of the
// fast-render callback during it is logged once.
class FrameCache::CallScope {
public:
    explicit CallScope(FrameCache& cache) : cache_(cache) { ++cache_.call_depth_; }
    ~CallScope() {
        // If the callback fails for each of 20 tiles in one refine_step, one line is logged, when
        // that call's own scope brings the depth back to 0.
        if (--cache_.call_depth_ == 0 && cache_.callback_error_) {
            log_error("Fast-render callback failed: " + *cache_.callback_error_);
            cache_.callback_error_.reset();
        }
    }
    CallScope(const CallScope&) = delete;
    CallScope& operator=(const CallScope&) = delete;

private:
    FrameCache& cache_;
};

int32_t choose_downsample(uint64_t pixels, const FrameUpdatePolicy& policy) {
    // Without a budget, a cost figure or any pixels there is nothing to weigh, so full size is
    // used. The negated comparison also catches a NaN cost.
    if (policy.time_budget_us == 0 || !(policy.us_per_pixel > 0.0) || pixels == 0) return 1;
    const int32_t most = std::max(1, std::min(policy.max_downsample, kMaxDownsample));
    // Cost falls with the square of the factor. 2,000,000 pixels at 0.01 us cost 20,000 us at
    // factor 1 and 5,000 us at factor 2, so a budget of 8,000 us gives 2. If no factor fits, the
    // largest one allowed is returned.
    for (int32_t f = 1; f <= most; f *= 2) {
        const double cost = static_cast<double>(pixels) * policy.us_per_pixel /
                            (static_cast<double>(f) * static_cast<double>(f));
        if (cost <= static_cast<double>(policy.time_budget_us)) return f;
    }
    return most;
}

void FrameCache::clear_refine_plan() {
    refine_tiles.clear();
    refine_cursor = 0;
    refine_total = 0;
}

void FrameCache::resize(int32_t w, int32_t h) {
    if (w <= 0 || h <= 0) {
        width = 0;
        height = 0;
        // Swapping with an empty vector gives the memory back, which clear() would not do.
        std::vector<uint8_t>().swap(front);
        std::vector<uint8_t>().swap(back);
    } else if (w == width && h == height && !front.empty()) {
        // The same size again keeps the picture, its validity and any refine plan.
        return;
    } else {
        width = w;
        height = h;
        const size_t bytes = static_cast<size_t>(w) * static_cast<size_t>(h) * 4u;
        front.assign(bytes, 0);
        back.assign(bytes, 0);
    }
    valid = false;
    needs_refine = false;
    revision = 0;
    clear_refine_plan();
}

// A full-size draw: the frame's view and the drawn view are the same, so the callback is told
// factor 1.
bool FrameCache::render_rect(Document* document, const CanvasView& view, int32_t w, int32_t h,
                             const FastRenderRect& rect, uint8_t* data, uint64_t size,
                             uint64_t stride, const PaperSettings& paper,
                             const RenderOptions& options, RenderStats* stats) {
    return render_layers(document, view, w, h, rect, data, size, stride, paper, options, stats,
                         {sanitize_canvas_view(view), 1});
}

// Builds the picture from the bottom up: paper, then whatever the callback draws, then the
// document over what the buffer holds. Without a callback, a single render_region call gets both
// the paper and the document. Any stride the caller put in the options is replaced by `stride`.
bool FrameCache::render_layers(Document* document, const CanvasView& view, int32_t w, int32_t h,
                               const FastRenderRect& rect, uint8_t* data, uint64_t size,
                               uint64_t stride, const PaperSettings& paper,
                               const RenderOptions& options, RenderStats* stats,
                               const FastRenderFrame& frame) {
    const CallScope scope(*this);
    const CanvasView v = sanitize_canvas_view(view);
    RenderOptions copy = options;
    copy.stride = stride;
    // Turned on further down only once paper is in the buffer; otherwise old pixels would serve as
    // the background.
    copy.background_from_buffer = false;
    if (fast_render) {
        if (!paint_paper_region(document, v, w, h, rect, data, size, paper, copy)) return false;
        try {
            fast_render(v, w, h, data, stride, rect, frame);
        } catch (const std::exception& e) {
            // Only the first failure is kept. Drawing goes on, over the paper and whatever the
            // callback drew before it threw.
            if (!callback_error_) callback_error_ = e.what();
        } catch (...) {
            if (!callback_error_) callback_error_ = "unknown exception";
        }
        copy.background_from_buffer = true;
    }
    return render_region(document, v, w, h, rect, data, size, paper, copy, stats);
}

// Draws straight into `front`. The view, paper, options and revision are not recorded here;
// update_frame and complete_frame do that after success, and a new caller would have to do the
// same.
bool FrameCache::render_full(Document* document, const CanvasView& view, const PaperSettings& paper,
                             const RenderOptions& options, FrameUpdateResult* result) {
    const CallScope scope(*this);
    clear_refine_plan();
    RenderStats stats;
    const bool ok =
        render_rect(document, view, width, height, {0, 0, width, height}, front.data(),
                    front.size(), static_cast<uint64_t>(width) * 4u, paper, options, &stats);
    // Filled in on failure too, so the return value, not the result, tells whether the frame is
    // good.
    if (result != nullptr) {
        result->full = true;
        result->downsample = 1;
        result->stats = stats;
        result->rects = {FastRenderRect{0, 0, width, height}};
    }
    if (!ok) {
        valid = false;
        return false;
    }
    // The frame now shows the document as it stands, so its pending changes are spent. After a
    // failure they stay pending.
    if (document != nullptr) take_changes(*document);
    valid = true;
    needs_refine = false;
    return true;
}

bool FrameCache::render_downsampled(Document* document, const CanvasView& view,
                                    const PaperSettings& paper, const RenderOptions& options,
                                    int32_t factor, FrameUpdateResult* result) {
    if (factor <= 1) return render_full(document, view, paper, options, result);
    const CallScope scope(*this);
    clear_refine_plan();
    // Rounds down but never to zero: 1001 pixels at factor 2 give 500, and 3 pixels at factor 4
    // give 1.
    const int32_t small_w = std::max(width / factor, 1);
    const int32_t small_h = std::max(height / factor, 1);
    const CanvasView frame_view = sanitize_canvas_view(view);
    CanvasView small_view = frame_view;
    // Scaled by the true ratio, not by 1 / factor: for 1001 pixels drawn as 500 that is 500 /
    // 1001, which makes the small picture span the same width of canvas.
    small_view.zoom *= static_cast<double>(small_w) / static_cast<double>(width);
    const size_t small_bytes = static_cast<size_t>(small_w) * static_cast<size_t>(small_h) * 4u;
    // `back` is only ever grown here, because reprojection needs it to be at least as large as
    // `front`.
    if (back.size() < small_bytes) back.resize(small_bytes, 0);
    RenderStats stats;
    // The small render sits tightly packed at the start of `back`, hence the stride of small_w *
    // 4. The callback also gets the frame's own view and the factor.
    const bool ok = render_layers(document, small_view, small_w, small_h, {0, 0, small_w, small_h},
                                  back.data(), back.size(), static_cast<uint64_t>(small_w) * 4u,
                                  paper, options, &stats, {frame_view, factor});
    if (result != nullptr) {
        result->full = true;
        result->downsample = factor;
        result->stats = stats;
        result->rects = {FastRenderRect{0, 0, width, height}};
    }
    if (!ok) {
        valid = false;
        return false;
    }
    widen_nearest(back.data(), small_w, small_h, front.data(), width, height,
                  {0, 0, width, height});
    if (document != nullptr) take_changes(*document);
    valid = true;
    needs_refine = true;
    return true;
}

bool FrameCache::render_rect_downsampled(Document* document, const CanvasView& view,
                                         const PaperSettings& paper, const RenderOptions& options,
                                         const FastRenderRect& rect, int32_t factor,
                                         RenderStats* stats) {
    const CallScope scope(*this);
    if (factor <= 1) {
        return render_rect(document, view, width, height, rect, front.data(), front.size(),
                           static_cast<uint64_t>(width) * 4u, paper, options, stats);
    }
    // Clipped in 64 bits, where x + width cannot overflow. A rect at x = -10 with width 30 becomes
    // columns 0 to 19.
    const int64_t x0 = std::max<int64_t>(rect.x, 0);
    const int64_t y0 = std::max<int64_t>(rect.y, 0);
    const int64_t x1 = std::min<int64_t>(int64_t{rect.x} + rect.width, width);
    const int64_t y1 = std::min<int64_t>(int64_t{rect.y} + rect.height, height);
    // A rect wholly outside the frame is a success with nothing drawn, and `stats` keeps its
    // values.
    if (rect.width <= 0 || rect.height <= 0 || x0 >= x1 || y0 >= y1) return true;
    const int32_t small_w = std::max(width / factor, 1);
    const int32_t small_h = std::max(height / factor, 1);
    const CanvasView frame_view = sanitize_canvas_view(view);
    CanvasView small_view = frame_view;
    small_view.zoom *= static_cast<double>(small_w) / static_cast<double>(width);
    const size_t small_bytes = static_cast<size_t>(small_w) * static_cast<size_t>(small_h) * 4u;
    if (back.size() < small_bytes) back.resize(small_bytes, 0);
    const auto small_x = [&](int64_t x) {
        return std::min<int64_t>(x * small_w / width, small_w - 1);
    };
    const auto small_y = [&](int64_t y) {
        return std::min<int64_t>(y * small_h / height, small_h - 1);
    };
    // The last column is mapped from x1 - 1, the last pixel covered, so that every source pixel
    // needed for widening gets drawn. Columns 10 to 29 of a frame 100 wide, drawn 25 wide, need
    // small columns 2 to 7, six in all.
    const int64_t c0 = small_x(x0);
    const int64_t c1 = small_x(x1 - 1);
    const int64_t r0 = small_y(y0);
    const int64_t r1 = small_y(y1 - 1);
    const FastRenderRect small{static_cast<int32_t>(c0), static_cast<int32_t>(r0),
                               static_cast<int32_t>(c1 - c0 + 1),
                               static_cast<int32_t>(r1 - r0 + 1)};
    // The rect is drawn at its own place in the small frame, so widening finds it by the same
    // mapping. The rest of `back` may hold old data, but it is not read.
    if (!render_layers(document, small_view, small_w, small_h, small, back.data(), back.size(),
                       static_cast<uint64_t>(small_w) * 4u, paper, options, stats,
                       {frame_view, factor})) {
        return false;
    }
    widen_nearest(back.data(), small_w, small_h, front.data(), width, height,
                  {static_cast<int32_t>(x0), static_cast<int32_t>(y0),
                   static_cast<int32_t>(x1 - x0), static_cast<int32_t>(y1 - y0)});
    return true;
}

FrameUpdateResult FrameCache::update_frame(Document* document, const CanvasView& view,
                                           const PaperSettings& paper, const RenderOptions& options,
                                           const FrameUpdatePolicy& policy) {
    const CallScope scope(*this);
    const Clock::time_point start = Clock::now();
    FrameUpdateResult result;
    if (width <= 0 || height <= 0 || front.empty()) return result;
    const CanvasView v = sanitize_canvas_view(view);
    RenderOptions copy = options;
    copy.stride = static_cast<uint64_t>(width) * 4u;
    const uint64_t frame_pixels = static_cast<uint64_t>(width) * static_cast<uint64_t>(height);

    // Records what the frame now shows, and only on success. After a failed draw the old values
    // stay, but `valid` is false by then, so the next update draws in full without relying on
    // them.
    const auto finish = [&](bool ok) {
        if (ok) {
            last_view = v;
            last_paper = paper;
            last_options = copy;
            revision = document != nullptr ? document->revision : 0;
        }
        result.ok = ok;
        result.needs_refine = needs_refine;
        result.elapsed_us = elapsed_since(start);
        return result;
    };
    const auto full = [&]() { return finish(render_full(document, v, paper, copy, &result)); };

    if (!valid || paper != last_paper || options_differ(copy, last_options)) return full();

    if (!same_view(v, last_view)) {
        // An image fixed to the screen does not travel with the canvas, and moving the old pixels
        // would drag it along.
        const bool screen_image = paper.use_image && !paper.image_world_anchored;
        if (!policy.allow_reprojection || screen_image) return full();
        PixelBuffer source;
        source.width = width;
        source.height = height;
        source.stride = static_cast<uint64_t>(width) * 4u;
        source.data = front.data();
        source.size = front.size();
        source.channel_order = copy.channel_order;
        source.top_down = copy.top_down;
        source.premultiplied = copy.premultiplied;
        // Same layout as the source and different memory: the moved picture is built in `back`
        // while `front` is being read.
        PixelBuffer destination = source;
        destination.data = back.data();
        destination.size = back.size();
        ReprojectionPolicy reprojection;
        reprojection.reproject_block = policy.reproject_block;
        reprojection.reproject_padding = policy.reproject_padding;
        reprojection.reproject_merge_gap = policy.reproject_merge_gap;
        reprojection.reproject_max_fraction = policy.reproject_max_fraction;
        reprojection.reproject_clear = policy.reproject_clear;
        std::vector<FastRenderRect> holes;
        ReprojectionStats reprojection_stats;
        if (back.size() < front.size() ||
            !reproject_frame(source, last_view, v, &destination, reprojection, &holes,
                             &reprojection_stats)) {
            return full();
        }
        // The swap makes the moved picture current without a copy. The refine plan goes because
        // its progress belongs to the old picture.
        std::swap(front, back);
        result.reprojected = true;
        result.reprojection = reprojection_stats;
        clear_refine_plan();
        if (reprojection_stats.too_many_missed) {
            // With too little of the old frame left to use, the whole frame is drawn, at a factor
            // chosen from its full pixel count. That draw also takes the document's pending
            // changes.
            const int32_t f = choose_downsample(frame_pixels, policy);
            return finish(
                render_downsampled(document, v, paper, options_at(copy, policy, f), f, &result));
        }
        uint64_t area = 0;
        for (const FastRenderRect& r : holes) area += area_of(r);
        // One factor serves all holes and comes from their summed area, since the budget is for
        // the update and not for each rect.
        const int32_t f = choose_downsample(area, policy);
        result.downsample = f;
        const RenderOptions hole_options = options_at(copy, policy, f);
        for (const FastRenderRect& r : holes) {
            RenderStats stats;
            if (!render_rect_downsampled(document, v, paper, hole_options, r, f, &stats)) {
                // Holes not yet drawn still lack their pixels, so the frame cannot be kept.
                valid = false;
                return finish(false);
            }
            add_stats(result.stats, stats);
        }
        result.rects = holes;
        // Set even when the holes were drawn at full size or there were none, because the other
        // pixels were rendered for the old view and only moved.
        needs_refine = true;
    }

    // A change of view alone ends here. Holes show the current document, but moved pixels predate
    // its latest edits, so a new revision goes on to the dirty areas.
    if (document == nullptr || revision == document->revision) return finish(true);
    Changes changes = take_changes(*document);
    if (changes.full) {
        // A preview factor of 1 or less makes this a full-size draw that needs no refining.
        return finish(render_downsampled(document, v, paper,
                                         options_at(copy, policy, policy.preview_downsample),
                                         policy.preview_downsample, &result));
    }
    std::vector<FastRenderRect> client;
    for (const WorldRect& r : changes.rects) {
        // The negated comparisons skip inverted rects as well as those with a NaN side.
        if (!(r.max_x >= r.min_x) || !(r.max_y >= r.min_y)) continue;
        const FastRenderRect c =
            world_rect_to_client_rect(v, width, height, r, policy.dirty_padding);
        if (c.width > 0 && c.height > 0) client.push_back(c);
    }
    client = merge_rects(client, width, height, policy.dirty_merge_gap);
    uint64_t area = 0;
    for (const FastRenderRect& r : client) area += area_of(r);
    // With a fraction of 0.5, a frame of 1000 x 1000 goes over to a whole-frame preview once the
    // merged rects cover more than 500,000 pixels.
    if (!client.empty() &&
        static_cast<double>(area) > static_cast<double>(frame_pixels) * policy.dirty_max_fraction) {
        return finish(render_downsampled(document, v, paper,
                                         options_at(copy, policy, policy.preview_downsample),
                                         policy.preview_downsample, &result));
    }
    for (const FastRenderRect& r : client) {
        RenderStats stats;
        // Drawn at full size whatever the policy's factors, so these rects leave needs_refine as
        // it was.
        if (!render_rect(document, v, width, height, r, front.data(), front.size(),
                         static_cast<uint64_t>(width) * 4u, paper, copy, &stats)) {
            // The changes have already been taken from the document and cannot be replayed, so
            // only a complete draw can make up for them.
            valid = false;
            return finish(false);
        }
        add_stats(result.stats, stats);
        result.rects.push_back(r);
    }
    return finish(true);
}

bool FrameCache::plan_refine(const RefinePlan& plan) {
    if (!(valid && needs_refine) || width <= 0 || height <= 0 || front.empty()) {
        clear_refine_plan();
        return false;
    }
    // An unfinished plan goes on as it is, even if this call names another focus or tile size.
    if (refine_cursor < refine_tiles.size()) return true;
    // Rounded down to a multiple of 32 after clamping: 100 gives 96, 10 gives 64 and 3000 gives
    // 2048.
    const int32_t side = std::clamp(plan.tile_size, 64, 2048) / 32 * 32;
    // A negative focus means the middle of the frame; one beyond the far edge is pulled back to
    // the last pixel.
    const double fx = plan.focus_x < 0 ? width / 2.0 : std::min(plan.focus_x, width - 1);
    const double fy = plan.focus_y < 0 ? height / 2.0 : std::min(plan.focus_y, height - 1);
    struct Keyed {
        double key;
        size_t order;  // row-major position: equal keys keep it
        FastRenderRect rect;
    };
    std::vector<Keyed> tiles;
    for (int32_t y = 0; y < height; y += side) {
        for (int32_t x = 0; x < width; x += side) {
            const int32_t w = std::min(width - x, side);
            const int32_t h = std::min(height - y, side);
            const double ky = y + h / 2.0 - fy;
            const double kx = x + w / 2.0 - fx;
            // The key is the squared distance from the tile's centre to the focus; a root would
            // not change the order. In a 128 x 128 frame with side 64 and the focus in the middle,
            // all four tiles get 2048 and stay in row order.
            tiles.push_back({ky * ky + kx * kx, tiles.size(), {x, y, w, h}});
        }
    }
    // A stable sort by key, without the temporary buffer std::stable_sort takes.
    std::sort(tiles.begin(), tiles.end(), [](const Keyed& a, const Keyed& b) {
        return a.key < b.key || (!(b.key < a.key) && a.order < b.order);
    });
    refine_tiles.clear();
    for (const Keyed& t : tiles) refine_tiles.push_back(t.rect);
    refine_cursor = 0;
    refine_total = refine_tiles.size();
    return true;
}

FrameUpdateResult FrameCache::refine_step(Document* document, const CanvasView& view,
                                          const PaperSettings& paper, const RenderOptions& options,
                                          uint64_t budget_us) {
    const CallScope scope(*this);
    const Clock::time_point start = Clock::now();
    FrameUpdateResult result;
    // Read first, because dropping the plan sets refine_total to zero.
    result.refine_total = refine_total;
    if (!valid || refine_cursor >= refine_tiles.size() || front.empty()) {
        clear_refine_plan();
        return result;
    }
    const CanvasView v = sanitize_canvas_view(view);
    RenderOptions copy = options;
    copy.stride = static_cast<uint64_t>(width) * 4u;
    // Tiles for another view, paper or set of options would not fit the rest of the frame, so the
    // plan is dropped and `ok` stays false. The revision is not compared: tiles show the document
    // as it is now, and its pending changes are left for update_frame.
    if (!same_view(v, last_view) || paper != last_paper || options_differ(copy, last_options)) {
        clear_refine_plan();
        return result;
    }
    uint64_t done_area = 0;
    while (true) {
        // One tile is drawn before the budget is looked at, so every successful call moves the
        // plan forward; a budget of 0 means exactly one tile per call.
        const FastRenderRect tile = refine_tiles[static_cast<size_t>(refine_cursor)];
        RenderStats stats;
        if (!render_rect(document, v, width, height, tile, front.data(), front.size(),
                         static_cast<uint64_t>(width) * 4u, paper, copy, &stats)) {
            valid = false;
            clear_refine_plan();
            return result;
        }
        ++refine_cursor;
        add_stats(result.stats, stats);
        result.rects.push_back(tile);
        done_area += area_of(tile);
        if (refine_cursor >= refine_tiles.size() || budget_us == 0) break;
        const double t = static_cast<double>(elapsed_since(start));
        // Predicts the next tile from the time per pixel so far. After two 256 x 256 tiles in 3000
        // us, a third of that size is put at 1500 us, and a budget of 4000 us stops the loop,
        // since 4500 would exceed it.
        const double estimate =
            static_cast<double>(area_of(refine_tiles[static_cast<size_t>(refine_cursor)])) * t /
            static_cast<double>(std::max<uint64_t>(done_area, 1));
        if (t + estimate > static_cast<double>(budget_us)) break;
    }
    result.refine_remaining = refine_tiles.size() - refine_cursor;
    if (result.refine_remaining == 0) {
        // Every tile of the plan has now been drawn at full size, so the frame no longer counts as
        // a preview.
        needs_refine = false;
        result.refine_complete = true;
        clear_refine_plan();
    }
    result.ok = true;
    result.needs_refine = needs_refine;
    result.elapsed_us = elapsed_since(start);
    return result;
}

FrameUpdateResult FrameCache::complete_frame(Document* document, const CanvasView& view,
                                             const PaperSettings& paper,
                                             const RenderOptions& options) {
    const CallScope scope(*this);
    const Clock::time_point start = Clock::now();
    FrameUpdateResult result;
    if (width <= 0 || height <= 0 || front.empty()) return result;
    if (refine_cursor < refine_tiles.size()) {
        // The largest budget lets every remaining tile run in this one call. This path neither
        // takes the document's changes nor moves `revision`, so update_frame still sees them.
        FrameUpdateResult step =
            refine_step(document, view, paper, options, std::numeric_limits<uint64_t>::max());
        if (step.ok && step.refine_complete) {
            step.elapsed_us = elapsed_since(start);
            return step;
        }
    }
    const CanvasView v = sanitize_canvas_view(view);
    RenderOptions copy = options;
    copy.stride = static_cast<uint64_t>(width) * 4u;
    // Reached without an unfinished plan, or when the plan was dropped or a tile failed. The frame
    // is drawn in full even if it needed no refining.
    result.ok = render_full(document, v, paper, copy, &result);
    if (result.ok) {
        // The same record that update_frame keeps; without it the next update would compare
        // against an older view and draw again.
        last_view = v;
        last_paper = paper;
        last_options = copy;
        revision = document != nullptr ? document->revision : 0;
    }
    result.needs_refine = needs_refine;
    result.elapsed_us = elapsed_since(start);
    return result;
}

}  // namespace tarnwick
