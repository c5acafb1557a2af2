/*
 * Resamples an old frame into a new view of the same canvas and lists the rectangles it could not
 * fill, and converts changed world areas to pixel rectangles. For a destination pixel,
 * SourceMapping goes from pixel to world through the new view and back to a source position
 * through the old one; PixelCopier then blends and stores the colour. Pixels that land outside the
 * source are noted in a coarse block mask, which workers fill in separate bands. After the workers
 * finish, the marked blocks are padded and passed to merge_rects, which clips them to the frame
 * and joins neighbours. world_rect_to_client_rect does not clip, so its results suit the same
 * merging step.
 */
#include "render/frame_reprojection.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>

#include "render/band_workers.h"

namespace tarnwick {

namespace {

using Clock = std::chrono::steady_clock;

constexpr double kDegreesToRadians = 0.017453292519943295;
// Threads are added only when each gets about this many pixels: a 256 x 256 destination has 65536
// pixels and so uses at most 2 workers.
constexpr int64_t kPixelsPerWorker = 32768;

// Destination pixel -> source position, as a pair of affine maps when possible.
struct SourceMapping {
    double half_w = 0.5;  // destination half sizes
    double half_h = 0.5;
    double zoom_new = 1.0;
    double cx_new = 0.0;
    double cy_new = 0.0;
    double cos_new = 1.0;
    double sin_new = 0.0;
    double cx_old = 0.0;
    double cy_old = 0.0;
    double cos_old = 1.0;  // of -rotation_old
    double sin_old = 0.0;
    double zoom_old = 1.0;
    // Kept apart from half_w and half_h because the source buffer may have another size than the
    // destination.
    double source_half_w = 0.5;
    double source_half_h = 0.5;

    // The 0.5 moves from the pixel's index to its centre, and dividing by the zoom turns pixels
    // into world units. With a width of 4 and zoom 1, pixel 0 gives (0 + 0.5 - 2) / 1 = -1.5.
    double offset_x(int32_t x) const { return (x + 0.5 - half_w) / zoom_new; }
    double offset_y(int32_t y) const { return (y + 0.5 - half_h) / zoom_new; }

    void at(int32_t x, int32_t y, double& sx, double& sy) const {
        at_offsets(offset_x(x), offset_y(y), sx, sy);
    }

    // The same from the pixel's offsets from the centre, which depend on x alone and y alone.
    void at_offsets(double dx, double dy, double& sx, double& sy) const {
        // Rotates the offset by the new view's angle to reach a world point, then undoes the old
        // view's centre, angle and zoom. The final -0.5 returns from pixel centres to indices, so
        // identical views and sizes map a pixel to itself: an offset of -1.5 with a source width
        // of 4 gives -1.5 + 2 - 0.5 = 0.
        const double wx = cx_new + dx * cos_new - dy * sin_new;
        const double wy = cy_new + dx * sin_new + dy * cos_new;
        const double ux = wx - cx_old;
        const double uy = wy - cy_old;
        sx = (ux * cos_old - uy * sin_old) * zoom_old + source_half_w - 0.5;
        sy = (uy * cos_old + ux * sin_old) * zoom_old + source_half_h - 0.5;
    }
};

// float(b) / 255.0f for every byte.
constexpr std::array<float, 256> kUnitFloat = [] {
    std::array<float, 256> table{};
    for (size_t i = 0; i < table.size(); ++i) table[i] = static_cast<float>(i) / 255.0f;
    return table;
}();

inline float unit_float(uint8_t b) {
    return kUnitFloat[b];
}

// sample_bilinear followed by put_pixel, with the buffers checked once by the caller: the same
// float arithmetic in the same order.
struct PixelCopier {
    const PixelBuffer* source = nullptr;
    const PixelBuffer* destination = nullptr;

