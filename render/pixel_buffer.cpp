/*
 * Checks that a pixel buffer's size, stride and memory agree, then writes single pixels or reads
 * blended ones through it. Both accessors run the validity check on each call before they touch
 * memory, and both map channels by the same order flag, so callers see r, g, b, a whichever way
 * the bytes lie.
 */
#include "render/pixel_buffer.h"

#include <algorithm>
#include <cmath>

namespace tarnwick {

bool PixelBuffer::is_valid() const {
    if (width <= 0 || height <= 0 || data == nullptr) return false;
    const uint64_t s = row_stride();
    if (s < static_cast<uint64_t>(width) * 4u) return false;
    uint64_t total = 0;
    // A product that wrapped past 64 bits could come out small and let a short buffer pass the
    // size test.
    if (__builtin_mul_overflow(s, static_cast<uint64_t>(height), &total)) return false;
    return size >= total;
}

bool PixelBuffer::put_pixel(int32_t x, int32_t y, float r, float g, float b, float a) {
    if (x < 0 || y < 0 || x >= width || y >= height || !is_valid()) return false;
    uint8_t* pixel = data + offset_of(x, y);
    // Floats widen to double exactly, so the product with 255 is exact before rounding.
    const uint8_t red = channel_byte(r);
    const uint8_t blue = channel_byte(b);
    // Order 1 stores blue first and any other value red first; green and alpha keep their places.
    pixel[0] = channel_order == 1 ? blue : red;
    pixel[1] = channel_byte(g);
    pixel[2] = channel_order == 1 ? red : blue;
    pixel[3] = channel_byte(a);
    return true;
}

bool PixelBuffer::sample_bilinear(double x, double y, float* r, float* g, float* b,
                                  float* a) const {
    if (r == nullptr || g == nullptr || b == nullptr || a == nullptr || !is_valid()) return false;
    if (!std::isfinite(x) || !std::isfinite(y) || x < 0.0 || y < 0.0) return false;
    // Whole coordinates name pixels, so the last one is still accepted: at width 4, x = 3.0 passes
    // and 3.2 fails.
    if (x > static_cast<double>(width - 1) || y > static_cast<double>(height - 1)) return false;
    // x and y lie in [0, side - 1] here, so the floors convert safely.
    const int32_t x0 = std::clamp(static_cast<int32_t>(std::floor(x)), 0, width - 1);
    const int32_t y0 = std::clamp(static_cast<int32_t>(std::floor(y)), 0, height - 1);
    // In the last column x1 falls back to x0, which keeps the read inside the row; fx is 0 there.
    const int32_t x1 = std::min(x0 + 1, width - 1);
    const int32_t y1 = std::min(y0 + 1, height - 1);
    const float fx = static_cast<float>(x - x0);
    const float fy = static_cast<float>(y - y0);

    float channels[4][4];  // [corner][r, g, b, a] for (x0, y0), (x1, y0), (x0, y1), (x1, y1)
    const int32_t xs[4] = {x0, x1, x0, x1};
    const int32_t ys[4] = {y0, y0, y1, y1};
    for (int corner = 0; corner < 4; ++corner) {
        const uint8_t* pixel = data + offset_of(xs[corner], ys[corner]);
        const uint8_t red = channel_order == 1 ? pixel[2] : pixel[0];
        const uint8_t blue = channel_order == 1 ? pixel[0] : pixel[2];
        channels[corner][0] = static_cast<float>(red) / 255.0f;
        channels[corner][1] = static_cast<float>(pixel[1]) / 255.0f;
        channels[corner][2] = static_cast<float>(blue) / 255.0f;
        channels[corner][3] = static_cast<float>(pixel[3]) / 255.0f;
    }
    float out[4];
    for (int c = 0; c < 4; ++c) {
        // With fx = 0.25 and fy = 0.5 the corners weigh 0.375, 0.125, 0.375 and 0.125.
        out[c] = ((1.0f - fx) * channels[0][c] + fx * channels[1][c]) * (1.0f - fy) +
                 ((1.0f - fx) * channels[2][c] + fx * channels[3][c]) * fy;
    }
    *r = out[0];
    *g = out[1];
    *b = out[2];
    *a = out[3];
    return true;
}

}  // namespace tarnwick
