#pragma once

// Helpers for the document file tests: payloads built field by field (never through the
// writer under test), the check that a refused load left the caller's document as it was, and
// the member-by-member comparison of two documents in everything a file carries.

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/brush_settings.h"
#include "engine/document.h"
#include "persist/document_file.h"
#include "tests/engine/document_test_support.h"

namespace tarnwick::persist_test {

using test::same_bits;

// A little-endian byte string built one field at a time.
class Bytes {
public:
    Bytes& u8(uint8_t v) {
        data.push_back(v);
        return *this;
    }
    Bytes& u16(uint16_t v) { return little(v, 2); }
    Bytes& u32(uint32_t v) { return little(v, 4); }
    Bytes& i32(int32_t v) { return little(std::bit_cast<uint32_t>(v), 4); }
    Bytes& u64(uint64_t v) { return little(v, 8); }
    Bytes& f32(float v) { return little(std::bit_cast<uint32_t>(v), 4); }
    Bytes& f64(double v) { return little(std::bit_cast<uint64_t>(v), 8); }
    Bytes& str(const std::string& s) {
        u32(static_cast<uint32_t>(s.size()));
        data.insert(data.end(), s.begin(), s.end());
        return *this;
    }
    Bytes& raw(const std::vector<uint8_t>& bytes) {
        data.insert(data.end(), bytes.begin(), bytes.end());
        return *this;
    }
    std::vector<uint8_t> data;

private:
    Bytes& little(uint64_t v, int n) {
        for (int i = 0; i < n; ++i) data.push_back(static_cast<uint8_t>(v >> (8 * i)));
        return *this;
    }
};

// `bytes` followed by zero bytes up to `size` in all.
inline std::vector<uint8_t> padded_to(std::vector<uint8_t> bytes, size_t size) {
    if (bytes.size() < size) bytes.insert(bytes.end(), size - bytes.size(), uint8_t{0});
    return bytes;
}

struct ChunkBytes {
    std::string tag;
    std::vector<uint8_t> payload;
};

// "DMB1", the format version, the header word and the chunks in the given order.
inline std::vector<uint8_t> file_of(const std::vector<ChunkBytes>& chunks, uint32_t version = 2,
                                    uint32_t header_word = 1) {
    Bytes b;
    b.u8('D').u8('M').u8('B').u8('1').u32(version).u32(header_word);
    for (const ChunkBytes& c : chunks) {
        for (int i = 0; i < 4; ++i) b.u8(static_cast<uint8_t>(c.tag[static_cast<size_t>(i)]));
        b.u32(static_cast<uint32_t>(c.payload.size())).raw(c.payload);
    }
    return b.data;
}

// Every DOCM field, with the values a new document stores.
struct DocmFields {
    double cell_size = 128.0;
    double min_radius = 0.0;
    uint32_t next_stroke_id = 1;
    uint64_t revision = 0;
    uint32_t mixer = 0;
    uint32_t active_layer = 0;
    uint8_t clip = 1;
    uint32_t pin_counter = 1;
    std::array<double, 4> view{0.0, 0.0, 1.0, 0.0};
    // size, opacity, hardness, smoothing, spacing, flow, scatter
    std::array<double, 7> brush_head{8.0, 1.0, 1.0, 0.0, 0.0, 1.0, 0.0};
    double taper = 0.0;
    double taper_second = 0.0;  // version 2 only: the second taper amount
    uint8_t taper_enabled = 0;  // version 3 only
    std::array<double, 3> pressures{1.0, 1.0, 1.0};
    uint8_t angle_from_tilt = 0;
    double speed_fade = 0.0;
    uint32_t eraser = 0;
    uint8_t oriented = 0;
    double angle = 0.0;
    double aspect = 0.35;
    uint8_t mixer_flag = 0;
    std::array<double, 2> mixer_params{0.35, 0.75};
    std::array<double, 3> colour{0.0, 0.0, 0.0};
    uint8_t colour_set = 0;
    std::array<double, 3> paper_colour{1.0, 1.0, 1.0};
    uint32_t paper_type = 0;
    double texture_scale = 1.0;
    double texture_strength = 0.0;
    std::array<uint8_t, 3> paper_flags{0, 1, 1};
    std::array<double, 3> image_placement{1.0, 0.0, 0.0};
    uint32_t strand_count = 1;              // tail A
    std::array<double, 5> strand_params{};  // tail A
    int32_t tip_id = 0;                     // tail B
    std::array<double, 2> world_origin{};   // tail C

