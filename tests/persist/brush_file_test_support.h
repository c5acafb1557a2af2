#pragma once

// Helpers for the brush file, identity and library tests: tips built by the tip builder or by hand,
// records that use every member, brush files assembled chunk by chunk without the writer under
// test, and the comparison of two records member by member.

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "document_file_test_support.h"
#include "persist/brush_file.h"
#include "persist/brush_identity.h"
#include "persist/brush_record.h"
#include "render/sdf_tip.h"

namespace tarnwick::persist_test {

// A tip from the tip builder: an ellipse of ink (radii rx, ry in pixels) on a width x height grid.
inline SdfBrushTip built_tip(int32_t width, int32_t height, double rx, double ry,
                             int32_t profile_size = 64, double threshold = 0.5) {
    std::vector<float> coverage(static_cast<size_t>(width) * static_cast<size_t>(height));
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            const double dx = (x + 0.5 - width / 2.0) / rx;
            const double dy = (y + 0.5 - height / 2.0) / ry;
            const double d = std::sqrt(dx * dx + dy * dy);
            coverage[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)] =
                static_cast<float>(std::clamp(1.5 - d, 0.0, 1.0));
        }
    }
    SdfTipBuildOptions options;
    options.threshold = threshold;
    options.profile_size = profile_size;
    options.max_side = 4096;
    SdfBrushTip tip;
    EXPECT_TRUE(build_sdf_tip(width, height, coverage, options, &tip));
    return tip;
}

// A valid tip whose grid holds only two values, its quantisation low and high, so that it comes
// back from a file bit for bit.
inline SdfBrushTip two_level_tip(int32_t width, int32_t height, float low = -2.0f,
                                 float high = 3.0f, size_t profile_entries = 4) {
    SdfBrushTip tip;
    tip.width = width;
    tip.height = height;
    tip.min_distance = low;
    tip.max_distance = high;
    tip.distances.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
    for (size_t i = 0; i < tip.distances.size(); ++i) tip.distances[i] = i % 3 == 0 ? low : high;
    tip.profile.resize(profile_entries);
    for (size_t i = 0; i < profile_entries; ++i) {
        tip.profile[i] = 1.0f - static_cast<float>(i) / static_cast<float>(profile_entries - 1);
    }
    return tip;
}

// A record with every optional part present and every member set away from its default.
inline BrushRecord full_record() {
    BrushRecord r;
    for (size_t i = 0; i < r.id.size(); ++i) r.id[i] = static_cast<uint8_t>(0xA0 + i);
    r.display_name = "Ink \xC3\xA9tude";
    r.second_text = "second";
    r.third_text = std::string("with\0zero", 9);
    r.created = -5;
    r.modified = 1'700'000'000;
    r.thumbnail_width = 3;
    r.thumbnail_height = 2;
    r.thumbnail_samples = {0, 1, 2, 253, 254, 255};
    r.source_width = 2;
    r.source_height = 3;
    r.source_samples = {9, 8, 7, 6, 5, 4};
    r.has_build_options = true;
    r.build_options.threshold = 0.25;
    r.build_options.profile_size = 512;
    r.build_options.channel_mode = 2;
    r.tip = two_level_tip(5, 4);
    r.dynamics.stamped = 1;
    r.dynamics.spacing = 0.3;
    r.dynamics.flow = 0.8;
    r.dynamics.scatter = 0.1;
    r.dynamics.taper = 0.2;
    r.dynamics.hardness = 0.6;
    r.dynamics.pressure_size = 0.4;
    r.dynamics.pressure_flow = 0.9;
    r.dynamics.pressure_hardness = 0.7;
    r.has_second_tip = true;
    r.second_tip = two_level_tip(3, 3, -1.0f, 0.5f, 2);
    r.second_tip_scale = 0.75;
    return r;
}

// A record with nothing but a tip.
inline BrushRecord plain_record() {
    BrushRecord r;
    r.tip = two_level_tip(4, 4);
    return r;
}