    // Returns false, leaving out untouched, when the position is outside the span of source pixel
    // centres; the caller then treats the pixel as a hole. Colours are not extended past the
    // border, so even a position of -0.1 is refused.
    bool sample(double x, double y, std::array<float, 4>& out) const {
        const PixelBuffer& s = *source;
        // Must come before the integer casts below, which are undefined for NaN and infinite
        // values.
        if (!std::isfinite(x) || !std::isfinite(y) || x < 0.0 || y < 0.0) return false;
        if (x > static_cast<double>(s.width - 1) || y > static_cast<double>(s.height - 1))
            return false;
        // x and y lie in [0, side - 1]: truncation is the floor.
        const auto x0 = static_cast<int32_t>(x);
        const auto y0 = static_cast<int32_t>(y);
        // On the last column x0 + 1 would be past the row. There x equals width - 1 exactly, so fx
        // is 0 and the clamped neighbour adds nothing.
        const int32_t x1 = std::min(x0 + 1, s.width - 1);
        const int32_t y1 = std::min(y0 + 1, s.height - 1);
        const float fx = static_cast<float>(x - x0);
        const float fy = static_cast<float>(y - y0);
        const uint8_t* p0 = s.data + s.offset_of(x0, y0);
        const uint8_t* p1 = s.data + s.offset_of(x1, y0);
        const uint8_t* p2 = s.data + s.offset_of(x0, y1);
        const uint8_t* p3 = s.data + s.offset_of(x1, y1);
        const bool bgra = s.channel_order == 1;
        // Byte positions in the order R, G, B, A, so out has the same layout for both channel
        // orders and put can store it in either.
        const int bytes[4] = {bgra ? 2 : 0, 1, bgra ? 0 : 2, 3};  // R, G, B, A
        for (size_t c = 0; c < 4; ++c) {
            const int byte = bytes[c];
            // Blends horizontally in the upper and lower rows, then vertically between them. With
            // fx = 0.25, fy = 0 and bytes 100 and 200, the result is (75 + 50) / 255, which is
            // byte 125.
            out[c] =
                ((1.0f - fx) * unit_float(p0[byte]) + fx * unit_float(p1[byte])) * (1.0f - fy) +
                ((1.0f - fx) * unit_float(p2[byte]) + fx * unit_float(p3[byte])) * fy;
        }
        return true;
    }

