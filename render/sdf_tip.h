#pragma once

#include "engine/brush_tips.h"

namespace tarnwick {

// Profile lookups of a valid tip. `d` is a signed distance in tip pixels (negative inside the
// ink). Both are computed in floats so that every build draws the same bytes.

// The coverage profile sampled linearly at `d`; distances beyond the profile's range take its
// end entries. A tip whose range has collapsed is a hard step at 0.
float sdf_tip_coverage(const SdfBrushTip& tip, float d);

// The mean of the profile at d - width/2, d and d + width/2: a box filter as wide as one output
// sample (in tip pixels). A width that is not positive and finite gives the plain lookup.
float sdf_tip_coverage_filtered(const SdfBrushTip& tip, float d, float width);

}  // namespace tarnwick
