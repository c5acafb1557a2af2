#pragma once

// The brush file (".dmbrush" for user brushes, ".dmfactory" for factory brushes; the content is
// the same): "DMBR", format version 1 and a header word, then the chunks HEAD, THMB, SRCA, BLDO,
// TIPF, DYNA and TIP2. Both directions work on bytes in memory.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "engine/brush_tips.h"
#include "foundation/byte_io.h"
#include "persist/brush_record.h"

namespace tarnwick {

inline constexpr uint32_t kBrushFormatVersion = 1;
inline constexpr uint64_t kBrushHeaderBytes = 12;
// Smallest and largest whole brush file the reader accepts (64 MiB); the writer reports failure
// for anything larger.
inline constexpr uint64_t kMinBrushFileBytes = kBrushHeaderBytes;
inline constexpr uint64_t kMaxBrushFileBytes = 0x4000000;

// Largest side of a brush's tip, thumbnail and source bitmap.
inline constexpr int32_t kMaxBrushTipSide = 4096;
inline constexpr int32_t kMaxBrushThumbnailSide = 1024;
inline constexpr int32_t kMaxBrushSourceSide = 4096;
// Largest profile size the build options keep; larger stored values are taken as this.
inline constexpr uint32_t kMaxBuildProfileSize = 65536;

// One chunk as a brush file frames it: four tag bytes and the payload.
struct BrushChunk {
    std::string tag;
    std::vector<uint8_t> payload;
};

// Whether write_tip_chunk's output reads back: sides 1..4096, a grid of width x height values,
// finite distance bounds with the minimum below the maximum, and 2..65536 finite profile entries.
bool tip_chunk_writable(const SdfBrushTip& tip);

// Appends the tip chunk payload: version 1, the sides, the distance bounds, the grid's
// quantisation range and its values quantised to 16 bits, then the profile entries as the reader
// takes them (clamped to 0..1), so that a tip read back writes the same bytes again.
void write_tip_chunk(ByteWriter writer, const SdfBrushTip& tip);

// Reads a tip chunk payload into `*tip` and leaves the reader after the last profile entry. False
// for any field outside its limits or short; `*tip` is then untouched.
bool read_tip_chunk(ByteReader& reader, SdfBrushTip* tip);

// TIPF, DYNA and, with a second tip, TIP2, exactly as a brush file holds them; the brush's content
// hash is computed over their frames.
std::vector<BrushChunk> build_tip_chunks(const BrushRecord& record);

// True when `record` is valid and every value the reader checks lies within its limits, so that
// read_brush_file accepts the file write_brush_file makes of it.
bool brush_record_writable(const BrushRecord& record);

// Fills `*bytes` (cleared first) with the whole file and returns whether it is at most 64 MiB (the
// bytes stay either way). False with nothing written for a null vector or a record that
// brush_record_writable refuses.
bool write_brush_file(const BrushRecord& record, std::vector<uint8_t>* bytes);

// Parses a whole file. On success every member of `*record` is replaced; on failure `*record` is
// untouched. Files under 12 bytes or over 64 MiB are refused before anything is looked at.
bool read_brush_file(const uint8_t* bytes, uint64_t count, BrushRecord* record);

}  // namespace tarnwick
