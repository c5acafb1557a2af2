#include "render/sdf_tip.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace tarnwick {

float sdf_tip_coverage(const SdfBrushTip& tip, float d) {
    const float range = tip.max_distance - tip.min_distance;
    if (!(range > 1e-20f)) return d <= 0.0f ? 1.0f : 0.0f;
    const std::size_t n = tip.profile.size();
    if (n == 0) return 0.0f;
    // std::clamp keeps a NaN; the comparisons below turn it into the first entry instead.
    float u = (d - tip.min_distance) / range;
    u = u > 0.0f ? (u < 1.0f ? u : 1.0f) : 0.0f;
    const float position = u * static_cast<float>(n - 1);
    const float whole = std::floor(position);
    const float fraction = position - whole;
    const std::size_t i = std::min(static_cast<std::size_t>(whole), n - 1);
    const std::size_t next = std::min(i + 1, n - 1);
    const float value = (1.0f - fraction) * tip.profile[i] + fraction * tip.profile[next];
    return std::clamp(value, 0.0f, 1.0f);
}

float sdf_tip_coverage_filtered(const SdfBrushTip& tip, float d, float width) {
    if (!(width > 0.0f) || !std::isfinite(width)) return sdf_tip_coverage(tip, d);
    const float half = width / 2.0f;
    float sum = sdf_tip_coverage(tip, d - half);
    sum += sdf_tip_coverage(tip, d);
    sum += sdf_tip_coverage(tip, d + half);
    return std::clamp(sum * 0.33333334f, 0.0f, 1.0f);
}

}  // namespace tarnwick
