#pragma once

// The stroke record of the document file: one per stroke in the stroke chunk and in the lists
// of the history chunk. Version 7 is written; versions 3 to 7 are read.

#include <cstdint>
#include <vector>

#include "engine/document.h"
#include "foundation/byte_io.h"

namespace tarnwick {

inline constexpr uint32_t kStrokeRecordVersion = 7;
inline constexpr uint32_t kOldestStrokeRecordVersion = 3;

// Most spans one stored stroke may hold (2^20).
inline constexpr uint32_t kMaxRecordSpans = 1048576;
// Bytes of one stored span: twelve doubles.
inline constexpr uint64_t kSpanRecordBytes = 96;
// Smallest stroke record that a count is checked against before a stroke list is sized.
inline constexpr uint64_t kMinStrokeRecordBytes = 128;

// Appends one version-7 record. A stroke that still keeps the end points of its spans as they
// were first recorded (exactly two per span) is written from those points and the origin they
// belong to, so a reload after the world origin moved puts it at the same world position;
// any other stroke is written from its current points in `document_origin`.
void write_stroke_record(std::vector<uint8_t>* bytes, const Stroke& stroke, Vec2 document_origin);

// Reads one record of `version` (3..7) into `*stroke`, which must be default-constructed, and
// returns in `*origin` the world origin its points are relative to ((0, 0) for version 3).
// False on a short read or any value outside the record's limits; `*stroke` is then
// unspecified and the caller abandons the load.
bool read_stroke_record(ByteReader& reader, Stroke* stroke, uint32_t version, Vec2* origin);

// Derives what a loaded record does not carry: sanitises the brush members through the
// document's brush rules, moves the stroke from `record_origin` into the document's world
// origin (keeping the record's points as the stroke's first-recorded points when the two
// differ), and recomputes its bounds, dab frames, pigments and chunks.
void rebuild_loaded_stroke(const Document& document, Stroke& stroke, Vec2 record_origin);

// Reads a u32 stroke count (at most `maximum`, checked against the bytes left) and that many
// records of `version`, each rebuilt against `document`, into `*strokes` (replaced). False on
// any failure, with `*strokes` unspecified.
bool read_stroke_list(ByteReader& reader, uint32_t version, uint32_t maximum,
                      const Document& document, std::vector<Stroke>* strokes);

}  // namespace tarnwick
