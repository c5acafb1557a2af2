#pragma once

// byte / 255.0 for every byte, for the renderer's per-pixel loops: the same doubles as the
// division, read from a table.

#include <array>
#include <cstddef>
#include <cstdint>

namespace tarnwick {

inline constexpr std::array<double, 256> channel_unit_table = [] {
    std::array<double, 256> table{};
    for (std::size_t i = 0; i < table.size(); ++i) table[i] = static_cast<double>(i) / 255.0;
    return table;
}();

inline double channel_unit(uint8_t byte) {
    return channel_unit_table[byte];
}

}  // namespace tarnwick
