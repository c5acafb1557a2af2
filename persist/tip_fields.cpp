/*
 * Turns a signed-distance-field tip into a run of bytes and back, with both directions keeping the
 * same field order. The grid is reduced to 16-bit levels over its own finite range, and that range
 * is stored ahead of the levels because decoding needs it. Reading checks each count against the
 * bytes left before sizing a vector from it. The ProfileEntries argument decides whether profile
 * values pass unchanged or are clamped.
 */
#include "persist/tip_fields.h"

#include <algorithm>
#include <cmath>

#include "persist/payload_reading.h"
#include "persist/tip_quantiser.h"

namespace tarnwick {

namespace {

constexpr uint64_t kGridValueBytes = 2;
constexpr uint64_t kProfileEntryBytes = 4;

// NaN never reaches it: the reader refuses it first and the brush writer refuses to write it.
float clamp_profile_entry(float entry) {
    return std::min(std::max(entry, 0.0f), 1.0f);
}

bool side_within(int32_t side, int32_t max_side) {
    return side >= 1 && side <= max_side;
}

}  // namespace

void append_tip_fields(std::vector<uint8_t>* out, const SdfBrushTip& tip, ProfileEntries entries) {
    if (out == nullptr) return;
    const ByteWriter w{out};
    const QuantisationRange range = quantisation_range(tip.distances);
    append_i32(w, tip.width);
    append_i32(w, tip.height);
    append_f32(w, tip.min_distance);
    append_f32(w, tip.max_distance);
    append_f32(w, range.low);
    append_f32(w, range.high);
    append_u32(w, static_cast<uint32_t>(tip.distances.size()));
    // Kept as an offset, not a pointer, because the resize may move the buffer. The levels are
    // then written directly into the new space.
    const size_t start = out->size();
    out->resize(start + tip.distances.size() * kGridValueBytes);
    quantise_distances(tip.distances, range, out->data() + start);
    append_u32(w, static_cast<uint32_t>(tip.profile.size()));
    for (const float entry : tip.profile) {
        append_f32(w, entries == ProfileEntries::clamped ? clamp_profile_entry(entry) : entry);
    }
}

bool read_tip_fields(ByteReader& r, int32_t max_side, ProfileEntries entries, SdfBrushTip* tip) {
    QuantisationRange range;
    uint32_t grid_count = 0;
    if (!r.read_i32(&tip->width) || !r.read_i32(&tip->height) || !read_f32(r, &tip->min_distance) ||
        !read_f32(r, &tip->max_distance) || !read_f32(r, &range.low) || !read_f32(r, &range.high) ||
        !r.read_u32(&grid_count)) {
        return false;
    }
    // Equal bounds are accepted: a flat grid, or one with no finite value, is written that way.
    if (!std::isfinite(range.low) || !std::isfinite(range.high) || range.low > range.high) {
        return false;
    }
    // Must come before the multiplication: a negative side cast to unsigned would become a huge
    // number.
    if (!side_within(tip->width, max_side) || !side_within(tip->height, max_side)) return false;
    const uint64_t cells = static_cast<uint64_t>(tip->width) * static_cast<uint64_t>(tip->height);
    // A 64 x 32 tip needs a count of 2048 and at least 4096 bytes left.
    if (grid_count != cells || !fits_remaining(grid_count, r.remaining(), kGridValueBytes)) {
        return false;
    }
    // The whole grid is known to be present: decode it straight from the payload.
    tip->distances.resize(grid_count);
    dequantise_distances(r.data + r.pos, range, tip->distances);
    // The decoder reads through a raw pointer and does not move the reader, so the grid is stepped
    // over here.
    r.pos += uint64_t{grid_count} * kGridValueBytes;
    uint32_t profile_count = 0;
    if (!r.read_u32(&profile_count)) return false;
    if (profile_count < kMinTipProfileEntries || profile_count > kMaxTipProfileEntries ||
        !fits_remaining(profile_count, r.remaining(), kProfileEntryBytes)) {
        return false;
    }
    tip->profile.resize(profile_count);
    for (float& entry : tip->profile) {
        if (!read_f32(r, &entry)) return false;
        if (entries == ProfileEntries::clamped) {
            // Tested before clamping, which would otherwise turn an infinity into an ordinary 0 or
            // 1.
            if (!std::isfinite(entry)) return false;
            entry = clamp_profile_entry(entry);
        }
    }
    return true;
}

}  // namespace tarnwick
