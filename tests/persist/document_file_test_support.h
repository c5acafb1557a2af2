/*
 * Builds document files from plain field structs and compares two documents in what a file stores.
 * The structs start out with usable values; a test changes the few it cares about, encode lays
 * them out for a given version, the payload functions add version and count, and file_of frames
 * the results. MinimalFile ties this together and puts extra chunks last, where they override
 * earlier ones with the same tag. The later part draws strokes through the engine's live path and
 * compares saved with loaded, first applying to the saved side the changes that storage makes.
 */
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
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/brush_settings.h"
#include "engine/document.h"
#include "engine/shape_kinds.h"
#include "persist/document_file.h"
#include "persist/tip_quantiser.h"
#include "tests/engine/document_test_support.h"
#include "tests/persist/file_bytes.h"

namespace tarnwick::persist_test {

using test::same_bits;

using Bytes = file_bytes::Bytes;

// `bytes` followed by zero bytes up to `size` in all.
inline std::vector<uint8_t> padded_to(std::vector<uint8_t> bytes, size_t size) {
    // Input already at or above the size is returned unchanged. Without the test the unsigned
    // subtraction would wrap round to a huge count.
    if (bytes.size() < size) bytes.insert(bytes.end(), size - bytes.size(), uint8_t{0});
    return bytes;
}

// The payload's real size becomes the length field, so a false length cannot be expressed here; a
// test gets one by cutting or extending the finished file.
struct ChunkBytes {
    std::string tag;
    std::vector<uint8_t> payload;
};

// "DMB1", the format version, the header word and the chunks in the given order.
inline std::vector<uint8_t> file_of(const std::vector<ChunkBytes>& chunks, uint32_t version = 2,
                                    uint32_t header_word = 1) {
    Bytes b;
    // Magic, version and header word make up the 12 bytes that come before the first chunk.
    b.u8('D').u8('M').u8('B').u8('1').u32(version).u32(header_word);
    for (const ChunkBytes& c : chunks) {
        for (int i = 0; i < 4; ++i) b.u8(static_cast<uint8_t>(c.tag[static_cast<size_t>(i)]));
        // A chunk is four tag bytes, a four-byte length that counts the payload alone, and the
        // payload with no padding after it. A three-byte payload therefore takes 11 bytes.
        b.u32(static_cast<uint32_t>(c.payload.size())).raw(c.payload);
    }
    return b.data;
}

// Every DOCM field, with the values a new document stores.
struct DocmFields {
    // The members stand in the order encode writes them, so the struct can be read as a map of the
    // payload. Changing a type here without changing the matching call in encode would shift or
    // alter what follows.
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
    // This and taper_enabled take the same place in the payload, and a given version writes one of
    // them, so setting the other has no effect on the bytes.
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
    // The tip id is signed here and written with i32, unlike the unsigned ids above, so a test can
    // store a negative one.
    int32_t tip_id = 0;                     // tail B
    std::array<double, 2> world_origin{};   // tail C

    // `tails` is how many of the optional tails A, B and C follow the paper record.
    std::vector<uint8_t> encode(uint32_t version = 3, int tails = 3) const {
        Bytes b;
        b.u32(version).f64(cell_size).f64(min_radius).u32(next_stroke_id).u64(revision);
        b.u32(mixer).u32(active_layer).u8(clip).u32(pin_counter);
        for (double v : view) b.f64(v);
        for (double v : brush_head) b.f64(v);
        // Version 2 spends eight bytes on the second amount where the other branch spends one on
        // the flag, so its payload is seven bytes longer. Any version but 2 takes the other
        // branch, which lets a test put an unsupported number in front of an otherwise normal
        // version 3 payload.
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
        // The tails build on each other: B is written only behind A, and C only behind both. In
        // version 3 the payload is 309 bytes with no tail, 353 with A, 357 with B as well and 373
        // with all three.
        if (tails >= 1) {
            b.u32(strand_count);
            for (double v : strand_params) b.f64(v);
        }
        if (tails >= 2) b.i32(tip_id);
        if (tails >= 3) b.f64(world_origin[0]).f64(world_origin[1]);
        return b.data;
    }
};

// One tip record with a grid of quantised values and a profile.
struct TipFields {
    // The defaults agree with each other: 2 x 2 cells and four grid values. A test that changes
    // width or height has to change the grid as well, unless the mismatch is what it wants.
    uint32_t id = 1;
    uint32_t width = 2;
    uint32_t height = 2;
    // The distance limits and the low and high values are two independent pairs, and encode writes
    // both without checking one against the other.
    float min_distance = -1.0f;
    float max_distance = 1.0f;
    float low = -2.0f;
    float high = 2.0f;
    // The values include 0 and 65535, the two ends of what 16 bits can hold.
    std::vector<uint16_t> grid{0, 65535, 32768, 100};
    // When set, this is written in place of the grid's size while the real values still follow.
    // Claiming 1,000 with four present makes the reader take the profile and whatever comes next
    // for grid values, or run out of bytes.
    std::optional<uint32_t> claimed_grid_count;
    std::vector<float> profile{1.0f, 0.5f, 0.0f};
    std::optional<uint32_t> claimed_profile_count;

