// The stroke record in every version the reader accepts, with its limits.

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <vector>

#include "document_file_refusal_support.h"
#include "document_file_test_support.h"
#include "persist/document_file.h"
#include "persist/stroke_record.h"

namespace tarnwick {
namespace {

using persist_test::expect_load_refused;
using persist_test::MinimalFile;
using persist_test::span_from;
using persist_test::StrokeFields;

// NaN compares false with every number, so a limit check of the form "value > limit" lets it pass.
// The limit cases therefore feed NaN and infinity separately from values that are merely too
// large.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// One row of a table test. The change edits a default set of record fields before encoding, and
// version picks the layout they are encoded in. The check may be null, and it is not called when
// loads is false.
struct RecordCase {
    const char* name;
    uint32_t version;
    std::function<void(StrokeFields&)> change;
    bool loads;
    std::function<void(const Stroke&)> check;
};

// Each case goes through a whole file: its fields become the only stroke of a minimal file, which
// is built to bytes and then loaded or refused. The ASSERT lines return from this function, so a
// case that should load and does not also ends the cases after it. An ASSERT inside a check
// returns from that lambda alone.
void run(const std::vector<RecordCase>& cases) {
    for (const RecordCase& c : cases) {
        SCOPED_TRACE(c.name);
        MinimalFile file;
        file.stroke_version = c.version;
        StrokeFields stroke;
        c.change(stroke);
        file.strokes = {stroke};
        const std::vector<uint8_t> bytes = file.build();
        if (!c.loads) {
            expect_load_refused(bytes);
            continue;
        }
        Document document;
        ASSERT_TRUE(read_document_bytes(bytes, &document));
        ASSERT_EQ(document.strokes.size(), 1u);
        // The size assertion above has to come first, because the check is handed element 0.
        if (c.check) c.check(document.strokes[0]);
    }
}

TEST(StrokeRecordTest, EveryVersion) {
    // The same values go into every version, so a difference between the loaded strokes comes from
    // the version alone. Fields a version does not carry are set too, and the checks below then
    // expect their defaults.
    auto full = [](StrokeFields& s) {
        s.id = 12;
        s.layer = 3;
        s.oriented = 1;
        s.aspect = 0.5;
        s.smoothing = 0.25;
        s.spacing = 1.5;
        s.flow = 0.75;
        // The two amounts differ so that the checks can tell which was used: versions 3 and 4 load
        // the larger, 0.4, and version 5 loads this first one, 0.2.
        s.taper = 0.2;
        s.taper_second = 0.4;
        s.taper_enabled = 1;
        s.pressures = {0.25, 0.5, 0.125};
        s.angle_from_tilt = 1;
        s.speed_fade = 0.3;
        // A zero origin leaves the points where they are, which lets the shared check expect the
        // span end at exactly {10, 0}.
        s.origin = {0, 0};
        s.zoom = 2.5;
        s.stamped = 1;
        s.render_mode = 1;
        s.build_up = {0.35, 2.1};
    };
    // Holds what must load alike from version 3 to version 7. The comparisons are exact: a value
    // such as 0.3 would no longer equal the double literal if it had passed through a float on the
    // way.
    auto common = [](const Stroke& s) {
        EXPECT_EQ(s.id, 12);
        EXPECT_EQ(s.layer_id, 3);
        EXPECT_TRUE(s.oriented);
        EXPECT_EQ(s.aspect, 0.5);
        EXPECT_EQ(s.smoothing, 0.25);
        EXPECT_EQ(s.spacing, 1.5);
        EXPECT_EQ(s.flow, 0.75);
        EXPECT_EQ(s.pressure_flow, 0.5);
        EXPECT_EQ(s.pressure_hardness, 0.125);
        EXPECT_TRUE(s.angle_from_tilt);
        EXPECT_EQ(s.speed_fade, 0.3);
        // Guards the element access below. On failure it leaves only this lambda, and the calling
        // check goes on with its own expectations.
        ASSERT_EQ(s.spans.size(), 1u);
        EXPECT_EQ(s.spans[0].p1, (Vec2{10, 0}));
        EXPECT_EQ(s.spans[0].color[1], 0.3);
    };
    // The rows capture the shared check by reference, which holds because run calls them before it
    // returns. The render mode range depends on the version: 2 is refused in version 6 but loads
    // in version 7, where 3 still loads and 4 is refused.
    run({
        {"version 3", 3, full, true,
         [&](const Stroke& s) {
             common(s);
             // Two taper amounts; the larger one is the taper.
             EXPECT_EQ(s.taper, 0.4);
             // The version 3 flag follows from the amounts: 0.2 and 0.4 give true here, while the
             // case with both tapers 0 gives false.
             EXPECT_TRUE(s.taper_by_length);
             // From here on the values are defaults. The fields were set to zoom 2.5, stamped 1,
             // mode 1 and build-up {0.35, 2.1}, and none of that may reach a version 3 stroke.
             EXPECT_EQ(s.commit_zoom, 0.0);
             EXPECT_FALSE(s.stamped);
             EXPECT_EQ(s.render_mode, 0);
             EXPECT_EQ(s.accumulation_cap, 1.0);
             EXPECT_EQ(s.falloff_exponent, 1.0);
         }},
        {"version 4", 4, full, true,
         [&](const Stroke& s) {
             common(s);
             EXPECT_EQ(s.taper, 0.4);
             EXPECT_EQ(s.commit_zoom, 2.5);
             EXPECT_TRUE(s.stamped);
             // Zoom and the stamped flag arrive with version 4, but the render mode of 1 set in
             // the fields has no effect before version 6.
             EXPECT_EQ(s.render_mode, 0);
         }},
        {"version 5", 5, full, true,
         [&](const Stroke& s) {
             common(s);
             EXPECT_EQ(s.taper, 0.2);
             EXPECT_TRUE(s.taper_by_length);
             EXPECT_EQ(s.render_mode, 0);
         }},
        {"version 6", 6, full, true,
         [&](const Stroke& s) {
             common(s);
             EXPECT_EQ(s.render_mode, 1);
             EXPECT_EQ(s.accumulation_cap, 0.35);
             EXPECT_EQ(s.falloff_exponent, 2.1);
         }},
        {"version 7", 7, full, true,
         [&](const Stroke& s) {
             common(s);
             EXPECT_EQ(s.render_mode, 1);
         }},
        {"version 3 with both tapers 0", 3, [](StrokeFields&) {}, true,
         [](const Stroke& s) { EXPECT_FALSE(s.taper_by_length); }},
        {"render mode 2 in version 6", 6, [](StrokeFields& s) { s.render_mode = 2; }, false,
         nullptr},
        {"render mode 2 in version 7", 7, [](StrokeFields& s) { s.render_mode = 2; }, true,
         [](const Stroke& s) { EXPECT_EQ(s.render_mode, 2); }},
        {"render mode 3 in version 7", 7, [](StrokeFields& s) { s.render_mode = 3; }, true,
         nullptr},
        {"render mode 4 in version 7", 7, [](StrokeFields& s) { s.render_mode = 4; }, false,
         nullptr},
        {"version 2", 2, [](StrokeFields&) {}, false, nullptr},
        {"version 8", 8, [](StrokeFields&) {}, false, nullptr},
        {"eraser 1", 7, [](StrokeFields& s) { s.eraser = 1; }, true,
         [](const Stroke& s) { EXPECT_EQ(s.erase, 1); }},
        {"eraser 2", 7, [](StrokeFields& s) { s.eraser = 2; }, false, nullptr},
        {"hidden and disabled flags", 7,
         [](StrokeFields& s) {
             s.visible = 0;
             // A flag byte other than 0 or 1 is accepted and loads as true. The eraser field is
             // stricter, since its value 2 is refused above.
             s.enabled = 7;
         },
         true,
         [](const Stroke& s) {
             EXPECT_FALSE(s.visible);
             EXPECT_TRUE(s.enabled);
         }},
        {"a stroke without spans", 7, [](StrokeFields& s) { s.spans.clear(); }, true,
         [](const Stroke& s) { EXPECT_TRUE(s.spans.empty()); }},
        // The brush members go through the document's brush rules.
        {"aspect clamped and tip of a wash stroke dropped", 7,
         [](StrokeFields& s) {
             // An aspect below the brush minimum is no reason to refuse the file: 0.001 is raised
             // to 0.05 and the stroke loads.
             s.aspect = 0.001;
             s.tip = 5;
             s.render_mode = 3;
         },
         true,
         [](const Stroke& s) {
             EXPECT_EQ(s.aspect, 0.05);
             EXPECT_EQ(s.tip_id, 0);
         }},
    });
}

TEST(StrokeRecordTest, ValueLimits) {
    // Most rows sit close to a limit, one just inside and one just outside. Zoom may be 0, yet
    // -1e-300 is refused: it is tiny but still a negative double, so it does not round to 0.
    run({
        {"origin x 1e12 + 1", 7,
         [](StrokeFields& s) {
             // Doubles near 1e12 are about 0.0001 apart, so adding 1 or 2 gives an exact, distinct
             // value. The limit leaves slack above 1e12: one more passes, two more does not.
             s.origin = {1e12 + 1, 0};
         },
         true, nullptr},
        {"origin x 1e12 + 2", 7,
         [](StrokeFields& s) {
             s.origin = {1e12 + 2, 0};
         },
         false, nullptr},
        {"origin y NaN", 4,
         [](StrokeFields& s) {
             s.origin = {0, kNaN};
         },
         false, nullptr},
        {"zoom 0", 7, [](StrokeFields& s) { s.zoom = 0; }, true, nullptr},
        {"zoom below 0", 7, [](StrokeFields& s) { s.zoom = -1e-300; }, false, nullptr},
        {"zoom infinite", 7, [](StrokeFields& s) { s.zoom = kInf; }, false, nullptr},
        // A point at 2e12 recorded against origin 1e12 lies at 1e12 in the file's origin 0.
        {"point at 2e12 moved by the origin difference", 7,
         [](StrokeFields& s) {
             // The loaded position is the recorded point minus the record's origin plus the file's
             // origin: 2e12 - 1e12 + 0 = 1e12, and the other end becomes 1e12 - 8. These are whole
             // numbers far below 2^53, so the exact comparisons hold.
             s.origin = {1e12, 0};
             s.spans = {span_from({2e12, 0}, {2e12 - 8, 0})};
         },
         true,
         [](const Stroke& s) {
             EXPECT_EQ(s.spans[0].p0.x, 1e12);
             EXPECT_EQ(s.spans[0].p1.x, 1e12 - 8);
             // The record's points are kept with their origin for the next save.
             ASSERT_EQ(s.anchor_points.size(), 2u);
             // The kept points are the unmoved ones, two for the single span, start before end.
             // They mean nothing without the origin kept beside them.
             EXPECT_EQ(s.anchor_points[0].x, 2e12);
             EXPECT_EQ(s.anchor_origin, (Vec2{1e12, 0}));
         }},
        {"point at 2e12 + 1", 7,
         [](StrokeFields& s) {
             // Points may reach twice as far as origins, with the same slack of one: 2e12 + 1
             // loads and 2e12 + 2 is refused below.
             s.spans = {span_from({0, 2e12 + 1}, {0, 0})};
         },
         true, nullptr},
        {"point beyond 2e12 + 1", 7,
         [](StrokeFields& s) {
             // The negative side shows that the limit applies to the magnitude, and the span's end
             // point is held to it as its start is.
             s.spans = {span_from({0, 0}, {-(2e12 + 2), 0})};
         },
         false, nullptr},
        {"point NaN", 7,
         [](StrokeFields& s) {
             s.spans = {span_from({kNaN, 0}, {0, 0})};
         },
         false, nullptr},
        {"point infinite", 3,
         [](StrokeFields& s) {
             s.spans = {span_from({0, 0}, {0, kInf})};
         },
         false, nullptr},
        {"radius 0", 7,
         [](StrokeFields& s) {
             // The last argument of the helper is the radius. Zero is a valid radius, and the
             // negative case below shows that the range starts there.
             s.spans = {span_from({0, 0}, {1, 0}, 0.0)};
         },
         true, nullptr},
        {"radius 1e12", 7,
         [](StrokeFields& s) {
             s.spans = {span_from({0, 0}, {1, 0}, 1e12)};
         },
         true, nullptr},
        {"radius above 1e12", 7,
         [](StrokeFields& s) {
             s.spans = {span_from({0, 0}, {1, 0}, 1.0000001e12)};
         },
         false, nullptr},
        {"negative radius", 7,
         [](StrokeFields& s) {
             s.spans = {span_from({0, 0}, {1, 0}, -1)};
         },
         false, nullptr},
        {"radius NaN", 7,
         [](StrokeFields& s) {
             s.spans = {span_from({0, 0}, {1, 0})};
             // A span is twelve doubles: start x and y, end x and y, two radii, three colour
             // parts, opacity, hardness, angle. Index 5 is the second radius, and the cases below
             // hit 7, 9 and 11 the same way.
             s.spans[0][5] = kNaN;
         },
         false, nullptr},
        {"colour NaN", 7, [](StrokeFields& s) { s.spans[0][7] = kNaN; }, false, nullptr},
        {"opacity infinite", 7, [](StrokeFields& s) { s.spans[0][9] = kInf; }, false, nullptr},
        {"span angle NaN", 7, [](StrokeFields& s) { s.spans[0][11] = kNaN; }, false, nullptr},
        {"one span more than the bytes hold", 7,
         [](StrokeFields& s) {
             // The default record already has one span, so this makes two, and the claimed count
             // of 3 asks for one that has no bytes.
             s.spans.push_back(span_from({1, 1}, {2, 2}));
             s.claimed_span_count = 3;
         },
         false, nullptr},
    });
}

// A tip that the file does not hold is dropped from the stroke, and the stroke is left as a
// round-tipped stroke would load: no dab frames, and the span bounds of a round build-up dab.
TEST(StrokeRecordTest, AReferenceToATipTheFileLacksIsDropped) {
    // Builds and loads the same file twice, differing only in the tip number. It uses EXPECT
    // because gtest's ASSERT macros cannot be used in a function that returns a value.
    auto load = [](uint32_t tip) {
        MinimalFile file;
        StrokeFields stroke;
        stroke.tip = tip;
        stroke.render_mode = 1;
        stroke.build_up = {0.35, 2.1};
        stroke.spans = {span_from({0, 0}, {10, 0}), span_from({10, 0}, {20, 5})};
        stroke.spans[0][10] = 0.5;  // a soft span, whose build-up margin depends on the tip
        file.strokes = {stroke};
        Document document;
        EXPECT_TRUE(read_document_bytes(file.build(), &document));
        return document;
    };
    const Document tipped = load(5);
    const Document round = load(0);
    ASSERT_EQ(tipped.strokes.size(), 1u);
    EXPECT_EQ(tipped.strokes[0].tip_id, 0);
    EXPECT_TRUE(tipped.strokes[0].frames.empty());
    // Comparing with the stroke loaded with tip 0 covers everything the loader derives from the
    // tip, without spelling out the expected bounds here.
    EXPECT_TRUE(test::same_stroke(tipped.strokes[0], round.strokes[0]));
    // The missing tip must not linger in the document's brush style either.
    EXPECT_EQ(tipped.brush_style.tip_id, 0);
}

// The span limit holds even when every byte is there.
TEST(StrokeRecordTest, TooManySpansAreRefusedWithTheirBytesPresent) {
    // The first count is one above 2^20, the smallest that must be refused. The second is the
    // largest a 32-bit count can state.
    for (const uint32_t count : {1'048'577u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(count);
        StrokeFields stroke;
        stroke.spans.clear();
        stroke.claimed_span_count = count;
        std::vector<uint8_t> record = stroke.encode(7);
        // The padding has room for 1,048,577 spans, so the first count cannot fail for lack of
        // bytes and only the span limit can refuse it.
        record = persist_test::padded_to(record, record.size() + 1'048'577 * kSpanRecordBytes);
        ByteReader reader{record.data(), record.size(), 0};
        Stroke loaded;
        Vec2 origin;
        EXPECT_FALSE(read_stroke_record(reader, &loaded, 7, &origin));
    }
}

TEST(StrokeRecordTest, StrokeCountMustFitTheBytes) {
    MinimalFile file;
    file.strokes = {StrokeFields{}};
    auto payload = persist_test::strk_payload(7, file.strokes);
    // Byte 4 is the low byte of the stroke count, so this turns 1 into 2 and leaves the rest of
    // the payload as it was.
    payload[4] = 2;  // two strokes claimed, one present
    file.extra.push_back({"STRK", payload});
    expect_load_refused(file.build());
}

// A record cut at any byte is refused.
TEST(StrokeRecordTest, EveryTruncationIsRefused) {
    for (const uint32_t version : {3u, 4u, 5u, 6u, 7u}) {
        const std::vector<uint8_t> record = StrokeFields{}.encode(version);
        for (size_t length = 0; length < record.size(); ++length) {
            // The bytes past the cut are still in memory and still valid, so a read that ignored
            // the given length would succeed and fail this test.
            ByteReader reader{record.data(), length, 0};
            Stroke loaded;
            Vec2 origin;
            EXPECT_FALSE(read_stroke_record(reader, &loaded, version, &origin))
                << "version " << version << " cut at " << length;
        }
        // The uncut record must load, or a reader that refuses everything would pass the loop
        // above.
        ByteReader reader{record.data(), record.size(), 0};
        Stroke loaded;
        Vec2 origin;
        EXPECT_TRUE(read_stroke_record(reader, &loaded, version, &origin)) << version;
        // Nothing may be left over: spare bytes would mean that reader and encoder disagree on the
        // length of this version's layout.
        EXPECT_EQ(reader.remaining(), 0u);
    }
}

// Sets up one stroke twice, as the program's type and as raw record fields, and compares the
// written bytes with the fields encoded as version 7. A change to the written layout has to be
// matched in the encoder of the test support.
TEST(StrokeRecordTest, WrittenRecordMatchesTheLayoutFieldByField) {
    Stroke stroke;
    stroke.id = 12;
    stroke.layer_id = 3;
    stroke.erase = 1;
    stroke.visible = false;
    stroke.oriented = true;
    stroke.aspect = 0.5;
    stroke.tip_id = 0;
    stroke.smoothing = 0.25;
    stroke.spacing = 1.5;
    stroke.flow = 0.75;
    stroke.taper = 0.2;
    stroke.taper_by_length = true;
    stroke.pressure_size = 0.25;
    stroke.pressure_flow = 0.5;
    stroke.pressure_hardness = 0.125;
    stroke.angle_from_tilt = true;
    stroke.speed_fade = 0.3;
    stroke.commit_zoom = 2.5;
    stroke.stamped = true;
    stroke.render_mode = 1;
    stroke.accumulation_cap = 0.35;
    stroke.falloff_exponent = 2.1;
    StrokeSpan span;
    span.p0 = {1, 2};
    span.p1 = {3, 4};
    span.r0 = 5;
    span.r1 = 6;
    span.color = {0.1, 0.2, 0.3};
    span.opacity = 0.9;
    span.hardness = 0.8;
    span.angle_deg = 45;
    stroke.spans = {span};

    StrokeFields expected;
    expected.id = 12;
    expected.layer = 3;
    expected.eraser = 1;
    expected.visible = 0;
    expected.oriented = 1;
    expected.aspect = 0.5;
    expected.smoothing = 0.25;
    expected.spacing = 1.5;
    expected.flow = 0.75;
    expected.taper = 0.2;
    expected.taper_enabled = 1;
    // The order is size, flow, hardness, matching the three pressure members set above.
    expected.pressures = {0.25, 0.5, 0.125};
    expected.angle_from_tilt = 1;
    expected.speed_fade = 0.3;
    // A stroke without kept points has its span coordinates written unchanged, next to the origin
    // passed to the writer.
    expected.origin = {-7, 9};
    expected.zoom = 2.5;
    expected.stamped = 1;
    expected.render_mode = 1;
    expected.build_up = {0.35, 2.1};
    expected.spans = {{1, 2, 3, 4, 5, 6, 0.1, 0.2, 0.3, 0.9, 0.8, 45}};

    std::vector<uint8_t> written;
    write_stroke_record(&written, stroke, {-7, 9});
    EXPECT_EQ(written, expected.encode(7));

    // A stroke keeping its first-recorded points is written from them and their origin.
    stroke.anchor_origin = {100, 200};
    // Two points for each span, start then end. Only the four coordinates are replaced in the
    // expected span, while radii, colour and the rest still come from the span itself.
    stroke.anchor_points = {{11, 12}, {13, 14}};
    expected.origin = {100, 200};
    expected.spans[0][0] = 11;
    expected.spans[0][1] = 12;
    expected.spans[0][2] = 13;
    expected.spans[0][3] = 14;
    // Emptied so that the comparison covers the second record alone.
    written.clear();
    // The same origin is passed as before, but the record must now carry {100, 200}, since the
    // kept points were recorded against that one.
    write_stroke_record(&written, stroke, {-7, 9});
    EXPECT_EQ(written, expected.encode(7));
}

}  // namespace
}  // namespace tarnwick
