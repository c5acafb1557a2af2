#include "render/paper_shading.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "render/channel_units_internal.h"
#include "render/pixel_mapping.h"

namespace tarnwick {

namespace {

constexpr double min_texture_strength = 1e-12;
constexpr double min_scale = 1e-6;
// A band of a threaded paper fill has at least this many rows.
constexpr int64_t min_band_rows = 64;

// 0 for a non-finite value, else the value clamped to [0, 1] (the engine's clamp01, kept inline
// for the per-pixel loops).
inline double unit_clamp(double v) {
    if (!std::isfinite(v)) return 0.0;
    return v < 0.0 ? 0.0 : (v > 1.0 ? 1.0 : v);
}

// std::floor without the library call on targets without a rounding instruction; exact (the
// same value as std::floor) for every input, since only integers below 2^52 in magnitude take
// the conversion path.
inline double floor_exact(double v) {
    if (!(std::fabs(v) < 4503599627370496.0)) return std::floor(v);  // 2^52, NaN, infinities
    const double whole = static_cast<double>(static_cast<int64_t>(v));
    return whole > v ? whole - 1.0 : whole;
}

double fraction(double v) {
    return v - floor_exact(v);
}

double corner_hash(double i, double j) {
    return fraction(std::sin(i * 127.1 + j * 311.7) * 43758.5453123);
}

// What the colour of one paper point depends on, captured once per call so that every worker
// sees the same image even if the document's is replaced meanwhile.
struct PaperContext {
    const PaperSettings* paper = nullptr;
    Vec2 origin;
    std::shared_ptr<const Document::PaperImage> image;  // null when there is none to draw
};

PaperContext make_context(const Document* document, const PaperSettings& paper) {
    PaperContext context;
    context.paper = &paper;
    if (document == nullptr) return context;
    context.origin = document->world_origin;
    const std::shared_ptr<const Document::PaperImage>& image = document->paper_image;
    // An image whose pixels do not match its size is treated as missing rather than read out
    // of bounds.
    if (paper.use_image && image != nullptr && image->width > 0 && image->height > 0 &&
        image->rgba.size() >=
            static_cast<std::size_t>(image->width) * static_cast<std::size_t>(image->height) * 4u) {
        context.image = image;
    }
    return context;
}

// The corner hashes of the cell one noise lookup used last. Neighbouring pixels mostly fall in
// the same cell, and the hashes (four sines) are most of the cost; reusing them changes no bit.
struct NoiseCell {
    double ix = std::numeric_limits<double>::quiet_NaN();
    double iy = std::numeric_limits<double>::quiet_NaN();
    double h00 = 0.0;
    double h10 = 0.0;
    double h01 = 0.0;
    double h11 = 0.0;
};

double cached_value_noise(double x, double y, NoiseCell& cell) {
    const double ix = floor_exact(x);
    const double iy = floor_exact(y);
    if (!(ix == cell.ix && iy == cell.iy)) {
        cell.ix = ix;
        cell.iy = iy;
        cell.h00 = corner_hash(ix, iy);
        cell.h10 = corner_hash(ix + 1.0, iy);
        cell.h01 = corner_hash(ix, iy + 1.0);
        cell.h11 = corner_hash(ix + 1.0, iy + 1.0);
    }
    const double fx = x - ix;
    const double fy = y - iy;
    const double sx = fx * fx * (3.0 - 2.0 * fx);
    const double sy = fy * fy * (3.0 - 2.0 * fy);
    return ((1.0 - sx) * cell.h00 + sx * cell.h10) * (1.0 - sy) +
           ((1.0 - sx) * cell.h01 + sx * cell.h11) * sy;
}

// Per-thread scratch of the paper shading: one cell per noise lookup of a texture.
struct PaperScratch {
    NoiseCell fine;
    NoiseCell coarse;
};

double texture_modulation(int32_t type, double u, double v, PaperScratch& scratch) {
    switch (type) {
        case 1:
            return (cached_value_noise(0.22 * u, 0.22 * v, scratch.fine) - 0.5) * 0.3;
        case 2:
            return (0.35 * cached_value_noise(0.27 * u + 13.0, 0.27 * v - 9.0, scratch.fine) +
                    0.65 * cached_value_noise(0.05 * u, 0.05 * v, scratch.coarse) - 0.5) *
                   0.55;
        case 3:
            return std::sin((u - v) * 0.16) * std::sin((u + v) * 0.16) * 0.22;
        default:
            return 0.0;
    }
}

// The image pixel under image coordinates (x, y), or null when none lies there.
const uint8_t* image_pixel_at(const Document::PaperImage& image, bool wrap, double x, double y) {
    if (!std::isfinite(x) || !std::isfinite(y)) return nullptr;
    const double w = image.width;
    const double h = image.height;
    if (wrap) {
        x -= floor_exact(x / w) * w;
        y -= floor_exact(y / h) * h;
        if (x < 0.0) x += w;
        if (y < 0.0) y += h;
        if (x >= w) x -= w;
        if (y >= h) y -= h;
    } else if (x < 0.0 || y < 0.0 || x >= w || y >= h) {
        return nullptr;
    }
    // Clamped in doubles first: only in-range values are converted.
    const auto ix = static_cast<std::size_t>(std::clamp(floor_exact(x), 0.0, w - 1.0));
    const auto iy = static_cast<std::size_t>(std::clamp(floor_exact(y), 0.0, h - 1.0));
    return image.rgba.data() + (iy * static_cast<std::size_t>(image.width) + ix) * 4u;
}

PaperColor shade_paper(const PaperContext& context, Vec2 world, Vec2 client,
                       PaperScratch& scratch) {
    const PaperSettings& paper = *context.paper;
    PaperColor color = {unit_clamp(paper.color[0]), unit_clamp(paper.color[1]),
                        unit_clamp(paper.color[2])};
    const double wx = world.x - context.origin.x;
    const double wy = world.y - context.origin.y;

    const double strength = std::clamp(paper.texture_strength, 0.0, 1.0);
    if (paper.texture_type != 0 && strength > min_texture_strength) {
        const double scale = std::max(std::fabs(paper.texture_scale), min_scale);
        const double a = texture_modulation(paper.texture_type, wx / scale, wy / scale, scratch);
        for (double& channel : color) channel = unit_clamp(channel * (1.0 + strength * a));
    }

    if (context.image != nullptr) {
        const double scale = std::max(std::fabs(paper.image_scale), min_scale);
        const Vec2 anchor = paper.image_world_anchored ? Vec2{wx, wy} : client;
        const double x = anchor.x / scale + paper.image_offset_x;
        const double y = anchor.y / scale + paper.image_offset_y;
        if (const uint8_t* pixel = image_pixel_at(*context.image, paper.image_wrap, x, y)) {
            const double alpha = channel_unit(pixel[3]);
            for (std::size_t k = 0; k < 3; ++k) {
                color[k] = unit_clamp(color[k] * (1.0 - alpha) + channel_unit(pixel[k]) * alpha);
            }
        }
    }
    return color;
}

// round(clamp(v, 0, 1) x 255), ties to even: adding and removing 2^52 rounds a value in
// [0, 255] to an integer in the current (default, to-nearest-even) rounding mode, exactly as
// std::nearbyint does, without the library call.
uint8_t channel_byte(double value) {
    constexpr double two_52 = 4503599627370496.0;
    const double scaled = unit_clamp(value) * 255.0;
    return static_cast<uint8_t>((scaled + two_52) - two_52);
}

// The four bytes of a paper pixel in the buffer's channel order, alpha 255.
std::array<uint8_t, 4> pixel_bytes(const PaperColor& color, int32_t channel_order) {
    const uint8_t r = channel_byte(color[0]);
    const uint8_t g = channel_byte(color[1]);
    const uint8_t b = channel_byte(color[2]);
    if (channel_order == 1) return {b, g, r, 255};
    return {r, g, b, 255};
}

// The clipped rectangle and where its rows go in the buffer.
struct FillTarget {
    uint8_t* data = nullptr;
    uint64_t stride = 0;
    int32_t height = 0;
    bool top_down = true;
    int32_t x0 = 0;
    int32_t x1 = 0;

