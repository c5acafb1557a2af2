#pragma once

#include <cstdint>

namespace tarnwick {

// Byte of a colour channel: clamp(v, 0, 1) x 255 rounded to nearest, ties to even; a NaN
// counts as 1 (min with 1 first, as everywhere in the renderer). Every pixel of every render
// goes through this, so it is inline and rounds without a library call: adding and removing
// 1.5 x 2^52 leaves an integer rounded under the default mode (nearest, ties to even), exactly as
// std::nearbyint does for values this small.
inline uint8_t channel_byte(double v) {
    const double upper = v < 1.0 ? v : 1.0;
    const double unit = upper > 0.0 ? upper : 0.0;
    constexpr double kRoundingShift = 6755399441055744.0;  // 1.5 x 2^52
    const double rounded = (unit * 255.0 + kRoundingShift) - kRoundingShift;
    return static_cast<uint8_t>(rounded);
}

// A caller's 32-bit pixel buffer: row-major, 4 bytes per pixel, `stride` bytes per row (0 means
// width x 4). Channel order 1 stores B, G, R, A, any other value R, G, B, A; rows are top-down
// (client row y at row y) or bottom-up (client row y at row height - 1 - y). The buffer does not
// own the bytes.
struct PixelBuffer {
    int32_t width = 0;
    int32_t height = 0;
    uint64_t stride = 0;
    uint8_t* data = nullptr;
    uint64_t size = 0;  // bytes available at data
    int32_t channel_order = 0;
    bool top_down = true;
    bool premultiplied = false;

    // Positive sides, data present, a stride of at least width x 4 whose product with the height
    // fits 64 bits and the bytes available.
    bool is_valid() const;

    // Writes one pixel in the buffer's channel and row order, each value as channel_byte; no
    // premultiplication. False outside the buffer (or for a buffer that is not valid).
    bool put_pixel(int32_t x, int32_t y, float r, float g, float b, float a);

    // Bilinear fetch at continuous pixel position (x, y) (pixel centres at integers): each
    // channel in [0, 1], interpolated in floats. False, outputs untouched, when an output is null,
    // the buffer is not valid, or the position is not finite, negative or beyond the last pixel.
    bool sample_bilinear(double x, double y, float* r, float* g, float* b, float* a) const;

    // The row stride in bytes (stride, or width x 4 when it is 0).
    uint64_t row_stride() const {
        return stride != 0 ? stride : static_cast<uint64_t>(width > 0 ? width : 0) * 4u;
    }
    // Byte offset of client pixel (x, y), which must lie inside the buffer.
    uint64_t offset_of(int32_t x, int32_t y) const {
        const int32_t row = top_down ? y : height - 1 - y;
        return static_cast<uint64_t>(row) * row_stride() + static_cast<uint64_t>(x) * 4u;
    }
};

}  // namespace tarnwick