    std::vector<uint8_t> encode() const {
        Bytes b;
        b.u32(id).u32(width).u32(height).f32(min_distance).f32(max_distance).f32(low).f32(high);
        // The test is on whether a claim is present, not on its value, so a claimed count of zero
        // is written as zero.
        b.u32(claimed_grid_count ? *claimed_grid_count : static_cast<uint32_t>(grid.size()));
        for (uint16_t q : grid) b.u16(q);
        b.u32(claimed_profile_count ? *claimed_profile_count
                                    : static_cast<uint32_t>(profile.size()));
        for (float v : profile) b.f32(v);
        return b.data;
    }
};

inline std::vector<uint8_t> tips_payload(const std::vector<TipFields>& tips, uint32_t version = 1) {
    Bytes b;
    // The number of tips is taken from the list, so false counts can be made inside a tip but not
    // for the list itself.
    b.u32(version).u32(static_cast<uint32_t>(tips.size()));
    for (const TipFields& t : tips) b.raw(t.encode());
    return b.data;
}

// One shape record of PATH: versions 2 and 3 hold named points and scalars, version 1 the
// fixed arrow layout (points "a", "b", "c", then "head_len" and "barb").
struct ShapeFields {
    // The defaults fit each version. For version 1 keep three points and two scalars in this
    // order, because that layout stores neither names nor counts and a reader can go by position
    // alone.
    uint32_t stroke_id = 1;
    uint32_t kind = 1;
    uint32_t variant = 1;
    double width = 2.0;
    double opacity = 1.0;
    std::array<double, 3> colour{0.1, 0.2, 0.3};
    std::array<double, 2> origin{};  // version 3
    std::vector<std::pair<std::string, Vec2>> points{
        {"a", {0, 0}}, {"b", {100, 0}}, {"c", {50, 0}}};
    std::vector<std::pair<std::string, double>> scalars{{"head_len", 12.0}, {"barb", 30.0}};

    std::vector<uint8_t> encode(uint32_t version) const {
        Bytes b;
        b.u32(stroke_id).u32(kind).u32(variant);
        // Version 1 puts the geometry before width, opacity and colour, and the later versions put
        // it after them. The origin is left out, and the default shape comes to 12 + 48 + 16 + 40
        // = 116 bytes.
        if (version == 1) {
            for (const auto& [name, p] : points) b.f64(p.x).f64(p.y);
            for (const auto& [name, v] : scalars) b.f64(v);
            b.f64(width).f64(opacity).f64(colour[0]).f64(colour[1]).f64(colour[2]);
            return b.data;
        }
        b.f64(width).f64(opacity).f64(colour[0]).f64(colour[1]).f64(colour[2]);
        // The origin stands between the colour and the point count, so a version 2 record read as
        // version 3 would take the count and the first name for coordinates.
        if (version >= 3) b.f64(origin[0]).f64(origin[1]);
        b.u32(static_cast<uint32_t>(points.size()));
        for (const auto& [name, p] : points) b.str(name).f64(p.x).f64(p.y);
        b.u32(static_cast<uint32_t>(scalars.size()));
        for (const auto& [name, v] : scalars) b.str(name).f64(v);
        return b.data;
    }
};

inline std::vector<uint8_t> path_payload(uint32_t version, const std::vector<ShapeFields>& shapes) {
    Bytes b;
    // The same version goes into the payload header and into each record, which keeps the two from
    // disagreeing.
    b.u32(version).u32(static_cast<uint32_t>(shapes.size()));
    for (const ShapeFields& s : shapes) b.raw(s.encode(version));
    return b.data;
}

struct PinFields {
    uint32_t id = 1;
    std::string name = "pin";
    std::array<double, 4> view{0, 0, 1, 0};
    std::array<double, 2> further{};  // version 2

