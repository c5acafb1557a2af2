#pragma once

// One reader's fuzz entry: DRAWMERE_FUZZ_TARGET(name) { ... return 0; } takes the input bytes and
// hands them to a bytes entry point, with no files, no log output and no state kept between
// inputs. In the fuzz build (DRAWMERE_FUZZING) the entry is libFuzzer's LLVMFuzzerTestOneInput,
// one executable per target; in the ordinary build it is the function drawmere_fuzz_<name>, and
// every target links into one library that the corpus replay test calls.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#if defined(DRAWMERE_FUZZING)
#define DRAWMERE_FUZZ_TARGET(name) \
    extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
#else
#define DRAWMERE_FUZZ_TARGET(name) int drawmere_fuzz_##name(const uint8_t* data, size_t size)
#endif

namespace drawmere_fuzz {

// An oracle beyond "no crash": when `holds` is false the run stops with the oracle's text, which
// libFuzzer treats as a crash and saves the input for.
inline void require(bool holds, const char* oracle) {
    if (holds) return;
    std::fprintf(stderr, "fuzz oracle failed: %s\n", oracle);
    std::abort();
}

}  // namespace drawmere_fuzz
