#include "persist/brush_record.h"

namespace tarnwick {

namespace {

// Sides that are not negative and exactly width x height samples. The product is taken in 64
// bits: two sides of 65536 would overflow 32.
bool samples_match(int32_t width, int32_t height, const std::vector<uint8_t>& samples) {
    if (width < 0 || height < 0) return false;
    return static_cast<uint64_t>(width) * static_cast<uint64_t>(height) == samples.size();
}

}  // namespace

bool BrushRecord::is_valid() const {
    if (!tip.is_valid()) return false;
    if (has_second_tip && !second_tip.is_valid()) return false;
    return samples_match(thumbnail_width, thumbnail_height, thumbnail_samples) &&
           samples_match(source_width, source_height, source_samples);
}

}  // namespace tarnwick