    // Appends to the caller's buffer instead of returning one, so the header already written by
    // pins_payload stays in front.
    void encode(Bytes& b, uint32_t version) const {
        b.u32(id).str(name);
        for (double v : view) b.f64(v);
        // Version 1 leaves the pair out, which makes a pin 16 bytes shorter; values set in
        // `further` are then lost without notice.
        if (version >= 2) b.f64(further[0]).f64(further[1]);
    }
};

inline std::vector<uint8_t> pins_payload(uint32_t version, const std::vector<PinFields>& pins) {
    Bytes b;
    b.u32(version).u32(static_cast<uint32_t>(pins.size()));
    for (const PinFields& p : pins) p.encode(b, version);
    return b.data;
}

struct NoteFields {
    uint64_t id = 1;
    // Each character is written as a 32-bit number and the stored count is of characters, not
    // bytes: "hi" is a count of 2 followed by 8 bytes. A test can put in values that are not valid
    // characters.
    std::vector<uint32_t> characters{'h', 'i'};
    std::string family = "Segoe UI";
    uint8_t bold = 0;
    uint8_t italic = 0;
    double wrap = 540.0;
    std::array<double, 4> anchors{10, 20, 0, 0};
    double size = 18.0;
    double rotation = 0.0;
    uint32_t argb = 0xFF24384Au;
    uint8_t visible = 1;
    std::array<double, 4> box{0, -14, 30, 4};

    void encode(Bytes& b) const {
        b.u64(id).u32(static_cast<uint32_t>(characters.size()));
        for (uint32_t c : characters) b.u32(c);
        b.str(family).u8(bold).u8(italic).f64(wrap);
        for (double v : anchors) b.f64(v);
        b.f64(size).f64(rotation).u32(argb).u8(visible);
        for (double v : box) b.f64(v);
    }
};

inline std::vector<uint8_t> text_payload(const std::vector<NoteFields>& notes) {
    Bytes b;
    // The version is fixed at 1, so a test of another version has to build or patch the payload
    // itself.
    b.u32(1).u32(static_cast<uint32_t>(notes.size()));
    for (const NoteFields& n : notes) n.encode(b);
    return b.data;
}

// PAPR with an image of `width` x `height` whose byte count is `byte_count` (the bytes follow).
inline std::vector<uint8_t> paper_payload(int32_t width, int32_t height, uint32_t byte_count,
                                          uint32_t bytes_present) {
    Bytes b;
    // The stored count and the number of bytes that follow are separate parameters, and neither is
    // derived from width and height. A test can therefore make any one of them disagree with the
    // rest.
    b.u32(1).u8(1).i32(width).i32(height).u32(byte_count);
    // The pattern wraps at 256, so byte 37 is 259 - 256 = 3. As 7 is odd, 256 neighbouring bytes
    // are all different, and an image read from the wrong offset would not match.
    for (uint32_t i = 0; i < bytes_present; ++i) b.u8(static_cast<uint8_t>(i * 7));
    return b.data;
}

struct BrushFields {
    uint32_t reserved = 0;
    uint32_t tip = 1;
    std::array<uint64_t, 2> hash{0x1111, 0x2222};
    std::array<uint8_t, 16> uid{};
    std::string name = "Brush";
    std::vector<uint8_t> dynamics{1, 2, 3};
    std::vector<uint8_t> image{};
    // Only the image count can be made false; the count for dynamics is the real size. The image
    // bytes present are still written after a false claim, followed by the second tip and its
    // scale.
    std::optional<uint32_t> claimed_image_count;
    uint32_t second_tip = 0;
    double second_scale = 1.0;

