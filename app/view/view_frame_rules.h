#pragma once

// The canvas view's small decisions about frames, kept apart from the widget
// so that each rule can be checked on its own: which timer is which, how the
// cost estimate that sizes previews and refine tiles moves, how large a refine
// tile is, when and how the performance lines are written, and the geometry of
// the brush ring.

#include "render/frame_cache.h"
#include "render/render_options.h"

#include <cstdint>
#include <string>

// The view's window timers by id.
enum ViewTimer : int {
    timer_refine = 1,
    timer_undo_preview = 2,
    timer_caret_blink = 3,
    timer_text_drag = 4,
    timer_view_animation = 5,
    timer_live_stroke = 6,
};

// Where a press came from; 0 while no live stroke runs.
enum class InputSource : int32_t {
    none = 0,
    mouse = 1,
    pen = 2,
    agent = 3,
};

// "mouse", "pen" or "agent"; "none" for anything else.
const char* input_source_name(InputSource source);

// Refine waits this long after an approximate frame or an interaction, then
// steps at the shorter period; each step renders for at most the budget.
inline constexpr int refine_delay_ms = 120;
inline constexpr int refine_step_period_ms = 16;
inline constexpr uint64_t refine_step_budget_us = 40000;
// A paint's time budget for holes and approximate frames.
inline constexpr uint64_t paint_time_budget_us = 30000;

// The rise-at-once, decay-slowly estimate of render microseconds per
// full-resolution pixel. A frame counts only when its full-resolution area
// (pixels x downsample squared, the factor at least 1) exceeds 4095 pixels and
// it took some time: a rise is taken at once, a fall moves 30 % of the way.
double fold_us_per_pixel(double estimate, uint64_t pixels, uint64_t render_us, int32_t downsample);

// Side of a refine tile in pixels: about 20,000 microseconds of work at the
// estimate (256 without one), within 128..1024, a multiple of 32.
int32_t refine_tile_side(double us_per_px);

// Reduction factor of frames drawn while a shape is dragged, from the
// estimated full-resolution cost of a full frame.
int32_t interaction_preview_downsample(uint64_t interaction_cost_us);

// A test seam: the value of DRAWMERE_PREVIEW_FACTOR, "2" or "4", makes every
// paint that may show a reduced-resolution preview show one at that factor,
// whatever the machine's speed (holes of a moved view, a view that missed too
// much, a full or large change). 1 for no value or any other value.
int32_t forced_preview_factor(const char* value);

// The update policy of the view's paints: reprojection of a moved view with
// its holes, changed rectangles, and a preview where the estimate `us_per_px`
// says a frame would not fit the paint's time budget; `preview_downsample`
// for a full or large change. A `forced_factor` above 1 takes the preview at
// that factor wherever one may be taken.
tarnwick::FrameUpdatePolicy view_paint_policy(double us_per_px, int32_t preview_downsample,
                                              int32_t forced_factor = 1);

// Caret blink period: half the platform's whole on-off cycle, 500 ms when
// that half is 0 or less.
int caret_blink_interval_ms(int cursor_flash_time_ms);

// Rounds halves away from zero.
double round_half_away(double value);

// The brush ring is drawn from this pen size (screen pixels at 96 DPI) up.
inline constexpr double brush_ring_min_size_px = 12.0;

// Radius of the brush ring in pixels: the brush's on-screen half size, at least 2.
int32_t brush_ring_radius(double dpi_scale, double size_px);

// Corners of a box, right and bottom excluded.
struct PixelBox {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
};

// The pixels the brush ring (with its cross and a margin) may cover around
// client point (x, y), for a brush of `size_px` at `dpi_scale`.
PixelBox brush_cursor_box(int32_t x, int32_t y, double dpi_scale, double size_px);

// Pixels per render worker of a paint drawn at `downsample` (1 = full
// resolution, below 1 counts as 1), from the cost estimate: enough pixels for
// about `paint_worker_us` of expected work each (starting and joining a worker
// costs tens of microseconds), between the refine steps' 2,048 and 16,384.
// The estimate is per full-resolution pixel, so a drawn pixel of a reduced
// frame is expected to cost it times the factor squared. Without an estimate a
// full-resolution paint takes 16,384 and a reduced one 2,048: a
// reduced-resolution preview is only ever chosen for a frame whose expected
// work exceeds a budget.
inline constexpr double paint_worker_us = 500.0;
inline constexpr uint64_t refine_pixels_per_thread = 0x800;
inline constexpr uint64_t paint_max_pixels_per_thread = 0x4000;
uint64_t paint_pixels_per_thread(double us_per_px, int32_t downsample = 1);

// Render options of the view's paints (and the automation render) and of its
// refine steps: bytes B, G, R, A top-down as the display image holds them.
// Only the pixels per thread differ: a paint's follow `us_per_px`, the
// estimate of render microseconds per full-resolution pixel (0 = none), for
// pixels drawn at full resolution; the view's paint policy gives the frame
// cache the share of reduced-resolution renders.
enum class RenderPurpose { paint, refine };
tarnwick::RenderOptions view_render_options(RenderPurpose purpose, double us_per_px = 0.0);

// PERF Frame lines are written at most every 250 ms, and only for frames that
// matter: while something is drawn live or panned, full frames, and frames of
// at least 20 ms.
inline constexpr int64_t perf_frame_interval_ns = 250000000;
bool perf_frame_due(bool written_before, int64_t ns_since_last, bool live_or_panning, bool full,
                    uint64_t elapsed_us);

struct PerfFrameFigures {
    bool full = false;
    bool reprojected = false;
    bool approximate = false;  // the frame still needs refinement
    uint64_t rects = 0;
    uint64_t rect_area_px = 0;
    uint64_t frame_area_px = 0;
    uint64_t elapsed_us = 0;
    uint64_t render_us = 0;
    uint64_t threads = 0;
    int32_t preview_downsample = 1;
    double us_per_px = 0.0;
    uint64_t strokes = 0;
    uint64_t spans = 0;
};
std::string perf_frame_line(const PerfFrameFigures& figures);

struct PerfRefineFigures {
    uint64_t tiles = 0;
    uint64_t ticks = 0;
    int32_t tile_px = 0;
    uint64_t elapsed_us = 0;
    uint64_t render_us = 0;
    uint64_t threads = 0;
    double us_per_px = 0.0;
};
std::string perf_refine_line(const PerfRefineFigures& figures);
