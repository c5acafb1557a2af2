/*
 * Checks the byte payload a selection set is saved as, and the moving of selection shapes between
 * document origins, which the payload depends on. Valid payloads come from write_selection_set;
 * odd or malformed ones are described by the Raw structs and turned into bytes by encode. A shape
 * moved away from its origin keeps an exact copy of its points and the origin they belong to, and
 * both the writer and a later move back use that copy instead of the rounded points. For this
 * reason the comparisons look at bits rather than nearness. A refused payload must leave the
 * output set as it was.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <vector>

#include "document_test_support.h"
#include "engine/selection.h"
#include "foundation/byte_io.h"
#include "support/allocation_probe.h"

namespace tarnwick {
namespace {

using test::same_bits;
using testing_support::AllocationProbe;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// ---- Payloads written by hand, field by field, so that malformed ones can be made ----

struct RawGroup {
    uint32_t id = 1;
    std::string name = "Selection 1";
    uint8_t enabled = 1;
    // When set, this is written in place of the real length of the name, so the payload can claim
    // more bytes than follow.
    std::optional<uint32_t> name_length;
};

// The defaults describe a valid square in group 1. Ids and mode are unsigned here because the
// payload stores raw 32-bit words; a negative value is written as its bit pattern, such as
// 0xFFFFFFFF for -1.
struct RawShape {
    uint32_t id = 1;
    uint32_t group_id = 1;
    uint32_t mode = 0;
    double feather = 0;
    uint8_t enabled = 1;
    uint8_t visible = 1;
    WorldRect bounds{0, 0, 10, 10};
    Vec2 origin;  // written in version 2 only
    // Overrides the number of points that is written, without changing the points themselves.
    std::optional<uint32_t> point_count;
    std::vector<Vec2> points{{0, 0}, {10, 0}, {10, 10}, {0, 10}};
};

// Valid as it stands, so a test changes one field and knows that this field caused the outcome.
// Each optional count replaces the size of the list after it; left empty, the true size is
// written.
struct RawPayload {
    uint32_t version = 2;
    uint32_t next_group_id = 2;
    uint32_t next_shape_id = 2;
    uint32_t current_group_id = 1;
    std::optional<uint32_t> group_count;
    std::vector<RawGroup> groups{RawGroup{}};
    std::optional<uint32_t> active_count;
    std::vector<uint32_t> active{1};
    std::optional<uint32_t> shape_count;
    std::vector<RawShape> shapes{RawShape{}};
    std::optional<uint32_t> order_count;
    // Holds positions in the shape list, not shape ids, so 0 means the first shape.
    std::vector<uint32_t> order{0};
    uint64_t cursor = 1;
    uint64_t floor = 0;
};

// The sequence of calls is the format itself: fields carry no tags or padding, so moving one line
// shifts everything after it. The counts are written before their lists and may disagree with them
// when an override is set.
std::vector<uint8_t> encode(const RawPayload& p) {
    std::vector<uint8_t> bytes;
    const ByteWriter w{&bytes};
    append_u32(w, p.version);
    append_u32(w, p.next_group_id);
    append_u32(w, p.next_shape_id);
    append_u32(w, p.current_group_id);
    append_u32(w, p.group_count.value_or(static_cast<uint32_t>(p.groups.size())));
    for (const RawGroup& g : p.groups) {
        append_u32(w, g.id);
        append_u32(w, g.name_length.value_or(static_cast<uint32_t>(g.name.size())));
        // The name goes out as plain bytes with no terminator; only the length before it tells
        // where it ends.
        for (char ch : g.name) append_u8(w, static_cast<uint8_t>(ch));
        append_u8(w, g.enabled);
    }
    append_u32(w, p.active_count.value_or(static_cast<uint32_t>(p.active.size())));
    for (uint32_t id : p.active) append_u32(w, id);
    append_u32(w, p.shape_count.value_or(static_cast<uint32_t>(p.shapes.size())));
    for (const RawShape& s : p.shapes) {
        append_u32(w, s.id);
        append_u32(w, s.group_id);
        append_u32(w, s.mode);
        append_f64(w, s.feather);
        append_u8(w, s.enabled);
        append_u8(w, s.visible);
        append_f64(w, s.bounds.min_x);
        append_f64(w, s.bounds.min_y);
        append_f64(w, s.bounds.max_x);
        append_f64(w, s.bounds.max_y);
        // The origin takes 16 bytes that version 1 does not have. A version above 2 gets them as
        // well, so such a payload differs from a good one in its version number only.
        if (p.version >= 2) {
            append_f64(w, s.origin.x);
            append_f64(w, s.origin.y);
        }
        append_u32(w, s.point_count.value_or(static_cast<uint32_t>(s.points.size())));
        for (const Vec2& v : s.points) {
            append_f64(w, v.x);
            append_f64(w, v.y);
        }
    }
    append_u32(w, p.order_count.value_or(static_cast<uint32_t>(p.order.size())));
    for (uint32_t index : p.order) append_u32(w, index);
    append_u64(w, p.cursor);
    append_u64(w, p.floor);
    return bytes;
}

bool read(const std::vector<uint8_t>& bytes, SelectionSet* out, Vec2 origin = {}) {
    return read_selection_set(bytes.data(), bytes.size(), out, origin);
}

// Starts from an empty buffer each time because write_selection_set appends to what it is given.
std::vector<uint8_t> write(const SelectionSet& set, Vec2 origin = {}) {
    std::vector<uint8_t> bytes;
    write_selection_set(set, &bytes, origin);
    return bytes;
}

void expect_same_points(const std::vector<Vec2>& actual, const std::vector<Vec2>& expected) {
    // Guards the indexing below. A failed ASSERT leaves only this helper, so the calling test
    // carries on.
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < actual.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "point " << i);
        EXPECT_TRUE(same_bits(actual[i].x, expected[i].x))
            << actual[i].x << " vs " << expected[i].x;
        EXPECT_TRUE(same_bits(actual[i].y, expected[i].y))
            << actual[i].y << " vs " << expected[i].y;
    }
}

void expect_same_rect(const WorldRect& actual, const WorldRect& expected) {
    // Uses same_bits because == treats -0.0 and 0.0 as equal and a NaN as unequal to itself.
    EXPECT_TRUE(same_bits(actual.min_x, expected.min_x))
        << actual.min_x << " vs " << expected.min_x;
    EXPECT_TRUE(same_bits(actual.min_y, expected.min_y))
        << actual.min_y << " vs " << expected.min_y;
    EXPECT_TRUE(same_bits(actual.max_x, expected.max_x))
        << actual.max_x << " vs " << expected.max_x;
    EXPECT_TRUE(same_bits(actual.max_y, expected.max_y))
        << actual.max_y << " vs " << expected.max_y;
}

// Every stored field except pending_rects, which the payload does not carry.
void expect_same_set(const SelectionSet& actual, const SelectionSet& expected) {
    EXPECT_EQ(actual.next_group_id, expected.next_group_id);
    EXPECT_EQ(actual.next_shape_id, expected.next_shape_id);
    EXPECT_EQ(actual.current_group_id, expected.current_group_id);
    ASSERT_EQ(actual.groups.size(), expected.groups.size());
    for (size_t i = 0; i < actual.groups.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "group " << i);
        EXPECT_EQ(actual.groups[i].id, expected.groups[i].id);
        EXPECT_EQ(actual.groups[i].name, expected.groups[i].name);
        EXPECT_EQ(actual.groups[i].enabled, expected.groups[i].enabled);
    }
    EXPECT_EQ(actual.active_group_ids, expected.active_group_ids);
    ASSERT_EQ(actual.shapes.size(), expected.shapes.size());
    for (size_t i = 0; i < actual.shapes.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "shape " << i);
        const SelectionShape& a = actual.shapes[i];
        const SelectionShape& e = expected.shapes[i];
        EXPECT_EQ(a.id, e.id);
        EXPECT_EQ(a.group_id, e.group_id);
        EXPECT_EQ(a.mode, e.mode);
        EXPECT_TRUE(same_bits(a.feather, e.feather));
        EXPECT_EQ(a.enabled, e.enabled);
        EXPECT_EQ(a.visible, e.visible);
        expect_same_points(a.points, e.points);
        expect_same_rect(a.bounds, e.bounds);
        expect_same_points(a.anchor_points, e.anchor_points);
        // A shape without an exact copy has no use for its anchor origin, so a difference there is
        // not counted.
        if (!e.anchor_points.empty()) {
            EXPECT_TRUE(same_bits(a.anchor_origin.x, e.anchor_origin.x));
            EXPECT_TRUE(same_bits(a.anchor_origin.y, e.anchor_origin.y));
        }
    }
    EXPECT_EQ(actual.order, expected.order);
    EXPECT_EQ(actual.order_cursor, expected.order_cursor);
    EXPECT_EQ(actual.order_floor, expected.order_floor);
}

SelectionShape make_shape(int32_t id, int32_t group_id, int32_t mode, double feather,
                          std::vector<Vec2> points) {
    SelectionShape shape;
    shape.id = id;
    shape.group_id = group_id;
    shape.mode = mode;
    shape.feather = feather;
    // The points are moved into the shape first, and the bounds are then computed from
    // shape.points; the parameter must not be read after this line.
    shape.points = std::move(points);
    shape.bounds = polygon_bounds(shape.points, feather);
    return shape;
}

// Two groups, three shapes of every kind of flag, and values that do not survive a decimal
// detour, so that a round trip proves the bit patterns travel.
SelectionSet populated_set() {
    SelectionSet set;
    // Joins the default group 1 rather than replacing it. The name contains bytes outside ASCII,
    // so its stored length counts bytes, not characters. The group is disabled to carry a false
    // flag through the round trip.
    set.groups.push_back(SelectionGroup{5, "Ink \xE2\x80\x94 outline", false});
    set.next_group_id = 6;
    set.next_shape_id = 4;
    set.current_group_id = 5;
    // No group has id 42; the round trip has to keep it all the same.
    set.active_group_ids = {1, 5, 42};
    set.shapes.push_back(make_shape(1, 1, 0, 0.0, {{0.1, 0.2}, {10.3, 0.2}, {10.3, 9.7}}));
    set.shapes.push_back(make_shape(2, 1, 2, 1.5, {{2, 2}, {4, 2}, {4, 4}, {2, 4}}));
    // The extremes are a huge value, the smallest positive double and a negative zero, whose sign
    // == would not notice. The negative feather must be stored as it is, although it does not
    // shrink the bounds.
    SelectionShape hidden = make_shape(3, 5, 3, -2.0, {{-1e300, 5e-324}, {1, 1}, {-0.0, 3}});
    hidden.enabled = false;
    hidden.visible = false;
    set.shapes.push_back(hidden);
    // All three indices are valid, and floor 1 <= cursor 2 <= length 3, so the limits applied on
    // reading leave these values unchanged.
    set.order = {0, 2, 1};
    set.order_cursor = 2;
    set.order_floor = 1;
    return set;
}

TEST(SelectionPayloadTest, DefaultSetIsSeventyTwoBytesAndReadsBackEqual) {
    const SelectionSet original;
    const std::vector<uint8_t> bytes = write(original);
    // 20 header bytes, the group "Selection 1" (4 + 4 + 11 + 1), the active list (4 + 4),
    // no shapes (4), no order (4), cursor and floor (16).
    ASSERT_EQ(bytes.size(), 72u);
    // Five 32-bit words, lowest byte first: version 2, next group id 2, next shape id 1, current
    // group 1 and group count 1.
    const std::vector<uint8_t> header{2, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 20), header);

    SelectionSet loaded;
    // Emptied first, so that the group found afterwards must have come from the payload and not
    // from the constructor.
    loaded.groups.clear();
    ASSERT_TRUE(read(bytes, &loaded));
    expect_same_set(loaded, original);
    EXPECT_FALSE(loaded.has_selection());
    EXPECT_EQ(loaded.coverage_at({0, 0}), 0.0);

    write_selection_set(original, nullptr, {});  // an absent output is simply skipped
}

TEST(SelectionPayloadTest, PopulatedSetRoundTripsBitForBit) {
    const SelectionSet original = populated_set();
    SelectionSet loaded;
    ASSERT_TRUE(read(write(original), &loaded));
    expect_same_set(loaded, original);
    EXPECT_TRUE(loaded.pending_rects.empty());

    // Same bytes again: the writer is a function of the set alone.
    EXPECT_EQ(write(loaded), write(original));

    // The written payload appends; it does not replace what the buffer held.
    std::vector<uint8_t> buffer{0xAB};
    // The byte already in the buffer must stay in front, which is why the expected size is one
    // more than the payload.
    write_selection_set(original, &buffer, {});
    EXPECT_EQ(buffer.size(), 1 + write(original).size());
    EXPECT_EQ(buffer[0], 0xAB);
}

TEST(SelectionPayloadTest, ShapeRecordFieldsSitAtTheirOffsets) {
    SelectionSet set;
    set.shapes.push_back(make_shape(7, 1, 1, 0.5, {{1, 2}, {3, 4}, {5, 6}}));
    set.order = {0};
    // Two different values, neither of them zero, so that a swapped or unwritten origin shows up
    // at its offset.
    const Vec2 origin{-1000, 250};
    const std::vector<uint8_t> bytes = write(set, origin);
    // The shape record follows the header (20), the group (20), the active list (8) and the
    // shape count (4).
    ByteReader r{bytes.data(), bytes.size(), 52};
    uint32_t u = 0;
    double d = 0;
    uint8_t b = 0;
    ASSERT_TRUE(r.read_u32(&u));
    EXPECT_EQ(u, 7u);
    ASSERT_TRUE(r.read_u32(&u));
    EXPECT_EQ(u, 1u);
    ASSERT_TRUE(r.read_u32(&u));
    EXPECT_EQ(u, 1u);
    ASSERT_TRUE(r.read_f64(&d));
    EXPECT_EQ(d, 0.5);
    ASSERT_TRUE(r.read_u8(&b));
    EXPECT_EQ(b, 1);
    ASSERT_TRUE(r.read_u8(&b));
    EXPECT_EQ(b, 1);
    // Three words, the feather and two flag bytes make 12 + 8 + 2 = 22, where the bounds start.
    // Their four doubles end at 22 + 32 = 54, the place of the origin.
    r.pos = 52 + 22;
    ASSERT_TRUE(r.read_f64(&d));
    EXPECT_EQ(d, 0.5);  // bounds min x = 1 - feather
    r.pos = 52 + 54;    // origin: the document's, since the shape has no anchor copy
    ASSERT_TRUE(r.read_f64(&d));
    EXPECT_EQ(d, -1000.0);
    ASSERT_TRUE(r.read_f64(&d));
    EXPECT_EQ(d, 250.0);
    ASSERT_TRUE(r.read_u32(&u));
    EXPECT_EQ(u, 3u);
    ASSERT_TRUE(r.read_f64(&d));
    EXPECT_EQ(d, 1.0);
    // The shape record has 54 + 16 + 4 = 74 bytes before its points. After the three points come
    // the order count, its single entry, and the cursor and floor together.
    EXPECT_EQ(bytes.size(), 52u + 74u + 3u * 16u + 4u + 4u + 16u);
}

TEST(SelectionPayloadTest, AnchoredShapesAreWrittenFromTheirExactCopy) {
    SelectionSet set = populated_set();
    // Copied before the move, as translate changes the set in place.
    const SelectionSet at_zero = set;
    const Vec2 there{1000.25, -77.125};
    set.translate({0, 0}, there);
    // Without this check the comparisons below could pass even if the move had never made an exact
    // copy.
    ASSERT_FALSE(set.shapes[0].anchor_points.empty());

    // Written from the moved set, the payload carries the original points with origin (0, 0):
    // the same bytes as the unmoved set written in its own origin.
    EXPECT_EQ(write(set, there), write(at_zero, {0, 0}));

    // Read into the moved origin, the shapes equal the moved ones, anchor copies included.
    SelectionSet loaded;
    ASSERT_TRUE(read(write(set, there), &loaded, there));
    // The payload's origin (0, 0) differs from the reading origin, so reading performs the same
    // move as translate did and must round the same way.
    expect_same_set(loaded, set);

    // Read into the original origin, they come back exactly as they started.
    ASSERT_TRUE(read(write(set, there), &loaded, {0, 0}));
    expect_same_set(loaded, at_zero);
}

TEST(SelectionPayloadTest, VersionOneLoadsTranslatedFromTheZeroOrigin) {
    RawPayload v1;
    v1.version = 1;
    v1.shapes[0].points = {{0.1, 0.1}, {10.7, 0.1}, {10.7, 9.9}};
    v1.shapes[0].bounds = {-5, -5, 50, 50};  // deliberately not the points' box
    // The same content under both versions: with origin (0, 0) spelled out, version 2 has to load
    // exactly like version 1, where that origin is implied.
    RawPayload v2 = v1;
    v2.version = 2;
    v2.shapes[0].origin = {0, 0};
    EXPECT_EQ(encode(v2).size(), encode(v1).size() + 16);

    // In the zero origin, nothing moves and the bounds stay as read.
    SelectionSet from_v1;
    SelectionSet from_v2;
    ASSERT_TRUE(read(encode(v1), &from_v1));
    ASSERT_TRUE(read(encode(v2), &from_v2));
    expect_same_set(from_v1, from_v2);
    // These bounds do not fit the points, so finding them again shows that a read without a move
    // does not recompute them.
    expect_same_rect(from_v1.shapes[0].bounds, WorldRect{-5, -5, 50, 50});
    expect_same_points(from_v1.shapes[0].points, v1.shapes[0].points);

    // In another origin, the points move, the bounds are recomputed and the exact copy kept.
    const Vec2 there{1000, -3};
    ASSERT_TRUE(read(encode(v1), &from_v1, there));
    ASSERT_TRUE(read(encode(v2), &from_v2, there));
    expect_same_set(from_v1, from_v2);
    const SelectionShape& shape = from_v1.shapes[0];
    // The expected sums are written as origin plus coordinate rather than as rounded literals, so
    // they go through the same double addition and can match bit for bit.
    expect_same_points(shape.points,
                       {{1000 + 0.1, -3 + 0.1}, {1000 + 10.7, -3 + 0.1}, {1000 + 10.7, -3 + 9.9}});
    expect_same_rect(shape.bounds, polygon_bounds(shape.points, 0));
    expect_same_points(shape.anchor_points, v1.shapes[0].points);
    EXPECT_EQ(shape.anchor_origin, (Vec2{0, 0}));
}

TEST(SelectionPayloadTest, MalformedPayloadsAreRefusedAndLeaveTheSetAlone) {
    struct Case {
        const char* name;
        // A plain function pointer is enough because the lambdas capture nothing. Each one damages
        // an otherwise valid payload.
        void (*change)(RawPayload&);
    };
    const Case cases[] = {
        {"version 0", [](RawPayload& p) { p.version = 0; }},
        {"version 3", [](RawPayload& p) { p.version = 3; }},
        {"100,001 groups", [](RawPayload& p) { p.group_count = 100001; }},
        {"name longer than the bytes left", [](RawPayload& p) { p.groups[0].name_length = 4096; }},
        {"100,001 active ids", [](RawPayload& p) { p.active_count = 100001; }},
        {"1,000,001 shapes", [](RawPayload& p) { p.shape_count = 1000001; }},
        {"more shapes than bytes", [](RawPayload& p) { p.shape_count = 2; }},
        {"1,000,001 points", [](RawPayload& p) { p.shapes[0].point_count = 1000001; }},
        {"more points than bytes", [](RawPayload& p) { p.shapes[0].point_count = 100; }},
        {"mode 4", [](RawPayload& p) { p.shapes[0].mode = 4; }},
        {"mode -1", [](RawPayload& p) { p.shapes[0].mode = 0xFFFFFFFFu; }},
        {"origin x NaN", [](RawPayload& p) { p.shapes[0].origin.x = kNaN; }},
        {"origin y infinite", [](RawPayload& p) { p.shapes[0].origin.y = -kInf; }},
        {"order longer than shapes",
         [](RawPayload& p) {
             // Both indices are valid, but there is only one shape, so the length of the list
             // alone has to cause the refusal.
             p.order = {0, 0};
         }},
        {"order index -1", [](RawPayload& p) { p.order = {0xFFFFFFFFu}; }},
        {"order index = shape count", [](RawPayload& p) { p.order = {1}; }},
    };
    // The control case: if the unchanged payload did not load, each refusal below could have some
    // other cause and would prove nothing.
    ASSERT_TRUE([] {
        SelectionSet probe;
        return read(encode(RawPayload{}), &probe);
    }()) << "the unchanged payload must load";

    const SelectionSet untouched = populated_set();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RawPayload payload;
        c.change(payload);
        // Starts from a set unlike anything in the payload, so a reader that filled in some fields
        // before refusing would be noticed.
        SelectionSet out = untouched;
        EXPECT_FALSE(read(encode(payload), &out));
        expect_same_set(out, untouched);
    }
}

TEST(SelectionPayloadTest, EveryTruncationIsRefused) {
    // The populated set has entries in every list, so the cuts fall inside groups, active ids,
    // shapes, points and order as well as in the fixed fields.
    const std::vector<uint8_t> full = write(populated_set(), {3, 4});
    const SelectionSet untouched;
    // Starts at 0, the empty payload, and ends one byte short of the full one.
    for (size_t length = 0; length < full.size(); ++length) {
        SCOPED_TRACE(testing::Message() << "length " << length);
        SelectionSet out = untouched;
        EXPECT_FALSE(read_selection_set(full.data(), length, &out, {3, 4}));
        expect_same_set(out, untouched);
    }
    SelectionSet out;
    // A null on either side is refused, even with a length that would otherwise be right.
    EXPECT_FALSE(read_selection_set(nullptr, full.size(), &out, {}));
    EXPECT_FALSE(read_selection_set(full.data(), full.size(), nullptr, {}));
    // Trailing bytes are ignored.
    std::vector<uint8_t> longer = full;
    longer.insert(longer.end(), {1, 2, 3});
    EXPECT_TRUE(read(longer, &out, {3, 4}));
}

TEST(SelectionPayloadTest, HostileCountsAreRefusedBeforeAnyLargeAllocation) {
    struct Case {
        const char* name;
        void (*change)(RawPayload&);
    };
    // Each count is within its fixed ceiling but far beyond what the payload holds.
    const Case cases[] = {
        {"100,000 groups", [](RawPayload& p) { p.group_count = 100000; }},
        {"100,000 active ids", [](RawPayload& p) { p.active_count = 100000; }},
        {"1,000,000 shapes", [](RawPayload& p) { p.shape_count = 1000000; }},
        {"1,000,000 points", [](RawPayload& p) { p.shapes[0].point_count = 1000000; }},
        {"1,000,000 order entries",
         [](RawPayload& p) {
             p.shape_count = 1000000;
             p.order_count = 1000000;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RawPayload payload;
        c.change(payload);
        // Encoded before the probe exists, so that building the payload takes no part in the
        // measurement.
        const std::vector<uint8_t> bytes = encode(payload);
        SelectionSet out;
        bool loaded = true;
        std::size_t largest = 0;
        {
            // The inner block limits the probe's lifetime to the read. Its result is copied out
            // before it goes away, and the expectations run afterwards.
            AllocationProbe probe;
            loaded = read(bytes, &out);
            largest = probe.largest();
        }
        EXPECT_FALSE(loaded);
        // A payload of a few hundred bytes never justifies more than a few kilobytes.
        EXPECT_LT(largest, 16u * 1024u) << "payload of " << bytes.size() << " bytes";
    }
}

TEST(SelectionPayloadTest, CursorsAreClampedAndMissingGroupsRestored) {
    RawPayload payload;
    // The added shapes repeat id 1 of the first; the reader does not refuse duplicate ids.
    payload.shapes.push_back(RawShape{});
    payload.shapes.push_back(RawShape{});
    payload.order = {2, 0, 1};
    payload.cursor = 10;
    payload.floor = 20;
    SelectionSet out;
    ASSERT_TRUE(read(encode(payload), &out));
    // The order has three entries, so cursor 10 and floor 20 are both brought down to 3. The
    // second read, with 2 and 1, shows that values in range are kept.
    EXPECT_EQ(out.order_cursor, 3u);
    EXPECT_EQ(out.order_floor, 3u);
    payload.cursor = 2;
    payload.floor = 1;
    ASSERT_TRUE(read(encode(payload), &out));
    EXPECT_EQ(out.order_cursor, 2u);
    EXPECT_EQ(out.order_floor, 1u);

    struct Case {
        uint32_t next_group_id;
        int32_t expected_next_group_id;
    };
    // The restored group takes id 1, so the next id has to be at least 2. Zero is too low, and
    // 0x80000000 is negative as a signed 32-bit number, so both become 2, while 7 is usable and
    // stays.
    for (const Case c : {Case{0, 2}, Case{0x80000000u, 2}, Case{7, 7}}) {
        SCOPED_TRACE(testing::Message() << "next_group_id " << c.next_group_id);
        RawPayload bare;
        bare.groups.clear();
        bare.active.clear();
        bare.next_group_id = c.next_group_id;
        // Group 9 does not exist either, so the current group must move to the restored one.
        bare.current_group_id = 9;
        ASSERT_TRUE(read(encode(bare), &out));
        ASSERT_EQ(out.groups.size(), 1u);
        EXPECT_EQ(out.groups[0].id, 1);
        EXPECT_EQ(out.groups[0].name, "Selection 1");
        EXPECT_TRUE(out.groups[0].enabled);
        EXPECT_EQ(out.active_group_ids, std::vector<int32_t>{1});
        EXPECT_EQ(out.current_group_id, 1);
        EXPECT_EQ(out.next_group_id, c.expected_next_group_id);
        EXPECT_TRUE(out.has_selection());  // the shape in group 1 now counts
    }

    // A current group that names no group falls back to the first one; flags read any
    // non-zero byte as true.
    RawPayload stray;
    // Neither group has id 1, though the active list and the shape still refer to it; the payload
    // loads even so. Flag bytes 0 and 9 test both sides of the conversion to bool.
    stray.groups = {RawGroup{4, "a", 0, std::nullopt}, RawGroup{6, "b", 9, std::nullopt}};
    stray.current_group_id = 5;
    stray.shapes[0].enabled = 2;
    stray.shapes[0].visible = 0;
    ASSERT_TRUE(read(encode(stray), &out));
    EXPECT_EQ(out.current_group_id, 4);
    EXPECT_FALSE(out.groups[0].enabled);
    EXPECT_TRUE(out.groups[1].enabled);
    EXPECT_TRUE(out.shapes[0].enabled);
    EXPECT_FALSE(out.shapes[0].visible);
}

TEST(SelectionMoveTest, MovingAwayAndBackIsBitExact) {
    SelectionSet set = populated_set();
    const SelectionSet original = set;
    // Only here to show that a move discards pending rectangles.
    set.pending_rects.push_back(WorldRect{0, 0, 1, 1});

    set.translate({0, 0}, {1000, 0});
    EXPECT_TRUE(set.pending_rects.empty());
    const SelectionShape& moved = set.shapes[0];
    expect_same_points(moved.anchor_points, original.shapes[0].points);
    EXPECT_EQ(moved.anchor_origin, (Vec2{0, 0}));
    // The first move adds the new origin to the exact coordinate, so the same sum written here
    // must match to the last bit.
    EXPECT_EQ(moved.points[0].x, 1000 + 0.1);
    expect_same_rect(moved.bounds, polygon_bounds(moved.points, moved.feather));

    // A detour through origins whose sums round differently still lands exactly.
    set.translate({1000, 0}, {-3.3e7, 0.7});
    set.translate({-3.3e7, 0.7}, {1e-3, -1e9});
    set.translate({1e-3, -1e9}, {0, 0});
    for (const SelectionShape& shape : set.shapes) {
        EXPECT_TRUE(shape.anchor_points.empty());
        // Clearing the copy is not enough: its memory has to be released too, so a shape that is
        // back home costs nothing extra.
        EXPECT_EQ(shape.anchor_points.capacity(), 0u);
    }
    expect_same_set(set, original);
}

TEST(SelectionMoveTest, StayingPutChangesNothingAndNullIsIgnored) {
    SelectionShape shape = make_shape(1, 1, 0, 0, {{0, 0}, {4, 0}, {4, 4}});
    shape.bounds = WorldRect{-9, -9, 9, 9};  // stale on purpose: a no-op move keeps it
    // Equal origins must return before anything is touched. A move that ran anyway would recompute
    // the stale bounds and create an exact copy.
    SelectionShape::move_by(&shape, {5, 5}, {5, 5});
    EXPECT_TRUE(shape.anchor_points.empty());
    EXPECT_EQ(shape.bounds, (WorldRect{-9, -9, 9, 9}));
    SelectionShape::move_by(nullptr, {0, 0}, {1, 1});

    // A NaN origin never equals itself, so it moves (to NaN) rather than being skipped, and
    // the exact copy still brings the shape back.
    SelectionShape::move_by(&shape, {0, 0}, {kNaN, 0});
    EXPECT_TRUE(std::isnan(shape.points[0].x));
    // The points hold NaN by now and cannot be moved back by arithmetic. The destination equals
    // the anchor origin (0, 0), so they are restored from the copy, which is then dropped.
    SelectionShape::move_by(&shape, {kNaN, 0}, {0, 0});
    expect_same_points(shape.points, {{0, 0}, {4, 0}, {4, 4}});
    EXPECT_TRUE(shape.anchor_points.empty());
}

TEST(SelectionMoveTest, PolygonBoundsInflateByNonNegativeFeather) {
    struct Case {
        const char* name;
        std::vector<Vec2> points;
        double feather;
        WorldRect expected;
    };
    // Feather widens the box on all four sides: with 1.5, x from -3 to 5 becomes -4.5 to 6.5.
    // Negative and NaN feathers count as 0, so the box never gets smaller than the points. Without
    // points the result is the zero rectangle, and the feather of 5 is not applied to it.
    const Case cases[] = {
        {"no points", {}, 5, WorldRect{0, 0, 0, 0}},
        {"triangle", {{1, 2}, {-3, 8}, {5, -1}}, 0, WorldRect{-3, -1, 5, 8}},
        {"feathered", {{1, 2}, {-3, 8}, {5, -1}}, 1.5, WorldRect{-4.5, -2.5, 6.5, 9.5}},
        {"negative feather", {{1, 2}, {-3, 8}}, -4, WorldRect{-3, 2, 1, 8}},
        {"NaN feather", {{1, 2}, {-3, 8}}, kNaN, WorldRect{-3, 2, 1, 8}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(polygon_bounds(c.points, c.feather), c.expected);
    }
}

}  // namespace
}  // namespace tarnwick
