// Brush files and brush identities: writing and reading a brush with a large tip beside a memcpy
// of the file, the content hash beside the same memcpy, and the byte hash beside OpenSSL's MD5
// over the same bytes (skipped when OpenSSL is missing).

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "persist/brush_file.h"
#include "persist/brush_identity.h"
#include "persist/brush_record.h"
#include "render/sdf_tip.h"

#if defined(DRAWMERE_BENCH_OPENSSL)
#include <openssl/evp.h>
#endif

namespace tarnwick {
namespace {

// A brush whose tip is a built disc on a side x side grid, with a 256-entry profile.
const BrushRecord& brush(int side) {
    // Keeps one finished brush per side, so building the tip is paid once and before any timing
    // loop. The returned reference points into this vector, and a call with a new side may move
    // the elements; each benchmark therefore asks for one brush and uses only that one.
    static std::vector<std::pair<int, BrushRecord>> made;
    for (auto& entry : made) {
        if (entry.first == side) return entry.second;
    }
    std::vector<float> coverage(static_cast<size_t>(side) * static_cast<size_t>(side));
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            // Distance from the grid's centre to the pixel's centre, in units of 0.4 of the side.
            // Coverage is full up to d = 0.2 and falls evenly to zero at d = 1.2. With side 128
            // that is full within 10.24 pixels and empty from 61.44, just inside the nearest edge
            // at 64.
            const double d = std::hypot(x + 0.5 - side / 2.0, y + 0.5 - side / 2.0) / (side * 0.4);
            coverage[static_cast<size_t>(y) * side + x] =
                static_cast<float>(std::clamp(1.2 - d, 0.0, 1.0));
        }
    }
    BrushRecord r;
    SdfTipBuildOptions options;
    // Well above 1024, the largest side the benchmarks ask for.
    options.max_side = 4096;
    build_sdf_tip(side, side, coverage, options, &r.tip);
    r.display_name = "bench";
    made.emplace_back(side, std::move(r));
    // The local record has been moved from, so the reference must come from the stored element.
    return made.back().second;
}

// Called in the benchmarks' setup, so the encoding done here is not timed there.
std::vector<uint8_t> file_of(const BrushRecord& record) {
    std::vector<uint8_t> bytes;
    write_brush_file(record, &bytes);
    return bytes;
}

void BM_WriteBrushFile(benchmark::State& state) {
    const BrushRecord& record = brush(static_cast<int>(state.range(0)));
    std::vector<uint8_t> bytes;
    for (auto _ : state) {
        if (!write_brush_file(record, &bytes)) state.SkipWithError("write failed");
        benchmark::DoNotOptimize(bytes.data());
    }
    // The size is known only once a file has been written, hence the read after the loop. Each
    // round writes the same record.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}

void BM_ReadBrushFile(benchmark::State& state) {
    const std::vector<uint8_t> bytes = file_of(brush(static_cast<int>(state.range(0))));
    for (auto _ : state) {
        // A fresh record per round, so its construction and its release at the end of the round
        // are part of the measured time.
        BrushRecord record;
        if (!read_brush_file(bytes.data(), bytes.size(), &record))
            state.SkipWithError("read failed");
        benchmark::DoNotOptimize(record.tip.distances.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}

void BM_BrushContentHash(benchmark::State& state) {
    const BrushRecord& record = brush(static_cast<int>(state.range(0)));
    // The hash takes the record and not the file, but its rate is given in file bytes so that it
    // can be set beside the memcpy floor.
    const size_t bytes = file_of(record).size();
    for (auto _ : state) benchmark::DoNotOptimize(brush_content_hash(record));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

// The floor of all three: copying the file's bytes once.
void BM_BrushMemcpyFloor(benchmark::State& state) {
    const std::vector<uint8_t> bytes = file_of(brush(static_cast<int>(state.range(0))));
    std::vector<uint8_t> copy(bytes.size());
    for (auto _ : state) {
        std::memcpy(copy.data(), bytes.data(), bytes.size());
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}

void BM_HashBytes64(benchmark::State& state) {
    const std::vector<uint8_t> bytes = file_of(brush(static_cast<int>(state.range(0))));
    // Runs over the encoded file, the same input that the MD5 benchmark digests.
    for (auto _ : state) benchmark::DoNotOptimize(hash_bytes64(kBrushHashFirstSeed, bytes));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}

void BM_Md5Peer(benchmark::State& state) {
#if defined(DRAWMERE_BENCH_OPENSSL)
    const std::vector<uint8_t> bytes = file_of(brush(static_cast<int>(state.range(0))));
    // EVP_MAX_MD_SIZE has room for any digest OpenSSL produces; MD5 fills 16 bytes of it.
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    for (auto _ : state) {
        EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_md5(), nullptr);
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
#else
    // The registration below is unconditional, so the function has to exist without OpenSSL too
    // and then reports itself as skipped.
    state.SkipWithError("OpenSSL is not installed");
#endif
}

BENCHMARK(BM_WriteBrushFile)->Arg(128)->Arg(1024)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReadBrushFile)->Arg(128)->Arg(1024)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BrushContentHash)->Arg(128)->Arg(1024)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BrushMemcpyFloor)->Arg(128)->Arg(1024)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HashBytes64)->Arg(1024)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Md5Peer)->Arg(1024)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace tarnwick
