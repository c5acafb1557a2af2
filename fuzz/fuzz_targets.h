#pragma once

// The targets of fuzz/ as the ordinary build compiles them: named functions, listed for the
// corpus replay, whose corpus folder is tests/fuzz_corpus/<name>/.

#include <cstddef>
#include <cstdint>
#include <span>

namespace drawmere_fuzz {

struct FuzzTarget {
    const char* name;
    int (*run)(const uint8_t* data, size_t size);
};

std::span<const FuzzTarget> fuzz_targets();

}  // namespace drawmere_fuzz
