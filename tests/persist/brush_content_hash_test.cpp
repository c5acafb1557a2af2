// The content hash of a brush: what enters it, that it survives a trip through a file, and a
// committed brush file whose identity must never move.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "brush_file_test_support.h"
#include "persist/brush_file.h"
#include "persist/brush_identity.h"
#include "persist/brush_record.h"

namespace tarnwick {
namespace {

using persist_test::built_tip;
using persist_test::full_record;
using persist_test::plain_record;
using persist_test::through_file;

// Deterministic values in [0, 1) from a 64-bit linear congruential generator.
class Sequence {
public:
    explicit Sequence(uint64_t seed) : state(seed) {}
    double next() {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<double>(state >> 11) / 9007199254740992.0;
    }

private:
    uint64_t state;
};

// A hand-made tip whose grid values lie in [center, center + span].
SdfBrushTip tip_around(double center, double span, uint64_t seed) {
    SdfBrushTip tip;
    tip.width = 31;
    tip.height = 17;
    tip.min_distance = -4.0f;
    tip.max_distance = 4.0f;
    Sequence sequence(seed);
    tip.distances.resize(static_cast<size_t>(tip.width) * static_cast<size_t>(tip.height));
    for (float& d : tip.distances) d = static_cast<float>(center + span * sequence.next());
    tip.profile = {1.0f, 0.75f, 0.25f, 0.0f};
    return tip;
}

TEST(BrushContentHashTest, SurvivesAFileForBuiltTips) {
    struct Case {
        const char* name;
        SdfBrushTip tip;
        bool second_tip;
    };
    const Case cases[] = {
        {"round 16", built_tip(16, 16, 6.0, 6.0, 256), false},
        {"ellipse 37 x 21", built_tip(37, 21, 15.0, 5.5, 64, 0.3), false},
        {"one pixel of ink", built_tip(3, 3, 0.6, 0.6, 2, 0.9), false},
        {"wide 257 x 9 with a second tip", built_tip(257, 9, 120.0, 3.0, 1024), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BrushRecord r = plain_record();
        r.tip = c.tip;
        r.has_second_tip = c.second_tip;
        if (c.second_tip) r.second_tip = built_tip(11, 13, 4.0, 5.0, 16);
        EXPECT_EQ(brush_content_hash(through_file(r)), brush_content_hash(r));
    }
}

TEST(BrushContentHashTest, SurvivesAFileForValuesFarFromZero) {
    // Grid values far from zero compared with their range: float steps near the values are
    // coarser than, close to, or finer than the 65536 quantisation levels.
    struct Case {
        double center;
        double span;
    };
    const Case cases[] = {{1000.0, 0.01},  {1000.0, 4.0}, {1.0, 0.0117}, {1.0, 0.0078},
                          {-3e5, 2.5},     {1e6, 1.0},    {5e-3, 1e-7},  {-7.0, 7.0},
                          {16384.0, 64.0}, {0.999, 0.002}};
    uint64_t seed = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "center " << c.center << ", span " << c.span);
        BrushRecord r = plain_record();
        r.tip = tip_around(c.center, c.span, seed++);
        const BrushRecord back = through_file(r);
        EXPECT_EQ(brush_content_hash(back), brush_content_hash(r));
        EXPECT_EQ(brush_content_hash(through_file(back)), brush_content_hash(r));
    }
}

TEST(BrushContentHashTest, OnlyTipsAndDynamicsEnterIt) {
    const BrushRecord base = full_record();
    const BrushHash hash = brush_content_hash(base);
    struct Case {
        const char* name;
        void (*change)(BrushRecord&);
        bool same;
    };
    const Case cases[] = {
        {"id", [](BrushRecord& r) { r.id[3] ^= 1; }, true},
        {"names",
         [](BrushRecord& r) {
             r.display_name += " renamed";
             r.third_text.push_back('x');
         },
         true},
        {"times",
         [](BrushRecord& r) {
             r.created = 1;
             r.modified = 2;
         },
         true},
        {"thumbnail",
         [](BrushRecord& r) {
             r.thumbnail_width = 0;
             r.thumbnail_height = 0;
             r.thumbnail_samples.clear();
         },
         true},
        {"source", [](BrushRecord& r) { r.source_samples[0] = 200; }, true},
        {"build options", [](BrushRecord& r) { r.has_build_options = false; }, true},
        {"one profile entry", [](BrushRecord& r) { r.tip.profile[1] = 0.5f; }, false},
        {"one grid value", [](BrushRecord& r) { r.tip.distances[1] = 0.0f; }, false},
        {"distance bound", [](BrushRecord& r) { r.tip.max_distance = 3.5f; }, false},
        {"removing the second tip", [](BrushRecord& r) { r.has_second_tip = false; }, false},
        {"second tip scale", [](BrushRecord& r) { r.second_tip_scale = 0.5; }, false},
        {"second tip profile", [](BrushRecord& r) { r.second_tip.profile[0] = 0.5f; }, false},
        {"flow", [](BrushRecord& r) { r.dynamics.flow = 0.81; }, false},
        {"stamped", [](BrushRecord& r) { r.dynamics.stamped = 0; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BrushRecord changed = base;
        c.change(changed);
        EXPECT_EQ(brush_content_hash(changed) == hash, c.same);
    }
}

TEST(BrushContentHashTest, HashesTheTipChunksAsTheFileFramesThem) {
    // The tip chunks close the file, so the stream the hash reads is the file's tail from TIPF on.
    for (const BrushRecord& r : {full_record(), plain_record()}) {
        std::vector<uint8_t> bytes;
        ASSERT_TRUE(write_brush_file(r, &bytes));
        size_t pos = 12;
        while (pos + 8 <= bytes.size() && std::memcmp(bytes.data() + pos, "TIPF", 4) != 0) {
            pos += 8 + (bytes[pos + 4] | bytes[pos + 5] << 8 | bytes[pos + 6] << 16 |
                        static_cast<size_t>(bytes[pos + 7]) << 24);
        }
        ASSERT_LT(pos, bytes.size());
        const std::span<const uint8_t> tail(bytes.data() + pos, bytes.size() - pos);
        const BrushHash hash = brush_content_hash(r);
        EXPECT_EQ(hash[0], hash_bytes64(kBrushHashFirstSeed, tail));
        EXPECT_EQ(hash[1], hash_bytes64(kBrushHashSecondSeed, tail));
    }
}

// The brush of the committed file, made again from code: a built tip, a second tip and
// dynamics away from their defaults.
BrushRecord pinned_brush() {
    BrushRecord r;
    for (size_t i = 0; i < r.id.size(); ++i) r.id[i] = static_cast<uint8_t>(i * 17 + 3);
    r.display_name = "Pinned ink";
    r.created = 1'765'000'000;
    r.modified = 1'765'000'100;
    r.thumbnail_width = 4;
    r.thumbnail_height = 2;
    r.thumbnail_samples = {0, 64, 128, 255, 255, 128, 64, 0};
    r.has_build_options = true;
    r.tip = built_tip(23, 15, 9.0, 5.0, 48, 0.4);
    r.dynamics.stamped = 0;
    r.dynamics.spacing = 0.15;
    r.dynamics.flow = 0.85;
    r.dynamics.scatter = 0.05;
    r.dynamics.taper = 0.3;
    r.dynamics.hardness = 0.9;
    r.dynamics.pressure_size = 0.6;
    r.dynamics.pressure_flow = 0.7;
    r.dynamics.pressure_hardness = 0.8;
    r.has_second_tip = true;
    r.second_tip = built_tip(7, 7, 2.5, 2.5, 8);
    r.second_tip_scale = 0.5;
    return r;
}

constexpr const char* kPinnedFile = DRAWMERE_TEST_DATA_DIR "/brushes/pinned_ink.dmbrush";
// Recorded when the file was committed (and checked by a separate script over the file's tail
// from TIPF on). A change here moves the identity of every saved brush.
constexpr const char* kPinnedHash = "88bef0e71b6d354136a5a167b56fd7a9";

std::vector<uint8_t> read_all(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(BrushContentHashTest, CommittedBrushKeepsItsIdentity) {
    const std::vector<uint8_t> bytes = read_all(kPinnedFile);
    ASSERT_FALSE(bytes.empty()) << kPinnedFile;
    BrushRecord record;
    ASSERT_TRUE(read_brush_file(bytes.data(), bytes.size(), &record));
    EXPECT_EQ(hash_to_hex(brush_content_hash(record)), kPinnedHash);
    EXPECT_EQ(record.display_name, "Pinned ink");

    // The same brush built and written today gives the committed bytes: the tip builder, the
    // quantiser and the writer have not moved.
    std::vector<uint8_t> written;
    ASSERT_TRUE(write_brush_file(pinned_brush(), &written));
    EXPECT_EQ(written, bytes);
    EXPECT_EQ(hash_to_hex(brush_content_hash(pinned_brush())), kPinnedHash);
}

}  // namespace
}  // namespace tarnwick
