/*
 * Times the decoding of a BMP file held in memory, once to RGBA and once to grey in ink mode,
 * beside a plain copy of its pixel bytes. The picture is generated before each timing loop, so no
 * disk access is measured. Output buffers are new in each round, for the copy as well, so their
 * allocation is part of the figures. The rates count pixels, not bytes, which makes the three
 * comparable.
 */
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "render/brush_tip_bitmap.h"

namespace {

// An uncompressed 24-bit picture `side` pixels square, stored bottom-up, with varied bytes.
std::vector<uint8_t> bmp_file(int32_t side) {
    // BMP rows are padded to a multiple of four bytes: a side of 5 needs 15 bytes and takes 16,
    // while 256 needs 768 and gets no padding.
    const std::size_t stride = (3 * static_cast<std::size_t>(side) + 3) & ~std::size_t{3};
    // The 14-byte file header and the 40-byte info header come to 54. Fields not set below stay
    // zero, among them the compression field, where zero means uncompressed.
    std::vector<uint8_t> bytes(54 + stride * static_cast<std::size_t>(side), 0);
    const auto put_u32 = [&](std::size_t at, uint32_t value) {
        // Lowest byte first, as BMP stores its numbers, whatever the byte order of the machine.
        for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
    };
    bytes[0] = 'B';
    bytes[1] = 'M';
    put_u32(2, static_cast<uint32_t>(bytes.size()));
    put_u32(10, 54);
    put_u32(14, 40);
    put_u32(18, static_cast<uint32_t>(side));
    // A positive height is what marks the rows as stored bottom-up.
    put_u32(22, static_cast<uint32_t>(side));
    bytes[26] = 1;
    bytes[28] = 24;
    uint32_t state = 12345;
    for (std::size_t i = 54; i < bytes.size(); ++i) {
        // Unsigned arithmetic wraps at 32 bits by definition, and the fixed start gives the same
        // picture in each run. The top byte is used because the low bits of such a generator
        // repeat quickly.
        state = state * 1664525u + 1013904223u;
        bytes[i] = static_cast<uint8_t>(state >> 24);
    }
    return bytes;
}

// Pixels per second of turning a file's bytes into the RGBA image.
void BM_LoadBmpRgba(benchmark::State& state) {
    const auto side = static_cast<int32_t>(state.range(0));
    const std::vector<uint8_t> file = bmp_file(side);
    for (auto _ : state) {
        int32_t width = 0;
        int32_t height = 0;
        std::vector<uint8_t> rgba;
        if (!tarnwick::load_bmp_rgba(file, &width, &height, &rgba)) {
            state.SkipWithError("refused");
            break;
        }
        benchmark::DoNotOptimize(rgba.data());
    }
    state.SetItemsProcessed(state.iterations() * side * side);
}
BENCHMARK(BM_LoadBmpRgba)->Arg(256)->Arg(2048)->Unit(benchmark::kMicrosecond);

// Pixels per second of the grey copy in ink mode (a division per channel).
void BM_LoadBmpGray8(benchmark::State& state) {
    const auto side = static_cast<int32_t>(state.range(0));
    const std::vector<uint8_t> file = bmp_file(side);
    for (auto _ : state) {
        int32_t width = 0;
        int32_t height = 0;
        std::vector<uint8_t> gray;
        if (!tarnwick::load_bmp_as_gray8(file, tarnwick::channel_mode_ink, &width, &height,
                                         &gray)) {
            state.SkipWithError("refused");
            break;
        }
        benchmark::DoNotOptimize(gray.data());
    }
    state.SetItemsProcessed(state.iterations() * side * side);
}
BENCHMARK(BM_LoadBmpGray8)->Arg(256)->Arg(2048)->Unit(benchmark::kMicrosecond);

// Floor: copying the file's bytes into a fresh RGBA-sized buffer.
void BM_CopyBmpFloor(benchmark::State& state) {
    const auto side = static_cast<int32_t>(state.range(0));
    const std::vector<uint8_t> file = bmp_file(side);
    for (auto _ : state) {
        std::vector<uint8_t> rgba(static_cast<std::size_t>(side) * side * 4);
        // Three bytes per pixel go into a buffer with room for four, so the copy fits: 12,582,912
        // of 16,777,216 bytes for side 2048. The vector's zero fill is timed too.
        std::memcpy(rgba.data(), file.data() + 54, file.size() - 54);
        benchmark::DoNotOptimize(rgba.data());
    }
    state.SetItemsProcessed(state.iterations() * side * side);
}
BENCHMARK(BM_CopyBmpFloor)->Arg(256)->Arg(2048)->Unit(benchmark::kMicrosecond);

}  // namespace