    // `tails` is how many of the optional tails A, B and C follow the paper record.
    std::vector<uint8_t> encode(uint32_t version = 3, int tails = 3) const {
        Bytes b;
        b.u32(version).f64(cell_size).f64(min_radius).u32(next_stroke_id).u64(revision);
        b.u32(mixer).u32(active_layer).u8(clip).u32(pin_counter);
        for (double v : view) b.f64(v);
        for (double v : brush_head) b.f64(v);
        if (version == 2) {
            b.f64(taper).f64(taper_second);
        } else {
            b.f64(taper).u8(taper_enabled);
        }
        for (double v : pressures) b.f64(v);
        b.u8(angle_from_tilt).f64(speed_fade).u32(eraser).u8(oriented).f64(angle).f64(aspect);
        b.u8(mixer_flag).f64(mixer_params[0]).f64(mixer_params[1]);
        for (double v : colour) b.f64(v);
        b.u8(colour_set);
        for (double v : paper_colour) b.f64(v);
        b.u32(paper_type).f64(texture_scale).f64(texture_strength);
        for (uint8_t v : paper_flags) b.u8(v);
        for (double v : image_placement) b.f64(v);
        if (tails >= 1) {
            b.u32(strand_count);
            for (double v : strand_params) b.f64(v);
        }
        if (tails >= 2) b.i32(tip_id);
        if (tails >= 3) b.f64(world_origin[0]).f64(world_origin[1]);
        return b.data;
    }
};

// One span record: start x, y, end x, y, radii, colour, opacity, hardness, angle.
using SpanFields = std::array<double, 12>;

inline SpanFields span_from(Vec2 a, Vec2 b, double radius = 2.0) {
    return {a.x, a.y, b.x, b.y, radius, radius, 0.2, 0.3, 0.4, 1.0, 1.0, 0.0};
}

// Every field of a stroke record; versions lacking a field skip it.
struct StrokeFields {
    uint32_t id = 1;
    uint32_t layer = 0;
    uint32_t eraser = 0;
    uint8_t visible = 1;
    uint8_t enabled = 1;
    uint8_t oriented = 0;
    double aspect = 0.35;
    uint32_t tip = 0;
    double smoothing = 0.0;
    double spacing = 0.0;
    double flow = 1.0;
    double scatter = 0.0;
    double taper = 0.0;
    double taper_second = 0.0;  // versions 3 and 4
    uint8_t taper_enabled = 0;  // versions 5 to 7
    std::array<double, 3> pressures{1.0, 1.0, 1.0};
    uint8_t angle_from_tilt = 0;
    double speed_fade = 0.0;
    uint8_t mixer = 0;
    std::array<double, 2> mixer_params{0.35, 0.75};
    std::array<double, 2> origin{};            // versions 4 to 7
    double zoom = 1.0;                         // versions 4 to 7
    uint8_t stamped = 0;                       // versions 4 to 7
    uint32_t render_mode = 0;                  // versions 6 and 7
    std::array<double, 2> build_up{1.0, 1.0};  // versions 6 and 7
    std::vector<SpanFields> spans{span_from({0, 0}, {10, 0})};
    // When set, the span count written instead of spans.size().
    std::optional<uint32_t> claimed_span_count;

