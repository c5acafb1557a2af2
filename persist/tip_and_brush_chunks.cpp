// TIPS (the signed-distance-field tips the strokes use, quantised) and BRSH (the document's
// brushes tied to those tips).

#include <cmath>
#include <limits>
#include <set>
#include <utility>
#include <vector>

#include "foundation/byte_io.h"
#include "persist/document_file_internal.h"
#include "persist/payload_reading.h"
#include "persist/tip_fields.h"

namespace tarnwick {

namespace {

constexpr uint32_t kTipsVersion = 1;
constexpr uint32_t kMaxTips = 100'000;
// With both sides at this limit a grid has 16384 x 16384 = 2^28 cells, which still fits the u32
// grid count of the tip record.
constexpr int32_t kMaxTipSide = 16384;

constexpr uint32_t kBrushesVersion = 1;
constexpr uint32_t kMaxBrushes = 100'000;

// The stored length is checked against the bytes left before anything is copied, so a damaged
// length can neither read past the payload nor cause a huge allocation. The bytes are copied
// straight from the payload, so the position is advanced by hand. A length of 0 gives an empty
// blob.
bool read_blob(ByteReader& r, std::vector<uint8_t>* blob) {
    uint32_t count = 0;
    if (!r.read_u32(&count) || count > r.remaining()) return false;
    blob->assign(r.data + r.pos, r.data + r.pos + count);
    r.pos += count;
    return true;
}

void append_blob(ByteWriter w, const std::vector<uint8_t>& blob) {
    append_u32(w, static_cast<uint32_t>(blob.size()));
    w.target->insert(w.target->end(), blob.begin(), blob.end());
}

bool side_ok(int32_t side) {
    return side > 0 && side <= kMaxTipSide;
}

// Whether the reader will take the tip back: a valid tip whose sides and profile length fit
// the record's limits. A tip outside them is not written at all, so a file never holds a record
// that makes it fail to load; its strokes then load with the round tip.
bool tip_storable(const SdfBrushTip& tip) {
    return tip.is_valid() && side_ok(tip.width) && side_ok(tip.height) &&
           tip.profile.size() >= kMinTipProfileEntries &&
           tip.profile.size() <= kMaxTipProfileEntries;
}

// Reads one tip record; false on any damage. `*id` and `*tip` receive the record.
bool read_tip_record(ByteReader& r, int32_t* id, SdfBrushTip* tip) {
    // used_tip_ids never collects an id of 0 or below, so one found here means damage.
    if (!r.read_i32(id) || *id <= 0) return false;
    // read_tip_fields checks sides, counts and the quantisation range only; is_valid judges the
    // tip as a whole, as tip_storable does before writing.
    return read_tip_fields(r, kMaxTipSide, ProfileEntries::bit_for_bit, tip) && tip->is_valid();
}

}  // namespace

void write_tip_record(std::vector<uint8_t>* out, int32_t id, const SdfBrushTip& tip,
                      const std::set<int32_t>& used) {
    // Tips outside `used` are skipped silently, which lets the visitor run over the whole tip map.
    if (out == nullptr || used.count(id) == 0) return;
    append_i32(ByteWriter{out}, id);
    append_tip_fields(out, tip, ProfileEntries::bit_for_bit);
}

// The visitor keeps a reference to `used` and the raw `count` pointer, so both must outlive it. It
// adds to `*count`, which the caller has to start at 0.
TipVisitor count_used_tip(const std::set<int32_t>& used, uint32_t* count) {
    return [&used, count](int32_t id, const SdfBrushTip&) {
        if (used.count(id) != 0) ++*count;
    };
}

// Applies the same membership test as count_used_tip through write_tip_record. The two passes
// agree only if the set and the tip map stay unchanged between them. `used` and `out` must outlive
// the visitor.
TipVisitor write_used_tip(const std::set<int32_t>& used, std::vector<uint8_t>* out) {
    return
        [&used, out](int32_t id, const SdfBrushTip& tip) { write_tip_record(out, id, tip, used); };
}

namespace document_file {

// Gathers ids from the current strokes and from both sides of every selection transform, so
// strokes held only by the history keep their tips too. Ids that are not positive, not in the
// document or not storable are left out. A brush's main tip is not added on the brush's own
// account.
std::set<int32_t> used_tip_ids(const Document& document) {
    std::set<int32_t> used;
    auto add = [&](int32_t id) {
        if (id <= 0) return;
        const auto tip = document.tips.find(id);
        if (tip != document.tips.end() && tip_storable(tip->second)) used.insert(id);
    };
    auto add_strokes = [&](const std::vector<Stroke>& strokes) {
        for (const Stroke& stroke : strokes) add(stroke.tip_id);
    };
    add_strokes(document.strokes);
    for (const SelectionTransformEdit& entry : document.selection_transforms) {
        add_strokes(entry.strokes_before);
        add_strokes(entry.strokes_after);
    }
    for (const Document::DocumentBrush& brush : document.document_brushes) {
        // Runs after the strokes, because a brush counts only once its main tip is in the set. If
        // strokes use tip 3, a brush with tip_id 3 and value_a 8 makes the set {3, 8}, provided
        // tip 8 is storable.
        if (used.count(brush.tip_id) != 0) add(brush.value_a);
    }
    return used;
}

void write_tips(const Document& document, const std::set<int32_t>& used,
                std::vector<uint8_t>* out) {
    const ByteWriter w{out};
    uint32_t count = 0;
    // The count stands before the records, so the tips are visited twice: once to count, once to
    // write.
    for_each_sdf_tip(document.tips, count_used_tip(used, &count));
    append_u32(w, kTipsVersion);
    append_u32(w, count);
    for_each_sdf_tip(document.tips, write_used_tip(used, out));
}

// Adds to `document` as it goes: on failure the tips read so far stay in it.
bool read_tips(Payload payload, Document& document) {
    ByteReader r{payload.data(), payload.size(), 0};
    uint32_t version = 0;
    uint32_t count = 0;
    if (!r.read_u32(&version) || version != kTipsVersion || !r.read_u32(&count)) return false;
    if (count > kMaxTips) return false;
    for (uint32_t i = 0; i < count; ++i) {
        int32_t id = 0;
        SdfBrushTip tip;
        if (!read_tip_record(r, &id, &tip)) return false;
        // The next tip id is id + 1, which the largest id cannot have.
        if (id == std::numeric_limits<int32_t>::max()) return false;
        // An id that is already present, from this chunk or from before, makes the load fail
        // instead of replacing the tip.
        if (!document.tips.try_emplace(id, std::move(tip)).second) return false;
        // Keeps the next id above every loaded one. Starting from 1, ids 4, 9 and 2 move it to 5,
        // then 10, and leave it at 10.
        if (document.next_tip_id < id + 1) document.next_tip_id = id + 1;
    }
    return true;
}

void write_brushes(const Document& document, const std::set<int32_t>& used,
                   std::vector<uint8_t>* out) {
    const ByteWriter w{out};
    uint32_t count = 0;
    // This test must match the one in the writing loop below, or the stored count would disagree
    // with the records.
    for (const Document::DocumentBrush& brush : document.document_brushes) {
        if (used.count(brush.tip_id) != 0) ++count;
    }
    append_u32(w, kBrushesVersion);
    append_u32(w, count);
    for (const Document::DocumentBrush& brush : document.document_brushes) {
        if (used.count(brush.tip_id) == 0) continue;
        append_u32(w, brush.reserved);
        append_i32(w, brush.tip_id);
        append_u64(w, brush.brush_hash[0]);
        append_u64(w, brush.brush_hash[1]);
        // The uid goes out without a length; read_brushes takes exactly brush_uid.size() bytes, so
        // changing that size changes the record layout.
        out->insert(out->end(), brush.brush_uid.begin(), brush.brush_uid.end());
        append_string(w, brush.name);
        append_blob(w, brush.dynamics);
        append_blob(w, brush.source);
        append_i32(w, brush.value_a);
        append_f64(w, brush.value_b);
    }
}

// The tips must already be in `document`, since each brush is checked against document.tips; with
// no tips loaded, every brush would be dropped.
bool read_brushes(Payload payload, Document& document) {
    ByteReader r{payload.data(), payload.size(), 0};
    uint32_t version = 0;
    uint32_t count = 0;
    if (!r.read_u32(&version) || version == 0 || !r.read_u32(&count)) return false;
    if (count > kMaxBrushes) return false;
    for (uint32_t i = 0; i < count; ++i) {
        Document::DocumentBrush brush;
        // The whole record is read before the brush is judged, so dropping one leaves the reader
        // at the start of the next. The order of fields mirrors write_brushes.
        if (!r.read_u32(&brush.reserved) || !r.read_i32(&brush.tip_id) ||
            !r.read_u64(&brush.brush_hash[0]) || !r.read_u64(&brush.brush_hash[1]) ||
            !r.read_bytes(brush.brush_uid.data(), brush.brush_uid.size()) ||
            !r.read_string(&brush.name) || !read_blob(r, &brush.dynamics) ||
            !read_blob(r, &brush.source) || !r.read_i32(&brush.value_a) ||
            !r.read_f64(&brush.value_b)) {
            return false;
        }
        // A NaN, infinite, zero or negative value is replaced by 1.0 and does not fail the load.
        if (!std::isfinite(brush.value_b) || !(brush.value_b > 0.0)) brush.value_b = 1.0;
        // A brush whose tip did not load is dropped; a missing second tip is forgotten.
        if (brush.tip_id <= 0 || document.tips.count(brush.tip_id) == 0) continue;
        if (brush.value_a > 0 && document.tips.count(brush.value_a) == 0) brush.value_a = 0;
        document.document_brushes.push_back(std::move(brush));
    }
    return true;
}

}  // namespace document_file

}  // namespace tarnwick
