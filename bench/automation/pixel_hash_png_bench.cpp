// Throughput of the pixel hash and the stored PNG encoder on full-HD and 4K frames, beside
// their floors and peers on the same bytes: memcpy (the encoder copies every byte once and the
// hash reads every byte once), CRC-32 plus Adler-32 (the checksums the encoder must compute),
// OpenSSL's MD5 and zlib's checksums when they are installed. Bytes are the frame's pixel
// bytes (width x height x 4) in every benchmark, so the rates compare directly.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "automation/checksums.h"
#include "automation/md5.h"
#include "automation/png_writer.h"

#if defined(DRAWMERE_BENCH_OPENSSL)
#include <openssl/evp.h>
#endif
#if defined(DRAWMERE_BENCH_ZLIB)
#include <zlib.h>
#endif

namespace {

// One seeded frame per size, shared by every benchmark; the content does not change the cost
// of any of these functions.
const std::vector<std::uint8_t>& frame(int width, int height) {
    static std::vector<std::uint8_t> hd;
    static std::vector<std::uint8_t> uhd;
    std::vector<std::uint8_t>& bytes = width == 1920 ? hd : uhd;
    if (bytes.empty()) {
        std::mt19937 random(static_cast<std::uint32_t>(width));
        bytes.resize(static_cast<std::size_t>(width) * height * 4);
        for (std::uint8_t& b : bytes) b = static_cast<std::uint8_t>(random());
    }
    return bytes;
}

void frame_sizes(benchmark::internal::Benchmark* benchmark) {
    benchmark->Args({1920, 1080})->Args({3840, 2160})->Unit(benchmark::kMillisecond);
}

struct Frame {
    int width;
    int height;
    const std::vector<std::uint8_t>& bytes;
};

Frame frame_of(const benchmark::State& state) {
    const int width = static_cast<int>(state.range(0));
    const int height = static_cast<int>(state.range(1));
    return {width, height, frame(width, height)};
}

void count_bytes(benchmark::State& state, const Frame& f) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(f.bytes.size()));
}