    std::vector<uint8_t> encode(uint32_t version) const {
        Bytes b;
        b.u32(id).u32(layer).u32(eraser).u8(visible).u8(enabled).u8(oriented).f64(aspect);
        b.u32(tip).f64(smoothing).f64(spacing).f64(flow).f64(scatter);
        if (version < 5) {
            b.f64(taper).f64(taper_second);
        } else {
            b.f64(taper).u8(taper_enabled);
        }
        for (double v : pressures) b.f64(v);
        b.u8(angle_from_tilt).f64(speed_fade).u8(mixer).f64(mixer_params[0]).f64(mixer_params[1]);
        if (version >= 4) b.f64(origin[0]).f64(origin[1]).f64(zoom).u8(stamped);
        if (version >= 6) b.u32(render_mode).f64(build_up[0]).f64(build_up[1]);
        b.u32(claimed_span_count ? *claimed_span_count : static_cast<uint32_t>(spans.size()));
        for (const SpanFields& span : spans) {
            for (double v : span) b.f64(v);
        }
        return b.data;
    }
};

inline std::vector<uint8_t> strk_payload(uint32_t version,
                                         const std::vector<StrokeFields>& strokes) {
    Bytes b;
    b.u32(version).u32(static_cast<uint32_t>(strokes.size()));
    for (const StrokeFields& s : strokes) b.raw(s.encode(version));
    return b.data;
}

struct LayerFields {
    uint32_t id = 0;
    std::string name = "Layer 0";
    uint8_t visible = 1;
    double opacity = 1.0;
    uint32_t blend = 0;
};

inline std::vector<uint8_t> layr_payload(const std::vector<LayerFields>& layers,
                                         const std::vector<uint32_t>& order) {
    Bytes b;
    b.u32(1).u32(static_cast<uint32_t>(layers.size()));
    for (const LayerFields& l : layers)
        b.u32(l.id).str(l.name).u8(l.visible).f64(l.opacity).u32(l.blend);
    b.u32(static_cast<uint32_t>(order.size()));
    for (uint32_t id : order) b.u32(id);
    return b.data;
}

// A version-2 selection payload holding only the default group.
inline std::vector<uint8_t> default_sels_payload() {
    Bytes b;
    b.u32(2).u32(2).u32(1).u32(1);  // version, next group id, next shape id, current group
    b.u32(1).u32(1).str("Selection 1").u8(1);  // one group
    b.u32(1).u32(1);                           // active groups: group 1
    b.u32(0);                                  // no shapes
    b.u32(0).u64(0).u64(0);                    // empty order, cursor, floor
    return b.data;
}

// The parts of a file with only the required chunks, each replaceable before building.
struct MinimalFile {
    DocmFields docm;
    uint32_t docm_version = 3;
    int docm_tails = 3;
    std::vector<LayerFields> layers{LayerFields{}};
    std::vector<uint32_t> layer_order{0};
    uint32_t stroke_version = 7;
    std::vector<StrokeFields> strokes;
    std::vector<ChunkBytes> extra;  // appended after the required chunks

