// The selection payload: the bytes the document file keeps for a SelectionSet.
//
// Layout (little-endian; doubles as their binary64 bit pattern; flags one byte):
//   u32 version (2; 1 in older payloads), u32 next_group_id, u32 next_shape_id,
//   u32 current_group_id, u32 group count, then per group: u32 id, u32 name length, name
//   bytes, u8 enabled;
//   u32 active count, then that many u32 group ids;
//   u32 shape count, then per shape: u32 id, u32 group_id, u32 mode, f64 feather, u8 enabled,
//   u8 visible, f64 bounds min x, min y, max x, max y, [version 2: f64 origin x, origin y],
//   u32 point count, then per point f64 x, f64 y;
//   u32 order count, then that many u32 (the bit patterns of signed indices);
//   u64 order_cursor, u64 order_floor.
// Anything after order_floor is ignored.

#include <algorithm>
#include <cmath>
#include <utility>

#include "engine/selection.h"
#include "foundation/byte_io.h"

namespace tarnwick {

namespace {

constexpr uint32_t kCurrentVersion = 2;

// Fixed ceilings on the counts, on top of the check against the bytes left.
constexpr uint32_t kMaxGroups = 100000;
constexpr uint32_t kMaxActiveGroups = 100000;
constexpr uint32_t kMaxShapes = 1000000;
constexpr uint32_t kMaxPoints = 1000000;

// Smallest possible encodings, used to refuse a count that the bytes left cannot hold before
// any memory is reserved for it.
constexpr uint64_t kMinGroupBytes = 4 + 4 + 1;  // id, empty name, enabled
constexpr uint64_t kActiveIdBytes = 4;
constexpr uint64_t kShapeHeaderBytesV1 = 4 + 4 + 4 + 8 + 1 + 1 + 4 * 8 + 4;
constexpr uint64_t kShapeHeaderBytesV2 = kShapeHeaderBytesV1 + 2 * 8;
constexpr uint64_t kPointBytes = 2 * 8;
constexpr uint64_t kOrderEntryBytes = 4;

// A count is plausible when it is within its ceiling and that many records of the smallest
// size fit into what is left.
bool count_fits(const ByteReader& reader, uint32_t count, uint32_t ceiling, uint64_t min_bytes) {
    return count <= ceiling && count <= reader.remaining() / min_bytes;
}

bool read_flag(ByteReader& reader, bool* value) {
    uint8_t byte = 0;
    if (!reader.read_u8(&byte)) return false;
    *value = byte != 0;
    return true;
}

bool read_group(ByteReader& reader, SelectionGroup* group) {
    return reader.read_i32(&group->id) && reader.read_string(&group->name) &&
           read_flag(reader, &group->enabled);
}

bool read_shape(ByteReader& reader, uint32_t version, Vec2 world_origin, SelectionShape* shape) {
    uint32_t mode = 0;
    if (!reader.read_i32(&shape->id) || !reader.read_i32(&shape->group_id) ||
        !reader.read_u32(&mode) || !reader.read_f64(&shape->feather) ||
        !read_flag(reader, &shape->enabled) || !read_flag(reader, &shape->visible) ||
        !reader.read_f64(&shape->bounds.min_x) || !reader.read_f64(&shape->bounds.min_y) ||
        !reader.read_f64(&shape->bounds.max_x) || !reader.read_f64(&shape->bounds.max_y)) {
        return false;
    }
    // As an unsigned value, a negative mode is above 3 as well.
    if (mode > 3) return false;
    shape->mode = static_cast<int32_t>(mode);

    Vec2 origin;
    if (version >= 2) {
        if (!reader.read_f64(&origin.x) || !reader.read_f64(&origin.y)) return false;
        if (!std::isfinite(origin.x) || !std::isfinite(origin.y)) return false;
    }

    uint32_t point_count = 0;
    if (!reader.read_u32(&point_count)) return false;
    if (!count_fits(reader, point_count, kMaxPoints, kPointBytes)) return false;
    shape->points.resize(point_count);
    for (Vec2& point : shape->points) {
        if (!reader.read_f64(&point.x) || !reader.read_f64(&point.y)) return false;
    }

    // The bounds as read stay when the payload is already in the document's origin.
    SelectionShape::move_by(shape, origin, world_origin);
    return true;
}

// Makes the parsed set usable: a set needs a group, and the current group must exist.
void repair_groups(SelectionSet& set) {
    if (set.groups.empty()) {
        set.groups.push_back(SelectionGroup{1, "Selection 1", true});
        set.active_group_ids.push_back(1);
        set.next_group_id = std::max<int32_t>(set.next_group_id, 2);
        set.current_group_id = 1;
    }
    for (const SelectionGroup& group : set.groups) {
        if (group.id == set.current_group_id) return;
    }
    set.current_group_id = set.groups.front().id;
}

}  // namespace

void write_selection_set(const SelectionSet& set, std::vector<uint8_t>* out, Vec2 world_origin) {
    if (out == nullptr) return;
    const ByteWriter writer{out};
    append_u32(writer, kCurrentVersion);
    append_i32(writer, set.next_group_id);
    append_i32(writer, set.next_shape_id);
    append_i32(writer, set.current_group_id);

    append_u32(writer, static_cast<uint32_t>(set.groups.size()));
    for (const SelectionGroup& group : set.groups) {
        append_i32(writer, group.id);
        append_string(writer, group.name);
        append_u8(writer, group.enabled ? 1 : 0);
    }

    append_u32(writer, static_cast<uint32_t>(set.active_group_ids.size()));
    for (const int32_t id : set.active_group_ids) append_i32(writer, id);

    append_u32(writer, static_cast<uint32_t>(set.shapes.size()));
    for (const SelectionShape& shape : set.shapes) {
        append_i32(writer, shape.id);
        append_i32(writer, shape.group_id);
        append_i32(writer, shape.mode);
        append_f64(writer, shape.feather);
        append_u8(writer, shape.enabled ? 1 : 0);
        append_u8(writer, shape.visible ? 1 : 0);
        // The exact copy, when there is one, is what the shape really is. Its bounds are
        // written in the same frame as its points: a reader whose origin is the copy's keeps
        // the bounds as written, so bounds of the moved points would not match the shape.
        const bool anchored = !shape.anchor_points.empty();
        const Vec2 origin = anchored ? shape.anchor_origin : world_origin;
        const std::vector<Vec2>& points = anchored ? shape.anchor_points : shape.points;
        const WorldRect bounds =
            anchored ? polygon_bounds(shape.anchor_points, shape.feather) : shape.bounds;
        append_f64(writer, bounds.min_x);
        append_f64(writer, bounds.min_y);
        append_f64(writer, bounds.max_x);
        append_f64(writer, bounds.max_y);
        append_f64(writer, origin.x);
        append_f64(writer, origin.y);
        append_u32(writer, static_cast<uint32_t>(points.size()));
        for (const Vec2& point : points) {
            append_f64(writer, point.x);
            append_f64(writer, point.y);
        }
    }

    append_u32(writer, static_cast<uint32_t>(set.order.size()));
    for (const int32_t index : set.order) append_i32(writer, index);
    append_u64(writer, set.order_cursor);
    append_u64(writer, set.order_floor);
}

bool read_selection_set(const uint8_t* bytes, uint64_t size, SelectionSet* out, Vec2 world_origin) {
    if (bytes == nullptr || out == nullptr) return false;
    ByteReader reader{bytes, size, 0};
    uint32_t version = 0;
    if (!reader.read_u32(&version) || (version != 1 && version != 2)) return false;

    SelectionSet parsed;
    parsed.groups.clear();
    parsed.active_group_ids.clear();

    uint32_t group_count = 0;
    if (!reader.read_i32(&parsed.next_group_id) || !reader.read_i32(&parsed.next_shape_id) ||
        !reader.read_i32(&parsed.current_group_id) || !reader.read_u32(&group_count)) {
        return false;
    }
    if (!count_fits(reader, group_count, kMaxGroups, kMinGroupBytes)) return false;
    parsed.groups.resize(group_count);
    for (SelectionGroup& group : parsed.groups) {
        if (!read_group(reader, &group)) return false;
    }

    uint32_t active_count = 0;
    if (!reader.read_u32(&active_count)) return false;
    if (!count_fits(reader, active_count, kMaxActiveGroups, kActiveIdBytes)) return false;
    parsed.active_group_ids.resize(active_count);
    for (int32_t& id : parsed.active_group_ids) {
        if (!reader.read_i32(&id)) return false;
    }

    uint32_t shape_count = 0;
    if (!reader.read_u32(&shape_count)) return false;
    const uint64_t shape_bytes = version >= 2 ? kShapeHeaderBytesV2 : kShapeHeaderBytesV1;
    if (!count_fits(reader, shape_count, kMaxShapes, shape_bytes)) return false;
    parsed.shapes.resize(shape_count);
    for (SelectionShape& shape : parsed.shapes) {
        if (!read_shape(reader, version, world_origin, &shape)) return false;
    }

    uint32_t order_count = 0;
    if (!reader.read_u32(&order_count)) return false;
    if (order_count > shape_count ||
        !count_fits(reader, order_count, kMaxShapes, kOrderEntryBytes)) {
        return false;
    }
    parsed.order.resize(order_count);
    for (int32_t& index : parsed.order) {
        if (!reader.read_i32(&index)) return false;
        if (index < 0 || static_cast<uint32_t>(index) >= shape_count) return false;
    }

    uint64_t cursor = 0;
    uint64_t floor = 0;
    if (!reader.read_u64(&cursor) || !reader.read_u64(&floor)) return false;
    parsed.order_cursor = std::min<uint64_t>(cursor, order_count);
    parsed.order_floor = std::min(floor, parsed.order_cursor);

    repair_groups(parsed);
    *out = std::move(parsed);
    return true;
}

}  // namespace tarnwick