void BM_Memcpy(benchmark::State& state) {
    const Frame f = frame_of(state);
    std::vector<std::uint8_t> target(f.bytes.size());
    for (auto _ : state) {
        std::memcpy(target.data(), f.bytes.data(), f.bytes.size());
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
    count_bytes(state, f);
}
BENCHMARK(BM_Memcpy)->Apply(frame_sizes);

void BM_Md5PixelHash(benchmark::State& state) {
    const Frame f = frame_of(state);
    for (auto _ : state) {
        benchmark::DoNotOptimize(agentdrive::md5_pixel_hash(f.bytes.data(), f.width, f.height, 0));
    }
    count_bytes(state, f);
}
BENCHMARK(BM_Md5PixelHash)->Apply(frame_sizes);

// The MD5 primitives on the packed bytes without the channel reorder: what the pixel hash
// would cost if the frame were already R,G,B,A, and the like-for-like peer of OpenSSL.
void BM_Md5Update(benchmark::State& state) {
    const Frame f = frame_of(state);
    for (auto _ : state) {
        agentdrive::Md5Context context;
        agentdrive::md5_update(context, f.bytes.data(), f.bytes.size());
        agentdrive::Md5Digest digest;
        agentdrive::md5_final(context, digest);
        benchmark::DoNotOptimize(digest);
    }
    count_bytes(state, f);
}
BENCHMARK(BM_Md5Update)->Apply(frame_sizes);

void BM_OpenSslMd5(benchmark::State& state) {
#if defined(DRAWMERE_BENCH_OPENSSL)
    const Frame f = frame_of(state);
    for (auto _ : state) {
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        if (EVP_Digest(f.bytes.data(), f.bytes.size(), digest, &length, EVP_md5(), nullptr) != 1) {
            state.SkipWithError("OpenSSL has no MD5");
            break;
        }
        benchmark::DoNotOptimize(digest);
    }
    count_bytes(state, f);
#else
    state.SkipWithError("libssl-dev is not installed");
#endif
}
BENCHMARK(BM_OpenSslMd5)->Apply(frame_sizes);

// Microseconds of zlib's CRC-32 plus Adler-32 over the frame's bytes; 0 without zlib.
double zlib_checksums_us(const std::vector<std::uint8_t>& bytes) {
#if defined(DRAWMERE_BENCH_ZLIB)
    const auto start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(crc32(0, bytes.data(), static_cast<uInt>(bytes.size())));
    benchmark::DoNotOptimize(adler32(1, bytes.data(), static_cast<uInt>(bytes.size())));
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
        .count();
#else
    (void)bytes;
    return 0.0;
#endif
}

double median_of(std::vector<double> values) {
    if (values.empty()) return 0.0;
    const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

// With zlib installed, "x_zlib_floor" is the encoder's median time over the median time of
// zlib's two checksums of the same bytes, run nine times before and nine times after the
// encodes: the same statistic on both sides, so a busy machine tilts neither.
void BM_EncodePngStored(benchmark::State& state) {
    const Frame f = frame_of(state);
    std::vector<double> floor_us;
    for (int round = 0; round < 9; ++round) floor_us.push_back(zlib_checksums_us(f.bytes));
    std::vector<double> encode_us;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        std::vector<std::uint8_t> png =
            agentdrive::encode_png_stored(f.bytes.data(), f.width, f.height);
        benchmark::DoNotOptimize(png.data());
        encode_us.push_back(
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
                .count());
    }
    count_bytes(state, f);
    for (int round = 0; round < 9; ++round) floor_us.push_back(zlib_checksums_us(f.bytes));
    const double floor = median_of(floor_us);
    if (floor > 0.0) {
        state.counters["zlib_floor_us"] = floor;
        state.counters["x_zlib_floor"] = median_of(encode_us) / floor;
    }
}
BENCHMARK(BM_EncodePngStored)->Apply(frame_sizes);

// The checksums the encoder cannot avoid, over the same bytes: with the copy, its floor.
void BM_Crc32PlusAdler32(benchmark::State& state) {
    const Frame f = frame_of(state);
    for (auto _ : state) {
        benchmark::DoNotOptimize(agentdrive::crc32_update(0, f.bytes.data(), f.bytes.size()));
        benchmark::DoNotOptimize(agentdrive::adler32_update(1, f.bytes.data(), f.bytes.size()));
    }
    count_bytes(state, f);
}
BENCHMARK(BM_Crc32PlusAdler32)->Apply(frame_sizes);

void BM_Crc32(benchmark::State& state) {
    const Frame f = frame_of(state);
    for (auto _ : state) {
        benchmark::DoNotOptimize(agentdrive::crc32_update(0, f.bytes.data(), f.bytes.size()));
    }
    count_bytes(state, f);
}
BENCHMARK(BM_Crc32)->Apply(frame_sizes);

void BM_Adler32(benchmark::State& state) {
    const Frame f = frame_of(state);
    for (auto _ : state) {
        benchmark::DoNotOptimize(agentdrive::adler32_update(1, f.bytes.data(), f.bytes.size()));
    }
    count_bytes(state, f);
}
BENCHMARK(BM_Adler32)->Apply(frame_sizes);

// zlib's checksums over the same bytes, as a peer of ours (zlib takes 32-bit lengths).
void BM_ZlibCrc32PlusAdler32(benchmark::State& state) {
#if defined(DRAWMERE_BENCH_ZLIB)
    const Frame f = frame_of(state);
    const auto length = static_cast<uInt>(f.bytes.size());
    for (auto _ : state) {
        benchmark::DoNotOptimize(crc32(0, f.bytes.data(), length));
        benchmark::DoNotOptimize(adler32(1, f.bytes.data(), length));
    }
    count_bytes(state, f);
#else
    state.SkipWithError("zlib1g-dev is not installed");
#endif
}
BENCHMARK(BM_ZlibCrc32PlusAdler32)->Apply(frame_sizes);

}  // namespace
