#pragma once

#include <cstddef>

namespace tarnwick::testing_support {

// Records the largest single allocation, and the total of all allocations, made through the
// global operator new on the calling thread while the probe is alive. Parsers use it to show that a
// hostile count is refused before memory is reserved for it. Probes do not nest.
class AllocationProbe {
public:
    AllocationProbe();
    ~AllocationProbe();
    AllocationProbe(const AllocationProbe&) = delete;
    AllocationProbe& operator=(const AllocationProbe&) = delete;

    std::size_t largest() const;
    // Bytes requested by every allocation while the probe was alive (frees are not subtracted).
    std::size_t total() const;
};

}  // namespace tarnwick::testing_support
