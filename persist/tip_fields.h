#pragma once

// The fields in which both files store a signed-distance-field tip: the document's tip record
// (after its id) and the brush file's tip chunk (after its version). Sides, distance bounds, the
// grid's quantisation range, the grid as 16-bit levels, and the coverage profile.

#include <cstdint>
#include <vector>

#include "engine/brush_tips.h"
#include "foundation/byte_io.h"

namespace tarnwick {

inline constexpr uint32_t kMinTipProfileEntries = 2;
inline constexpr uint32_t kMaxTipProfileEntries = 65536;

// How profile entries are stored: the document keeps them bit for bit; the brush file keeps them
// finite and clamped to 0..1, so that a brush read back writes (and hashes) the same bytes.
enum class ProfileEntries { bit_for_bit, clamped };

// Appends width, height (i32), minimum and maximum distance, quantisation low and high (f32), the
// grid count (u32) and the grid's 16-bit levels, then the profile count (u32) and its entries
// (f32, clamped to 0..1 for ProfileEntries::clamped).
void append_tip_fields(std::vector<uint8_t>* out, const SdfBrushTip& tip, ProfileEntries entries);

// Reads those fields into `*tip`. False for sides outside 1..max_side, a quantisation range that
// is not finite or is inverted, a grid count other than width x height or beyond the bytes left,
// a profile count outside 2..65536 or beyond the bytes left, and, for ProfileEntries::clamped, an
// entry that is not finite. Whether the tip as a whole is valid is left to the caller. On failure
// `*tip` and the reader's position are unspecified.
bool read_tip_fields(ByteReader& reader, int32_t max_side, ProfileEntries entries,
                     SdfBrushTip* tip);

}  // namespace tarnwick
