#pragma once

#include <cstdint>
#include <functional>

namespace tarnwick {

// Runs `band_count` independent bands of work, band k by calling work(k), on the calling thread
// and up to `workers` - 1 threads of one process-wide pool, and returns when every band has run.
// Frames are drawn as many small rectangles, so the threads are started once and kept waiting
// rather than started and joined in every call.
//
// No work outlives the call. The bands may run in any order and on any thread, so callers give
// each band its own output (disjoint rows); the result then never depends on `workers`. Threads
// that cannot be started leave their bands to the threads that exist (at least the caller). A
// band that throws is reported: the call returns false once every band has run or thrown, true
// otherwise. Calls from several threads at once are served together.
bool run_bands(int32_t band_count, int32_t workers, const std::function<void(int32_t)>& work);

// The hardware thread count, at least 1.
int32_t hardware_threads();

}  // namespace tarnwick
