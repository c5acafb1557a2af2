// The dynamics block, the 64-bit byte hash and the text form of a brush identity, and the
// validity rule of a brush record.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "document_file_test_support.h"
#include "engine/brush_settings.h"
#include "persist/brush_identity.h"
#include "persist/brush_record.h"

namespace tarnwick {
namespace {

using persist_test::Bytes;

// Checks the dynamics chunk, the byte hash with its hex form, and record validity directly,
// without going through a whole brush file. Chunk bytes are assembled by hand with Bytes, so the
// writer is compared with an independent layout and the reader can be given input that the writer
// is not asked to produce. Most tests walk a table of named cases, and each row starts from a
// fresh object, so no state passes from one row to the next. Validity rows start from a record
// that is already valid and apply one change, which ties the result to that change.
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Lays out version, stamped and then the doubles, all in the order given. The number of values is
// not checked here: eight make a full chunk of 4 + 4 + 8 * 8 = 72 bytes, and the caller has to
// supply them in the chunk's field order.
std::vector<uint8_t> dynamics_payload(uint32_t version, int32_t stamped,
                                      const std::vector<double>& values) {
    Bytes b;
    b.u32(version).i32(stamped);
    for (const double v : values) b.f64(v);
    return b.data;
}

// Reads from offset 0 and returns only the reader's verdict. The final read position is dropped,
// so bytes left over after the chunk would go unnoticed here.
bool read_payload(const std::vector<uint8_t>& payload, BrushDynamics* dynamics) {
    ByteReader reader{payload.data(), payload.size(), 0};
    return read_dynamics_chunk(reader, dynamics);
}

TEST(BrushDynamicsChunkTest, WritesSeventyTwoBytesFieldByField) {
    BrushDynamics d;
    // The eight doubles are all different, so two fields swapped in the writer would change the
    // bytes. Several lie outside 0 to 1, and stamped is neither 0 nor 1, to show that values are
    // stored as they are.
    d.stamped = -7;
    d.spacing = 0.25;
    d.flow = 3.0;
    d.scatter = -1.5;
    d.taper = 0.125;
    d.hardness = 0.5;
    d.pressure_size = 0.75;
    d.pressure_flow = 2.0;
    d.pressure_hardness = 1e300;
    std::vector<uint8_t> out;
    write_dynamics_chunk(ByteWriter{&out}, d);
    EXPECT_EQ(out, dynamics_payload(1, -7, {0.25, 3.0, -1.5, 0.125, 0.5, 0.75, 2.0, 1e300}));
    EXPECT_EQ(out.size(), kDynamicsChunkBytes);

    BrushDynamics back;
    // Starts from a value other than the expected -7, so the check below proves that the reader
    // overwrote the member.
    back.stamped = 99;
    ASSERT_TRUE(read_payload(out, &back));
    EXPECT_EQ(back.stamped, -7);
    // Nothing is clamped on reading.
    EXPECT_EQ(back.flow, 3.0);
    EXPECT_EQ(back.scatter, -1.5);
    EXPECT_EQ(back.pressure_flow, 2.0);
    EXPECT_EQ(back.pressure_hardness, 1e300);
}

TEST(BrushDynamicsChunkTest, RefusalTable) {
    // Eight finite values in chunk order: spacing, flow, scatter, taper, hardness, then pressure
    // size, flow and hardness. Rows built from this list differ from an accepted payload only in
    // the part they name.
    const std::vector<double> good = {0.5, 1, 0, 0, 1, 1, 1, 1};
    // Copies the good list and replaces one entry. The index is the position in the chunk, so 0 is
    // spacing, 1 is flow and 7 is the pressure factor for hardness.
    auto with = [&](size_t index, double value) {
        std::vector<double> v = good;
        v[index] = value;
        return v;
    };
    std::vector<uint8_t> short_payload = dynamics_payload(1, 0, good);
    // Leaves 71 of 72 bytes, cutting into the last double, so the reader has to notice the end in
    // the middle of a field.
    short_payload.pop_back();
    struct Case {
        const char* name;
        std::vector<uint8_t> payload;
        bool accepted;
    };
    const Case cases[] = {
        {"version 1", dynamics_payload(1, 0, good), true},
        {"any non-zero version", dynamics_payload(0xFFFFFFFF, 1, good), true},
        {"version 0", dynamics_payload(0, 0, good), false},
        {"infinite flow", dynamics_payload(1, 0, with(1, kInf)), false},
        {"NaN spacing", dynamics_payload(1, 0, with(0, kNaN)), false},
        {"-inf last factor", dynamics_payload(1, 0, with(7, -kInf)), false},
        {"one byte short", short_payload, false},
        {"only the version", Bytes{}.u32(1).data, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BrushDynamics d;
        EXPECT_EQ(read_payload(c.payload, &d), c.accepted);
    }
}

// The limit on flow belongs to applying, not to reading: the record keeps 3.0 and only the
// settings receive 1.0. A reader that clamped would lose the stored value.
TEST(BrushDynamicsChunkTest, AFlowOfThreeAppliesAsOne) {
    BrushDynamics d;
    ASSERT_TRUE(read_payload(dynamics_payload(1, 1, {0.5, 3, 0, 0, 1, 1, 1, 1}), &d));
    EXPECT_EQ(d.flow, 3.0);
    BrushSettings settings = brush_preset(1);
    apply_brush_dynamics(d, 20.0, settings);
    EXPECT_EQ(settings.flow, 1.0);
    // Spacing is stored as a factor of the second argument: 0.5 * 20.0 = 10.0.
    EXPECT_EQ(settings.spacing, 10.0);
    EXPECT_TRUE(settings.stamped);
}

// Expected values come from a separate script written from the description of the hash (the
// empty input with seed 0 is also splitmix64's well-known first output for state 0).
TEST(BrushHashTest, HashBytes64MatchesIndependentValues) {
    // Nine bytes make one whole 8-byte word and a tail of one byte. The sixteen below end exactly
    // on a word boundary, and the four bytes of magic are all tail.
    const std::vector<uint8_t> nine = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    const std::vector<uint8_t> sixteen = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    const std::vector<uint8_t> magic = {'D', 'M', 'B', 'R'};
    struct Case {
        const char* name;
        uint64_t seed;
        std::vector<uint8_t> bytes;
        uint64_t expected;
    };
    const Case cases[] = {
        {"empty, seed 0", 0, {}, 0xe220a8397b1dcdafull},
        {"empty, first seed", kBrushHashFirstSeed, {}, 0x6e789e6aa1b965f4ull},
        {"empty, second seed", kBrushHashSecondSeed, {}, 0xa7b77319d39f7883ull},
        {"nine bytes, first seed", kBrushHashFirstSeed, nine, 0x603370564962f4d1ull},
        {"nine bytes, second seed", kBrushHashSecondSeed, nine, 0x511182d9bd0ba582ull},
        {"nine bytes, seed 0", 0, nine, 0x1f5b1740ab5e1426ull},
        {"four bytes", kBrushHashFirstSeed, magic, 0xa5ffa5a3c862e44eull},
        {"two whole words", kBrushHashSecondSeed, sixteen, 0x818d6a2548253608ull},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(hash_bytes64(c.seed, c.bytes), c.expected);
    }
}

TEST(BrushHashTest, TailWordIsZeroPaddedAndLengthIsMixedIn) {
    // A trailing zero byte changes only the length, which still changes the hash.
    const std::vector<uint8_t> a = {1, 2, 3};
    const std::vector<uint8_t> b = {1, 2, 3, 0};
    // Both inputs pad to the same word, 1 2 3 followed by five zeros, so only the lengths 3 and 4
    // can tell them apart.
    EXPECT_NE(hash_bytes64(0, a), hash_bytes64(0, b));
}

// Each half takes exactly 16 lower-case digits with leading zeros kept, first half first. Without
// the padding, {1, 0x10} would shorten to "110" and different hashes could share one text.
TEST(BrushHashTest, HexFormTable) {
    struct Case {
        BrushHash hash;
        const char* expected;
    };
    const Case cases[] = {
        {{1, 0x10}, "00000000000000010000000000000010"},
        {{0, 0}, "00000000000000000000000000000000"},
        {{0xFEDCBA9876543210ull, 0x0123456789ABCDEFull}, "fedcba98765432100123456789abcdef"},
        {{~0ull, 0xA}, "ffffffffffffffff000000000000000a"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(hash_to_hex(c.hash), c.expected);
    }
}

// The smallest setup these tests need for a valid tip: 2 x 1 cells with two distances inside the
// -1 to 1 range, and a profile falling from 1 to 0.
SdfBrushTip small_tip() {
    SdfBrushTip tip;
    tip.width = 2;
    tip.height = 1;
    tip.min_distance = -1.0f;
    tip.max_distance = 1.0f;
    tip.distances = {-0.5f, 0.5f};
    tip.profile = {1.0f, 0.0f};
    return tip;
}

TEST(BrushRecordTest, ValidityTable) {
    struct Case {
        const char* name;
        // A plain function pointer is enough because the lambdas in the table capture nothing.
        void (*change)(BrushRecord&);
        bool valid;
    };
    const Case cases[] = {
        {"valid tip, nothing else", [](BrushRecord&) {}, true},
        {"no tip", [](BrushRecord& r) { r.tip = SdfBrushTip{}; }, false},
        {"second tip flagged but invalid", [](BrushRecord& r) { r.has_second_tip = true; }, false},
        {"valid second tip",
         [](BrushRecord& r) {
             r.has_second_tip = true;
             r.second_tip = small_tip();
         },
         true},
        {"invalid second tip not flagged", [](BrushRecord& r) { r.second_tip.width = 5; }, true},
        {"thumbnail 3 x 2 with 6 samples",
         [](BrushRecord& r) {
             r.thumbnail_width = 3;
             r.thumbnail_height = 2;
             r.thumbnail_samples.assign(6, 1);
         },
         true},
        {"thumbnail with a sample too many",
         [](BrushRecord& r) {
             r.thumbnail_width = 3;
             r.thumbnail_height = 2;
             r.thumbnail_samples.assign(7, 1);
         },
         false},
        {"source 3 x 4 with 10 samples",
         [](BrushRecord& r) {
             r.source_width = 3;
             r.source_height = 4;
             r.source_samples.assign(10, 1);
         },
         false},
        {"source -1 x -1 with one sample",
         [](BrushRecord& r) {
             // The product of -1 and -1 is 1, which matches the single sample, so comparing the
             // count alone would accept this. The sides have to be checked for sign as well.
             r.source_width = -1;
             r.source_height = -1;
             r.source_samples.assign(1, 1);
         },
         false},
        {"thumbnail -1 x -1 with one sample",
         [](BrushRecord& r) {
             r.thumbnail_width = -1;
             r.thumbnail_height = -1;
             r.thumbnail_samples.assign(1, 1);
         },
         false},
        // 65536 x 65536 wraps to 0 in 32 bits and would match an empty sample list.
        {"thumbnail 65536 x 65536 without samples",
         [](BrushRecord& r) {
             r.thumbnail_width = 65536;
             r.thumbnail_height = 65536;
         },
         false},
        {"source 65536 x 65536 without samples",
         [](BrushRecord& r) {
             r.source_width = 65536;
             r.source_height = 65536;
         },
         false},
        {"source 0 x 7 without samples",
         [](BrushRecord& r) {
             // One zero side gives 0 * 7 = 0 samples, which agrees with the empty list, so the
             // other side need not be zero too.
             r.source_width = 0;
             r.source_height = 7;
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BrushRecord r;
        // Without this tip every row would be invalid, and the rows expecting a refusal would pass
        // for the wrong reason.
        r.tip = small_tip();
        c.change(r);
        EXPECT_EQ(r.is_valid(), c.valid);
    }
}

TEST(BrushRecordTest, DefaultsAreThoseOfAnEmptyBrush) {
    const BrushRecord r;
    EXPECT_EQ(r.id, (std::array<uint8_t, 16>{}));
    EXPECT_FALSE(r.has_build_options);
    EXPECT_EQ(r.build_options.threshold, 0.12);
    EXPECT_EQ(r.build_options.profile_size, 256);
    EXPECT_EQ(r.build_options.max_side, 2048);
    EXPECT_EQ(r.build_options.channel_mode, 1);
    EXPECT_EQ(r.dynamics.spacing, 0.5);
    EXPECT_EQ(r.dynamics.hardness, 1.0);
    EXPECT_EQ(r.second_tip_scale, 1.0);
    // A default record has no usable tip, so it stays invalid until one is set, even though its
    // other members hold working defaults.
    EXPECT_FALSE(r.is_valid());
}

}  // namespace
}  // namespace tarnwick
