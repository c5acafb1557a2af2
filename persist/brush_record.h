#pragma once

// The content of one brush file in memory: identity and names, preview, the bitmap the tip was
// built from with its build options, the tip, the dynamics and an optional second tip.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/brush_settings.h"
#include "engine/brush_tips.h"
#include "render/sdf_tip.h"

namespace tarnwick {

// The options a brush keeps for rebuilding its tip from its source bitmap. Files never store the
// maximum side, so a read record always holds this one.
inline constexpr SdfTipBuildOptions default_brush_build_options() {
    SdfTipBuildOptions options;
    options.threshold = 0.12;
    options.profile_size = 256;
    options.max_side = 2048;
    options.channel_mode = channel_mode_ink;
    return options;
}

struct BrushRecord {
    std::array<uint8_t, 16> id{};  // random identity given when the brush is made; zero for none
    std::string display_name;      // UTF-8
    std::string second_text;       // carried through files unchanged
    std::string third_text;        // carried through files unchanged
    int64_t created = 0;           // seconds since 1970-01-01 UTC
    int64_t modified = 0;          // seconds since 1970-01-01 UTC
    int32_t thumbnail_width = 0;   // 96 x 48 once rendered
    int32_t thumbnail_height = 0;
    // thumbnail_width x thumbnail_height bytes, rows top to bottom; 255 full ink, 0 paper.
    std::vector<uint8_t> thumbnail_samples;
    int32_t source_width = 0;
    int32_t source_height = 0;
    // source_width x source_height ink-coverage bytes of the bitmap the tip was built from.
    std::vector<uint8_t> source_samples;
    bool has_build_options = false;
    SdfTipBuildOptions build_options = default_brush_build_options();
    SdfBrushTip tip;  // required, and valid in every record a file holds
    BrushDynamics dynamics;
    bool has_second_tip = false;
    SdfBrushTip second_tip;  // valid when present
    double second_tip_scale = 1.0;

    // A valid tip, a valid second tip when present, and a thumbnail and a source whose sides are
    // not negative and whose sample counts are exactly width x height (computed in 64 bits).
    bool is_valid() const;
};

// A brush's 128-bit identity: [0] is the first half, [1] the second.
using BrushHash = std::array<uint64_t, 2>;

}  // namespace tarnwick