    void encode(Bytes& b) const {
        b.u32(reserved).u32(tip).u64(hash[0]).u64(hash[1]);
        for (uint8_t v : uid) b.u8(v);
        b.str(name).u32(static_cast<uint32_t>(dynamics.size()));
        for (uint8_t v : dynamics) b.u8(v);
        b.u32(claimed_image_count ? *claimed_image_count : static_cast<uint32_t>(image.size()));
        for (uint8_t v : image) b.u8(v);
        b.u32(second_tip).f64(second_scale);
    }
};

inline std::vector<uint8_t> brushes_payload(const std::vector<BrushFields>& brushes,
                                            uint32_t version = 1) {
    Bytes b;
    b.u32(version).u32(static_cast<uint32_t>(brushes.size()));
    for (const BrushFields& f : brushes) f.encode(b);
    return b.data;
}

// One span record: start x, y, end x, y, radii, colour, opacity, hardness, angle.
using SpanFields = std::array<double, 12>;

inline SpanFields span_from(Vec2 a, Vec2 b, double radius = 2.0) {
    // The radius is given twice because a span stores one for its start and one for its end. The
    // remaining values are a fixed colour, full opacity and hardness, and angle zero.
    return {a.x, a.y, b.x, b.y, radius, radius, 0.2, 0.3, 0.4, 1.0, 1.0, 0.0};
}

// Every field of a stroke record; versions lacking a field skip it.
struct StrokeFields {
    // The defaults describe a visible, enabled stroke on layer 0 with one span. MinimalFile has a
    // layer with that id, so the stroke has a layer to belong to.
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
    // In versions below 4 this, the zoom and the stamped flag are not written, so a test that sets
    // them there sees no change in the file.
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
        // This is the same exchange as in DOCM, but at a different version: here the flag replaces
        // the second amount from version 5 on. The two version numbers are independent, so a
        // version 3 DOCM normally goes with version 7 strokes.
        if (version < 5) {
            b.f64(taper).f64(taper_second);
        } else {
            b.f64(taper).u8(taper_enabled);
        }
        for (double v : pressures) b.f64(v);
        b.u8(angle_from_tilt).f64(speed_fade).u8(mixer).f64(mixer_params[0]).f64(mixer_params[1]);
        if (version >= 4) b.f64(origin[0]).f64(origin[1]).f64(zoom).u8(stamped);
        // Versions 6 and 7 come out alike from here on. Without spans a record is 129 bytes in
        // version 3, 154 in version 4, 147 in version 5 and 167 in versions 6 and 7; version 5 is
        // smaller than 4 because the taper flag saves seven bytes.
        if (version >= 6) b.u32(render_mode).f64(build_up[0]).f64(build_up[1]);
        // A claimed count changes this word alone. The spans written after it are still those in
        // the list, at 96 bytes each.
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
    // The stroke count is the real one. A test that wants a false stroke count writes the payload
    // by hand and adds it as a later STRK chunk.
    b.u32(version).u32(static_cast<uint32_t>(strokes.size()));
    for (const StrokeFields& s : strokes) b.raw(s.encode(version));
    return b.data;
}

// A HIST payload: the stroke order, its cursor and floor, and selection-transform entries.
struct HistoryPayload {
    // This version also chooses the layout of the strokes inside the entries, so it has to be a
    // version that StrokeFields can express.
    uint32_t version = 7;
    std::vector<uint32_t> order;
    // Cursor and floor are plain numbers that are not checked against the order, so a test can set
    // them beyond its end.
    uint64_t cursor = 0;
    uint64_t floor = 0;
    std::vector<std::pair<std::vector<StrokeFields>, std::vector<StrokeFields>>> entries;
    uint64_t entry_cursor = 0;

