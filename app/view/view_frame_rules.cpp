/*
 * Holds the arithmetic behind the view's frames in functions that keep no state between calls, so
 * the caller carries the cost estimate. fold_us_per_pixel moves that estimate after a frame, and
 * refine_tile_side, view_paint_policy and view_render_options size work from it. The last two both
 * rely on paint_pixels_per_thread, the policy through a callback that takes the reduction factor.
 * The rest covers brush and caret figures and the performance lines.
 */
#include "app/view/view_frame_rules.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <locale>
#include <sstream>
#include <string>

const char* input_source_name(InputSource source) {
    switch (source) {
        case InputSource::mouse:
            return "mouse";
        case InputSource::pen:
            return "pen";
        case InputSource::agent:
            return "agent";
        case InputSource::none:
            break;
    }
    return "none";
}

double fold_us_per_pixel(double estimate, uint64_t pixels, uint64_t render_us, int32_t downsample) {
    // The area is taken at full resolution, so a reduced frame of few pixels
    // still counts when it stood for a large frame; computed in double so no
    // factor or area can overflow.
    const double factor = std::max(downsample, 1);
    // 256 pixels at factor 4 stand for 4096 and count, while 256 at factor 1 do not. Zero pixels
    // also stop here, which keeps the division below from dividing by zero.
    if (factor * factor * static_cast<double>(pixels) <= 4095.0 || render_us == 0) return estimate;
    const double sample = static_cast<double>(render_us) / static_cast<double>(pixels);
    if (sample > estimate) return sample;
    // With an estimate of 1.0, a full-resolution frame of 10000 pixels in 5000 microseconds
    // samples 0.5 and gives 0.85.
    return 0.3 * sample + 0.7 * estimate;
}

int32_t refine_tile_side(double us_per_px) {
    // Clamped while still a double: a tiny estimate gives a huge root that no
    // int could hold.
    double side = 256.0;
    if (us_per_px > 0.0) side = std::floor(std::sqrt(20000.0 / us_per_px));
    side = std::clamp(side, 128.0, 1024.0);
    const auto whole = static_cast<int32_t>(side);
    // An estimate of 0.1 gives a root of about 447.2, floored to 447 and cut to 416 here. Both
    // clamp limits are multiples of 32, so rounding down cannot leave the range.
    return whole - whole % 32;
}

int32_t interaction_preview_downsample(uint64_t interaction_cost_us) {
    // Both limits are exclusive: exactly 80000 gives 2 and exactly 20000 gives 1.
    if (interaction_cost_us > 80000) return 4;
    if (interaction_cost_us > 20000) return 2;
    return 1;
}

int32_t forced_preview_factor(const char* value) {
    // Tested first because building a std::string from a null pointer is undefined behaviour.
    if (value == nullptr) return 1;
    const std::string text(value);
    if (text == "2") return 2;
    if (text == "4") return 4;
    return 1;
}

tarnwick::FrameUpdatePolicy view_paint_policy(double us_per_px, int32_t preview_downsample,
                                              int32_t forced_factor) {
    tarnwick::FrameUpdatePolicy policy;
    policy.allow_reprojection = true;
    policy.reproject_block = 32;
    policy.reproject_padding = 1;
    policy.reproject_merge_gap = 1;
    policy.reproject_max_fraction = 0.45;
    policy.reproject_clear = true;
    policy.dirty_padding = 2;
    policy.dirty_merge_gap = 2;
    policy.dirty_max_fraction = 0.6;
    policy.preview_downsample = preview_downsample;
    policy.time_budget_us = paint_time_budget_us;
    policy.us_per_pixel = us_per_px;
    policy.max_downsample = 4;
    // A reduced frame's few pixels each stand for factor squared of the
    // estimate's, so it gets a smaller share per worker than full-resolution
    // rectangles of the same paint.
    policy.reduced_pixels_per_thread = [us_per_px](int32_t factor) {
        return paint_pixels_per_thread(us_per_px, factor);
    };
    // The callback above holds its own copy of us_per_px, so replacing us_per_pixel here leaves
    // the shares per worker tied to the caller's estimate.
    if (forced_factor > 1) {
        policy.preview_downsample = forced_factor;
        policy.max_downsample = forced_factor;
        // No budget is met at this cost, so the largest factor allowed is taken.
        policy.us_per_pixel = std::numeric_limits<double>::max();
    }
    return policy;
}

int caret_blink_interval_ms(int cursor_flash_time_ms) {
    // A cycle of 1060 gives 530; integer division turns a cycle of 1 into 0, which takes the
    // fallback.
    const int half = cursor_flash_time_ms / 2;
    return half > 0 ? half : 500;
}

