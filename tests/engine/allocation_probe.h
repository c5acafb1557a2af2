#pragma once

#include <cstddef>

namespace tarnwick::testing_support {

// Records the largest single allocation made through the global operator new on the calling
// thread while the probe is alive. Parsers use it to show that a hostile count is refused
// before memory is reserved for it. Probes do not nest.
class AllocationProbe {
public:
    AllocationProbe();
    ~AllocationProbe();
    AllocationProbe(const AllocationProbe&) = delete;
    AllocationProbe& operator=(const AllocationProbe&) = delete;

    std::size_t largest() const;
};

}  // namespace tarnwick::testing_support
