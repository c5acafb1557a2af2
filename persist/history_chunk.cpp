// HIST: the stroke order with its cursor and floor, and the selection-transform entries with
// the strokes before and after each transform. The undo journal itself is not stored.

#include <algorithm>
#include <vector>

#include "foundation/byte_io.h"
#include "persist/document_file_internal.h"
#include "persist/payload_reading.h"
#include "persist/stroke_record.h"

namespace tarnwick::document_file {

namespace {

// The reader passes this number on as the stroke record version, so it must name the layout that
// write_stroke_record produces.
constexpr uint32_t kHistoryVersion = 7;
constexpr uint32_t kMaxOrderEntries = 5'000'000;
constexpr uint64_t kOrderEntryBytes = 4;
constexpr uint32_t kMaxEntries = 100'000;
constexpr uint64_t kMinEntryBytes = 8;  // two empty stroke lists
constexpr uint32_t kMaxEntryStrokes = 1'000'000;

void write_stroke_list(std::vector<uint8_t>* out, const std::vector<Stroke>& strokes, Vec2 origin) {
    append_u32(ByteWriter{out}, static_cast<uint32_t>(strokes.size()));
    for (const Stroke& stroke : strokes) write_stroke_record(out, stroke, origin);
}

}  // namespace

// The fields go out in the order read_history takes them; nothing in the payload marks where one
// ends.
void write_history(const Document& document, bool shapes_written, std::vector<uint8_t>* out) {
    const ByteWriter w{out};
    append_u32(w, kHistoryVersion);
    append_u32(w, static_cast<uint32_t>(document.stroke_order.size()));
    for (const int32_t index : document.stroke_order) append_i32(w, index);
    append_u64(w, document.stroke_cursor);
    append_u64(w, document.stroke_floor);
    if (shapes_written) {
        // A document with shapes is stored without its selection-transform entries.
        append_u32(w, 0);
        // The cursor is written even with no entries, because the reader expects it after the
        // list.
        append_u64(w, 0);
        return;
    }
    append_u32(w, static_cast<uint32_t>(document.selection_transforms.size()));
    for (const SelectionTransformEdit& entry : document.selection_transforms) {
        // Each entry's strokes are expressed in the entry's own origin.
        write_stroke_list(out, entry.strokes_before, entry.origin);
        write_stroke_list(out, entry.strokes_after, entry.origin);
    }
    append_u64(w, document.selection_transform_cursor);
}

bool read_history(Payload payload, Document& document) {
    ByteReader r{payload.data(), payload.size(), 0};
    uint32_t version = 0;
    uint32_t order_count = 0;
    if (!r.read_u32(&version) || version < kOldestStrokeRecordVersion ||
        version > kStrokeRecordVersion || !r.read_u32(&order_count)) {
        return false;
    }
    // Checked before the vector is sized: 10 entries need at least 40 bytes left in the payload.
    if (!count_acceptable(r, order_count, kMaxOrderEntries, kOrderEntryBytes)) return false;
    std::vector<int32_t> order(order_count);
    for (int32_t& index : order) {
        if (!r.read_i32(&index)) return false;
        // Each index must name a stroke already in document.strokes, so the strokes have to be
        // loaded before this runs.
        if (index < 0 || static_cast<uint64_t>(index) >= document.strokes.size()) return false;
    }
    uint64_t cursor = 0;
    uint64_t floor = 0;
    if (!r.read_u64(&cursor) || !r.read_u64(&floor)) return false;
    // Out-of-range positions are clamped, not refused, which keeps floor <= cursor <= order_count.
    // With 8 entries, a stored cursor of 12 and floor of 9 both become 8.
    cursor = std::min<uint64_t>(cursor, order_count);
    floor = std::min(floor, cursor);

    uint32_t entry_count = 0;
    if (!r.read_u32(&entry_count)) return false;
    if (!count_acceptable(r, entry_count, kMaxEntries, kMinEntryBytes)) return false;
    std::vector<SelectionTransformEdit> entries(entry_count);
    for (SelectionTransformEdit& entry : entries) {
        if (!read_stroke_list(r, version, kMaxEntryStrokes, document, &entry.strokes_before) ||
            !read_stroke_list(r, version, kMaxEntryStrokes, document, &entry.strokes_after)) {
            return false;
        }
        // read_stroke_list has already moved the strokes from their stored origins to
        // world_origin, so the entry must name that origin and not the one it was saved with.
        entry.origin = document.world_origin;
    }
    uint64_t entry_cursor = 0;
    if (!r.read_u64(&entry_cursor)) return false;

    // The document changes only from here on, after every read has succeeded, so a false return
    // leaves it as it was.
    document.stroke_order = std::move(order);
    document.stroke_cursor = cursor;
    document.stroke_floor = floor;
    document.selection_transforms = std::move(entries);
    // Clamped like the stroke cursor: with 3 entries, a stored 5 becomes 3.
    document.selection_transform_cursor = std::min<uint64_t>(entry_cursor, entry_count);
    return true;
}

}  // namespace tarnwick::document_file
