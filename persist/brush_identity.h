#pragma once

// What every brush shares beside its tip: the dynamics block (the DYNA chunk of a brush file,
// also kept as a blob by each document brush), the 128-bit content hash by which the library,
// the document and the automation state recognise the same brush, and its text form.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "engine/brush_settings.h"
#include "foundation/byte_io.h"
#include "persist/brush_record.h"

namespace tarnwick {

inline constexpr uint32_t kDynamicsChunkVersion = 1;
// Version, stamped flag and eight doubles.
inline constexpr uint64_t kDynamicsChunkBytes = 72;

// The seeds of the two halves of a brush's content hash.
inline constexpr uint64_t kBrushHashFirstSeed = 0x9E3779B97F4A7C15ull;
inline constexpr uint64_t kBrushHashSecondSeed = 0xD6E8FEB86659FD93ull;

// Appends the 72-byte payload: version 1, the stamped flag as it is, then spacing, flow, scatter,
// taper, hardness, pressure to size, pressure to flow and pressure to hardness unchanged.
void write_dynamics_chunk(ByteWriter writer, const BrushDynamics& dynamics);

// Reads the payload. False for version 0, a short payload or a double that is not finite; the
// members read before the failure may have changed. Nothing is clamped here: applying the
// dynamics to brush settings clamps.
bool read_dynamics_chunk(ByteReader& reader, BrushDynamics* dynamics);

// A 64-bit hash of `bytes`: every whole little-endian word, then the zero-padded tail word when
// the length is not a multiple of 8, is folded in by h = mix(h ^ word) starting from `seed`; the
// result is mix(length ^ h), with mix the splitmix64 finaliser.
uint64_t hash_bytes64(uint64_t seed, std::span<const uint8_t> bytes);

// The identity of a brush: hash_bytes64 over the TIPF, DYNA and (with a second tip) TIP2 chunks of
// build_tip_chunks, framed as a brush file frames them (tag, u32 length, payload), with the first
// seed for [0] and the second for [1]. Names, times, thumbnail, source and build options do not
// enter it: two brushes with the same tips and dynamics are the same brush.
BrushHash brush_content_hash(const BrushRecord& record);

// Sides of the preview render_brush_thumbnail makes.
inline constexpr int32_t kBrushThumbnailWidth = 96;
inline constexpr int32_t kBrushThumbnailHeight = 48;

// What to do when the temporary document refuses the brush's tip.
enum class RefusedTip { fail, draw_round_tip };

// How render_brush_preview draws its sample stroke.
struct BrushPreviewStyle {
    int32_t width = kBrushThumbnailWidth;  // pixels, also world units (zoom 1)
    int32_t height = kBrushThumbnailHeight;
    double brush_size = 20.16;                   // world units
    std::array<double, 3> ink{0.0, 0.0, 0.0};    // r, g, b in [0, 1]
    std::array<double, 3> paper{1.0, 1.0, 1.0};  // r, g, b in [0, 1]
    int32_t channel_order = 0;                   // as RenderOptions::channel_order
    RefusedTip refused_tip = RefusedTip::fail;
};

// One fixed S-shaped stroke drawn with the brush (the Paintbrush preset with the brush's tip and
// dynamics at the style's size, spacing at least 0.5) through a temporary document, rendered on
// flat paper into width x height x 4 bytes, rows top to bottom, alpha the stroke's. The stroke
// spans 84 % of the width and a sine of 0.16 of the height; pressure swells in the middle. False
// with `*pixels` untouched for a null output, sides below 1, a refused tip under
// RefusedTip::fail, or a render that fails.
bool render_brush_preview(const BrushRecord& record, const BrushPreviewStyle& style,
                          std::vector<uint8_t>* pixels);

// The brush's 96 x 48 preview, rows top to bottom, 255 full ink: render_brush_preview in black on
// white at size 20.16. False with `*out` untouched for a null output, an invalid tip, or a render
// that fails.
bool render_brush_thumbnail(const BrushRecord& record, std::vector<uint8_t>* out);

// 32 lower-case hexadecimal digits: the first half, then the second, most significant first.
std::string hash_to_hex(const BrushHash& hash);

}  // namespace tarnwick
