/*
 * Checks the byte encoding that writers append to a vector and readers take back from a span of
 * memory. Numbers are little-endian, strings carry a 32-bit byte count in front, and chunks carry
 * a four-byte tag and a 32-bit length. A reader moves its position only past what it has consumed,
 * so most tests look at the position as well as the result. Much of the work is at the edges:
 * short input, null pointers, and counts or positions large enough to wrap 64-bit arithmetic.
 */
#include "foundation/byte_io.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace tarnwick {
namespace {

using Bytes = std::vector<uint8_t>;

TEST(ByteWriter, AppendsLittleEndianEncodings) {
    struct Case {
        const char* name;
        // The writer is passed by value. It holds only a pointer to the vector, so a copy appends
        // to the same bytes.
        std::function<void(ByteWriter)> append;
        Bytes expected;
    };
    // Doubles are stored as their IEEE 754 bits, low byte first: 1.0 is 0x3FF0000000000000, so the
    // bytes that are not zero, F0 3F, come last. The string holding a zero byte is built with an
    // explicit length, because a plain literal would end there.
    const Case cases[] = {
        {"u8", [](ByteWriter w) { append_u8(w, 0xAB); }, {0xAB}},
        {"u32 258", [](ByteWriter w) { append_u32(w, 258); }, {2, 1, 0, 0}},
        {"u32 max", [](ByteWriter w) { append_u32(w, 0xFFFFFFFFu); }, {0xFF, 0xFF, 0xFF, 0xFF}},
        {"u32 byte order",
         [](ByteWriter w) { append_u32(w, 0x12345678u); },
         {0x78, 0x56, 0x34, 0x12}},
        {"i32 -1", [](ByteWriter w) { append_i32(w, -1); }, {0xFF, 0xFF, 0xFF, 0xFF}},
        {"i32 min",
         [](ByteWriter w) { append_i32(w, std::numeric_limits<int32_t>::min()); },
         {0, 0, 0, 0x80}},
        {"u64",
         [](ByteWriter w) { append_u64(w, 0x0102030405060708ull); },
         {8, 7, 6, 5, 4, 3, 2, 1}},
        {"f64 1.0", [](ByteWriter w) { append_f64(w, 1.0); }, {0, 0, 0, 0, 0, 0, 0xF0, 0x3F}},
        {"f64 -2.5", [](ByteWriter w) { append_f64(w, -2.5); }, {0, 0, 0, 0, 0, 0, 0x04, 0xC0}},
        {"string", [](ByteWriter w) { append_string(w, "ab"); }, {2, 0, 0, 0, 'a', 'b'}},
        {"empty string", [](ByteWriter w) { append_string(w, ""); }, {0, 0, 0, 0}},
        {"string keeps bytes unchanged",
         [](ByteWriter w) { append_string(w, std::string("\0\xFF", 2)); },
         {2, 0, 0, 0, 0, 0xFF}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes out = {0x55};  // appends go after existing content
        c.append(ByteWriter{&out});
        Bytes expected = {0x55};
        expected.insert(expected.end(), c.expected.begin(), c.expected.end());
        EXPECT_EQ(out, expected);

        // The same append through a null writer is a no-op, not a crash.
        c.append(ByteWriter{});
    }
}

TEST(ByteWriter, ChunkFramesPayloadWithTagAndLength) {
    Bytes out;
    append_chunk(&out, "DOCM", {});
    EXPECT_EQ(out, (Bytes{'D', 'O', 'C', 'M', 0, 0, 0, 0}));

    Bytes payload(300, 0x7E);
    append_chunk(&out, "STRK", payload);
    // The first chunk is a bare 8-byte header, and the second adds its own header and 300 payload
    // bytes. The length 300 is 0x12C, stored as 2C 01 00 00.
    ASSERT_EQ(out.size(), 8u + 8u + 300u);
    EXPECT_EQ(Bytes(out.begin() + 8, out.begin() + 16),
              (Bytes{'S', 'T', 'R', 'K', 0x2C, 0x01, 0, 0}));
    EXPECT_EQ(Bytes(out.begin() + 16, out.end()), payload);

    append_chunk(nullptr, "DOCM", payload);  // null target: nothing happens
}

// A short tag is filled up with zero bytes and a long one is cut to four, so the length is found
// at offset 4 either way.
TEST(ByteWriter, MalformedChunkTagStillFramesEightBytes) {
    Bytes out;
    append_chunk(&out, "AB", {1});
    append_chunk(&out, "TOOLONG", {});
    EXPECT_EQ(out, (Bytes{'A', 'B', 0, 0, 1, 0, 0, 0, 1, 'T', 'O', 'O', 'L', 0, 0, 0, 0}));
}

// The reader only points into `bytes`, so the vector must outlive it and must not be resized
// meanwhile.
ByteReader reader_over(const Bytes& bytes) {
    return ByteReader{bytes.data(), bytes.size()};
}

TEST(ByteReader, RoundTripsEveryWriter) {
    Bytes bytes;
    ByteWriter w{&bytes};
    append_u8(w, 200);
    append_u32(w, 0xDEADBEEFu);
    append_i32(w, -123456);
    append_u64(w, 0xFEDCBA9876543210ull);
    append_f64(w, -0.0);
    append_f64(w, std::numeric_limits<double>::infinity());
    append_f64(w, 0.1);
    append_string(w, "tarnwick");
    append_string(w, "");

    ByteReader r = reader_over(bytes);
    uint8_t u8 = 0;
    uint32_t u32 = 0;
    int32_t i32 = 0;
    uint64_t u64 = 0;
    double f = 0;
    // Starts with text so that reading a string proves the old content is replaced, down to the
    // empty string at the end.
    std::string s = "junk";
    ASSERT_TRUE(r.read_u8(&u8));
    EXPECT_EQ(u8, 200);
    ASSERT_TRUE(r.read_u32(&u32));
    EXPECT_EQ(u32, 0xDEADBEEFu);
    ASSERT_TRUE(r.read_i32(&i32));
    EXPECT_EQ(i32, -123456);
    ASSERT_TRUE(r.read_u64(&u64));
    EXPECT_EQ(u64, 0xFEDCBA9876543210ull);
    ASSERT_TRUE(r.read_f64(&f));
    // -0.0 compares equal to 0.0, so the sign bit has to be checked separately.
    EXPECT_TRUE(f == 0.0 && std::signbit(f));
    ASSERT_TRUE(r.read_f64(&f));
    EXPECT_EQ(f, std::numeric_limits<double>::infinity());
    ASSERT_TRUE(r.read_u64(&u64));  // doubles may also be read as raw bits
    EXPECT_EQ(u64, 0x3FB999999999999Aull);
    ASSERT_TRUE(r.read_string(&s));
    EXPECT_EQ(s, "tarnwick");
    ASSERT_TRUE(r.read_string(&s));
    EXPECT_EQ(s, "");
    EXPECT_EQ(r.pos, bytes.size());
    EXPECT_EQ(r.remaining(), 0u);
    EXPECT_FALSE(r.read_u8(&u8));
}

// Every fixed-size read that would pass the end fails, leaves pos alone and
// leaves the destination untouched, at every offset near the end.
TEST(ByteReader, ShortReadsFailWithoutMoving) {
    const Bytes bytes = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    struct Case {
        const char* name;
        uint64_t width;
        // Returns true if the read succeeded or if it changed the destination. False therefore
        // means both that it failed and that it left the value alone.
        std::function<bool(ByteReader&)> read;
    };
    const Case cases[] = {
        {"u8", 1,
         [](ByteReader& r) {
             uint8_t v = 0xEE;
             return r.read_u8(&v) || v != 0xEE;
         }},
        {"u32", 4,
         [](ByteReader& r) {
             uint32_t v = 0xEEEEEEEE;
             return r.read_u32(&v) || v != 0xEEEEEEEE;
         }},
        {"i32", 4,
         [](ByteReader& r) {
             int32_t v = -7;
             return r.read_i32(&v) || v != -7;
         }},
        {"u64", 8,
         [](ByteReader& r) {
             uint64_t v = 77;
             return r.read_u64(&v) || v != 77;
         }},
        {"f64", 8,
         [](ByteReader& r) {
             double v = 7.5;
             return r.read_f64(&v) || v != 7.5;
         }},
        {"bytes 5", 5,
         [](ByteReader& r) {
             uint8_t v[5] = {9, 9, 9, 9, 9};
             return r.read_bytes(v, 5) || v[0] != 9 || v[4] != 9;
         }},
    };
    for (const Case& c : cases) {
        // Goes two past the end, so positions outside the data are covered too. With nine bytes a
        // 4-byte read fits at 0 to 5 and must fail from 6 on.
        for (uint64_t start = 0; start <= bytes.size() + 2; ++start) {
            SCOPED_TRACE(testing::Message() << c.name << " at " << start);
            ByteReader r = reader_over(bytes);
            r.pos = start;
            // The position is compared first because the subtraction is unsigned: 9 - 10 would
            // wrap to a huge count and seem to fit.
            const bool fits = start <= bytes.size() && bytes.size() - start >= c.width;
            if (fits) {
                ByteReader probe = r;
                EXPECT_TRUE(c.read(probe));  // "true" here means the read moved or wrote
                EXPECT_EQ(probe.pos, start + c.width);
            } else {
                EXPECT_FALSE(c.read(r));
                EXPECT_EQ(r.pos, start);
            }
        }
    }
}

TEST(ByteReader, ThreeBytes) {
    const Bytes bytes = {10, 20, 30};
    ByteReader r = reader_over(bytes);
    uint32_t u32 = 0;
    // A failed wide read uses up nothing, so the same three bytes can still be read one at a time.
    EXPECT_FALSE(r.read_u32(&u32));
    EXPECT_EQ(r.pos, 0u);
    uint8_t b = 0;
    for (uint8_t expected : bytes) {
        ASSERT_TRUE(r.read_u8(&b));
        EXPECT_EQ(b, expected);
    }
    EXPECT_FALSE(r.read_u8(&b));
    EXPECT_EQ(r.pos, 3u);
}

TEST(ByteReader, ReadBytesEdgeCases) {
    const Bytes bytes = {1, 2, 3};
    ByteReader r = reader_over(bytes);
    EXPECT_TRUE(r.read_bytes(nullptr, 0));
    EXPECT_EQ(r.pos, 0u);
    // Null is accepted only together with a count of zero.
    EXPECT_FALSE(r.read_bytes(nullptr, 1));
    EXPECT_EQ(r.pos, 0u);
    uint8_t out[3] = {};
    EXPECT_TRUE(r.read_bytes(out, 3));
    EXPECT_EQ(out[2], 3);
    EXPECT_TRUE(r.read_bytes(out, 0));  // at the end, an empty read still succeeds
    EXPECT_FALSE(r.read_bytes(out, 1));
    EXPECT_EQ(r.pos, 3u);

    // A count near 2^64 must not wrap the bounds test.
    ByteReader huge = reader_over(bytes);
    huge.pos = 1;
    // 1 + (2^64 - 1) wraps to 0, so a test of the form `pos + count <= size` would let this
    // through.
    EXPECT_FALSE(huge.read_bytes(out, std::numeric_limits<uint64_t>::max()));
    EXPECT_EQ(huge.pos, 1u);

    // A reader built without data behaves like one over empty input.
    ByteReader empty;
    EXPECT_TRUE(empty.read_bytes(nullptr, 0));
    EXPECT_FALSE(empty.read_u8(out));
}

TEST(ByteReader, NullDestinationsFailWithoutMoving) {
    const Bytes bytes(16, 1);
    ByteReader r = reader_over(bytes);
    EXPECT_FALSE(r.read_u8(nullptr));
    EXPECT_FALSE(r.read_u32(nullptr));
    EXPECT_FALSE(r.read_i32(nullptr));
    EXPECT_FALSE(r.read_u64(nullptr));
    EXPECT_FALSE(r.read_f64(nullptr));
    // The null check comes before the count is read. Otherwise the count 0x01010101 would be
    // consumed and leave the position at 4.
    EXPECT_FALSE(r.read_string(nullptr));
    EXPECT_EQ(r.pos, 0u);
}

TEST(ByteReader, StringRecords) {
    struct Case {
        const char* name;
        Bytes bytes;
        bool ok;
        // A count that promises more than is left fails after being consumed, so the position
        // stays at 4; a count field that is itself cut short leaves it at 0.
        uint64_t pos_after;
        std::string text_after;  // the string starts as "keep"
    };
    const Case cases[] = {
        {"count 0", {0, 0, 0, 0, 'x'}, true, 4, ""},
        {"count 2", {2, 0, 0, 0, 'h', 'i', 'x'}, true, 6, "hi"},
        {"count exactly the rest", {3, 0, 0, 0, 'a', 'b', 'c'}, true, 7, "abc"},
        {"count 10 with 6 bytes after it", {10, 0, 0, 0, 1, 2, 3, 4, 5, 6}, false, 4, "keep"},
        {"count 2^32-1", {0xFF, 0xFF, 0xFF, 0xFF, 1}, false, 4, "keep"},
        {"count field cut short", {1, 0, 0}, false, 0, "keep"},
        {"nothing at all", {}, false, 0, "keep"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ByteReader r = reader_over(c.bytes);
        std::string text = "keep";
        EXPECT_EQ(r.read_string(&text), c.ok);
        EXPECT_EQ(r.pos, c.pos_after);
        EXPECT_EQ(text, c.text_after);
    }
}

TEST(ByteReader, PositionBeyondSize) {
    const Bytes bytes(8, 0);
    ByteReader r = reader_over(bytes);
    r.pos = 9;
    // Must give zero: the unsigned 8 - 9 would wrap to almost 2^64.
    EXPECT_EQ(r.remaining(), 0u);
    uint8_t b;
    uint32_t u32;
    uint64_t u64;
    std::string s;
    EXPECT_FALSE(r.read_u8(&b));
    EXPECT_FALSE(r.read_u32(&u32));
    EXPECT_FALSE(r.read_u64(&u64));
    EXPECT_FALSE(r.read_string(&s));
    // Outside the data even an empty read fails, while exactly at the end it succeeds.
    EXPECT_FALSE(r.read_bytes(&b, 0));
    EXPECT_EQ(r.pos, 9u);

    // Adding 8 to this position wraps to 7, which would look like a place inside the eight bytes.
    r.pos = std::numeric_limits<uint64_t>::max();
    EXPECT_EQ(r.remaining(), 0u);
    EXPECT_FALSE(r.read_u64(&u64));
}

}  // namespace
}  // namespace tarnwick