    std::vector<uint8_t> encode() const {
        Bytes b;
        b.u32(version).u32(static_cast<uint32_t>(order.size()));
        for (uint32_t index : order) b.u32(index);
        b.u64(cursor).u64(floor).u32(static_cast<uint32_t>(entries.size()));
        // Each entry is two counted lists, the strokes before the edit and those after it. The
        // counts are separate, so the two lists may differ in length or be empty.
        for (const auto& [before, after] : entries) {
            b.u32(static_cast<uint32_t>(before.size()));
            for (const StrokeFields& s : before) b.raw(s.encode(version));
            b.u32(static_cast<uint32_t>(after.size()));
            for (const StrokeFields& s : after) b.raw(s.encode(version));
        }
        // The entry cursor closes the payload, behind entries of varying size. With no order and
        // no entries the payload is 4 + 4 + 8 + 8 + 4 + 8 = 36 bytes.
        b.u64(entry_cursor);
        return b.data;
    }
};

struct LayerFields {
    // Layer 0 is what the default order in MinimalFile and the default layer of a stroke refer to;
    // changing the id alone leaves both pointing at a layer that is not there.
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
    // The order is written as given, with no check against the layers. It can name an unknown
    // layer, repeat one or leave one out.
    b.u32(static_cast<uint32_t>(order.size()));
    for (uint32_t id : order) b.u32(id);
    return b.data;
}

// A version-2 selection payload holding only the default group.
inline std::vector<uint8_t> default_sels_payload() {
    Bytes b;
    // The next group id is 2 because group 1 exists, and the next shape id is 1 because there are
    // no shapes yet.
    b.u32(2).u32(2).u32(1).u32(1);  // version, next group id, next shape id, current group
    b.u32(1).u32(1).str("Selection 1").u8(1);  // one group
    b.u32(1).u32(1);                           // active groups: group 1
    b.u32(0);                                  // no shapes
    b.u32(0).u64(0).u64(0);                    // empty order, cursor, floor
    return b.data;
}

// The parts of a file with only the required chunks, each replaceable before building.
struct MinimalFile {
    // Each part can be changed on its own before build. Nothing keeps them consistent, so a test
    // that adds strokes on another layer also has to add that layer.
    DocmFields docm;
    // Version and tail count are separate from the fields so that a test can write the same values
    // in an older or shorter layout.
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
        // Going last is what lets an extra chunk replace a required one, since a repeated chunk is
        // taken from its last occurrence. The replaced chunk remains in the file and is passed
        // over.
        chunks.insert(chunks.end(), extra.begin(), extra.end());
        return file_of(chunks);
    }
};

// --- Documents made by the engine's own operations ---

inline std::vector<PointerSample> wave(int count, double x0, double y0, double step = 3.0) {
    // The samples depend on the arguments alone, so the same call gives the same stroke in each
    // run. Time advances by 1/120 and pressure stays between 0.3 and 0.9; thirty samples from x =
    // 5 with the default step end at x = 92.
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
    // The first sample opens the stroke, so the list must not be empty: front() on an empty vector
    // is undefined.
    const int32_t id =
        Document::begin_live_stroke(&document, samples.front(), colour, brush, layer);
    // An id of zero or less means that no stroke was begun. Returning here keeps the extend and
    // end calls from running without a live stroke, and hands the value to the caller to check.
    if (id <= 0) return id;
    for (size_t i = 1; i < samples.size(); ++i) {
        LiveStrokeState& live = document.live_stroke;
        live.samples.push_back(samples[i]);
        // The builder has to take the sample before the extend call, because that call passes on
        // the builder's dabs and the prefix that goes with them.
        live.builder.add_sample(samples[i]);
        Document::extend_live_stroke(&document, live.builder.dabs, live.builder.unchanged_prefix);
    }
    // Ending comes after the last sample. With a single sample the loop is skipped and the stroke
    // is begun and ended at once.
    Document::end_live_stroke(&document);
    return id;
}

// --- Comparisons ---

inline bool same_view(const CanvasView& a, const CanvasView& b) {
    return same_bits(a.center_x, b.center_x) && same_bits(a.center_y, b.center_y) &&
           same_bits(a.zoom, b.zoom) && same_bits(a.rotation_deg, b.rotation_deg);
}

inline ::testing::AssertionResult same_brush(const BrushSettings& a, const BrushSettings& b) {
    // Both arrays must list the same members in the same order, as values are paired by index. The
    // index also appears in the failure text: "brush double 7" is the spacing. A new double member
    // has to go into both arrays or differences in it go unnoticed.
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
    // Flags and integers are tested together, so a failure here does not say which of them
    // differs.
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
    // Overwriting these members on the saved side lets a test give them any value and still expect
    // the loaded brush to match exactly. A member that the file starts to store must be taken off
    // this list.
    brush.smoothing_tolerance = 0.0;
    brush.stabiliser_mode = 0;
    brush.stabiliser_distance = 0.0;
    brush.stabiliser_time = 0.0;
    brush.sharp_corners = false;
    brush.stamped = false;
    brush.render_mode = 0;
    brush.accumulation_cap = 1.0;
    brush.falloff_exponent = 1.0;
    // The expected brush is the result of the second pass, which differs from the first only if
    // sanitising an already sanitised brush can still change it.
    return sanitize_brush_settings(sanitize_brush_settings(brush));
}

