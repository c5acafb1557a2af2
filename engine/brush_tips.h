#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

namespace tarnwick {

// A brush tip as a signed-distance field with its coverage profile. The default tip is all
// zero with empty vectors, which is not a valid tip.
struct SdfBrushTip {
    int32_t width = 0;          // columns of the distance grid
    int32_t height = 0;         // rows of the distance grid
    float min_distance = 0.0f;  // distance at which the coverage profile starts
    float max_distance = 0.0f;  // distance at which it ends
    // width * height signed distances in tip pixels, row by row; <= 0 is inside the shape.
    std::vector<float> distances;
    // Coverage from min_distance (first entry) to max_distance (last), equally spaced.
    std::vector<float> profile;

    // Positive size, width * height distances, a profile, finite bounds with max > min.
    bool is_valid() const;
};

// The tips of a document (or of the document window's own table) by ascending id.
using SdfTipMap = std::map<int32_t, SdfBrushTip>;

using TipVisitor = std::function<void(int32_t id, const SdfBrushTip& tip)>;

// Calls `visitor` for every tip in ascending id order; an empty visitor is not called.
void for_each_sdf_tip(const SdfTipMap& tips, const TipVisitor& visitor);

}  // namespace tarnwick
