/*
 * Chooses the renderer's vector width and hands it out through one process-wide atomic. Detection
 * runs once and is cached; the current level starts from it, narrowed by the environment. Each
 * later change passes through the same narrowing, so a request cannot raise the stored level above
 * the supported one.
 */
#include "render/simd_level.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace tarnwick {

namespace {

SimdLevel detect_supported() {
#if defined(__x86_64__) || defined(__i386__)
    // Fills the processor data the next query reads, needed if this runs before the runtime's own
    // start-up code.
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2")) return SimdLevel::avx2;
#endif
#if defined(__SSE2__)
    return SimdLevel::sse2;
#else
    return SimdLevel::scalar;
#endif
}

// Relies on the enumerators rising with width: avx2 (2) against sse2 (1) gives sse2.
SimdLevel narrower(SimdLevel a, SimdLevel b) {
    return static_cast<int32_t>(a) < static_cast<int32_t>(b) ? a : b;
}

// The level at start: the supported one, narrowed by DRAWMERE_SIMD when it names a level.
SimdLevel initial_level() {
    const SimdLevel supported = supported_simd_level();
    const char* forced = std::getenv("DRAWMERE_SIMD");
    if (forced == nullptr) return supported;
    for (const SimdLevel level : {SimdLevel::scalar, SimdLevel::sse2, SimdLevel::avx2}) {
        // Forcing avx2 where only sse2 is supported yields sse2, not an error.
        if (std::strcmp(forced, simd_level_name(level)) == 0) return narrower(level, supported);
    }
    return supported;
}

// Read by every render; relaxed is enough, as a change must not overlap a render.
std::atomic<int32_t>& current_level() {
    static std::atomic<int32_t> level{static_cast<int32_t>(initial_level())};
    return level;
}

}  // namespace

SimdLevel supported_simd_level() {
    static const SimdLevel supported = detect_supported();
    return supported;
}

SimdLevel simd_level() {
    return static_cast<SimdLevel>(current_level().load(std::memory_order_relaxed));
}

SimdLevel set_simd_level(SimdLevel level) {
    const SimdLevel used = narrower(level, supported_simd_level());
    current_level().store(static_cast<int32_t>(used), std::memory_order_relaxed);
    return used;
}

const char* simd_level_name(SimdLevel level) {
    switch (level) {
        case SimdLevel::scalar:
            return "scalar";
        case SimdLevel::sse2:
            return "sse2";
        case SimdLevel::avx2:
            return "avx2";
    }
    return "scalar";
}

}  // namespace tarnwick
