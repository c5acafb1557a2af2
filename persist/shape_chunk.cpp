// PATH: the editable shapes (arrows, rectangles) bound to their strokes.

#include <cmath>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/shape_kinds.h"
#include "engine/world_origin.h"
#include "foundation/byte_io.h"
#include "persist/document_file_internal.h"
#include "persist/payload_reading.h"

namespace tarnwick::document_file {

namespace {

// Version 1 has a fixed set of values, version 2 holds named points and scalars, and version 3
// adds the origin of the points.
constexpr uint32_t kShapesVersion = 3;
constexpr uint32_t kOldestShapesVersion = 1;
// Three u32 fields and 13 doubles: 12 + 104 = 116 bytes.
constexpr uint64_t kMinRecordBytesV1 = 116;
// Three u32 fields, five doubles and two zero counts: 12 + 40 + 8 = 60 bytes. This is the version
// 2 size; a version 3 record is 16 bytes longer, so the bound holds for both.
constexpr uint64_t kMinRecordBytes = 60;
constexpr uint64_t kMinPointBytes = 20;   // empty name, x, y
constexpr uint64_t kMinScalarBytes = 12;  // empty name, value

// A record as the file holds it, before it is bound to a stroke.
struct ShapeRecord {
    uint32_t stroke_id = 0;
    Shape shape;
    // Keeps its initial value for versions 1 and 2, which store no origin.
    Vec2 origin;
};

// Version 1 records carry no names, so the position of each double decides its meaning: 0 to 5 are
// three points, 6 and 7 the scalars, 8 the width, 9 the opacity and 10 to 12 the colour. The
// points and scalars get the names that later versions store in the file.
bool read_record_v1(ByteReader& r, ShapeRecord* record) {
    uint32_t kind = 0;
    uint32_t variant = 0;
    double v[13];
    if (!r.read_u32(&record->stroke_id) || !r.read_u32(&kind) || !r.read_u32(&variant) ||
        !read_f64s(r, v, 13)) {
        return false;
    }
    Shape& shape = record->shape;
    shape.kind = static_cast<int32_t>(kind);
    shape.variant = static_cast<int32_t>(variant);
    set_shape_point(shape, "a", {v[0], v[1]});
    set_shape_point(shape, "b", {v[2], v[3]});
    set_shape_point(shape, "c", {v[4], v[5]});
    set_shape_scalar(shape, "head_len", v[6]);
    set_shape_scalar(shape, "barb", v[7]);
    shape.width = v[8];
    shape.opacity = v[9];
    shape.color = {v[10], v[11], v[12]};
    return true;
}

// Reads a version 2 or 3 record, in the order write_shapes writes it. A false return means the
// position of the next record is unknown, so the caller stops.
bool read_record(ByteReader& r, uint32_t version, ShapeRecord* record) {
    uint32_t kind = 0;
    uint32_t variant = 0;
    Shape& shape = record->shape;
    if (!r.read_u32(&record->stroke_id) || !r.read_u32(&kind) || !r.read_u32(&variant) ||
        !r.read_f64(&shape.width) || !r.read_f64(&shape.opacity) ||
        !read_f64s(r, shape.color.data(), 3)) {
        return false;
    }
    shape.kind = static_cast<int32_t>(kind);
    shape.variant = static_cast<int32_t>(variant);
    if (version >= 3) {
        if (!r.read_f64(&record->origin.x) || !r.read_f64(&record->origin.y)) return false;
        if (!std::isfinite(record->origin.x) || !std::isfinite(record->origin.y)) return false;
    }
    uint32_t points = 0;
    // The loop grows the shape point by point, so an impossible count is refused first: 3 points
    // need at least 60 bytes.
    if (!r.read_u32(&points) || !fits_remaining(points, r.remaining(), kMinPointBytes)) {
        return false;
    }
    for (uint32_t i = 0; i < points; ++i) {
        std::string name;
        Vec2 point;
        if (!r.read_string(&name) || !r.read_f64(&point.x) || !r.read_f64(&point.y)) return false;
        set_shape_point(shape, name, point);
    }
    uint32_t scalars = 0;
    if (!r.read_u32(&scalars) || !fits_remaining(scalars, r.remaining(), kMinScalarBytes)) {
        return false;
    }
    for (uint32_t i = 0; i < scalars; ++i) {
        std::string name;
        double value = 0.0;
        if (!r.read_string(&name) || !r.read_f64(&value)) return false;
        set_shape_scalar(shape, name, value);
    }
    return true;
}

}  // namespace

// Returns whether any shape was written. With none, the payload still holds the version and a
// count of 0.
bool write_shapes(const Document& document, std::vector<uint8_t>* out) {
    const ByteWriter w{out};
    // Collected first because the count precedes the records. The pointers stay valid since the
    // document is not changed here.
    std::vector<std::pair<const Stroke*, const Shape*>> bound;
    for (const Stroke& stroke : document.strokes) {
        // Shapes are reached through their strokes: a stroke with shape_id 0 or an id not in the
        // map is skipped, and a shape that no stroke names is not stored.
        if (stroke.shape_id == 0) continue;
        const auto shape = document.shapes.find(stroke.shape_id);
        if (shape != document.shapes.end()) bound.emplace_back(&stroke, &shape->second);
    }
    append_u32(w, kShapesVersion);
    append_u32(w, static_cast<uint32_t>(bound.size()));
    for (const auto& [stroke, shape] : bound) {
        // Points kept as first recorded are written with their origin, so that reloading
        // after the world origin moved restores them exactly.
        const bool kept = !shape->anchor_points.empty();
        // Origin and points must be chosen together, as anchor_points are relative to
        // anchor_origin and points to world_origin.
        const Vec2 origin = kept ? shape->anchor_origin : document.world_origin;
        const std::map<std::string, Vec2>& points = kept ? shape->anchor_points : shape->points;
        append_i32(w, stroke->id);
        append_i32(w, shape->kind);
        append_i32(w, shape->variant);
        append_f64(w, shape->width);
        append_f64(w, shape->opacity);
        for (const double c : shape->color) append_f64(w, c);
        append_f64(w, origin.x);
        append_f64(w, origin.y);
        append_u32(w, static_cast<uint32_t>(points.size()));
        for (const auto& [name, point] : points) {
            append_string(w, name);
            append_f64(w, point.x);
            append_f64(w, point.y);
        }
        append_u32(w, static_cast<uint32_t>(shape->scalars.size()));
        for (const auto& [name, value] : shape->scalars) {
            append_string(w, name);
            append_f64(w, value);
        }
    }
    return !bound.empty();
}

// Needs document.strokes and world_origin in place. A short header, an unknown version or an
// impossible count returns true without adding shapes; only a record that breaks off gives false,
// and shapes bound before it then remain.
bool read_shapes(Payload payload, Document& document) {
    ByteReader r{payload.data(), payload.size(), 0};
    uint32_t version = 0;
    uint32_t count = 0;
    if (!r.read_u32(&version) || !r.read_u32(&count)) return true;
    if (version < kOldestShapesVersion || version > kShapesVersion) return true;
    if (!fits_remaining(count, r.remaining(), version == 1 ? kMinRecordBytesV1 : kMinRecordBytes)) {
        return true;
    }

    // Stroke id to stroke position; for a repeated id the later stroke wins.
    std::unordered_map<int32_t, size_t> position_of;
    position_of.reserve(document.strokes.size());
    for (size_t i = 0; i < document.strokes.size(); ++i) {
        position_of[document.strokes[i].id] = i;
    }

    for (uint32_t i = 0; i < count; ++i) {
        ShapeRecord record;
        const bool read =
            version == 1 ? read_record_v1(r, &record) : read_record(r, version, &record);
        if (!read) return false;
        Shape& shape = record.shape;
        // Stored points are relative to the record's origin, so they move to world_origin before
        // being normalised and validated.
        translate_shape(&shape, record.origin, document.world_origin);
        normalize_shape(&shape);
        // Should normalising have moved a point, the kept copy no longer describes the shape;
        // a move onto the same origin forgets such a copy.
        translate_shape(&shape, document.world_origin, document.world_origin);
        // A kind the table does not know is kept as it stands.
        const ShapeKind* kind = find_shape_kind(shape.kind);
        // The record has been read in full by now, so skipping it leaves the reader at the start
        // of the next one.
        if (kind != nullptr && !kind->validate(shape)) continue;
        // The id was written as an i32 and read as a u32; the cast restores it, so 0xFFFFFFFF is
        // -1 again.
        const auto position = position_of.find(static_cast<int32_t>(record.stroke_id));
        if (position == position_of.end()) continue;
        // Shape ids are not stored but given out afresh, and only to records that bind. With
        // next_shape_id at 5 and one of three records skipped, the other two get 5 and 6.
        const int32_t id = document.next_shape_id++;
        document.shapes[id] = std::move(shape);
        document.strokes[position->second].shape_id = id;
    }
    return true;
}

}  // namespace tarnwick::document_file
