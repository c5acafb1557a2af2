#pragma once

// Which vector width the renderer's per-pixel loops use. Every width computes the same
// operations in the same order per pixel (no fused multiply-add), so the bytes written never
// depend on it; only the speed does.
//
// The level is chosen once, at the first use: the widest the processor supports, narrowed by
// the environment variable DRAWMERE_SIMD ("avx2", "sse2" or "scalar"; any other value is
// ignored). Tests and benchmarks may change it between renders.

#include <cstdint>

namespace tarnwick {

enum class SimdLevel : int32_t {
    scalar = 0,  // one double at a time
    sse2 = 1,    // two doubles at a time
    avx2 = 2,    // four doubles at a time
};

// The widest level this processor and this build can run.
SimdLevel supported_simd_level();

// The level the renderer uses now.
SimdLevel simd_level();

// Makes the renderer use `level`, or the widest supported one when `level` is wider; returns
// the level now in use. Not to be called while a render runs.
SimdLevel set_simd_level(SimdLevel level);

// "scalar", "sse2" or "avx2".
const char* simd_level_name(SimdLevel level);

}  // namespace tarnwick
