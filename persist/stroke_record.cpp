/*
 * Turns strokes into little-endian binary records and back into strokes the document can use.
 * Writing always produces the newest layout, while reading branches on the version for fields that
 * were added or changed. Loading a list checks the count, then parses each record and rebuilds its
 * stroke before going on to the next. Parsing leaves the points relative to the record's own
 * origin and hands that origin back separately; the rebuild step moves them to the document's
 * world_origin, which must therefore be set beforehand. The document is only consulted, never
 * changed.
 */
#include "persist/stroke_record.h"

#include <bit>
#include <cmath>
#include <utility>

#include "engine/brush_settings.h"
#include "persist/payload_reading.h"

namespace tarnwick {

namespace {

// Stored origins lie within this distance of the file's origin 0; span points within twice
// that, since content reaches 1e12 around an origin that is itself up to 1e12 away.
constexpr double kMaxOriginMagnitude = 1e12 + 1.0;
constexpr double kMaxPointMagnitude = 2e12 + 1.0;
constexpr double kMaxRadius = 1e12;

// The render modes each record version can express.
constexpr uint32_t kMaxRenderModeV6 = 1;
constexpr uint32_t kMaxRenderModeV7 = 3;

// Shifting out the low byte first fixes the file's byte order whatever the host uses: 0x0102 is
// stored as 02 01 followed by six zero bytes.
void store_u64(uint8_t* out, uint64_t value) {
    for (int i = 0; i < 8; ++i) out[i] = static_cast<uint8_t>(value >> (8 * i));
}

uint64_t load_u64(const uint8_t* in) {
    uint64_t value = 0;
    // The cast has to come before the shift, as a uint8_t would be promoted to int, which is too
    // narrow for shifts of 32 and more.
    for (int i = 0; i < 8; ++i) value |= static_cast<uint64_t>(in[i]) << (8 * i);
    return value;
}

double load_f64(const uint8_t* in) {
    return std::bit_cast<double>(load_u64(in));
}

// The kept first-recorded points describe the stroke when there are exactly two per span.
bool has_kept_points(const Stroke& stroke) {
    // Without the empty test, a stroke with neither spans nor kept points would match as 0 == 0
    // and be written with its anchor_origin.
    return !stroke.spans.empty() && stroke.anchor_points.size() == 2 * stroke.spans.size();
}

void write_spans(std::vector<uint8_t>* bytes, const Stroke& stroke, bool kept_points) {
    const size_t start = bytes->size();
    // The buffer grows once for all spans, so the out pointer taken next stays valid throughout
    // the loop.
    bytes->resize(start + stroke.spans.size() * kSpanRecordBytes);
    uint8_t* out = bytes->data() + start;
    for (size_t i = 0; i < stroke.spans.size(); ++i) {
        const StrokeSpan& span = stroke.spans[i];
        // Kept points lie in one flat list, two per span: span 3 uses entries 6 and 7.
        const Vec2 p0 = kept_points ? stroke.anchor_points[2 * i] : span.p0;
        const Vec2 p1 = kept_points ? stroke.anchor_points[2 * i + 1] : span.p1;
        // This order is the file layout; read_spans picks the values out by the same indices.
        const double values[12] = {p0.x,          p0.y,         p1.x,          p1.y,
                                   span.r0,       span.r1,      span.color[0], span.color[1],
                                   span.color[2], span.opacity, span.hardness, span.angle_deg};
        for (int k = 0; k < 12; ++k) store_u64(out + 8 * k, std::bit_cast<uint64_t>(values[k]));
        out += kSpanRecordBytes;
    }
}

bool finite_point(double x, double y) {
    return std::isfinite(x) && std::isfinite(y) && std::fabs(x) <= kMaxPointMagnitude &&
           std::fabs(y) <= kMaxPointMagnitude;
}

// Reads `count` spans, already known to fit in the bytes left, straight from the payload.
bool read_spans(ByteReader& reader, uint32_t count, std::vector<StrokeSpan>* spans) {
    spans->resize(count);
    const uint8_t* in = reader.data + reader.pos;
    for (uint32_t i = 0; i < count; ++i, in += kSpanRecordBytes) {
        double v[12];
        for (int k = 0; k < 12; ++k) v[k] = load_f64(in + 8 * k);
        // A false return leaves the list partly filled and the reader where it was, so the caller
        // has to give up the record.
        if (!finite_point(v[0], v[1]) || !finite_point(v[2], v[3])) return false;
        // Values 4 and 5 are the radii, which must lie between 0 and kMaxRadius. The colour,
        // opacity, hardness and angle after them need only be finite.
        for (int k = 4; k < 6; ++k) {
            if (!std::isfinite(v[k]) || v[k] < 0.0 || v[k] > kMaxRadius) return false;
        }
        for (int k = 6; k < 12; ++k) {
            if (!std::isfinite(v[k])) return false;
        }
        StrokeSpan& span = (*spans)[i];
        span.p0 = {v[0], v[1]};
        span.p1 = {v[2], v[3]};
        span.r0 = v[4];
        span.r1 = v[5];
        span.color = {v[6], v[7], v[8]};
        span.opacity = v[9];
        span.hardness = v[10];
        span.angle_deg = v[11];
    }
    // The spans were read through a bare pointer, so the reader is moved past them by hand;
    // otherwise the next record would be read from the start of this one's spans.
    reader.pos += static_cast<uint64_t>(count) * kSpanRecordBytes;
    return true;
}

}  // namespace

// Field order and widths must match what read_stroke_record expects of the newest version. A null
// buffer writes nothing.
void write_stroke_record(std::vector<uint8_t>* bytes, const Stroke& stroke, Vec2 document_origin) {
    if (bytes == nullptr) return;
    const ByteWriter w{bytes};
    const bool kept_points = has_kept_points(stroke);
    // Must follow the same choice as the points in write_spans: kept points are relative to
    // anchor_origin, span points to the document's origin.
    const Vec2 origin = kept_points ? stroke.anchor_origin : document_origin;

    append_i32(w, stroke.id);
    append_i32(w, stroke.layer_id);
    // Only 0 or 1 is ever written, since the reader refuses anything larger.
    append_u32(w, stroke.erase == 1 ? 1u : 0u);
    append_u8(w, stroke.visible ? 1 : 0);
    append_u8(w, stroke.enabled ? 1 : 0);
    append_u8(w, stroke.oriented ? 1 : 0);
    append_f64(w, stroke.aspect);
    append_i32(w, stroke.tip_id);
    append_f64(w, stroke.smoothing);
    append_f64(w, stroke.spacing);
    append_f64(w, stroke.flow);
    append_f64(w, stroke.scatter);
    append_f64(w, stroke.taper);
    append_u8(w, stroke.taper_by_length ? 1 : 0);
    append_f64(w, stroke.pressure_size);
    append_f64(w, stroke.pressure_flow);
    append_f64(w, stroke.pressure_hardness);
    append_u8(w, stroke.angle_from_tilt ? 1 : 0);
    append_f64(w, stroke.speed_fade);
    append_u8(w, stroke.mixer ? 1 : 0);
    append_f64(w, stroke.mixer_param1);
    append_f64(w, stroke.mixer_param2);
    append_f64(w, origin.x);
    append_f64(w, origin.y);
    append_f64(w, stroke.commit_zoom);
    append_u8(w, stroke.stamped ? 1 : 0);
    append_i32(w, stroke.render_mode);
    append_f64(w, stroke.accumulation_cap);
    append_f64(w, stroke.falloff_exponent);
    append_u32(w, static_cast<uint32_t>(stroke.spans.size()));
    write_spans(bytes, stroke, kept_points);
}

// Fills the stroke field by field, so after a false return it may be half read and should be
// dropped. On success the points are still relative to *origin, and rebuild_loaded_stroke has to
// run before the stroke is used.
bool read_stroke_record(ByteReader& reader, Stroke* stroke, uint32_t version, Vec2* origin) {
    if (stroke == nullptr || origin == nullptr) return false;
    if (version < kOldestStrokeRecordVersion || version > kStrokeRecordVersion) return false;
    Stroke& s = *stroke;
    uint32_t eraser = 0;
    bool visible = true;
    bool enabled = true;
    if (!reader.read_i32(&s.id) || !reader.read_i32(&s.layer_id) || !reader.read_u32(&eraser) ||
        !read_flag(reader, &visible) || !read_flag(reader, &enabled) ||
        !read_flag(reader, &s.oriented) || !reader.read_f64(&s.aspect) ||
        !reader.read_i32(&s.tip_id) || !reader.read_f64(&s.smoothing) ||
        !reader.read_f64(&s.spacing) || !reader.read_f64(&s.flow) || !reader.read_f64(&s.scatter)) {
        return false;
    }
    s.visible = visible;
    s.enabled = enabled;

    if (version < 5) {
        // Older records kept two taper amounts; the larger one is the taper.
        double taper[2];
        if (!read_f64s(reader, taper, 2)) return false;
        // Amounts of 0.2 and 0.5 give a taper of 0.5 with taper_by_length on; two zeros give 0
        // with it off.
        s.taper = std::fmax(taper[0], taper[1]);
        s.taper_by_length = s.taper > 0.0;
    } else if (!reader.read_f64(&s.taper) || !read_flag(reader, &s.taper_by_length)) {
        return false;
    }

    if (!reader.read_f64(&s.pressure_size) || !reader.read_f64(&s.pressure_flow) ||
        !reader.read_f64(&s.pressure_hardness) || !read_flag(reader, &s.angle_from_tilt) ||
        !reader.read_f64(&s.speed_fade) || !read_flag(reader, &s.mixer) ||
        !reader.read_f64(&s.mixer_param1) || !reader.read_f64(&s.mixer_param2)) {
        return false;
    }

    *origin = {0.0, 0.0};
    // Records before version 4 have no origin, so (0, 0) stands, and commit_zoom and stamped keep
    // the values the stroke came with.
    if (version >= 4) {
        Vec2 o;
        if (!reader.read_f64(&o.x) || !reader.read_f64(&o.y) || !reader.read_f64(&s.commit_zoom) ||
            !read_flag(reader, &s.stamped)) {
            return false;
        }
        // NaN and infinity are refused along with distant origins, because the origin later shifts
        // every point of the stroke.
        if (!std::isfinite(o.x) || !std::isfinite(o.y) || std::fabs(o.x) > kMaxOriginMagnitude ||
            std::fabs(o.y) > kMaxOriginMagnitude) {
            return false;
        }
        if (!std::isfinite(s.commit_zoom) || s.commit_zoom < 0.0) return false;
        *origin = o;
    }

    // Set for every version, so a record older than version 6 ends up with these values.
    s.render_mode = 0;
    s.accumulation_cap = 1.0;
    s.falloff_exponent = 1.0;
    if (version >= 6) {
        uint32_t render_mode = 0;
        if (!reader.read_u32(&render_mode) || !reader.read_f64(&s.accumulation_cap) ||
            !reader.read_f64(&s.falloff_exponent)) {
            return false;
        }
        // The mode is read unsigned, so one test covers both ends: a stored -1 arrives as
        // 0xFFFFFFFF and fails. Mode 2 passes in version 7 but not in version 6.
        if (render_mode > (version == 6 ? kMaxRenderModeV6 : kMaxRenderModeV7)) return false;
        s.render_mode = static_cast<int32_t>(render_mode);
    }

    uint32_t span_count = 0;
    if (!reader.read_u32(&span_count)) return false;
    if (eraser > 1) return false;
    // read_spans does no bounds check of its own, so this test is what keeps it inside the
    // payload.
    if (!count_acceptable(reader, span_count, kMaxRecordSpans, kSpanRecordBytes)) return false;
    s.erase = static_cast<int32_t>(eraser);
    return read_spans(reader, span_count, &s.spans);
}

// Completes a stroke just parsed. The steps depend on their order: brush settings first, then the
// move to the document's origin, then finalize_stroke and the dab frames, which work on the moved
// points.
void rebuild_loaded_stroke(const Document& document, Stroke& stroke, Vec2 record_origin) {
    // The brush a stroke with these members would have been painted with; what the record
    // does not carry takes the values that leave the carried members as they are.
    BrushSettings brush;
    brush.size = 8.0;
    brush.opacity = stroke.accumulation_cap;
    brush.hardness = 1.0;
    brush.smoothing = stroke.smoothing;
    brush.smoothing_tolerance = 0.0;
    brush.stabiliser_mode = 0;
    brush.stabiliser_distance = 0.0;
    brush.stabiliser_time = 0.0;
    brush.sharp_corners = false;
    brush.spacing = stroke.spacing;
    brush.flow = stroke.flow;
    brush.scatter = stroke.scatter;
    brush.taper = stroke.taper;
    brush.taper_by_length = stroke.taper_by_length;
    brush.pressure_size = stroke.pressure_size;
    brush.pressure_flow = stroke.pressure_flow;
    brush.pressure_hardness = stroke.pressure_hardness;
    brush.angle_from_tilt = stroke.angle_from_tilt;
    brush.speed_fade = stroke.speed_fade;
    brush.erase = stroke.erase;
    brush.oriented = stroke.oriented;
    brush.angle = 0.0;
    brush.aspect = stroke.aspect;
    brush.mixer = stroke.mixer;
    brush.mixer_param1 = stroke.mixer_param1;
    brush.mixer_param2 = stroke.mixer_param2;
    brush.strand_count = 1;
    brush.strand_spread = 0.0;
    brush.strand_jitter = 0.0;
    brush.strand_clump = 0.0;
    brush.strand_size_jitter = 0.0;
    brush.strand_dropout = 0.0;
    brush.tip_id = stroke.tip_id;
    brush.stamped = stroke.stamped;
    brush.render_mode = stroke.render_mode;
    brush.accumulation_cap = stroke.accumulation_cap;
    brush.falloff_exponent = stroke.falloff_exponent;
    apply_brush_to_stroke(stroke, brush);

    // Swapping with an empty vector also frees the storage, which clear() would keep. The stroke
    // then enters translate_stroke without kept points from before.
    std::vector<Vec2>().swap(stroke.anchor_points);
    stroke.anchor_origin = {};
    document.translate_stroke(stroke, record_origin, document.world_origin);
    document.finalize_stroke(stroke);
    // The last argument is true for mixer modes 1 and 2 and false for every other value.
    build_dab_frames(stroke, 0, document.mixer_mode == 1 || document.mixer_mode == 2);
}

// Reads a u32 count and that many records, rebuilding each at once. On false the list may hold
// unfinished strokes, so callers must not use it.
bool read_stroke_list(ByteReader& reader, uint32_t version, uint32_t maximum,
                      const Document& document, std::vector<Stroke>* strokes) {
    uint32_t count = 0;
    if (!reader.read_u32(&count)) return false;
    if (!count_acceptable(reader, count, maximum, kMinStrokeRecordBytes)) return false;
    // Clearing before resizing makes every stroke a new one, so fields that an older record lacks
    // hold their initial values and not leftovers.
    strokes->clear();
    strokes->resize(count);
    for (Stroke& stroke : *strokes) {
        Vec2 origin;
        if (!read_stroke_record(reader, &stroke, version, &origin)) return false;
        rebuild_loaded_stroke(document, stroke, origin);
    }
    return true;
}

}  // namespace tarnwick