    void put(int32_t x, int32_t y, const std::array<float, 4>& v) const {
        const PixelBuffer& d = *destination;
        uint8_t* pixel = d.data + d.offset_of(x, y);
        const uint8_t r = channel_byte(v[0]);
        const uint8_t b = channel_byte(v[2]);
        pixel[0] = d.channel_order == 1 ? b : r;
        pixel[1] = channel_byte(v[1]);
        pixel[2] = d.channel_order == 1 ? r : b;
        pixel[3] = channel_byte(v[3]);
    }
};

// byte -> byte / 255 in floats -> channel_byte gives the byte back for every byte, so a sample
// that falls exactly on a source pixel copies its bytes.
bool bytes_round_trip() {
    // Worked out once, on the first call, and kept for later frames.
    static const bool holds = [] {
        for (int b = 0; b < 256; ++b) {
            if (channel_byte(static_cast<float>(b) / 255.0f) != b) return false;
        }
        return true;
    }();
    return holds;
}

}  // namespace

// Returns true even when no pixel could be reused; the holes tell the caller what still has to be
// rendered. The source and destination memory must not overlap, since source pixels are read while
// destination rows are being written. Inputs refused by the first check leave the destination,
// holes and stats unchanged.
bool reproject_frame(const PixelBuffer& source, const CanvasView& source_view,
                     const CanvasView& destination_view, PixelBuffer* destination,
                     const ReprojectionPolicy& policy, std::vector<FastRenderRect>* holes,
                     ReprojectionStats* stats, int32_t max_workers) {
    const Clock::time_point start = Clock::now();
    // Both buffers must agree on premultiplied alpha because samples are stored without converting
    // between the two forms.
    if (destination == nullptr || holes == nullptr || !source.is_valid() ||
        !destination->is_valid() || source.premultiplied != destination->premultiplied) {
        return false;
    }
    const CanvasView old_view = sanitize_canvas_view(source_view);
    const CanvasView new_view = sanitize_canvas_view(destination_view);
    const int32_t w = destination->width;
    const int32_t h = destination->height;
    // Holes are tracked per block of at least 4 x 4 pixels, which keeps the mask and the list of
    // rectangles small at the price of redrawing some pixels that were filled.
    const int32_t block = policy.reproject_block < 5 ? 4 : policy.reproject_block;
    // Rounded up so that a partial block at the edge is counted: a width of 10 with blocks of 4
    // gives 3 columns, the last only 2 pixels wide.
    const int32_t block_columns = (w + block - 1) / block;
    const int32_t block_rows = (h + block - 1) / block;
    // One byte per block, not one bit, so that workers can mark different blocks at the same time
    // without touching shared memory.
    std::vector<uint8_t> mask(static_cast<size_t>(block_columns) * static_cast<size_t>(block_rows),
                              0);

    SourceMapping m;
    m.half_w = std::max(w, 1) / 2.0;
    m.half_h = std::max(h, 1) / 2.0;
    m.zoom_new = new_view.zoom;
    m.cx_new = new_view.center_x;
    m.cy_new = new_view.center_y;
    m.cos_new = std::cos(new_view.rotation_deg * kDegreesToRadians);
    m.sin_new = std::sin(new_view.rotation_deg * kDegreesToRadians);
    m.cx_old = old_view.center_x;
    m.cy_old = old_view.center_y;
    m.cos_old = std::cos(-old_view.rotation_deg * kDegreesToRadians);
    m.sin_old = std::sin(-old_view.rotation_deg * kDegreesToRadians);
    m.zoom_old = old_view.zoom;
    m.source_half_w = std::max(source.width, 1) / 2.0;
    m.source_half_h = std::max(source.height, 1) / 2.0;
    const PixelCopier copier{&source, destination};

    // Without rotation on either side sx depends on x only and sy on y only. When every one of
    // them lies within 1e-6 of a whole number, each sample's weights put all but a millionth on
    // one source pixel, which moves no byte (a byte over 255 sits within 2e-5 of its value times
    // 255, far from a rounding edge), so the rows are copied. Holes are still decided on the
    // exact positions.
    constexpr double kWhole = 1e-6;
    std::vector<double> column_sx;
    std::vector<double> row_sy;
    std::vector<int64_t> column_src;
    std::vector<int64_t> row_src;
    // Copied rows keep their byte order, so a swap of red and blue has to go through sample and
    // put.
    const bool same_order = (source.channel_order == 1) == (destination->channel_order == 1);
    bool copy_rows = bytes_round_trip() && same_order && m.sin_new == 0.0 && m.sin_old == 0.0 &&
                     m.cos_new == 1.0 && m.cos_old == 1.0;
    const auto whole = [&](double v, int64_t& out) {
        // The bound keeps the value well within int64_t, so the cast below is defined.
        if (!std::isfinite(v) || std::abs(v) > 1e15) return false;
        const double r = std::nearbyint(v);
        out = static_cast<int64_t>(r);
        return std::abs(v - r) <= kWhole;
    };
    if (copy_rows) {
        column_sx.resize(static_cast<size_t>(w));
        column_src.resize(static_cast<size_t>(w));
        row_sy.resize(static_cast<size_t>(h));
        row_src.resize(static_cast<size_t>(h));
        // The first column that is not near a whole number ends the test, and the whole frame is
        // then sampled pixel by pixel. Using row 0 is enough because sx does not depend on y here.
        for (int32_t x = 0; x < w && copy_rows; ++x) {
            double sy = 0.0;
            m.at(x, 0, column_sx[static_cast<size_t>(x)], sy);
            copy_rows =
                whole(column_sx[static_cast<size_t>(x)], column_src[static_cast<size_t>(x)]);
        }
        for (int32_t y = 0; y < h && copy_rows; ++y) {
            double sx = 0.0;
            m.at(0, y, sx, row_sy[static_cast<size_t>(y)]);
            copy_rows = whole(row_sy[static_cast<size_t>(y)], row_src[static_cast<size_t>(y)]);
        }
    }

    // A max_workers of 0 or less sets no cap of its own. The count is also limited by the pixels
    // and by the block rows, since a block row is never split between workers.
    int64_t hardware = std::max(hardware_threads(), 1);
    if (max_workers > 0) hardware = std::min<int64_t>(hardware, max_workers);
    const int64_t by_pixels = std::max<int64_t>(1, int64_t{w} * h / kPixelsPerWorker);
    const int32_t workers = static_cast<int32_t>(
        std::max<int64_t>(1, std::min({hardware, by_pixels, int64_t{block_rows}})));
    // Rounded up, so later workers may get fewer rows or none: 9 block rows over 4 workers are
    // shared as 3, 3, 3 and 0.
    const int32_t rows_per_worker = (block_rows + workers - 1) / workers;  // in blocks
    // Each worker counts into its own slot, so no locking is needed; the slots are added up once
    // all have finished.
    std::vector<uint64_t> missed(static_cast<size_t>(workers), 0);
    const std::array<float, 4> clear{0.0f, 0.0f, 0.0f, 0.0f};

    // Horizontal offsets are the same in each row, so computing them once saves a division per
    // pixel.
    std::vector<double> column_dx(static_cast<size_t>(w));
    for (int32_t x = 0; x < w; ++x) column_dx[static_cast<size_t>(x)] = m.offset_x(x);

    // Records a pixel the source cannot supply. Without reproject_clear its old destination bytes
    // stay in place until the hole is rendered over them.
    auto mark = [&](int32_t x, int32_t y, uint64_t& count) {
        mask[static_cast<size_t>(y / block) * static_cast<size_t>(block_columns) +
             static_cast<size_t>(x / block)] = 1;
        ++count;
        if (policy.reproject_clear) copier.put(x, y, clear);
    };
    // Bands start at multiples of the block height, so two workers never write the same mask byte
    // or pixel. Clamping to h trims a partial last block and makes surplus bands empty.
    auto run_rows = [&](int32_t k) {
        const int32_t first = std::min(k * rows_per_worker * block, h);
        const int32_t end = std::min((k + 1) * rows_per_worker * block, h);
        uint64_t& count = missed[static_cast<size_t>(k)];
        for (int32_t y = first; y < end; ++y) {
            if (copy_rows) {
                const double sy = row_sy[static_cast<size_t>(y)];
                const bool row_in = sy >= 0.0 && sy <= static_cast<double>(source.height - 1);
                // Tests the exact position, as sample does, so both paths find the same holes:
                // -0.0000001 rounds to column 0 but still counts as outside. A position that
                // passes rounds to a valid source index, which keeps the copy in bounds.
                const auto inside = [&](int32_t column) {
                    const double sx = column_sx[static_cast<size_t>(column)];
                    return row_in && sx >= 0.0 && sx <= static_cast<double>(source.width - 1);
                };
                int32_t x = 0;
                while (x < w) {
                    if (!inside(x)) {
                        mark(x, y, count);
                        ++x;
                        continue;
                    }
                    // A run of consecutive source columns.
                    const int64_t first_column = column_src[static_cast<size_t>(x)];
                    int32_t run = 1;
                    // A shift of 3 pixels in a frame 10 wide maps columns 0 to 6 onto 3 to 9, one
                    // run of 7, and leaves 3 holes. When the zoom skips source columns, such as 0,
                    // 2, 4, the runs are single pixels.
                    while (x + run < w && inside(x + run) &&
                           column_src[static_cast<size_t>(x + run)] == first_column + run) {
                        ++run;
                    }
                    std::memcpy(
                        destination->data + destination->offset_of(x, y),
                        source.data +
                            source.offset_of(static_cast<int32_t>(first_column),
                                             static_cast<int32_t>(row_src[static_cast<size_t>(y)])),
                        static_cast<size_t>(run) * 4u);
                    x += run;
                }
                continue;
            }
            const double dy = m.offset_y(y);
            for (int32_t x = 0; x < w; ++x) {
                double sx = 0.0;
                double sy = 0.0;
                m.at_offsets(column_dx[static_cast<size_t>(x)], dy, sx, sy);
                std::array<float, 4> v;
                if (copier.sample(sx, sy, v)) {
                    copier.put(x, y, v);
                } else {
                    mark(x, y, count);
                }
            }
        }
    };
    if (workers <= 1) {
        run_rows(0);
    } else if (!run_bands(workers, workers, run_rows)) {
        // The destination may be partly written at this point, while holes and stats have not been
        // set.
        return false;
    }

    uint64_t hole_pixels = 0;
    for (const uint64_t c : missed) hole_pixels += c;
    uint64_t marked = 0;
    std::vector<FastRenderRect> blocks;
    const int32_t pad = std::max(policy.reproject_padding, 0);
    for (int32_t by = 0; by < block_rows; ++by) {
        for (int32_t bx = 0; bx < block_columns; ++bx) {
            if (mask[static_cast<size_t>(by) * static_cast<size_t>(block_columns) +
                     static_cast<size_t>(bx)] == 0)
                continue;
            ++marked;
            // Padding may push a rectangle past the frame, which merge_rects clips. With a width
            // of 10, blocks of 4 and padding 2, the third column covers 8 to 10, grows to 6 to 12
            // and is cut to 6 to 10.
            blocks.push_back({bx * block - pad, by * block - pad,
                              std::min(w - bx * block, block) + 2 * pad,
                              std::min(h - by * block, block) + 2 * pad});
        }
    }
    *holes = merge_rects(blocks, w, h, std::max(policy.reproject_merge_gap, 0));
    // The share counts missed pixels, not marked blocks, so one missed pixel in a block does not
    // weigh as the whole block.
    const double fraction = static_cast<double>(hole_pixels) / (static_cast<double>(w) * h);
    // NaN is handled first because clamp would pass it on and the comparison below would then
    // never hold. At a limit of 0 the whole frame becomes one hole even if nothing was missed; at
    // 1 this happens only if everything was.
    const double limit = std::isnan(policy.reproject_max_fraction)
                             ? 1.0
                             : std::clamp(policy.reproject_max_fraction, 0.0, 1.0);
    const bool too_many = fraction >= limit;
    if (too_many) *holes = {FastRenderRect{0, 0, w, h}};
    if (stats != nullptr) {
        const auto us = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start);
        *stats = {static_cast<uint64_t>(std::max<int64_t>(us.count(), 0)), hole_pixels, marked,
                  holes->size(), too_many};
    }
    return true;
}

