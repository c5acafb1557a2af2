#pragma once

// What one screen pixel covers, named by a familiar object. The canvas is
// sized so that at the largest zoom (1e12) one screen pixel is one pixel
// printed at 96 dots per inch: one world unit is 264583333.3333333 metres.

#include <string>

// Metres one world unit stands for.
inline constexpr double metres_per_world_unit = 264583333.3333333;

// Metres one screen pixel covers at `zoom` (a zoom that is not finite and
// above 0 counts as 1).
double screen_pixel_metres(double zoom);

// The object of the comparison table nearest in size to one screen pixel at
// `zoom`, on a logarithmic scale; on equal distances the earlier row wins.
std::string nearest_size_comparison(double zoom);
