// The brush file: what the reader refuses and accepts, round trips, and the rule that the writer
// never makes a file its reader refuses.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "brush_file_test_support.h"
#include "persist/brush_file.h"
#include "persist/brush_identity.h"
#include "persist/brush_record.h"

namespace tarnwick {
namespace {

using persist_test::bldo_payload;
using persist_test::brush_file_of;
using persist_test::ChunkBytes;
using persist_test::dyna_payload;
using persist_test::full_record;
using persist_test::head_payload;
using persist_test::image_payload;
using persist_test::minimal_brush_chunks;
using persist_test::plain_record;
using persist_test::same_record;
using persist_test::through_file;
using persist_test::tip2_payload;
using persist_test::TipChunkFields;

constexpr float kInfF = std::numeric_limits<float>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Puts the extra chunks after a set the reader accepts by itself, so a refusal or a changed field
// comes from the extras. The order matters where a tag repeats, because the later chunk wins.
std::vector<ChunkBytes> minimal_plus(std::vector<ChunkBytes> extra) {
    std::vector<ChunkBytes> chunks = minimal_brush_chunks();
    chunks.insert(chunks.end(), extra.begin(), extra.end());
    return chunks;
}

// Pairs the given tip with a sound DYNA chunk, the other one a file cannot do without, so that the
// tip alone decides whether the file loads.
std::vector<ChunkBytes> with_tip(TipChunkFields tip) {
    return {{"TIPF", tip.encode()}, {"DYNA", dyna_payload()}};
}

// Entries depart from a loadable file in as little as possible, with related counts kept in step,
// so that the check under test does the refusing rather than a neighbouring one.
TEST(BrushFileReaderTest, RefusalTable) {
    const std::vector<uint8_t> good = brush_file_of(minimal_brush_chunks());
    std::vector<uint8_t> bad_magic = good;
    bad_magic[3] = '1';
    std::vector<uint8_t> trailing = good;
    // Seven bytes are one too few for a chunk's tag and length, so this tail cannot be a chunk,
    // and it is refused rather than skipped as padding.
    trailing.insert(trailing.end(), 7, 0);
    // With its last byte gone, the last chunk's length reaches one byte past the end of the file.
    const std::vector<uint8_t> length_past_end(good.begin(), good.end() - 1);

    std::vector<uint8_t> head_cut_short = head_payload(1, "x");
    head_cut_short.pop_back();
    TipChunkFields wide;
    wide.width = 4097;
    wide.height = 1;
    // The grid grows with the width to 4097 x 1 values, so the count is right and the side limit
    // of 4096 has to do the refusing.
    wide.grid.assign(4097, 0);
    TipChunkFields profile_one;
    profile_one.profile = {1.0f};
    TipChunkFields profile_too_long;
    // One entry above the largest profile of 65536; the smallest is 2, which is why the single
    // entry above fails as well.
    profile_too_long.profile.assign(65537, 0.5f);
    TipChunkFields infinite_entry;
    infinite_entry.profile[1] = kInfF;
    TipChunkFields nan_entry;
    nan_entry.profile[0] = std::numeric_limits<float>::quiet_NaN();
    TipChunkFields inverted_bounds;
    // The bounds are equal, not reversed: the minimum has to lie strictly below the maximum.
    inverted_bounds.min_distance = 1.0f;
    inverted_bounds.max_distance = 1.0f;
    TipChunkFields inverted_range;
    inverted_range.low = 2.0f;
    inverted_range.high = 1.0f;
    TipChunkFields infinite_range;
    infinite_range.high = kInfF;
    TipChunkFields grid_count_off;
    // The default tip is 2 x 2 and needs 4 grid values, so a stated 3 contradicts the sides.
    grid_count_off.grid_count = 3;
    TipChunkFields grid_short;
    // One value is removed but the count is stated as 4, which agrees with 2 x 2; the shortfall
    // shows only in the bytes themselves.
    grid_short.grid.pop_back();
    grid_short.grid_count = 4;
    TipChunkFields profile_count_beyond;
    // Claims a fourth entry where the payload holds three, so reading it would run past the end of
    // the chunk.
    profile_count_beyond.profile_count = 4;
    TipChunkFields tip_version_2;
    tip_version_2.version = 2;
    TipChunkFields zero_side;
    zero_side.width = 0;
    // An empty grid matches a product of 0, which leaves the zero side itself as the reason to
    // refuse.
    zero_side.grid.clear();
    TipChunkFields negative_side;
    // -2 x -2 is 4, exactly the grid's size, so a check of the product alone would let these sides
    // through; the signs have to be tested.
    negative_side.width = -2;
    negative_side.height = -2;

    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    // The image entries use the same idea: 0xFFFFFFFF for both sides reads as -1 x -1, whose
    // product 1 matches the single sample supplied. The header takes 12 bytes, so 11 cannot hold
    // it, and a bare header fails for want of TIPF and DYNA.
    const Case cases[] = {
        {"11 bytes", std::vector<uint8_t>(good.begin(), good.begin() + 11)},
        {"header only", brush_file_of({})},
        {"foreign magic", bad_magic},
        {"format version 2", brush_file_of(minimal_brush_chunks(), 2)},
        {"format version 0", brush_file_of(minimal_brush_chunks(), 0)},
        {"7 bytes after the last chunk", trailing},
        {"length past the end", length_past_end},
        {"no TIPF", brush_file_of({{"DYNA", dyna_payload()}})},
        {"no DYNA", brush_file_of({{"TIPF", TipChunkFields{}.encode()}})},
        {"DYNA with an infinite flow",
         brush_file_of({{"TIPF", TipChunkFields{}.encode()},
                        {"DYNA", dyna_payload(std::numeric_limits<double>::infinity())}})},
        {"tip side 4097", brush_file_of(with_tip(wide))},
        {"tip side 0", brush_file_of(with_tip(zero_side))},
        {"tip sides -2", brush_file_of(with_tip(negative_side))},
        {"tip chunk version 2", brush_file_of(with_tip(tip_version_2))},
        {"profile of one entry", brush_file_of(with_tip(profile_one))},
        {"profile of 65537 entries", brush_file_of(with_tip(profile_too_long))},
        {"infinite profile entry", brush_file_of(with_tip(infinite_entry))},
        {"NaN profile entry", brush_file_of(with_tip(nan_entry))},
        {"minimum not below maximum", brush_file_of(with_tip(inverted_bounds))},
        {"quantisation low above high", brush_file_of(with_tip(inverted_range))},
        {"infinite quantisation high", brush_file_of(with_tip(infinite_range))},
        {"grid count not width x height", brush_file_of(with_tip(grid_count_off))},
        {"grid shorter than its count", brush_file_of(with_tip(grid_short))},
        {"profile count beyond the bytes", brush_file_of(with_tip(profile_count_beyond))},
        {"HEAD version 0", brush_file_of(minimal_plus({{"HEAD", head_payload(0, "x")}}))},
        {"HEAD cut short", brush_file_of(minimal_plus({{"HEAD", head_cut_short}}))},
        {"THMB 1025 x 1", brush_file_of(minimal_plus({{"THMB", image_payload(1025, 1, 1025)}}))},
        {"THMB 0 x 5", brush_file_of(minimal_plus({{"THMB", image_payload(0, 5, 0)}}))},
        {"THMB version 0", brush_file_of(minimal_plus({{"THMB", image_payload(2, 2, 4, 0)}}))},
        {"THMB short of samples", brush_file_of(minimal_plus({{"THMB", image_payload(2, 2, 3)}}))},
        {"THMB with negative sides",
         brush_file_of(minimal_plus({{"THMB", image_payload(0xFFFFFFFF, 0xFFFFFFFF, 1)}}))},
        {"SRCA 4097 x 1", brush_file_of(minimal_plus({{"SRCA", image_payload(4097, 1, 4097)}}))},
        {"BLDO channel mode 3", brush_file_of(minimal_plus({{"BLDO", bldo_payload(3, 0.5, 256)}}))},
        {"BLDO channel mode -1",
         brush_file_of(minimal_plus({{"BLDO", bldo_payload(0xFFFFFFFF, 0.5, 256)}}))},
        {"BLDO NaN threshold", brush_file_of(minimal_plus({{"BLDO", bldo_payload(1, kNaN, 256)}}))},
        {"BLDO without its profile size",
         brush_file_of(
             minimal_plus({{"BLDO", persist_test::Bytes{}.u32(1).u32(1).f64(0.5).data}}))},
        {"TIP2 scale 0", brush_file_of(minimal_plus({{"TIP2", tip2_payload(0.0)}}))},
        {"TIP2 scale negative", brush_file_of(minimal_plus({{"TIP2", tip2_payload(-1.0)}}))},
        {"TIP2 scale NaN", brush_file_of(minimal_plus({{"TIP2", tip2_payload(kNaN)}}))},
        {"TIP2 without its reserved word",
         brush_file_of(minimal_plus({{"TIP2", tip2_payload(1.0, false)}}))},
        {"TIP2 with a damaged tip",
         brush_file_of(minimal_plus(
             {{"TIP2", persist_test::Bytes{}.raw(profile_one.encode()).u32(0).f64(1.0).data}}))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts from a filled record, since a reader that cleared some fields before finding the
        // damage might leave no trace in an empty one.
        BrushRecord record = full_record();
        EXPECT_FALSE(read_brush_file(c.bytes.data(), c.bytes.size(), &record));
        // A refused file leaves the caller's record exactly as it was.
        EXPECT_TRUE(same_record(record, full_record()));
    }
    // A null destination is refused even for good bytes, and so is a null buffer that comes with a
    // length of 100.
    EXPECT_FALSE(read_brush_file(good.data(), good.size(), nullptr));
    BrushRecord record;
    EXPECT_FALSE(read_brush_file(nullptr, 100, &record));
}

// Covers what the reader tolerates: absent optional chunks, surplus bytes, unknown tags, and
// values it pulls into range instead of refusing. The checks look at the resulting fields, because
// a successful return would not show whether a value was clamped or passed through.
TEST(BrushFileReaderTest, AcceptedVariantsTable) {
    TipChunkFields over_one;
    // Finite entries outside 0 to 1 are clamped, so these come back as 1, 0.5 and 0; infinities
    // and NaN are refused instead.
    over_one.profile = {1.2f, 0.5f, -0.25f};
    std::vector<uint8_t> thmb_with_extra = image_payload(2, 1, 2);
    // 2 x 1 needs two samples, so 77 is surplus and must not turn up in the thumbnail.
    thmb_with_extra.push_back(77);

    struct Case {
        const char* name;
        std::vector<ChunkBytes> chunks;
        void (*check)(const BrushRecord&);
    };
    // In the case of unknown tags, lower-case "head" counts as foreign, so tags are matched by
    // case, and the strange chunk ahead of TIPF shows that TIPF need not come first.
    const Case cases[] = {
        {"no HEAD: zero id, no names, zero times", minimal_brush_chunks(),
         [](const BrushRecord& r) {
             // The record passed in was a full one, so these zero and empty values show that
             // loading replaces old content with defaults instead of merging into it.
             EXPECT_EQ(r.id, (std::array<uint8_t, 16>{}));
             EXPECT_TRUE(r.display_name.empty());
             EXPECT_TRUE(r.second_text.empty());
             EXPECT_TRUE(r.third_text.empty());
             EXPECT_EQ(r.created, 0);
             EXPECT_EQ(r.modified, 0);
             EXPECT_FALSE(r.has_build_options);
             EXPECT_FALSE(r.has_second_tip);
             EXPECT_EQ(r.thumbnail_width, 0);
         }},
        {"HEAD of any non-zero version", minimal_plus({{"HEAD", head_payload(9, "Name")}}),
         [](const BrushRecord& r) {
             // The first and last bytes of the 16-byte id, so that a short or shifted copy would
             // show.
             EXPECT_EQ(r.id[0], 1);
             EXPECT_EQ(r.id[15], 16);
             EXPECT_EQ(r.display_name, "Name");
             EXPECT_EQ(r.third_text, "three");
             EXPECT_EQ(r.created, 11);
             EXPECT_EQ(r.modified, 22);
         }},
        {"THMB 1024 x 1", minimal_plus({{"THMB", image_payload(1024, 1, 1024)}}),
         [](const BrushRecord& r) {
             EXPECT_EQ(r.thumbnail_width, 1024);
             EXPECT_EQ(r.thumbnail_samples.size(), 1024u);
         }},
        {"THMB with bytes after its samples", minimal_plus({{"THMB", thmb_with_extra}}),
         [](const BrushRecord& r) {
             EXPECT_EQ(r.thumbnail_samples, (std::vector<uint8_t>{0, 7}));
         }},
        {"SRCA 4096 x 1", minimal_plus({{"SRCA", image_payload(4096, 1, 4096)}}),
         [](const BrushRecord& r) { EXPECT_EQ(r.source_width, 4096); }},
        {"BLDO profile size 100000", minimal_plus({{"BLDO", bldo_payload(0, 0.5, 100000)}}),
         [](const BrushRecord& r) {
             EXPECT_TRUE(r.has_build_options);
             // 100000 is cut to the largest profile, 65536; unlike a bad channel mode, an
             // oversized profile does not spoil the file. The next case, 0x80000000, would be
             // negative as a signed 32-bit number, yet it too must become 65536.
             EXPECT_EQ(r.build_options.profile_size, 65536);
             EXPECT_EQ(r.build_options.channel_mode, 0);
             EXPECT_EQ(r.build_options.max_side, 2048);
         }},
        {"BLDO profile size 0x80000000", minimal_plus({{"BLDO", bldo_payload(2, 0.5, 0x80000000)}}),
         [](const BrushRecord& r) { EXPECT_EQ(r.build_options.profile_size, 65536); }},
        {"BLDO threshold 1.5", minimal_plus({{"BLDO", bldo_payload(1, 1.5, 256)}}),
         [](const BrushRecord& r) { EXPECT_EQ(r.build_options.threshold, 1.0); }},
        {"BLDO threshold -0.5", minimal_plus({{"BLDO", bldo_payload(1, -0.5, 256)}}),
         [](const BrushRecord& r) { EXPECT_EQ(r.build_options.threshold, 0.0); }},
        {"profile entries clamped",
         {{"TIPF", over_one.encode()}, {"DYNA", dyna_payload()}},
         [](const BrushRecord& r) {
             EXPECT_EQ(r.tip.profile, (std::vector<float>{1.0f, 0.5f, 0.0f}));
         }},
        {"TIP2 with scale 2", minimal_plus({{"TIP2", tip2_payload(2.0)}}),
         [](const BrushRecord& r) {
             EXPECT_TRUE(r.has_second_tip);
             EXPECT_EQ(r.second_tip_scale, 2.0);
             EXPECT_EQ(r.second_tip.width, 2);
         }},
        {"unknown tags are ignored",
         {{"ZZZZ", {1, 2}},
          {"TIPF", TipChunkFields{}.encode()},
          {"head", {}},
          {"DYNA", dyna_payload()}},
         [](const BrushRecord& r) { EXPECT_TRUE(r.display_name.empty()); }},
        {"a repeated tag: the last wins",
         minimal_plus({{"HEAD", head_payload(1, "first")}, {"HEAD", head_payload(1, "last")}}),
         [](const BrushRecord& r) { EXPECT_EQ(r.display_name, "last"); }},
        {"grid dequantised between low and high", minimal_brush_chunks(),
         [](const BrushRecord& r) {
             EXPECT_EQ(r.tip.distances, (std::vector<float>{-1.0f, 1.0f, 1.0f, -1.0f}));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> bytes = brush_file_of(c.chunks, 1, 0xDEADBEEF);
        BrushRecord record = full_record();
        // Stops the whole test on a refusal: the record would still be the full one, and the field
        // checks would then report misleading differences.
        ASSERT_TRUE(read_brush_file(bytes.data(), bytes.size(), &record));
        c.check(record);
    }
}

TEST(BrushFileReaderTest, SizeLimitsAtSixtyFourMebibytes) {
    // A valid file padded by an unknown chunk to exactly 64 MiB loads; one byte more is refused,
    // though its framing is as sound.
    const std::vector<uint8_t> minimal = brush_file_of(minimal_brush_chunks());
    auto padded_file = [&](uint64_t total) {
        std::vector<uint8_t> bytes = minimal;
        // Eight bytes go to the padding chunk's own tag and length. With a minimal file of 100
        // bytes and a total of 1000, the payload is 892: 100 + 8 + 892 = 1000.
        const uint64_t pad = total - minimal.size() - 8;
        persist_test::Bytes frame;
        frame.u8('P').u8('A').u8('D').u8(' ').u32(static_cast<uint32_t>(pad));
        bytes.insert(bytes.end(), frame.data.begin(), frame.data.end());
        // Adds the payload as zeros. Its size has to match the length just framed, or the larger
        // file could be refused for its framing instead of its size.
        bytes.resize(total, 0);
        return bytes;
    };
    BrushRecord record;
    std::vector<uint8_t> bytes = padded_file(kMaxBrushFileBytes);
    EXPECT_TRUE(read_brush_file(bytes.data(), bytes.size(), &record));
    bytes = padded_file(kMaxBrushFileBytes + 1);
    EXPECT_FALSE(read_brush_file(bytes.data(), bytes.size(), &record));
}

// Turns on one optional part at a time beside a plain record, so a part whose presence depended on
// another would be lost here. Sides and samples are set together, as the writer refuses a sample
// count that does not match its sides.
TEST(BrushFileRoundTripTest, RecordsComeBackWhole) {
    struct Case {
        const char* name;
        BrushRecord record;
    };
    BrushRecord thumbnail_only = plain_record();
    thumbnail_only.thumbnail_width = 2;
    thumbnail_only.thumbnail_height = 2;
    thumbnail_only.thumbnail_samples = {1, 2, 3, 4};
    BrushRecord source_only = plain_record();
    source_only.source_width = 1;
    source_only.source_height = 3;
    source_only.source_samples = {5, 6, 7};
    BrushRecord options_only = plain_record();
    options_only.has_build_options = true;
    options_only.build_options.channel_mode = 0;
    BrushRecord second_tip_only = plain_record();
    second_tip_only.has_second_tip = true;
    // A single pixel with the longest allowed profile: both levels are 0, so the grid has no range
    // at all, yet the tip must survive.
    second_tip_only.second_tip = persist_test::two_level_tip(1, 1, 0.0f, 0.0f, 65536);
    // Keeps the minimum below the maximum, which the reader demands, although the grid is flat.
    second_tip_only.second_tip.max_distance = 1.0f;
    // A scale must be finite and above zero; 1e-300 is very close to zero without being it.
    second_tip_only.second_tip_scale = 1e-300;
    BrushRecord extreme_dynamics = plain_record();
    // Dynamics are not clamped: these odd values for flow, spacing and stamped come back
    // unchanged, while an infinite flow is refused.
    extreme_dynamics.dynamics.flow = 3.0;
    extreme_dynamics.dynamics.spacing = -2.0;
    extreme_dynamics.dynamics.stamped = -1;
    const Case cases[] = {
        {"everything", full_record()},
        {"only a tip", plain_record()},
        {"thumbnail", thumbnail_only},
        {"source", source_only},
        {"build options", options_only},
        {"second tip", second_tip_only},
        {"dynamics outside their ranges", extreme_dynamics},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(same_record(through_file(c.record), c.record));
    }
}

// The value set here is lost on the trip: 100 goes in and 2048 comes out, so max_side does not
// survive saving.
TEST(BrushFileRoundTripTest, MaximumSideAlwaysReadsBackAs2048) {
    BrushRecord r = full_record();
    r.build_options.max_side = 100;
    const BrushRecord back = through_file(r);
    EXPECT_EQ(back.build_options.max_side, 2048);
}

TEST(BrushFileRoundTripTest, BuiltTipsSettleAfterOneTrip) {
    // Grid values come back quantised and the threshold clamped: the first trip may change a
    // record, the second must not change it again.
    struct Case {
        const char* name;
        BrushRecord record;
        bool same_bytes;  // nothing in the record is clamped on reading
    };
    BrushRecord ellipse = plain_record();
    ellipse.tip = persist_test::built_tip(37, 21, 12.5, 6.25, 256);
    BrushRecord large = plain_record();
    large.tip = persist_test::built_tip(300, 200, 110.0, 70.0, 1024, 0.3);
    large.has_second_tip = true;
    large.second_tip = persist_test::built_tip(9, 9, 3.0, 3.0, 2);
    BrushRecord clamped = full_record();
    // Both values lie above 1 and load as 1, so the file written from the loaded record differs
    // from the first one.
    clamped.build_options.threshold = 7.5;
    clamped.tip.profile[0] = 1.75f;
    const Case cases[] = {{"ellipse", ellipse, true},
                          {"large with second tip", large, true},
                          {"clamped values", clamped, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const BrushRecord once = through_file(c.record);
        // The loaded record is the one compared, not the original, which quantising and clamping
        // may already have altered on the first trip.
        EXPECT_TRUE(same_record(through_file(once), once));
        std::vector<uint8_t> first;
        std::vector<uint8_t> second;
        ASSERT_TRUE(write_brush_file(c.record, &first));
        ASSERT_TRUE(write_brush_file(once, &second));
        EXPECT_EQ(first == second, c.same_bytes);
        // The hash has to agree even where the two files differ: a profile entry of 1.75 and the 1
        // it loads as count as the same brush, and the threshold does not enter the hash.
        EXPECT_EQ(brush_content_hash(once), brush_content_hash(c.record));
    }
}

// A copy of `base` whose tip is `width` x 1 with `profile_entries` entries.
BrushRecord with_tip_shape(int32_t width, size_t profile_entries) {
    BrushRecord r = plain_record();
    // The helper is asked for at least two entries and the resize then sets the wanted count, so a
    // one-entry profile can be made without asking the helper for one.
    r.tip =
        persist_test::two_level_tip(width, 1, -1.0f, 1.0f, std::max<size_t>(profile_entries, 2));
    r.tip.profile.resize(profile_entries);
    return r;
}

// Holds writer and reader to the same limits, with cases on both sides of a boundary such as 4096
// against 4097. A record the writer accepts must load and then stay the same; one it refuses must
// leave the output buffer alone.
TEST(BrushFileWriterTest, WriterAndReaderAgreeOnBoundaryRecords) {
    // Gives each call a fresh full record, so changes do not add up. The lambdas passed in capture
    // nothing, which lets them convert to a plain function pointer.
    auto changed = [](void (*change)(BrushRecord&)) {
        BrushRecord r = full_record();
        change(r);
        return r;
    };
    struct Case {
        const char* name;
        BrushRecord record;
        bool writable;
    };
    const Case cases[] = {
        {"tip side 4096", with_tip_shape(4096, 4), true},
        {"tip side 4097", with_tip_shape(4097, 4), false},
        {"profile of 1 entry", with_tip_shape(4, 1), false},
        {"profile of 2 entries", with_tip_shape(4, 2), true},
        {"profile of 65536 entries", with_tip_shape(4, 65536), true},
        {"profile of 65537 entries", with_tip_shape(4, 65537), false},
        {"NaN profile entry", changed([](BrushRecord& r) {
             r.tip.profile[1] = std::numeric_limits<float>::quiet_NaN();
         }),
         false},
        {"infinite profile entry in the second tip",
         changed([](BrushRecord& r) { r.second_tip.profile[0] = -kInfF; }), false},
        {"second tip side 4097",
         changed([](BrushRecord& r) { r.second_tip = with_tip_shape(4097, 2).tip; }), false},
        {"thumbnail 1024 x 1", changed([](BrushRecord& r) {
             r.thumbnail_width = 1024;
             r.thumbnail_height = 1;
             r.thumbnail_samples.assign(1024, 3);
         }),
         true},
        {"thumbnail 1025 x 1", changed([](BrushRecord& r) {
             r.thumbnail_width = 1025;
             r.thumbnail_height = 1;
             r.thumbnail_samples.assign(1025, 3);
         }),
         false},
        {"thumbnail 0 x 5 without samples", changed([](BrushRecord& r) {
             // Accepted because there is no picture to store. A THMB chunk of 0 x 5 is refused on
             // reading, so the writer cannot emit these sides as they stand.
             r.thumbnail_width = 0;
             r.thumbnail_height = 5;
             r.thumbnail_samples.clear();
         }),
         true},
        {"source 4096 x 1", changed([](BrushRecord& r) {
             r.source_width = 4096;
             r.source_height = 1;
             r.source_samples.assign(4096, 3);
         }),
         true},
        {"source 1 x 4097", changed([](BrushRecord& r) {
             // The tall shape tests the height limit, as the 4096 x 1 case above tests the width.
             r.source_width = 1;
             r.source_height = 4097;
             r.source_samples.assign(4097, 3);
         }),
         false},
        {"source -1 x -1 with one sample", changed([](BrushRecord& r) {
             // -1 x -1 gives 1 and matches the one sample, so the sign has to be checked apart
             // from the product.
             r.source_width = -1;
             r.source_height = -1;
             r.source_samples.assign(1, 3);
         }),
         false},
        {"source 3 x 4 with 10 samples", changed([](BrushRecord& r) {
             // 3 x 4 needs 12 samples; two are missing.
             r.source_width = 3;
             r.source_height = 4;
             r.source_samples.assign(10, 3);
         }),
         false},
        {"channel mode 3", changed([](BrushRecord& r) { r.build_options.channel_mode = 3; }),
         false},
        {"channel mode -1", changed([](BrushRecord& r) { r.build_options.channel_mode = -1; }),
         false},
        {"channel mode 3 without build options", changed([](BrushRecord& r) {
             // The same mode is refused when build options are present; with the flag off, the
             // field does not stand in the way of writing.
             r.build_options.channel_mode = 3;
             r.has_build_options = false;
         }),
         true},
        {"NaN threshold", changed([](BrushRecord& r) { r.build_options.threshold = kNaN; }), false},
        {"threshold 7.5", changed([](BrushRecord& r) { r.build_options.threshold = 7.5; }), true},
        {"negative profile size",
         changed([](BrushRecord& r) { r.build_options.profile_size = -3; }), true},
        {"second tip scale 0", changed([](BrushRecord& r) { r.second_tip_scale = 0.0; }), false},
        {"second tip scale NaN", changed([](BrushRecord& r) { r.second_tip_scale = kNaN; }), false},
        {"second tip scale infinite", changed([](BrushRecord& r) {
             r.second_tip_scale = std::numeric_limits<double>::infinity();
         }),
         false},
        {"scale 0 without a second tip", changed([](BrushRecord& r) {
             // The second tip follows the same rule: a scale of 0 is refused with the flag on and
             // does no harm with it off.
             r.has_second_tip = false;
             r.second_tip_scale = 0.0;
         }),
         true},
        {"infinite dynamics flow",
         changed([](BrushRecord& r) { r.dynamics.flow = std::numeric_limits<double>::infinity(); }),
         false},
        {"NaN grid value", changed([](BrushRecord& r) {
             // Grid values are treated more leniently than profile entries: a NaN or an infinity
             // here is still writable, whereas the same value in a profile is refused.
             r.tip.distances[1] = std::numeric_limits<float>::quiet_NaN();
         }),
         true},
        {"infinite grid value", changed([](BrushRecord& r) { r.tip.distances[2] = kInfF; }), true},
        {"no tip", changed([](BrushRecord& r) { r.tip = SdfBrushTip{}; }), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Marker bytes, which let the check below tell an untouched buffer from one that was
        // cleared.
        std::vector<uint8_t> bytes = {1, 2, 3};
        const bool written = write_brush_file(c.record, &bytes);
        EXPECT_EQ(written, c.writable);
        if (!written) {
            // Nothing is written for a refused record.
            EXPECT_EQ(bytes, (std::vector<uint8_t>{1, 2, 3}));
            continue;
        }
        BrushRecord back;
        ASSERT_TRUE(read_brush_file(bytes.data(), bytes.size(), &back));
        // Compares a second trip with the first load rather than with the case's own record,
        // because some accepted records change on the way: a threshold of 7.5 comes back as 1.
        EXPECT_TRUE(same_record(through_file(back), back));
    }
    EXPECT_FALSE(write_brush_file(full_record(), nullptr));
}

// Walks the chunks by hand instead of through the reader, which accepts other orders and so could
// not show a changed one. The order matters to the content hash, whose input equals the file's
// tail from TIPF on.
TEST(BrushFileWriterTest, ChunksComeInWriterOrder) {
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(write_brush_file(full_record(), &bytes));
    ASSERT_GE(bytes.size(), 12u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "DMBR");
    // The low byte of the format version, which follows the four bytes of magic.
    EXPECT_EQ(bytes[4], 1);
    EXPECT_EQ(bytes[8], 0);
    std::vector<std::string> tags;
    size_t pos = 12;
    while (pos + 8 <= bytes.size()) {
        tags.emplace_back(bytes.begin() + static_cast<std::ptrdiff_t>(pos),
                          bytes.begin() + static_cast<std::ptrdiff_t>(pos) + 4);
        // The length is little-endian and leaves out the 8 bytes before the payload: hex 10 01 00
        // 00 is 272, so the next chunk starts 280 bytes on. The top byte is cast before the shift,
        // as a value of 128 or more would not fit a signed 32-bit int.
        const uint32_t length = bytes[pos + 4] | bytes[pos + 5] << 8 | bytes[pos + 6] << 16 |
                                static_cast<uint32_t>(bytes[pos + 7]) << 24;
        pos += 8 + length;
    }
    // Landing exactly on the end shows that no padding or stray tail follows the last chunk.
    EXPECT_EQ(pos, bytes.size());
    EXPECT_EQ(tags,
              (std::vector<std::string>{"HEAD", "THMB", "SRCA", "BLDO", "TIPF", "DYNA", "TIP2"}));

    ASSERT_TRUE(write_brush_file(plain_record(), &bytes));
    // HEAD is written even for a plain record, although the reader can do without it.
    EXPECT_EQ(std::string(bytes.begin() + 12, bytes.begin() + 16), "HEAD");
}

// A tip can sit inside a larger payload: in TIP2 a reserved word and the scale follow it, so
// read_tip_chunk has to leave the position right behind the profile for the next read.
TEST(BrushTipChunkTest, ReaderStopsAfterTheProfileAndLeavesFailuresUntouched) {
    std::vector<uint8_t> payload = TipChunkFields{}.encode();
    // Stands for whatever follows the tip; the position must end on this byte, one short of the
    // payload's size.
    payload.push_back(0xAB);
    ByteReader reader{payload.data(), payload.size(), 0};
    SdfBrushTip tip;
    ASSERT_TRUE(read_tip_chunk(reader, &tip));
    EXPECT_EQ(reader.pos, payload.size() - 1);

    TipChunkFields damaged;
    // The last of the three entries, so the damage lies near the end of the chunk, where a reader
    // that stored values as it went would already have moved the position and filled the tip.
    damaged.profile[2] = kInfF;
    const std::vector<uint8_t> bad = damaged.encode();
    ByteReader bad_reader{bad.data(), bad.size(), 0};
    // The tip already holds loaded values, so comparing with this copy reveals a partial write as
    // well as a reset to defaults.
    const SdfBrushTip before = tip;
    EXPECT_FALSE(read_tip_chunk(bad_reader, &tip));
    EXPECT_EQ(bad_reader.pos, 0u);
    EXPECT_TRUE(persist_test::same_tip(tip, before));
}

}  // namespace
}  // namespace tarnwick
