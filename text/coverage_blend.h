#pragma once

#include <cstddef>
#include <cstdint>

namespace tarnwick::text {

// Blends `count` pixels of `out` (four bytes each: three colour channels, then alpha) toward
// `argb` (alpha in the top byte, colour channel k in byte k) by their coverage bytes: with
// a = (alpha * coverage + 127) / 255, channel k becomes (out * (255 - a) + colour * a + 127) /
// 255 and alpha a + (out * (255 - a) + 127) / 255, in integers. Where a is 0 nothing changes.
void blend_coverage_row(const uint8_t* coverage, int32_t count, uint8_t* out, uint32_t argb);

// The same, a pixel at a time: the reference the vector form is held to.
void blend_coverage_row_scalar(const uint8_t* coverage, int32_t count, uint8_t* out, uint32_t argb);

}  // namespace tarnwick::text