    std::vector<uint8_t> build() const {
        std::vector<ChunkBytes> chunks = {
            {"DOCM", docm.encode(docm_version, docm_tails)},
            {"LAYR", layr_payload(layers, layer_order)},
            {"STRK", strk_payload(stroke_version, strokes)},
            {"SELS", default_sels_payload()},
        };
        chunks.insert(chunks.end(), extra.begin(), extra.end());
        return file_of(chunks);
    }
};

// --- Documents made by the engine's own operations ---

inline std::vector<PointerSample> wave(int count, double x0, double y0, double step = 3.0) {
    std::vector<PointerSample> samples;
    for (int i = 0; i < count; ++i) {
        PointerSample s;
        s.x = x0 + step * i;
        s.y = y0 + 25.0 * std::sin(i * 0.13);
        s.t = i / 120.0;
        s.pressure = 0.6 + 0.3 * std::sin(i * 0.05);
        s.tilt_x = 0.2;
        s.tilt_y = -0.1;
        samples.push_back(s);
    }
    return samples;
}

// Draws a stroke through the live path as the view does; returns its id.
inline int32_t draw_live(Document& document, const std::vector<PointerSample>& samples,
                         const BrushSettings& brush, const std::array<double, 3>& colour,
                         int32_t layer) {
    const int32_t id =
        Document::begin_live_stroke(&document, samples.front(), colour, brush, layer);
    if (id <= 0) return id;
    for (size_t i = 1; i < samples.size(); ++i) {
        LiveStrokeState& live = document.live_stroke;
        live.samples.push_back(samples[i]);
        live.builder.add_sample(samples[i]);
        Document::extend_live_stroke(&document, live.builder.dabs, live.builder.unchanged_prefix);
    }
    Document::end_live_stroke(&document);
    return id;
}

// --- Comparisons ---

inline bool same_view(const CanvasView& a, const CanvasView& b) {
    return same_bits(a.center_x, b.center_x) && same_bits(a.center_y, b.center_y) &&
           same_bits(a.zoom, b.zoom) && same_bits(a.rotation_deg, b.rotation_deg);
}

inline ::testing::AssertionResult same_brush(const BrushSettings& a, const BrushSettings& b) {
    const double da[] = {a.size,
                         a.opacity,
                         a.hardness,
                         a.smoothing,
                         a.smoothing_tolerance,
                         a.stabiliser_distance,
                         a.stabiliser_time,
                         a.spacing,
                         a.flow,
                         a.scatter,
                         a.taper,
                         a.pressure_size,
                         a.pressure_flow,
                         a.pressure_hardness,
                         a.speed_fade,
                         a.angle,
                         a.aspect,
                         a.mixer_param1,
                         a.mixer_param2,
                         a.strand_spread,
                         a.strand_jitter,
                         a.strand_clump,
                         a.strand_size_jitter,
                         a.strand_dropout,
                         a.accumulation_cap,
                         a.falloff_exponent};
    const double db[] = {b.size,
                         b.opacity,
                         b.hardness,
                         b.smoothing,
                         b.smoothing_tolerance,
                         b.stabiliser_distance,
                         b.stabiliser_time,
                         b.spacing,
                         b.flow,
                         b.scatter,
                         b.taper,
                         b.pressure_size,
                         b.pressure_flow,
                         b.pressure_hardness,
                         b.speed_fade,
                         b.angle,
                         b.aspect,
                         b.mixer_param1,
                         b.mixer_param2,
                         b.strand_spread,
                         b.strand_jitter,
                         b.strand_clump,
                         b.strand_size_jitter,
                         b.strand_dropout,
                         b.accumulation_cap,
                         b.falloff_exponent};
    for (size_t i = 0; i < std::size(da); ++i) {
        if (!same_bits(da[i], db[i])) {
            return ::testing::AssertionFailure()
                   << "brush double " << i << ": " << da[i] << " vs " << db[i];
        }
    }
    if (a.stabiliser_mode != b.stabiliser_mode || a.sharp_corners != b.sharp_corners ||
        a.taper_by_length != b.taper_by_length || a.angle_from_tilt != b.angle_from_tilt ||
        a.erase != b.erase || a.oriented != b.oriented || a.mixer != b.mixer ||
        a.strand_count != b.strand_count || a.tip_id != b.tip_id || a.stamped != b.stamped ||
        a.render_mode != b.render_mode) {
        return ::testing::AssertionFailure() << "brush flags or integers differ";
    }
    return ::testing::AssertionSuccess();
}

// The brush a file carries for `brush`: the members the settings chunk does not store take
// their load values, and the whole is sanitised.
inline BrushSettings carried_brush(BrushSettings brush) {
    brush.smoothing_tolerance = 0.0;
    brush.stabiliser_mode = 0;
    brush.stabiliser_distance = 0.0;
    brush.stabiliser_time = 0.0;
    brush.sharp_corners = false;
    brush.stamped = false;
    brush.render_mode = 0;
    brush.accumulation_cap = 1.0;
    brush.falloff_exponent = 1.0;
    return sanitize_brush_settings(sanitize_brush_settings(brush));
}

// Which history members a comparison covers.
enum class HistoryFields {
    with_floor,     // the stroke order, its cursor and its floor
    without_floor,  // the floor is left out (a file without HIST loads it as the cursor)
};

// Expects `loaded` to equal `saved` in every member a document file carries: settings, layers,
// strokes (everything they draw with, and their first-recorded points), the stroke order and
// selections. Not the undo journal, snapshots, shape or text edits, caches or the revision.
inline void expect_same_file_content(const Document& saved, const Document& loaded,
                                     HistoryFields history = HistoryFields::with_floor) {
    EXPECT_TRUE(same_bits(saved.cell_size, loaded.cell_size));
    EXPECT_TRUE(same_bits(saved.min_radius, loaded.min_radius));
    EXPECT_EQ(saved.next_stroke_id, loaded.next_stroke_id);
    EXPECT_EQ(saved.mixer_mode, loaded.mixer_mode);
    EXPECT_EQ(saved.active_layer, loaded.active_layer);
    EXPECT_EQ(saved.clip_to_selection, loaded.clip_to_selection);
    EXPECT_EQ(saved.next_pin_id, loaded.next_pin_id);
    EXPECT_TRUE(same_view(saved.stored_view, loaded.stored_view));
    EXPECT_TRUE(same_bits(saved.world_origin, loaded.world_origin));
    EXPECT_TRUE(same_brush(carried_brush(saved.brush_style), loaded.brush_style));
    EXPECT_EQ(saved.stored_color.is_set, loaded.stored_color.is_set);
    EXPECT_TRUE(same_bits(saved.stored_color.r, loaded.stored_color.r) &&
                same_bits(saved.stored_color.g, loaded.stored_color.g) &&
                same_bits(saved.stored_color.b, loaded.stored_color.b));
    EXPECT_TRUE(saved.paper == loaded.paper);

    ASSERT_EQ(saved.layers.size(), loaded.layers.size());
    for (size_t i = 0; i < saved.layers.size(); ++i) {
        SCOPED_TRACE("layer " + std::to_string(i));
        EXPECT_EQ(saved.layers[i].id, loaded.layers[i].id);
        EXPECT_EQ(saved.layers[i].name, loaded.layers[i].name);
        EXPECT_EQ(saved.layers[i].visible, loaded.layers[i].visible);
        EXPECT_TRUE(same_bits(saved.layers[i].opacity, loaded.layers[i].opacity));
        EXPECT_EQ(saved.layers[i].blend_mode, loaded.layers[i].blend_mode);
    }
    EXPECT_EQ(saved.layer_order, loaded.layer_order);

    ASSERT_EQ(saved.strokes.size(), loaded.strokes.size());
    for (size_t i = 0; i < saved.strokes.size(); ++i) {
        EXPECT_TRUE(test::same_stroke(saved.strokes[i], loaded.strokes[i])) << "stroke index " << i;
    }
    EXPECT_EQ(saved.stroke_order, loaded.stroke_order);
    EXPECT_EQ(saved.stroke_cursor, loaded.stroke_cursor);
    if (history == HistoryFields::with_floor) {
        EXPECT_EQ(saved.stroke_floor, loaded.stroke_floor);
    }

    std::vector<uint8_t> saved_selection;
    std::vector<uint8_t> loaded_selection;
    write_selection_set(saved.selection, &saved_selection, saved.world_origin);
    write_selection_set(loaded.selection, &loaded_selection, loaded.world_origin);
    EXPECT_EQ(saved_selection, loaded_selection) << "selections differ";
}

}  // namespace tarnwick::persist_test
