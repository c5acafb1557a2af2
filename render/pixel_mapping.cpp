#include "render/pixel_mapping.h"

#include <algorithm>
#include <cmath>

namespace tarnwick {

namespace {
constexpr double degrees_to_radians = 0.017453292519943295;
}

PixelMapping::PixelMapping(const CanvasView& view, int32_t width, int32_t height)
    : view_(view),
      half_width_(static_cast<double>(std::max<int32_t>(width, 1)) / 2.0),
      half_height_(static_cast<double>(std::max<int32_t>(height, 1)) / 2.0) {
    // A NaN rotation cannot survive sanitising, but would take the rotated branch.
    rotated_ = !(view.rotation_deg == 0.0);
    const double radians = view.rotation_deg * degrees_to_radians;
    cos_ = std::cos(radians);
    sin_ = std::sin(radians);
}

}  // namespace tarnwick
