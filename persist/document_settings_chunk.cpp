// The DOCM chunk (document settings) and the LAYR chunk (layers and their order).

#include <cmath>
#include <memory>

#include "engine/brush_settings.h"
#include "engine/canvas_view.h"
#include "engine/paper_settings.h"
#include "foundation/byte_io.h"
#include "persist/document_file_internal.h"
#include "persist/payload_reading.h"

namespace tarnwick::document_file {

namespace {

constexpr uint32_t kSettingsVersion = 3;
constexpr uint32_t kOldestSettingsVersion = 2;
constexpr uint32_t kLayersVersion = 1;

constexpr double kMaxCellSize = 1e12;
constexpr double kMaxMinRadius = 1e12;
constexpr double kMaxOriginMagnitude = 1e12 + 1.0;
constexpr uint32_t kMaxMixerMode = 2;
constexpr uint32_t kMaxPaperType = 3;

constexpr uint32_t kMaxLayers = 100'000;
constexpr uint32_t kMaxLayerOrder = 100'000;
constexpr uint64_t kMinLayerBytes = 21;  // id, empty name, visible, opacity, blend mode
constexpr uint64_t kLayerOrderEntryBytes = 4;
constexpr uint32_t kMaxBlendMode = 3;

// Everything DOCM stores besides the brush, colour and paper records.
struct StoredSettings {
    double cell_size = 0.0;
    double min_radius = 0.0;
    uint32_t next_stroke_id = 0;
    uint64_t revision = 0;
    uint32_t mixer_mode = 0;
    uint32_t active_layer = 0;
    bool clip_to_selection = false;
    uint32_t pin_counter = 0;
    CanvasView view;
    Vec2 world_origin;
};

void append_flag(ByteWriter w, bool value) {
    append_u8(w, value ? 1 : 0);
}

// The brush members DOCM stores, from size to the mixer parameters.
void write_brush(ByteWriter w, const BrushSettings& b) {
    for (const double value :
         {b.size, b.opacity, b.hardness, b.smoothing, b.spacing, b.flow, b.scatter, b.taper}) {
        append_f64(w, value);
    }
    append_flag(w, b.taper_by_length);
    append_f64(w, b.pressure_size);
    append_f64(w, b.pressure_flow);
    append_f64(w, b.pressure_hardness);
    append_flag(w, b.angle_from_tilt);
    append_f64(w, b.speed_fade);
    append_u32(w, b.erase == 1 ? 1u : 0u);
    append_flag(w, b.oriented);
    append_f64(w, b.angle);
    append_f64(w, b.aspect);
    append_flag(w, b.mixer);
    append_f64(w, b.mixer_param1);
    append_f64(w, b.mixer_param2);
}

// Reads the brush members up to the mixer parameters; false on a short read or an eraser
// value above 1.
bool read_brush(ByteReader& r, uint32_t version, BrushSettings* b) {
    double head[7];
    if (!read_f64s(r, head, 7)) return false;
    b->size = head[0];
    b->opacity = head[1];
    b->hardness = head[2];
    b->smoothing = head[3];
    b->spacing = head[4];
    b->flow = head[5];
    b->scatter = head[6];
    if (version == 2) {
        // Version 2 kept two taper amounts; the larger one is the taper.
        double taper[2];
        if (!read_f64s(r, taper, 2)) return false;
        b->taper = std::fmax(taper[0], taper[1]);
        b->taper_by_length = b->taper > 0.0;
    } else if (!r.read_f64(&b->taper) || !read_flag(r, &b->taper_by_length)) {
        return false;
    }
    uint32_t erase = 0;
    if (!r.read_f64(&b->pressure_size) || !r.read_f64(&b->pressure_flow) ||
        !r.read_f64(&b->pressure_hardness) || !read_flag(r, &b->angle_from_tilt) ||
        !r.read_f64(&b->speed_fade) || !r.read_u32(&erase) || !read_flag(r, &b->oriented) ||
        !r.read_f64(&b->angle) || !r.read_f64(&b->aspect) || !read_flag(r, &b->mixer) ||
        !r.read_f64(&b->mixer_param1) || !r.read_f64(&b->mixer_param2)) {
        return false;
    }
    if (erase > 1) return false;
    b->erase = static_cast<int32_t>(erase);
    // Members the file does not carry.
    b->smoothing_tolerance = 0.0;
    b->stabiliser_mode = 0;
    b->stabiliser_distance = 0.0;
    b->stabiliser_time = 0.0;
    b->sharp_corners = false;
    b->stamped = false;
    b->render_mode = 0;
    b->accumulation_cap = 1.0;
    b->falloff_exponent = 1.0;
    return true;
}

bool read_colour(ByteReader& r, StoredColor* colour) {
    return r.read_f64(&colour->r) && r.read_f64(&colour->g) && r.read_f64(&colour->b) &&
           read_flag(r, &colour->is_set);
}

bool read_paper(ByteReader& r, PaperSettings* paper, uint32_t* paper_type) {
    return read_f64s(r, paper->color.data(), 3) && r.read_u32(paper_type) &&
           r.read_f64(&paper->texture_scale) && r.read_f64(&paper->texture_strength) &&
           read_flag(r, &paper->use_image) && read_flag(r, &paper->image_wrap) &&
           read_flag(r, &paper->image_world_anchored) && r.read_f64(&paper->image_scale) &&
           r.read_f64(&paper->image_offset_x) && r.read_f64(&paper->image_offset_y);
}

// The three optional tails after the paper record. Each is read only while bytes remain, and
// one that has begun must be complete.
bool read_tails(ByteReader& r, BrushSettings* brush, Vec2* world_origin) {
    brush->strand_count = 1;
    brush->strand_spread = brush->strand_jitter = brush->strand_clump = 0.0;
    brush->strand_size_jitter = brush->strand_dropout = 0.0;
    brush->tip_id = 0;
    *world_origin = {0.0, 0.0};

    if (r.remaining() == 0) return true;
    uint32_t strand_count = 0;
    if (!r.read_u32(&strand_count) || !r.read_f64(&brush->strand_spread) ||
        !r.read_f64(&brush->strand_jitter) || !r.read_f64(&brush->strand_clump) ||
        !r.read_f64(&brush->strand_size_jitter) || !r.read_f64(&brush->strand_dropout)) {
        return false;
    }
    // The brush sanitiser brings any count, wrapped ones included, into 1..64.
    brush->strand_count = static_cast<int32_t>(strand_count);

    if (r.remaining() == 0) return true;
    if (!r.read_i32(&brush->tip_id)) return false;

    if (r.remaining() == 0) return true;
    Vec2 origin;
    if (!r.read_f64(&origin.x) || !r.read_f64(&origin.y)) return false;
    if (!std::isfinite(origin.x) || !std::isfinite(origin.y) ||
        std::fabs(origin.x) > kMaxOriginMagnitude || std::fabs(origin.y) > kMaxOriginMagnitude) {
        return false;
    }
    *world_origin = origin;
    return true;
}

}  // namespace

void write_document_settings(const Document& document, std::vector<uint8_t>* out) {
    const ByteWriter w{out};
    const CanvasView view = sanitize_canvas_view(document.stored_view);
    const BrushSettings brush = sanitize_brush_settings(document.brush_style);
    const StoredColor colour = sanitize_color(document.stored_color);
    const PaperSettings paper = sanitize_paper_settings(document.paper);
    // The engine treats every mixer value other than 1 and 2 as RGB, which the file spells 0.
    const uint32_t mixer =
        document.mixer_mode == 1 || document.mixer_mode == 2 ? document.mixer_mode : 0;

    append_u32(w, kSettingsVersion);
    append_f64(w, document.cell_size);
    append_f64(w, document.min_radius);
    append_i32(w, document.next_stroke_id);
    append_u64(w, document.revision);
    append_u32(w, mixer);
    append_i32(w, document.active_layer);
    append_flag(w, document.clip_to_selection);
    append_i32(w, document.next_pin_id);
    for (const double value : {view.center_x, view.center_y, view.zoom, view.rotation_deg}) {
        append_f64(w, value);
    }
    write_brush(w, brush);
    append_f64(w, colour.r);
    append_f64(w, colour.g);
    append_f64(w, colour.b);
    append_flag(w, colour.is_set);
    for (const double value : paper.color) append_f64(w, value);
    append_i32(w, paper.texture_type);
    append_f64(w, paper.texture_scale);
    append_f64(w, paper.texture_strength);
    append_flag(w, paper.use_image);
    append_flag(w, paper.image_wrap);
    append_flag(w, paper.image_world_anchored);
    append_f64(w, paper.image_scale);
    append_f64(w, paper.image_offset_x);
    append_f64(w, paper.image_offset_y);
    append_i32(w, brush.strand_count);
    for (const double value : {brush.strand_spread, brush.strand_jitter, brush.strand_clump,
                               brush.strand_size_jitter, brush.strand_dropout}) {
        append_f64(w, value);
    }
    append_i32(w, brush.tip_id);
    append_f64(w, document.world_origin.x);
    append_f64(w, document.world_origin.y);
}

bool read_document_settings(Payload payload, std::unique_ptr<Document>* fresh, uint64_t* revision) {
    ByteReader r{payload.data(), payload.size(), 0};
    uint32_t version = 0;
    if (!r.read_u32(&version)) return false;
    if (version < kOldestSettingsVersion || version > kSettingsVersion) return false;

    StoredSettings s;
    if (!r.read_f64(&s.cell_size) || !r.read_f64(&s.min_radius) || !r.read_u32(&s.next_stroke_id) ||
        !r.read_u64(&s.revision) || !r.read_u32(&s.mixer_mode) || !r.read_u32(&s.active_layer) ||
        !read_flag(r, &s.clip_to_selection) || !r.read_u32(&s.pin_counter) ||
        !r.read_f64(&s.view.center_x) || !r.read_f64(&s.view.center_y) ||
        !r.read_f64(&s.view.zoom) || !r.read_f64(&s.view.rotation_deg)) {
        return false;
    }
    BrushSettings brush;
    StoredColor colour;
    PaperSettings paper;
    uint32_t paper_type = 0;
    if (!read_brush(r, version, &brush) || !read_colour(r, &colour) ||
        !read_paper(r, &paper, &paper_type) || !read_tails(r, &brush, &s.world_origin)) {
        return false;
    }
    if (s.mixer_mode > kMaxMixerMode || paper_type > kMaxPaperType) return false;
    paper.texture_type = static_cast<int32_t>(paper_type);

    if (!std::isfinite(s.cell_size) || s.cell_size <= 0.0 || s.cell_size > kMaxCellSize) {
        return false;
    }
    if (!std::isfinite(s.min_radius) || s.min_radius < 0.0 || s.min_radius > kMaxMinRadius) {
        return false;
    }

    auto doc = std::make_unique<Document>(s.cell_size, s.min_radius, 4096);
    // The constructor gives a new document its first layer; a loaded one starts from exactly
    // the layers of its file (the reader adds the active layer only where the file lacks it).
    doc->layers.clear();
    doc->layer_order.clear();
    doc->strokes.clear();
    doc->stroke_order.clear();
    doc->stroke_cursor = 0;
    doc->stroke_floor = 0;
    doc->selection = SelectionSet{};
    doc->tips.clear();
    doc->document_brushes.clear();
    doc->pins.clear();
    doc->paper_image.reset();

    doc->active_layer = static_cast<int32_t>(s.active_layer);
    doc->next_stroke_id = static_cast<int32_t>(s.next_stroke_id);
    doc->next_pin_id = static_cast<int32_t>(s.pin_counter);
    doc->mixer_mode = static_cast<int32_t>(s.mixer_mode);
    doc->stored_view = sanitize_canvas_view(s.view);
    doc->world_origin = s.world_origin;
    doc->brush_style = sanitize_brush_settings(brush);
    doc->stored_color = sanitize_color(colour);
    doc->paper = sanitize_paper_settings(paper);
    doc->clip_to_selection = s.clip_to_selection;
    *revision = s.revision;
    *fresh = std::move(doc);
    return true;
}

void write_layers(const Document& document, std::vector<uint8_t>* out) {
    const ByteWriter w{out};
    append_u32(w, kLayersVersion);
    append_u32(w, static_cast<uint32_t>(document.layers.size()));
    for (const Layer& layer : document.layers) {
        append_i32(w, layer.id);
        append_string(w, layer.name);
        append_flag(w, layer.visible);
        append_f64(w, layer.opacity);
        // Only the four known modes are stored; the renderer draws any other as normal.
        const bool known = layer.blend_mode >= 0 && layer.blend_mode <= int32_t{kMaxBlendMode};
        append_i32(w, known ? layer.blend_mode : 0);
    }
    append_u32(w, static_cast<uint32_t>(document.layer_order.size()));
    for (const int32_t id : document.layer_order) append_i32(w, id);
}

bool read_layers(Payload payload, Document& document) {
    ByteReader r{payload.data(), payload.size(), 0};
    uint32_t version = 0;
    uint32_t count = 0;
    if (!r.read_u32(&version) || version != kLayersVersion || !r.read_u32(&count)) return false;
    if (!count_acceptable(r, count, kMaxLayers, kMinLayerBytes)) return false;
    std::vector<Layer> layers(count);
    for (Layer& layer : layers) {
        uint32_t blend = 0;
        if (!r.read_i32(&layer.id) || !r.read_string(&layer.name) ||
            !read_flag(r, &layer.visible) || !r.read_f64(&layer.opacity) || !r.read_u32(&blend)) {
            return false;
        }
        if (blend > kMaxBlendMode) return false;
        layer.blend_mode = static_cast<int32_t>(blend);
    }
    uint32_t order_count = 0;
    if (!r.read_u32(&order_count)) return false;
    if (!count_acceptable(r, order_count, kMaxLayerOrder, kLayerOrderEntryBytes)) return false;
    std::vector<int32_t> order(order_count);
    for (int32_t& id : order) {
        if (!r.read_i32(&id)) return false;
    }
    document.layers = std::move(layers);
    document.layer_order = std::move(order);
    // New strokes go to the active layer, so it must be drawn: where the file names a layer it
    // lacks (or has no layers at all) that layer is added as a new document has it, and a layer
    // left out of the order joins it at the bottom. Every stored layer stays as it was. At the
    // lists' limits the drawing stays as stored, as one more entry would be refused next time.
    if (document.layers.size() < kMaxLayers && document.layer_order.size() < kMaxLayerOrder) {
        document.ensure_active_layer();
    }
    return true;
}

}  // namespace tarnwick::document_file