// The tip as a file gives it back: its distances through the 16-bit quantisation.
inline SdfBrushTip quantised_copy(const SdfBrushTip& tip) {
    SdfBrushTip copy = tip;
    // The range comes from the original distances before the loop changes the copy. Taken during
    // the loop, it could shift as values are rounded, and later cells would be rounded to a
    // different scale.
    const QuantisationRange range = quantisation_range(tip.distances);
    // Only the distances go through the 16-bit round trip. The profile and the distance limits
    // stay exact, so same_tip can ask for equal bits everywhere.
    for (float& d : copy.distances) d = dequantise_distance(quantise_distance(d, range), range);
    return copy;
}

inline ::testing::AssertionResult same_tip(const SdfBrushTip& a, const SdfBrushTip& b) {
    if (a.width != b.width || a.height != b.height ||
        std::bit_cast<uint32_t>(a.min_distance) != std::bit_cast<uint32_t>(b.min_distance) ||
        std::bit_cast<uint32_t>(a.max_distance) != std::bit_cast<uint32_t>(b.max_distance)) {
        return ::testing::AssertionFailure() << "tip header differs";
    }
    auto same_floats = [](const std::vector<float>& x, const std::vector<float>& y) {
        // The size test has to come first, since the loop indexes both lists by the length of the
        // first.
        if (x.size() != y.size()) return false;
        for (size_t i = 0; i < x.size(); ++i) {
            if (std::bit_cast<uint32_t>(x[i]) != std::bit_cast<uint32_t>(y[i])) return false;
        }
        return true;
    };
    if (!same_floats(a.distances, b.distances))
        return ::testing::AssertionFailure() << "grids differ";
    if (!same_floats(a.profile, b.profile))
        return ::testing::AssertionFailure() << "profiles differ";
    return ::testing::AssertionSuccess();
}

inline bool same_document_brush(const Document::DocumentBrush& a,
                                const Document::DocumentBrush& b) {
    return a.tip_id == b.tip_id && a.reserved == b.reserved && a.brush_hash == b.brush_hash &&
           a.brush_uid == b.brush_uid && a.name == b.name && a.dynamics == b.dynamics &&
           a.source == b.source && a.value_a == b.value_a && same_bits(a.value_b, b.value_b);
}

inline ::testing::AssertionResult same_shape(const Shape& a, const Shape& b) {
    if (!shapes_equal(a, b)) return ::testing::AssertionFailure() << "shapes differ";
    // Anchors are compared here in addition to shapes_equal. The size test also keeps the second
    // iterator valid in the loop below, which watches only the end of the first.
    if (!same_bits(a.anchor_origin, b.anchor_origin) ||
        a.anchor_points.size() != b.anchor_points.size()) {
        return ::testing::AssertionFailure() << "shape anchors differ";
    }
    for (auto i = a.anchor_points.begin(), j = b.anchor_points.begin(); i != a.anchor_points.end();
         ++i, ++j) {
        // The names are compared at each step because equal sizes do not rule out different
        // anchors; a position is compared only with the one under the same name.
        if (i->first != j->first || !same_bits(i->second, j->second)) {
            return ::testing::AssertionFailure() << "shape anchor " << i->first << " differs";
        }
    }
    return ::testing::AssertionSuccess();
}

// Which members a comparison covers.
enum class Carried {
    everything,                    // every member the file stores
    without_selection_transforms,  // a document with shapes is stored without those entries
};

