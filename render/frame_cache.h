#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/canvas_view.h"
#include "engine/document.h"
#include "engine/paper_settings.h"
#include "render/frame_reprojection.h"
#include "render/region_render.h"
#include "render/render_options.h"

namespace tarnwick {

// The frame a fast-render call draws for: its sanitised view at full size and the reduction
// factor of the call, 1 at full size. At a factor above 1 the call draws into a small buffer
// with the zoom scaled down (a preview), yet whatever depends on sizes on screen is to be
// decided as the full-size frame at `view` would decide it.
struct FastRenderFrame {
    CanvasView view;
    int32_t downsample = 1;
};

// Draws over the paper before the strokes (the view draws its text notes with it): the sanitised
// view of the buffer, the buffer's width and height, its first byte, its row stride in bytes,
// the rectangle to draw and the frame it draws for. Buffers it gets are B, G, R, A and top-down.
// It may throw; the frame cache logs the message and draws the strokes all the same.
using FastRenderCallback =
    std::function<void(const CanvasView&, int32_t, int32_t, uint8_t*, uint64_t,
                       const FastRenderRect&, const FastRenderFrame&)>;

// How a frame is kept up to date; the view sets every field.
struct FrameUpdatePolicy {
    bool allow_reprojection = false;
    int32_t reproject_block = 0;
    int32_t reproject_padding = 0;
    int32_t reproject_merge_gap = 0;
    double reproject_max_fraction = 0.0;
    bool reproject_clear = false;
    int32_t dirty_padding = 0;        // pixels added around each changed rectangle
    int32_t dirty_merge_gap = 0;      // merge gap of changed rectangles
    double dirty_max_fraction = 0.0;  // share of the frame above which a reduced frame is drawn
    int32_t preview_downsample = 1;   // reduction for a full invalidation or too much change
    uint64_t time_budget_us = 0;      // for holes or a full frame; 0 = no budget
    double us_per_pixel = 0.0;        // estimated cost; none when not above 0
    int32_t max_downsample = 1;       // used as min(value, 4)
    // Pixels per render worker of a render at a reduction factor above 1 (the factor is passed):
    // such a render has few pixels, each standing for factor squared of the frame. When empty,
    // the render options' own figure.
    std::function<uint64_t(int32_t)> reduced_pixels_per_thread;
};

struct FrameUpdateResult {
    bool ok = false;
    bool full = false;         // the whole frame was rendered (full or reduced resolution)
    bool reprojected = false;  // the old frame was resampled into the new view
    bool needs_refine = false;
    std::vector<FastRenderRect> rects;  // rendered
    // Summed over the renders (threads and prefix_cache_bytes as maxima).
    RenderStats stats{0, 1, 0, 0, 0, 0};
    ReprojectionStats reprojection;
    uint64_t elapsed_us = 0;
    int32_t downsample = 1;
    uint64_t refine_remaining = 0;
    uint64_t refine_total = 0;
    bool refine_complete = false;
};

struct RefinePlan {
    int32_t tile_size = 256;  // requested side
    int32_t focus_x = -1;     // client pixels; negative: the frame centre on that axis
    int32_t focus_y = -1;
};

// The reduction factor, 1, 2, 4 up to min(max_downsample, 4), that brings `pixels` x
// us_per_pixel within the time budget (the largest allowed when none does); 1 without a budget,
// an estimate or pixels.
int32_t choose_downsample(uint64_t pixels, const FrameUpdatePolicy& policy);

// One window's frame between paints, brought up to date as cheaply as the change allows: a full
// render, a reprojection of the old frame with its holes rendered, the document's changed
// rectangles, or a reduced-resolution frame; approximate frames are refined tile by tile later.
// Runs on the caller's thread.
class FrameCache {
public:
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> front;  // the frame, stride width x 4
    std::vector<uint8_t> back;   // reprojection and reduced-render target
    CanvasView last_view;
    PaperSettings last_paper;
    RenderOptions last_options;
    uint64_t revision = 0;
    bool valid = false;
    bool needs_refine = false;
    FastRenderCallback fast_render;
    std::vector<FastRenderRect> refine_tiles;
    uint64_t refine_cursor = 0;
    uint64_t refine_total = 0;

    void resize(int32_t w, int32_t h);

    FrameUpdateResult update_frame(Document* document, const CanvasView& view,
                                   const PaperSettings& paper, const RenderOptions& options,
                                   const FrameUpdatePolicy& policy);

    // Paper, then the fast-render callback, then the strokes, into any buffer.
    bool render_rect(Document* document, const CanvasView& view, int32_t w, int32_t h,
                     const FastRenderRect& rect, uint8_t* data, uint64_t size, uint64_t stride,
                     const PaperSettings& paper, const RenderOptions& options, RenderStats* stats);

    bool render_full(Document* document, const CanvasView& view, const PaperSettings& paper,
                     const RenderOptions& options, FrameUpdateResult* result);
    bool render_downsampled(Document* document, const CanvasView& view, const PaperSettings& paper,
                            const RenderOptions& options, int32_t factor,
                            FrameUpdateResult* result);
    bool render_rect_downsampled(Document* document, const CanvasView& view,
                                 const PaperSettings& paper, const RenderOptions& options,
                                 const FastRenderRect& rect, int32_t factor, RenderStats* stats);

    // True when a refine plan exists or is in progress.
    bool plan_refine(const RefinePlan& plan);
    FrameUpdateResult refine_step(Document* document, const CanvasView& view,
                                  const PaperSettings& paper, const RenderOptions& options,
                                  uint64_t budget_us);
    // Finishes the frame at full quality without a time limit.
    FrameUpdateResult complete_frame(Document* document, const CanvasView& view,
                                     const PaperSettings& paper, const RenderOptions& options);

private:
    class CallScope;
    void clear_refine_plan();
    // render_rect for a frame at `frame`; the public one draws at full size.
    bool render_layers(Document* document, const CanvasView& view, int32_t w, int32_t h,
                       const FastRenderRect& rect, uint8_t* data, uint64_t size, uint64_t stride,
                       const PaperSettings& paper, const RenderOptions& options, RenderStats* stats,
                       const FastRenderFrame& frame);

    int32_t call_depth_ = 0;
    std::optional<std::string> callback_error_;  // first failure of the callback in this call
};

}  // namespace tarnwick