inline ::testing::AssertionResult same_record(const BrushRecord& a, const BrushRecord& b) {
    auto fail = [](const char* what) { return ::testing::AssertionFailure() << what << " differ"; };
    if (a.id != b.id) return fail("ids");
    if (a.display_name != b.display_name || a.second_text != b.second_text ||
        a.third_text != b.third_text) {
        return fail("texts");
    }
    if (a.created != b.created || a.modified != b.modified) return fail("times");
    if (a.thumbnail_width != b.thumbnail_width || a.thumbnail_height != b.thumbnail_height ||
        a.thumbnail_samples != b.thumbnail_samples) {
        return fail("thumbnails");
    }
    if (a.source_width != b.source_width || a.source_height != b.source_height ||
        a.source_samples != b.source_samples) {
        return fail("sources");
    }
    if (a.has_build_options != b.has_build_options ||
        !same_bits(a.build_options.threshold, b.build_options.threshold) ||
        a.build_options.profile_size != b.build_options.profile_size ||
        a.build_options.max_side != b.build_options.max_side ||
        a.build_options.channel_mode != b.build_options.channel_mode) {
        return fail("build options");
    }
    if (::testing::AssertionResult tips = same_tip(a.tip, b.tip); !tips) return tips;
    const BrushDynamics& da = a.dynamics;
    const BrushDynamics& db = b.dynamics;
    if (da.stamped != db.stamped || !same_bits(da.spacing, db.spacing) ||
        !same_bits(da.flow, db.flow) || !same_bits(da.scatter, db.scatter) ||
        !same_bits(da.taper, db.taper) || !same_bits(da.hardness, db.hardness) ||
        !same_bits(da.pressure_size, db.pressure_size) ||
        !same_bits(da.pressure_flow, db.pressure_flow) ||
        !same_bits(da.pressure_hardness, db.pressure_hardness)) {
        return fail("dynamics");
    }
    if (a.has_second_tip != b.has_second_tip) return fail("second-tip flags");
    if (a.has_second_tip) {
        if (::testing::AssertionResult tips = same_tip(a.second_tip, b.second_tip); !tips) {
            return tips;
        }
        if (!same_bits(a.second_tip_scale, b.second_tip_scale)) return fail("second tip scales");
    }
    return ::testing::AssertionSuccess();
}

// read(write(record)); fails the test when either step refuses.
inline BrushRecord through_file(const BrushRecord& record) {
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(write_brush_file(record, &bytes));
    BrushRecord back;
    EXPECT_TRUE(read_brush_file(bytes.data(), bytes.size(), &back));
    return back;
}

// --- Files built field by field ---

// A tip chunk payload with every field given.
struct TipChunkFields {
    uint32_t version = 1;
    int32_t width = 2;
    int32_t height = 2;
    float min_distance = -1.0f;
    float max_distance = 1.0f;
    float low = -1.0f;
    float high = 1.0f;
    std::vector<uint16_t> grid = {0, 65535, 65535, 0};
    std::vector<float> profile = {1.0f, 0.5f, 0.0f};
    // Written as the grid count when set; else the grid's length.
    std::optional<uint32_t> grid_count;
    std::optional<uint32_t> profile_count;

    std::vector<uint8_t> encode() const {
        Bytes b;
        b.u32(version)
            .i32(width)
            .i32(height)
            .f32(min_distance)
            .f32(max_distance)
            .f32(low)
            .f32(high);
        b.u32(grid_count.value_or(static_cast<uint32_t>(grid.size())));
        for (const uint16_t q : grid) b.u16(q);
        b.u32(profile_count.value_or(static_cast<uint32_t>(profile.size())));
        for (const float e : profile) b.f32(e);
        return b.data;
    }
};

inline std::vector<uint8_t> dyna_payload(double flow = 1.0) {
    Bytes b;
    b.u32(1).u32(0);
    for (const double v : {0.5, flow, 0.0, 0.0, 1.0, 1.0, 1.0, 1.0}) b.f64(v);
    return b.data;
}

inline std::vector<uint8_t> image_payload(uint32_t width, uint32_t height, uint64_t samples,
                                          uint32_t version = 1) {
    Bytes b;
    b.u32(version).u32(width).u32(height);
    for (uint64_t i = 0; i < samples; ++i) b.u8(static_cast<uint8_t>(i * 7));
    return b.data;
}

inline std::vector<uint8_t> bldo_payload(uint32_t channel_mode, double threshold,
                                         uint32_t profile_size) {
    Bytes b;
    b.u32(1).u32(channel_mode).f64(threshold).u32(profile_size);
    for (int i = 0; i < 32; ++i) b.u8(0);
    return b.data;
}

inline std::vector<uint8_t> head_payload(uint32_t version, const std::string& name) {
    Bytes b;
    b.u32(version);
    for (uint8_t i = 0; i < 16; ++i) b.u8(static_cast<uint8_t>(i + 1));
    b.str(name).str("two").str("three").u64(11).u64(22);
    return b.data;
}

inline std::vector<uint8_t> tip2_payload(double scale, bool with_reserved = true) {
    Bytes b;
    b.raw(TipChunkFields{}.encode());
    if (with_reserved) b.u32(0);
    b.f64(scale);
    return b.data;
}

// "DMBR", the format version, the header word and the chunks in the given order.
inline std::vector<uint8_t> brush_file_of(const std::vector<ChunkBytes>& chunks,
                                          uint32_t version = 1, uint32_t header_word = 0) {
    Bytes b;
    b.u8('D').u8('M').u8('B').u8('R').u32(version).u32(header_word);
    for (const ChunkBytes& c : chunks) {
        for (int i = 0; i < 4; ++i) b.u8(static_cast<uint8_t>(c.tag[static_cast<size_t>(i)]));
        b.u32(static_cast<uint32_t>(c.payload.size())).raw(c.payload);
    }
    return b.data;
}

// The smallest file the reader accepts: a tip and dynamics.
inline std::vector<ChunkBytes> minimal_brush_chunks() {
    return {{"TIPF", TipChunkFields{}.encode()}, {"DYNA", dyna_payload()}};
}

}  // namespace tarnwick::persist_test
