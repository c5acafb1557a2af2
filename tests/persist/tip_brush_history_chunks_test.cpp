// TIPS (with the quantiser), BRSH and HIST, one table per chunk.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "document_file_refusal_support.h"
#include "document_file_test_support.h"
#include "persist/document_file.h"
#include "persist/tip_quantiser.h"
#include "support/allocation_probe.h"

namespace tarnwick {
namespace {

using persist_test::BrushFields;
using persist_test::HistoryPayload;
using persist_test::MinimalFile;
using persist_test::run_file_cases;
using persist_test::span_from;
using persist_test::StrokeFields;
using persist_test::TipFields;

constexpr float kNaNf = std::numeric_limits<float>::quiet_NaN();
constexpr float kInff = std::numeric_limits<float>::infinity();
// Brush scales are stored as doubles, so they need a NaN of their own type beside the float one
// used for tips.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Encodes all the tips into a single TIPS chunk and appends it after whatever extra already holds.
// The payload takes the helper's default version, so the cases about versions and counts build
// their payload by hand.
void add_tips(MinimalFile& f, const std::vector<TipFields>& tips) {
    f.extra.push_back({"TIPS", persist_test::tips_payload(tips)});
}

// The id is unsigned so that a case can write bit patterns the loader reads as negative, such as
// 0x80000000. The other fields keep the TipFields defaults, which load as a valid 2 x 2 tip.
TipFields tip_with_id(uint32_t id) {
    TipFields t;
    t.id = id;
    return t;
}

// Codes run evenly from 0 at the low end to 65535 at the high end. Infinities clamp like other
// values outside the range, while NaN and a range whose high end is not above its low end give 0.
TEST(TipQuantiserTest, Table) {
    struct Case {
        const char* name;
        float value;
        QuantisationRange range;
        uint16_t expected;
    };
    const std::vector<Case> cases = {
        {"low end", -2.0f, {-2.0f, 2.0f}, 0},
        {"high end", 2.0f, {-2.0f, 2.0f}, 65535},
        {"middle", 0.0f, {-2.0f, 2.0f}, 32768},  // 32767.5 rounds away from zero
        {"below the range clamps", -9.0f, {-2.0f, 2.0f}, 0},
        {"above the range clamps", 9.0f, {-2.0f, 2.0f}, 65535},
        {"NaN", kNaNf, {-2.0f, 2.0f}, 0},
        {"plus infinity", kInff, {-2.0f, 2.0f}, 65535},
        {"minus infinity", -kInff, {-2.0f, 2.0f}, 0},
        {"empty range", 1.0f, {1.0f, 1.0f}, 0},
        {"inverted range", 1.0f, {2.0f, 1.0f}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(quantise_distance(c.value, c.range), c.expected);
    }
    // A half step rounds away from zero: 1.5 / 65535 of the range gives 2.
    const QuantisationRange unit{0.0f, 65535.0f};
    // One step of this range is exactly 1.0, so 1.5 and 2.5 are true half steps with no rounding
    // error in the way.
    EXPECT_EQ(quantise_distance(1.5f, unit), 2);
    // Rounding halves to even would also turn 1.5 into 2, but it would turn 2.5 into 2 as well, so
    // this value is the one that tells the two rules apart.
    EXPECT_EQ(quantise_distance(2.5f, unit), 3);
    // The ends of a range must come back exactly, since a tip's smallest and largest stored
    // distances are its range.
    EXPECT_EQ(dequantise_distance(65535, {-2.0f, 2.0f}), 2.0f);
    EXPECT_EQ(dequantise_distance(0, {-2.0f, 2.0f}), -2.0f);
}

// The bulk quantiser against the single-value one and a plain reference (std::round, which
// rounds halves away from zero), over seeded values and the edges.
TEST(TipQuantiserTest, BulkQuantiserMatchesTheReference) {
    // Beside a low end of -2 the two tiny values vanish in the subtraction, so they land on the
    // half step 32767.5 just as 0 does. With a low end of 0 the negative one has to clamp.
    std::vector<float> grid = {kNaNf, kInff, -kInff, -2.0f, 2.0f, 0.0f, 1e-30f, -1e-30f};
    uint32_t state = 12345;
    for (int i = 0; i < 20000; ++i) {
        // Unsigned arithmetic wraps at 2^32 by definition, and the fixed start gives the same
        // values on each run, so a failing index can be reproduced.
        state = state * 1664525u + 1013904223u;
        // The shift leaves 24 bits, which a float holds exactly, and 16777216 is 2^24, so the
        // fraction lies in [0, 1). The values run from -2.5 to about 2.5 and so pass both ends of
        // the range -2 to 2.
        grid.push_back(-2.5f + 5.0f * static_cast<float>(state >> 8) / 16777216.0f);
    }
    // In the second range a step is about 15.3, so the seeded values all fall below half a step
    // and give 0 while plus infinity still gives 65535. The third range has no width, so each of
    // its codes is 0.
    for (const QuantisationRange range :
         {QuantisationRange{-2.0f, 2.0f}, QuantisationRange{-0.001f, 1e6f},
          QuantisationRange{1.0f, 1.0f}, QuantisationRange{0.0f, 65535.0f}}) {
        std::vector<uint8_t> bytes(grid.size() * 2);
        quantise_distances(grid, range, bytes.data());
        for (size_t i = 0; i < grid.size(); ++i) {
            // Values are stored low byte first: 0x34 followed by 0x12 reads as 0x1234. Putting
            // them together from bytes makes the check independent of the byte order of the
            // machine.
            const uint16_t q = static_cast<uint16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
            ASSERT_EQ(q, quantise_distance(grid[i], range)) << i;
            // Widening before the subtraction keeps the reference free of float rounding when the
            // ends differ greatly in size, as -0.001 and 1e6 do.
            const double span = static_cast<double>(range.high) - range.low;
            uint16_t reference = 0;
            // NaN has to be kept out here: std::clamp would pass it through, and converting it to
            // an integer is undefined. A span of 0 would divide by zero.
            if (span > 0.0 && !std::isnan(grid[i])) {
                const double t =
                    std::clamp((grid[i] - static_cast<double>(range.low)) / span, 0.0, 1.0);
                reference = static_cast<uint16_t>(std::round(t * 65535.0));
            }
            ASSERT_EQ(q, reference) << "value " << grid[i];
        }
    }
}

// Comparisons with NaN are false, so a search that starts from the first value could keep a
// leading NaN; hence NaN is tried at both ends of the grid. With no finite value the result is 0
// to 0, an empty range for which the quantiser gives code 0 throughout.
TEST(TipQuantiserTest, RangeTakesFiniteValuesOnly) {
    struct Case {
        const char* name;
        std::vector<float> grid;
        float low;
        float high;
    };
    const std::vector<Case> cases = {
        {"empty grid", {}, 0.0f, 0.0f},
        {"no finite value", {kNaNf, kInff, -kInff}, 0.0f, 0.0f},
        {"NaN first", {kNaNf, 3.0f, -1.0f}, -1.0f, 3.0f},
        {"NaN last", {3.0f, -1.0f, kNaNf}, -1.0f, 3.0f},
        {"infinities ignored", {kInff, 0.5f, -kInff, 0.25f}, 0.25f, 0.5f},
        {"all equal", {7.0f, 7.0f}, 7.0f, 7.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QuantisationRange range = quantisation_range(c.grid);
        EXPECT_EQ(range.low, c.low);
        EXPECT_EQ(range.high, c.high);
    }
}

// A tip whose grid holds a NaN is saved so that the file loads again.
TEST(TipQuantiserTest, ATipWithNonFiniteDistancesSavesALoadableFile) {
    Document saved;
    SdfBrushTip tip;
    tip.width = 2;
    tip.height = 2;
    tip.min_distance = -1.0f;
    tip.max_distance = 1.0f;
    tip.distances = {kNaNf, -0.5f, kInff, 0.5f};
    tip.profile = {1.0f, 0.0f};
    const int32_t id = Document::add_tip(&saved, tip);
    ASSERT_GT(id, 0);
    BrushSettings brush;
    brush.tip_id = id;
    ASSERT_GT(persist_test::draw_live(saved, persist_test::wave(10, 0, 0), brush, {0, 0, 0}, 0), 0);
    Document loaded;
    ASSERT_TRUE(read_document_bytes(write_document_bytes(saved), &loaded));
    ASSERT_EQ(loaded.tips.count(id), 1u);
    // Only -0.5 and 0.5 are finite, so they form the range and come back exactly. NaN takes code 0
    // and loads as -0.5; plus infinity takes code 65535 and loads as 0.5.
    EXPECT_EQ(loaded.tips.at(id).distances, (std::vector<float>{-0.5f, -0.5f, 0.5f, 0.5f}));
}

// A tip that a tip record cannot hold (here a one-entry profile) is not written, so the file
// still loads; its stroke draws with the round tip.
TEST(TipChunkTest, ATipTheFileCannotHoldIsLeftOut) {
    Document saved;
    SdfBrushTip tip;
    tip.width = 1;
    tip.height = 1;
    tip.min_distance = 0.0f;
    tip.max_distance = 1.0f;
    tip.distances = {0.5f};
    tip.profile = {1.0f};
    const int32_t id = Document::add_tip(&saved, tip);
    ASSERT_GT(id, 0);
    Document::DocumentBrush brush;
    brush.tip_id = id;
    // The document holds two references to the tip, one from this brush and one from the stroke
    // below, and the two are treated differently when the tip is missing.
    ASSERT_TRUE(saved.put_document_brush(brush));
    BrushSettings settings;
    settings.tip_id = id;
    ASSERT_GT(persist_test::draw_live(saved, persist_test::wave(10, 0, 0), settings, {0, 0, 0}, 0),
              0);
    Document loaded;
    ASSERT_TRUE(read_document_bytes(write_document_bytes(saved), &loaded));
    // Losing the tip takes the document brush with it, but the stroke stays and its reference
    // falls back to 0, which no stored tip can have as its id.
    EXPECT_TRUE(loaded.tips.empty());
    EXPECT_TRUE(loaded.document_brushes.empty());
    EXPECT_EQ(loaded.strokes.at(0).tip_id, 0);
}

// Each row gives a name, an edit to a minimal file, whether that file must load, and a check on
// the loaded document. The check is nullptr where the file is refused or where loading is all that
// matters.
TEST(TipChunkTest, Table) {
    TipFields flat;
    // A range of no width is valid in a file, unlike an inverted one. There is nothing to scale
    // by, so each code has to load as the low end.
    flat.low = 0.75f;
    flat.high = 0.75f;
    flat.grid = {0, 0, 0, 0};
    run_file_cases({
        {"tips stored by id, next tip id raised",
         [](MinimalFile& f) {
             add_tips(f, {tip_with_id(3), tip_with_id(40)});
         },
         true,
         [](const Document& d) {
             ASSERT_EQ(d.tips.size(), 2u);
             const SdfBrushTip& tip = d.tips.at(3);
             EXPECT_EQ(tip.width, 2);
             EXPECT_EQ(tip.distances[0], -2.0f);
             EXPECT_EQ(tip.distances[1], 2.0f);
             // Code 32768 lies half a step above the middle of -2 to 2, so it loads as about
             // 0.00003 and not as 0. The expected value is worked out in double and rounded to
             // float once.
             EXPECT_EQ(tip.distances[2], static_cast<float>(-2.0 + (32768 / 65535.0) * 4.0));
             EXPECT_EQ(tip.profile, (std::vector<float>{1.0f, 0.5f, 0.0f}));
             // The next id is one above the largest stored, here 40 + 1. An id of 2^31 - 2 still
             // leaves 2^31 - 1 to hand out, but after 2^31 - 1 there is no positive 32-bit id
             // left, so that file is refused.
             EXPECT_EQ(d.next_tip_id, 41);
         }},
        {"all-equal grid loads back its one value", [&](MinimalFile& f) { add_tips(f, {flat}); },
         true,
         [](const Document& d) {
             EXPECT_EQ(d.tips.at(1).distances, (std::vector<float>(4, 0.75f)));
         }},
        {"two records with one id",
         [](MinimalFile& f) {
             // Ids must be unique within the chunk: a repeat refuses the whole file, so neither
             // record quietly replaces the other.
             add_tips(f, {tip_with_id(2), tip_with_id(2)});
         },
         false, nullptr},
        {"id 0", [](MinimalFile& f) { add_tips(f, {tip_with_id(0)}); }, false, nullptr},
        {"negative id", [](MinimalFile& f) { add_tips(f, {tip_with_id(0x80000000u)}); }, false,
         nullptr},
        {"id 2^31 - 2", [](MinimalFile& f) { add_tips(f, {tip_with_id(0x7FFFFFFEu)}); }, true,
         [](const Document& d) { EXPECT_EQ(d.next_tip_id, 0x7FFFFFFF); }},
        {"id 2^31 - 1 leaves no next id",
         [](MinimalFile& f) { add_tips(f, {tip_with_id(0x7FFFFFFFu)}); }, false, nullptr},
        {"profile count 1",
         [](MinimalFile& f) {
             TipFields t;
             // A profile needs at least two entries; the next case shows that two are enough.
             t.profile = {1.0f};
             add_tips(f, {t});
         },
         false, nullptr},
        {"profile count 2",
         [](MinimalFile& f) {
             TipFields t;
             t.profile = {1.0f, 0.0f};
             add_tips(f, {t});
         },
         true, nullptr},
        {"profile count 65536",
         [](MinimalFile& f) {
             TipFields t;
             // This is the longest profile accepted, and the next case goes one entry past it.
             // Both store as many entries as they claim, so the limit itself decides.
             t.profile.assign(65536, 0.5f);
             add_tips(f, {t});
         },
         true, nullptr},
        {"profile count 65537",
         [](MinimalFile& f) {
             TipFields t;
             t.profile.assign(65537, 0.5f);
             add_tips(f, {t});
         },
         false, nullptr},
        // Counts are checked against the bytes they need, not against the bytes left.
        {"grid count fits the bytes left but not twice over",
         [](MinimalFile& f) {
             TipFields t;
             t.width = 10;
             t.height = 10;
             t.grid.assign(60, 0);  // 120 bytes for 100 values
             // The claim agrees with 10 x 10, so the width x height rule has no objection. 100 is
             // also no more than the 120 bytes stored, but the values need 200.
             t.claimed_grid_count = 100;
             t.profile.clear();
             auto payload = persist_test::tips_payload({t});
             f.extra.push_back({"TIPS", payload});
         },
         false, nullptr},
        {"profile count fits the bytes left but not four times over",
         [](MinimalFile& f) {
             TipFields t;
             t.profile.assign(12, 0.5f);  // 48 bytes for 40 entries
             // 40 is less than the 48 bytes stored, yet 40 floats need 160.
             t.claimed_profile_count = 40;
             add_tips(f, {t});
         },
         false, nullptr},
        {"grid count other than width x height",
         [](MinimalFile& f) {
             TipFields t;
             // The default tip is 2 x 2 and needs four values, so three disagree with its sides.
             t.grid = {0, 0, 0};
             add_tips(f, {t});
         },
         false, nullptr},
        {"side 16385",
         [](MinimalFile& f) {
             TipFields t;
             t.width = 16385;
             t.height = 1;
             // The grid has the 16385 values that 16385 x 1 asks for, so the length of the side is
             // the only thing out of bounds.
             t.grid.assign(16385, 0);
             add_tips(f, {t});
         },
         false, nullptr},
        {"inverted range",
         [](MinimalFile& f) {
             TipFields t;
             t.low = 1.0f;
             t.high = 0.0f;
             add_tips(f, {t});
         },
         false, nullptr},
        {"range not finite",
         [](MinimalFile& f) {
             TipFields t;
             t.high = kInff;
             add_tips(f, {t});
         },
         false, nullptr},
        {"maximum distance not above minimum",
         [](MinimalFile& f) {
             TipFields t;
             // Unlike the ends of the quantiser range, these two may not be equal.
             t.max_distance = t.min_distance;
             add_tips(f, {t});
         },
         false, nullptr},
        {"minimum distance NaN",
         [](MinimalFile& f) {
             TipFields t;
             // A NaN makes any ordered comparison false, so a test that only looks for a maximum
             // at or below the minimum would let it through.
             t.min_distance = kNaNf;
             add_tips(f, {t});
         },
         false, nullptr},
        {"version 2",
         [](MinimalFile& f) {
             // The payload holds no tips, so nothing but the version can be the reason for the
             // refusal.
             f.extra.push_back({"TIPS", persist_test::tips_payload({}, 2)});
         },
         false, nullptr},
        {"100,001 tips claimed",
         [](MinimalFile& f) {
             // Version 1 and a count are written with no records behind them.
             f.extra.push_back({"TIPS", persist_test::Bytes().u32(1).u32(100'001).data});
         },
         false, nullptr},
        {"a stroke keeps a tip the file holds and drops one it lacks",
         [](MinimalFile& f) {
             add_tips(f, {tip_with_id(3)});
             StrokeFields kept;
             kept.tip = 3;
             StrokeFields dropped;
             dropped.id = 2;
             // The file stores tip 3 only, so this reference points at nothing. That does not
             // refuse the file, which has to load with both strokes.
             dropped.tip = 4;
             f.strokes = {kept, dropped};
         },
         true,
         [](const Document& d) {
             EXPECT_EQ(d.strokes[0].tip_id, 3);
             EXPECT_EQ(d.strokes[0].frames.size(), 1u);
             EXPECT_EQ(d.strokes[1].tip_id, 0);
             // The frames go together with the tip reference, while the stroke itself stays in the
             // document.
             EXPECT_TRUE(d.strokes[1].frames.empty());
         }},
    });
}

// Counts that the bytes left could hold as bytes but not as values are refused before anything
// is sized for them: a 4096 x 4096 grid with 2 bytes short of every second value, a profile of
// 65536 entries with 2 bytes for each.
TEST(TipChunkTest, CountsAreCheckedAgainstTheBytesTheirValuesNeed) {
    TipFields grid;
    grid.width = 4096;
    grid.height = 4096;
    grid.claimed_grid_count = 4096u * 4096u;
    // The 8,388,608 stored values take 16,777,216 bytes, the same number as the claimed count.
    // Comparing the count with the bytes left would accept it; the values really need twice as
    // much.
    grid.grid.assign(4096u * 4096u / 2u, 0);
    TipFields profile;
    // 32,768 floats take 131,072 bytes, which is 2 for each of the 65,536 claimed entries where 4
    // are needed.
    profile.profile.assign(65536 / 2, 0.5f);
    profile.claimed_profile_count = 65536;
    for (const TipFields& tip : {grid, profile}) {
        MinimalFile file;
        add_tips(file, {tip});
        const std::vector<uint8_t> bytes = file.build();
        Document document;
        // The probe is created after the file has been built, so the large buffers made for the
        // test itself do not count.
        testing_support::AllocationProbe probe;
        EXPECT_FALSE(read_document_bytes(bytes, &document));
        // The smaller of the two claims, the profile, would already need 262,144 bytes, so sizing
        // a buffer for either one breaks this bound.
        EXPECT_LT(probe.largest(), 64u * 1024u);
    }
}

TEST(BrushChunkTest, Table) {
    auto with_tips = [](MinimalFile& f, const std::vector<BrushFields>& brushes,
                        uint32_t version = 1) {
        // Brushes refer to tips by id and are dropped when the tip is not loaded, so tips 1 and 2
        // are put in front of each BRSH chunk built here.
        add_tips(f, {tip_with_id(1), tip_with_id(2)});
        f.extra.push_back({"BRSH", persist_test::brushes_payload(brushes, version)});
    };
    run_file_cases({
        {"brush fields as stored",
         [&](MinimalFile& f) {
             BrushFields b;
             b.reserved = 9;
             b.hash = {0x0123456789ABCDEFull, 0xFEDCBA9876543210ull};
             b.uid[0] = 0xAA;
             b.uid[15] = 0x55;
             b.name = "Chalk";
             b.image = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 77};
             b.second_tip = 2;
             b.second_scale = 0.25;
             with_tips(f, {b});
         },
         true,
         [](const Document& d) {
             ASSERT_EQ(d.document_brushes.size(), 1u);
             const Document::DocumentBrush& b = d.document_brushes[0];
             EXPECT_EQ(b.reserved, 9u);
             EXPECT_EQ(b.tip_id, 1);
             EXPECT_EQ(b.brush_hash[0], 0x0123456789ABCDEFull);
             EXPECT_EQ(b.brush_hash[1], 0xFEDCBA9876543210ull);
             EXPECT_EQ(b.brush_uid[0], 0xAA);
             EXPECT_EQ(b.brush_uid[15], 0x55);
             EXPECT_EQ(b.name, "Chalk");
             EXPECT_EQ(b.dynamics, (std::vector<uint8_t>{1, 2, 3}));
             EXPECT_EQ(b.source.back(), 77);
             // The loaded brush carries the record's second tip in value_a and its second scale in
             // value_b.
             EXPECT_EQ(b.value_a, 2);
             EXPECT_EQ(b.value_b, 0.25);
         }},
        {"any non-zero version", [&](MinimalFile& f) { with_tips(f, {BrushFields{}}, 77); }, true,
         [](const Document& d) { EXPECT_EQ(d.document_brushes.size(), 1u); }},
        {"version 0", [&](MinimalFile& f) { with_tips(f, {BrushFields{}}, 0); }, false, nullptr},
        {"brush without a loaded tip dropped, second tip forgotten",
         [&](MinimalFile& f) {
             // A missing main tip drops the brush, whether it names an absent tip (5) or none at
             // all (0). A missing second tip (9) only resets that reference to 0, so one brush of
             // the three remains.
             BrushFields lost;
             lost.tip = 5;
             BrushFields none;
             none.tip = 0;
             BrushFields kept;
             kept.second_tip = 9;
             with_tips(f, {lost, none, kept});
         },
         true,
         [](const Document& d) {
             ASSERT_EQ(d.document_brushes.size(), 1u);
             EXPECT_EQ(d.document_brushes[0].value_a, 0);
         }},
        {"second scale not finite or not above 0 becomes 1",
         [&](MinimalFile& f) {
             BrushFields a;
             // An unusable scale is repaired instead of refusing the file. NaN is not above 0
             // either, so it needs the same treatment as 0 and -3.
             a.second_scale = kNaN;
             BrushFields b;
             b.second_scale = 0.0;
             BrushFields c;
             c.second_scale = -3.0;
             with_tips(f, {a, b, c});
         },
         true,
         [](const Document& d) {
             ASSERT_EQ(d.document_brushes.size(), 3u);
             for (const auto& b : d.document_brushes) EXPECT_EQ(b.value_b, 1.0);
         }},
        {"blob count beyond the bytes",
         [&](MinimalFile& f) {
             BrushFields b;
             b.claimed_image_count = 1000;
             with_tips(f, {b});
         },
         false, nullptr},
        {"record cut short",
         [&](MinimalFile& f) {
             with_tips(f, {BrushFields{}});
             // The byte is removed after encoding, so the chunk still claims one whole brush.
             f.extra.back().payload.pop_back();
         },
         false, nullptr},
        {"100,001 brushes claimed",
         [](MinimalFile& f) {
             f.extra.push_back({"BRSH", persist_test::Bytes().u32(1).u32(100'001).data});
         },
         false, nullptr},
    });
}

// Three visible strokes with ids 1, 2, 3.
void three_strokes(MinimalFile& f) {
    // Ids start at 1, but the order entries in HIST are positions in the stroke list and start at
    // 0. For these strokes the valid entries are 0, 1 and 2.
    for (uint32_t id = 1; id <= 3; ++id) {
        StrokeFields s;
        s.id = id;
        s.spans = {span_from({0, 10.0 * id}, {50, 10.0 * id})};
        f.strokes.push_back(s);
    }
}

// The history literals below list version, order, cursor, floor, entries and entry cursor. So {7,
// {2, 0, 1, 1}, 3, 1, {}, 0} is version 7 with four order entries, cursor 3, floor 1 and no
// entries.
void with_history(MinimalFile& f, const HistoryPayload& history) {
    three_strokes(f);
    f.extra.push_back({"HIST", history.encode()});
}

// A position outside the stroke list refuses the file, while a cursor that is too large is only
// pulled back. Versions 3 and 7 load here; 2 and 8 are refused.
TEST(HistoryChunkTest, Table) {
    StrokeFields moved;
    moved.id = 2;
    moved.origin = {100, 0};
    run_file_cases({
        {"order, cursor and floor as stored",
         [](MinimalFile& f) {
             // Stroke 1 appears twice: the order may repeat a stroke, and the repeat must survive
             // loading.
             with_history(f, {7, {2, 0, 1, 1}, 3, 1, {}, 0});
         },
         true,
         [](const Document& d) {
             EXPECT_EQ(d.stroke_order, (std::vector<int32_t>{2, 0, 1, 1}));
             EXPECT_EQ(d.stroke_cursor, 3u);
             EXPECT_EQ(d.stroke_floor, 1u);
             EXPECT_TRUE(d.selection_transforms.empty());
         }},
        {"cursor beyond the order clamped, floor clamped to the cursor",
         [](MinimalFile& f) {
             // The order of clamping matters: the cursor drops from 9 to the order's length 2, and
             // then the floor drops from 7 to that new cursor. Measured against the stored cursor,
             // the floor would stay at 7.
             with_history(f, {7, {0, 1}, 9, 7, {}, 0});
         },
         true,
         [](const Document& d) {
             EXPECT_EQ(d.stroke_cursor, 2u);
             EXPECT_EQ(d.stroke_floor, 2u);
         }},
        {"order entry equal to the stroke count",
         [](MinimalFile& f) {
             with_history(f, {7, {0, 3}, 2, 0, {}, 0});
         },
         false, nullptr},
        {"negative order entry",
         [](MinimalFile& f) {
             // As a signed number this is -1, which a check against the stroke count alone would
             // accept.
             with_history(f, {7, {0xFFFFFFFFu}, 1, 0, {}, 0});
         },
         false, nullptr},
        {"version 2",
         [](MinimalFile& f) {
             with_history(f, {2, {}, 0, 0, {}, 0});
         },
         false, nullptr},
        {"version 8",
         [](MinimalFile& f) {
             with_history(f, {8, {}, 0, 0, {}, 0});
         },
         false, nullptr},
        {"entries with their strokes moved into the document's origin",
         [&](MinimalFile& f) {
             f.docm.world_origin = {40, 0};
             // The second entry has no strokes on either side and still counts as an entry. The
             // entry cursor of 5 is past the two entries.
             with_history(f, {7, {0, 1, 2}, 3, 0, {{{StrokeFields{}}, {moved}}, {{}, {}}}, 5});
         },
         true,
         [](const Document& d) {
             ASSERT_EQ(d.selection_transforms.size(), 2u);
             const SelectionTransformEdit& e = d.selection_transforms[0];
             EXPECT_EQ(e.origin, (Vec2{40, 0}));
             ASSERT_EQ(e.strokes_after.size(), 1u);
             // Points move by the document origin 40 minus the record origin (100, or 0).
             EXPECT_EQ(e.strokes_after[0].spans[0].p1, (Vec2{-50, 0}));
             // The stored x is 10 in both strokes: 10 + (40 - 100) = -50 for the moved one and 10
             // + (40 - 0) = 50 for the other.
             EXPECT_EQ(e.strokes_before[0].spans[0].p1, (Vec2{50, 0}));
             // The stored 5 is clamped to the number of entries, as the order cursor is to the
             // order's length.
             EXPECT_EQ(d.selection_transform_cursor, 2u);
         }},
        {"version 3 entries",
         [&](MinimalFile& f) {
             // The strokes of the file and those inside the history entries are both written as
             // version 3 here.
             f.stroke_version = 3;
             StrokeFields old;
             // The two tapers differ, so a loader that took the wrong one would be noticed: 0.3 is
             // expected.
             old.taper = 0.3;
             old.taper_second = 0.1;
             with_history(f, {3, {0}, 1, 0, {{{old}, {old}}}, 1});
         },
         true,
         [](const Document& d) {
             ASSERT_EQ(d.selection_transforms.size(), 1u);
             EXPECT_EQ(d.selection_transforms[0].strokes_before[0].taper, 0.3);
         }},
        {"next stroke id above the entries' strokes",
         [](MinimalFile& f) {
             StrokeFields high;
             // The document's own strokes end at id 3 and only the history knows id 50. The next
             // id still has to pass it, or a new stroke could share an id with one held by an
             // entry.
             high.id = 50;
             with_history(f, {7, {0}, 1, 0, {{{high}, {}}}, 0});
         },
         true, [](const Document& d) { EXPECT_EQ(d.next_stroke_id, 51); }},
        {"entry stroke with a bad record",
         [](MinimalFile& f) {
             StrokeFields bad;
             // A bad stroke inside an entry refuses the whole file; the entry is not just left
             // out.
             bad.eraser = 3;
             with_history(f, {7, {}, 0, 0, {{{bad}, {}}}, 0});
         },
         false, nullptr},
        {"entry tip references dropped",
         [](MinimalFile& f) {
             StrokeFields tipped;
             // No TIPS chunk is written, so tip 8 does not exist. Strokes inside entries follow
             // the same rule as the document's own and fall back to 0.
             tipped.tip = 8;
             with_history(f, {7, {}, 0, 0, {{{tipped}, {tipped}}}, 0});
         },
         true,
         [](const Document& d) {
             EXPECT_EQ(d.selection_transforms[0].strokes_before[0].tip_id, 0);
             EXPECT_EQ(d.selection_transforms[0].strokes_after[0].tip_id, 0);
         }},
        {"5,000,000 order entries claimed in a few bytes",
         [](MinimalFile& f) {
             // Only eight bytes follow the claimed count, far fewer than five million entries
             // need.
             f.extra.push_back({"HIST", persist_test::Bytes().u32(7).u32(5'000'000).u64(0).data});
         },
         false, nullptr},
        {"100,000 entries claimed in a few bytes",
         [](MinimalFile& f) {
             // An empty order, a zero cursor and a zero floor bring the reader up to the entry
             // count, which is the value under test.
             f.extra.push_back(
                 {"HIST", persist_test::Bytes().u32(7).u32(0).u64(0).u64(0).u32(100'000).data});
         },
         false, nullptr},
        {"entry cursor missing",
         [](MinimalFile& f) {
             with_history(f, {7, {}, 0, 0, {}, 0});
             // The entry cursor comes last in the payload, so losing one byte leaves it
             // incomplete.
             f.extra.back().payload.pop_back();
         },
         false, nullptr},
    });
}

}  // namespace
}  // namespace tarnwick