// Expects `loaded` to equal `saved` in every member a document file carries: settings, layers,
// strokes (everything they draw with, and their first-recorded points), the stroke order with
// its cursor and floor, selections, shapes (bound to the same strokes; their ids are renumbered),
// pins, text notes, the paper image, the tips and brushes the file keeps (`kept_tips`; tips come
// back through the 16-bit quantisation) and the selection-transform entries (whose strokes come
// back in the document's origin). Not the undo journal, snapshots, shape or text edits, caches or
// the revision.
inline void expect_same_file_content(const Document& saved, const Document& loaded,
                                     const std::set<int32_t>& kept_tips = {},
                                     Carried carried = Carried::everything) {
    // Plain members use EXPECT so that one run reports as many differences as possible. Sizes and
    // pointers use ASSERT, because the code after them indexes or dereferences both sides. A
    // failed ASSERT leaves this function alone, and the calling test goes on.
    EXPECT_TRUE(same_bits(saved.cell_size, loaded.cell_size));
    EXPECT_TRUE(same_bits(saved.min_radius, loaded.min_radius));
    EXPECT_EQ(saved.next_stroke_id, loaded.next_stroke_id);
    EXPECT_EQ(saved.mixer_mode, loaded.mixer_mode);
    EXPECT_EQ(saved.active_layer, loaded.active_layer);
    EXPECT_EQ(saved.clip_to_selection, loaded.clip_to_selection);
    EXPECT_EQ(saved.next_pin_id, loaded.next_pin_id);
    EXPECT_TRUE(same_view(saved.stored_view, loaded.stored_view));
    EXPECT_TRUE(same_bits(saved.world_origin, loaded.world_origin));
    BrushSettings brush = carried_brush(saved.brush_style);
    // A file that drops a tip cannot leave the brush pointing at it. With tip 5 in use,
    // `kept_tips` = {5} expects 5 and the default empty set expects 0.
    if (kept_tips.count(brush.tip_id) == 0) brush.tip_id = 0;
    EXPECT_TRUE(same_brush(brush, loaded.brush_style));
    EXPECT_EQ(saved.stored_color.is_set, loaded.stored_color.is_set);
    EXPECT_TRUE(same_bits(saved.stored_color.r, loaded.stored_color.r) &&
                same_bits(saved.stored_color.g, loaded.stored_color.g) &&
                same_bits(saved.stored_color.b, loaded.stored_color.b));
    PaperSettings paper = saved.paper;
    // The flag is expected to survive only if there is an image to use, so a document that asks
    // for an image it does not have comes back with the flag off.
    paper.use_image = saved.paper_image != nullptr && saved.paper.use_image;
    EXPECT_TRUE(sanitize_paper_settings(paper) == loaded.paper);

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
        const Stroke& a = saved.strokes[i];
        const Stroke& b = loaded.strokes[i];
        // Shape ids are renumbered: compare the shapes the strokes are bound to.
        Stroke renumbered = b;
        // Taking over the saved id in a copy removes the one difference that is expected and
        // leaves the other members to be compared. The shapes themselves are looked up under each
        // side's own id.
        renumbered.shape_id = a.shape_id;
        EXPECT_TRUE(test::same_stroke(a, renumbered)) << "stroke index " << i;
        const auto sa = saved.shapes.find(a.shape_id);
        const auto sb = loaded.shapes.find(b.shape_id);
        // Both strokes must have a shape or neither. After this, testing one side is enough before
        // both iterators are used.
        ASSERT_EQ(sa != saved.shapes.end(), sb != loaded.shapes.end()) << "stroke index " << i;
        if (sa != saved.shapes.end()) {
            EXPECT_TRUE(same_shape(sa->second, sb->second)) << "shape of stroke index " << i;
        }
    }
    EXPECT_EQ(saved.stroke_order, loaded.stroke_order);
    EXPECT_EQ(saved.stroke_cursor, loaded.stroke_cursor);
    EXPECT_EQ(saved.stroke_floor, loaded.stroke_floor);

    std::vector<uint8_t> saved_selection;
    std::vector<uint8_t> loaded_selection;
    // Each set is written relative to its own document's origin and the bytes are compared, so a
    // difference that the writer does not put into them is not seen here.
    write_selection_set(saved.selection, &saved_selection, saved.world_origin);
    write_selection_set(loaded.selection, &loaded_selection, loaded.world_origin);
    EXPECT_EQ(saved_selection, loaded_selection) << "selections differ";

    ASSERT_EQ(saved.pins.size(), loaded.pins.size());
    for (size_t i = 0; i < saved.pins.size(); ++i) {
        EXPECT_EQ(saved.pins[i].id, loaded.pins[i].id);
        EXPECT_EQ(saved.pins[i].name, loaded.pins[i].name);
        EXPECT_TRUE(same_view(saved.pins[i].view, loaded.pins[i].view));
        EXPECT_TRUE(same_bits(saved.pins[i].origin, loaded.pins[i].origin));
    }

    ASSERT_EQ(saved.text_notes.size(), loaded.text_notes.size());
    for (size_t i = 0; i < saved.text_notes.size(); ++i) {
        EXPECT_TRUE(saved.text_notes[i].equals(loaded.text_notes[i])) << "note " << i;
    }
    // The next text id is not stored; it is raised above every loaded note.
    if (!loaded.text_notes.empty()) {
        EXPECT_GT(loaded.next_text_id, loaded.text_notes.back().id);
    }

    // Both images must be present or both absent, which makes the test of one pointer below enough
    // for both.
    ASSERT_EQ(saved.paper_image != nullptr, loaded.paper_image != nullptr);
    if (saved.paper_image) {
        EXPECT_EQ(saved.paper_image->width, loaded.paper_image->width);
        EXPECT_EQ(saved.paper_image->height, loaded.paper_image->height);
        EXPECT_EQ(saved.paper_image->rgba, loaded.paper_image->rgba);
    }

    size_t kept = 0;
    for (const auto& [id, tip] : saved.tips) {
        if (kept_tips.count(id) == 0) {
            // A tip outside the set must be gone after the load, so a file that stores unused tips
            // fails as surely as one that loses a needed one.
            EXPECT_EQ(loaded.tips.count(id), 0u) << "tip " << id << " should not be kept";
            continue;
        }
        ++kept;
        const auto found = loaded.tips.find(id);
        ASSERT_NE(found, loaded.tips.end()) << "tip " << id;
        EXPECT_TRUE(same_tip(quantised_copy(tip), found->second)) << "tip " << id;
    }
    // The loop looks only at ids from the saved document. Comparing the total catches a loaded tip
    // whose id the saved document never had.
    EXPECT_EQ(loaded.tips.size(), kept);
    std::vector<Document::DocumentBrush> brushes;
    for (const Document::DocumentBrush& b : saved.document_brushes) {
        // A brush is expected to stay exactly when its tip does. The rest are filtered out in
        // their saved order, so the comparison by index also checks that loading keeps that order.
        if (kept_tips.count(b.tip_id) != 0) brushes.push_back(b);
    }
    ASSERT_EQ(brushes.size(), loaded.document_brushes.size());
    for (size_t i = 0; i < brushes.size(); ++i) {
        EXPECT_TRUE(same_document_brush(brushes[i], loaded.document_brushes[i])) << "brush " << i;
    }

    // The saved entries are not looked at in this mode, so the document may hold some. The loaded
    // list must be empty and its cursor zero, since a cursor above zero would point at entries
    // that are not there.
    if (carried == Carried::without_selection_transforms) {
        EXPECT_TRUE(loaded.selection_transforms.empty());
        EXPECT_EQ(loaded.selection_transform_cursor, 0u);
        return;
    }
    ASSERT_EQ(saved.selection_transforms.size(), loaded.selection_transforms.size());
    EXPECT_EQ(saved.selection_transform_cursor, loaded.selection_transform_cursor);
    for (size_t i = 0; i < saved.selection_transforms.size(); ++i) {
        const SelectionTransformEdit& a = saved.selection_transforms[i];
        const SelectionTransformEdit& b = loaded.selection_transforms[i];
        EXPECT_TRUE(same_bits(b.origin, loaded.world_origin));
        // ASSERT_EQ needs a function returning void, which this lambda is. A length mismatch ends
        // the comparison of that list and the outer loop carries on with the next.
        auto expect_same_list = [&](const std::vector<Stroke>& x, const std::vector<Stroke>& y) {
            ASSERT_EQ(x.size(), y.size());
            for (size_t k = 0; k < x.size(); ++k) {
                Stroke moved = x[k];
                // The saved strokes are relative to the entry's own origin and the loaded ones to
                // the document's, so a copy is moved across before comparing. If the two origins
                // were ignored, correct strokes would appear displaced by the distance between
                // them.
                saved.translate_stroke(moved, a.origin, loaded.world_origin);
                EXPECT_TRUE(test::same_stroke(moved, y[k], test::StrokeFields::drawn))
                    << "entry " << i << " stroke " << k;
            }
        };
        expect_same_list(a.strokes_before, b.strokes_before);
        // The two lists are checked separately, as undoing an entry and redoing it need different
        // strokes.
        expect_same_list(a.strokes_after, b.strokes_after);
    }
}

}  // namespace tarnwick::persist_test