// Gives the upright pixel box around a world rectangle, enlarged by the padding. The result may
// lie partly or wholly outside the client area. Non-finite or reversed bounds and an empty client
// area give a default rectangle.
FastRenderRect world_rect_to_client_rect(const CanvasView& view, int32_t width, int32_t height,
                                         const WorldRect& r, int32_t padding) {
    if (width <= 0 || height <= 0) return {};
    for (const double v : {r.min_x, r.min_y, r.max_x, r.max_y}) {
        if (!std::isfinite(v)) return {};
    }
    if (r.min_x > r.max_x || r.min_y > r.max_y) return {};
    const CanvasView v = sanitize_canvas_view(view);
    // All four corners are needed because under rotation any of them can be the leftmost or
    // topmost.
    const Vec2 corners[4] = {world_to_client(v, {r.min_x, r.min_y}, width, height),
                             world_to_client(v, {r.max_x, r.min_y}, width, height),
                             world_to_client(v, {r.min_x, r.max_y}, width, height),
                             world_to_client(v, {r.max_x, r.max_y}, width, height)};
    double lo_x = corners[0].x;
    double lo_y = corners[0].y;
    double hi_x = corners[0].x;
    double hi_y = corners[0].y;
    for (const Vec2& c : corners) {
        lo_x = std::min(lo_x, c.x);
        lo_y = std::min(lo_y, c.y);
        hi_x = std::max(hi_x, c.x);
        hi_y = std::max(hi_y, c.y);
    }
    const double p = std::max(padding, 0);
    const double x0 = std::floor(lo_x) - p;
    const double y0 = std::floor(lo_y) - p;
    // Edges are rounded outwards, and the extra 1 keeps a single point from vanishing. From 10.3
    // to 20.6 with padding 2, x0 is 8 and the width is 21 - 10 + 4 + 1 = 16.
    const double rw = std::ceil(hi_x) - std::floor(lo_x) + 2.0 * p + 1.0;
    const double rh = std::ceil(hi_y) - std::floor(lo_y) + 2.0 * p + 1.0;
    // Rectangles beyond the int32 range cannot be drawn anyway.
    constexpr double kLimit = 2147483647.0;
    // Written as a negated comparison so that NaN is rejected too; the sum is non-finite as soon
    // as one of its terms is.
    if (!(rw > 0.0) || !(rh > 0.0) || !std::isfinite(x0 + y0 + rw + rh)) return {};
    // Clamps before casting, as converting a double outside the int32_t range is undefined.
    const auto to_int = [&](double v) {
        return static_cast<int32_t>(std::clamp(v, -kLimit, kLimit));
    };
    return {to_int(x0), to_int(y0), to_int(rw), to_int(rh)};
}