    uint8_t* row(int32_t client_row) const {
        const int64_t buffer_row = top_down ? client_row : height - 1 - client_row;
        return data + static_cast<uint64_t>(buffer_row) * stride + static_cast<uint64_t>(x0) * 4u;
    }
};

void fill_flat(const FillTarget& target, int32_t y0, int32_t y1,
               const std::array<uint8_t, 4>& bytes) {
    const std::size_t row_bytes = static_cast<std::size_t>(target.x1 - target.x0) * 4u;
    std::vector<uint8_t> pattern(row_bytes);
    for (std::size_t i = 0; i < row_bytes; i += 4) std::memcpy(&pattern[i], bytes.data(), 4);
    for (int32_t i = y0; i < y1; ++i) std::memcpy(target.row(i), pattern.data(), row_bytes);
}

void fill_shaded_rows(const FillTarget& target, const PaperContext& context,
                      const PixelMapping& mapping, int32_t channel_order, int32_t y0, int32_t y1) {
    PaperScratch scratch;
    for (int32_t i = y0; i < y1; ++i) {
        uint8_t* out = target.row(i);
        const double py = i + 0.5;
        for (int32_t j = target.x0; j < target.x1; ++j, out += 4) {
            const double px = j + 0.5;
            const PaperColor color =
                shade_paper(context, mapping.world_at(px, py), {px, py}, scratch);
            const std::array<uint8_t, 4> bytes = pixel_bytes(color, channel_order);
            std::memcpy(out, bytes.data(), 4);
        }
    }
}

// Runs fill(first row, end row) over [y0, y1) in `bands` bands of equal height (the last may be
// shorter), one thread each, started together and joined in creation order. A band whose thread
// cannot be started is filled on the calling thread, so every row is always filled.
template <typename Fill>
void fill_in_bands(int32_t y0, int32_t y1, int32_t bands, const Fill& fill) {
    if (bands <= 1) {
        fill(y0, y1);
        return;
    }
    const int64_t rows = static_cast<int64_t>(y1) - y0;
    const int64_t band_rows = (rows + bands - 1) / bands;
    std::vector<std::thread> workers;
    workers.reserve(static_cast<std::size_t>(bands));
    for (int64_t start = y0; start < y1; start += band_rows) {
        const auto first = static_cast<int32_t>(start);
        const auto end = static_cast<int32_t>(std::min<int64_t>(start + band_rows, y1));
        try {
            workers.emplace_back(fill, first, end);
        } catch (const std::system_error&) {
            fill(first, end);
        } catch (const std::bad_alloc&) {
            fill(first, end);
        }
    }
    for (std::thread& worker : workers) worker.join();
}

}  // namespace

double value_noise(double x, double y) {
    NoiseCell cell;
    return cached_value_noise(x, y, cell);
}

bool paper_is_flat(const PaperSettings& paper) {
    return (paper.texture_type == 0 || paper.texture_strength <= min_texture_strength) &&
           !paper.use_image;
}

PaperColor paper_color_at(const Document* document, const PaperSettings& paper, Vec2 world,
                          Vec2 client) {
    PaperScratch scratch;
    return shade_paper(make_context(document, paper), world, client, scratch);
}

int32_t paper_fill_band_count(int64_t rows, int32_t threads) {
    int64_t limit = threads;
    if (threads < 1) {
        const unsigned hardware = std::thread::hardware_concurrency();
        limit = hardware < 2 ? 1 : static_cast<int64_t>(hardware);
    }
    return static_cast<int32_t>(std::max<int64_t>(1, std::min(rows / min_band_rows, limit)));
}

bool paint_paper_region(const Document* document, const CanvasView& view, int32_t width,
                        int32_t height, const FastRenderRect& rect, uint8_t* data, uint64_t size,
                        const PaperSettings& paper, const RenderOptions& options) {
    if (document == nullptr || width <= 0 || height <= 0 || data == nullptr) return false;
    const uint64_t min_stride = static_cast<uint64_t>(width) * 4u;
    const uint64_t stride = options.stride != 0 ? options.stride : min_stride;
    const uint64_t rows = static_cast<uint64_t>(height);
    if (stride < min_stride || stride > std::numeric_limits<uint64_t>::max() / rows ||
        size < stride * rows)
        return false;

    const int64_t x0 = std::max<int64_t>(rect.x, 0);
    const int64_t y0 = std::max<int64_t>(rect.y, 0);
    const int64_t x1 = std::min<int64_t>(static_cast<int64_t>(rect.x) + rect.width, width);
    const int64_t y1 = std::min<int64_t>(static_cast<int64_t>(rect.y) + rect.height, height);
    if (rect.width <= 0 || rect.height <= 0 || x0 >= x1 || y0 >= y1) return true;

    FillTarget target;
    target.data = data;
    target.stride = stride;
    target.height = height;
    target.top_down = options.top_down;
    target.x0 = static_cast<int32_t>(x0);
    target.x1 = static_cast<int32_t>(x1);
    const auto first_row = static_cast<int32_t>(y0);
    const auto end_row = static_cast<int32_t>(y1);

    // Everything that allocates does so before the first pixel is written, so running out of
    // memory leaves the buffer as it was.
    try {
        const PaperContext context = make_context(document, paper);
        if (paper_is_flat(paper)) {
            PaperScratch scratch;
            const PaperColor color = shade_paper(context, {0.0, 0.0}, {0.0, 0.0}, scratch);
            fill_flat(target, first_row, end_row, pixel_bytes(color, options.channel_order));
            return true;
        }
        const PixelMapping mapping(sanitize_canvas_view(view), width, height);
        const auto fill = [&](int32_t band_first, int32_t band_end) {
            fill_shaded_rows(target, context, mapping, options.channel_order, band_first, band_end);
        };
        fill_in_bands(first_row, end_row, paper_fill_band_count(y1 - y0, options.threads), fill);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

}  // namespace tarnwick