double round_half_away(double value) {
    return std::round(value);
}

int32_t brush_ring_radius(double dpi_scale, double size_px) {
    return std::max(static_cast<int32_t>(round_half_away(dpi_scale * size_px * 0.5)), 2);
}

PixelBox brush_cursor_box(int32_t x, int32_t y, double dpi_scale, double size_px) {
    // Same rounding and minimum as brush_ring_radius; keep the two in step, or the ring may reach
    // outside its box.
    const auto radius = static_cast<int32_t>(round_half_away(dpi_scale * size_px * 0.5));
    const auto margin = static_cast<int32_t>(round_half_away(dpi_scale * 4.0));
    const int32_t extent = std::max(margin, 4) + std::max(radius, 2);
    // The extra 1 offsets the excluded edges: size 20 at scale 1 gives an extent of 14, so x = 100
    // spans 86 to 115, 29 pixels centred on the point.
    return {x - extent, y - extent, x + extent + 1, y + extent + 1};
}

uint64_t paint_pixels_per_thread(double us_per_px, int32_t downsample) {
    // Compared as doubles: a tiny estimate gives a quotient no integer holds,
    // and NaN or a non-positive estimate means none.
    const double factor = std::max(downsample, 1);
    if (!(us_per_px > 0.0)) {
        return factor > 1.0 ? refine_pixels_per_thread : paint_max_pixels_per_thread;
    }
    const double drawn_pixel_us = us_per_px * factor * factor;
    // An estimate of 0.0625 gives 8000 pixels at full resolution; at factor 2 a drawn pixel costs
    // 0.25, and the resulting 2000 is raised to 2048.
    const double pixels = std::clamp(std::floor(paint_worker_us / drawn_pixel_us),
                                     static_cast<double>(refine_pixels_per_thread),
                                     static_cast<double>(paint_max_pixels_per_thread));
    return static_cast<uint64_t>(pixels);
}

tarnwick::RenderOptions view_render_options(RenderPurpose purpose, double us_per_px) {
    tarnwick::RenderOptions options;
    options.supersample = 1;
    options.threads = 0;
    options.stride = 0;
    options.top_down = true;
    options.premultiplied = false;
    options.channel_order = 1;
    options.pixel_footprint = 1.0;
    options.use_tile_rasterizer = true;
    options.use_prefix_cache = true;
    options.prefix_cache_budget = 0x8000000;
    options.tint_outside_world = true;
    options.background_from_buffer = false;
    options.pixels_per_thread = purpose == RenderPurpose::refine
                                    ? refine_pixels_per_thread
                                    : paint_pixels_per_thread(us_per_px);
    return options;
}

bool perf_frame_due(bool written_before, int64_t ns_since_last, bool live_or_panning, bool full,
                    uint64_t elapsed_us) {
    // Before the first line ns_since_last is ignored, but the frame must still pass the test
    // below.
    const bool interval_passed = !written_before || ns_since_last >= perf_frame_interval_ns;
    return interval_passed && (live_or_panning || full || elapsed_us >= 20000);
}

namespace {

std::ostringstream classic_stream() {
    std::ostringstream out;
    // Keeps a changed global locale from putting digit grouping or a decimal comma into the
    // figures.
    out.imbue(std::locale::classic());
    return out;
}

}  // namespace

std::string perf_frame_line(const PerfFrameFigures& f) {
    std::ostringstream out = classic_stream();
    // Flags are written as 1 or 0, and no line break is appended.
    out << "PERF Frame full=" << (f.full ? 1 : 0) << " reprojected=" << (f.reprojected ? 1 : 0)
        << " approximate=" << (f.approximate ? 1 : 0) << " rects=" << f.rects
        << " rect_area_px=" << f.rect_area_px << " frame_area_px=" << f.frame_area_px
        << " elapsed_us=" << f.elapsed_us << " render_us=" << f.render_us
        << " threads=" << f.threads << " preview_ds=" << f.preview_downsample
        << " us_per_px=" << f.us_per_px << " strokes=" << f.strokes << " spans=" << f.spans;
    return out.str();
}

std::string perf_refine_line(const PerfRefineFigures& f) {
    std::ostringstream out = classic_stream();
    out << "PERF Refine tiles=" << f.tiles << " ticks=" << f.ticks << " tile_px=" << f.tile_px
        << " elapsed_us=" << f.elapsed_us << " render_us=" << f.render_us
        << " threads=" << f.threads << " us_per_px=" << f.us_per_px;
    return out.str();
}