// Clips rectangles to the frame, drops empty ones and joins close pairs when the joined box wastes
// little area. Results can still overlap where joining would cost too much.
std::vector<FastRenderRect> merge_rects(const std::vector<FastRenderRect>& rects, int32_t width,
                                        int32_t height, int32_t gap) {
    // Right and bottom edges are exclusive. 64 bits keep x + width and the areas from overflowing
    // for large int32_t inputs.
    struct Box {
        int64_t x0, y0, x1, y1;
        int64_t area() const { return (x1 - x0) * (y1 - y0); }
    };
    std::vector<Box> boxes;
    if (width > 0 && height > 0) {
        for (const FastRenderRect& r : rects) {
            if (r.width <= 0 || r.height <= 0) continue;
            const Box b{std::max<int64_t>(r.x, 0), std::max<int64_t>(r.y, 0),
                        std::min<int64_t>(int64_t{r.x} + r.width, width),
                        std::min<int64_t>(int64_t{r.y} + r.height, height)};
            if (b.x0 < b.x1 && b.y0 < b.y1) boxes.push_back(b);
        }
    }
    const int64_t g = std::max(gap, 0);
    bool merged = true;
    while (merged) {
        merged = false;
        for (size_t i = 0; i < boxes.size() && !merged; ++i) {
            for (size_t j = i + 1; j < boxes.size() && !merged; ++j) {
                const Box& a = boxes[i];
                const Box& b = boxes[j];
                // Boxes are near when the space between them is at most the gap on both axes; with
                // a gap of 0, touching edges or corners count.
                const bool near =
                    g + b.x1 >= a.x0 && g + a.x1 >= b.x0 && g + b.y1 >= a.y0 && g + a.y1 >= b.y0;
                if (!near) continue;
                const Box u{std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1),
                            std::max(a.y1, b.y1)};
                // Joins when the union is at most one and a half times the summed areas. Two 10 x
                // 10 boxes sharing an edge have a union of 200 against 300 and are joined;
                // touching only at a corner, the union is 400 and they stay apart.
                if ((a.area() + b.area()) * 3 / 2 >= u.area()) {
                    boxes[i] = u;
                    boxes.erase(boxes.begin() + static_cast<std::ptrdiff_t>(j));
                    // Ends both loops and starts the search again, since the grown box may now be
                    // near one already passed over. Each join removes a box, so the repetition
                    // ends. The references a and b must not be used after the erase.
                    merged = true;
                }
            }
        }
    }
    std::vector<FastRenderRect> out;
    out.reserve(boxes.size());
    for (const Box& b : boxes) {
        out.push_back({static_cast<int32_t>(b.x0), static_cast<int32_t>(b.y0),
                       static_cast<int32_t>(b.x1 - b.x0), static_cast<int32_t>(b.y1 - b.y0)});
    }
    return out;
}

}  // namespace tarnwick
