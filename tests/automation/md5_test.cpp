#include "automation/md5.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace agentdrive {
namespace {

using Bytes = std::vector<std::uint8_t>;

std::string md5_of(const void* data, std::size_t size) {
    Md5Context context;
    md5_update(context, data, size);
    Md5Digest digest;
    md5_final(context, digest);
    return md5_hex(digest);
}

std::string md5_of(const std::string& text) {
    return md5_of(text.data(), text.size());
}

Bytes seeded_bytes(std::size_t size, std::uint32_t seed) {
    std::mt19937 random(seed);
    Bytes bytes(size);
    for (std::uint8_t& b : bytes) b = static_cast<std::uint8_t>(random());
    return bytes;
}

TEST(Md5, KnownAnswers) {
    struct Case {
        std::string message;
        const char* digest;
    };
    // The test suite of RFC 1321, then runs of "a" on each side of the padding boundaries (56
    // bytes leave no room for the length; 64 and 128 fill whole blocks), checked with md5sum.
    const Case cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
        {std::string(55, 'a'), "ef1772b6dff9a122358552954ad0df65"},
        {std::string(56, 'a'), "3b0c8ac703f828b04c6c197006d17218"},
        {std::string(57, 'a'), "652b906d60af96844ebd21b674f35e93"},
        {std::string(63, 'a'), "b06521f39153d618550606be297466d5"},
        {std::string(64, 'a'), "014842d480b571495a4a0363793f7367"},
        {std::string(65, 'a'), "c743a45e0d2e6a95cb859adae0248435"},
        {std::string(119, 'a'), "8a7bd0732ed6a28ce75f6dabc90e1613"},
        {std::string(120, 'a'), "5f61c0ccad4cac44c75ff505e1f1e537"},
        {std::string(128, 'a'), "e510683b3f5ffe4093d021808bc6ff70"},
        {std::string(1000000, 'a'), "7707d6ae4e027c70eea2a935c2296f21"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message.size() > 80 ? std::to_string(c.message.size()) + " bytes"
                                           : "\"" + c.message + "\"");
        EXPECT_EQ(md5_of(c.message), c.digest);
    }
}

TEST(Md5, FeedingInPiecesGivesTheOneShotDigest) {
    // Long enough that every piece size crosses block boundaries at many offsets, and not a
    // multiple of 64 so that the final partial block differs between splits.
    const Bytes message = seeded_bytes(1000, 37);
    const std::string one_shot = md5_of(message.data(), message.size());
    for (std::size_t piece = 1; piece <= 130; ++piece) {
        SCOPED_TRACE("pieces of " + std::to_string(piece));
        Md5Context context;
        for (std::size_t at = 0; at < message.size(); at += piece) {
            md5_update(context, message.data() + at, std::min(piece, message.size() - at));
        }
        EXPECT_EQ(context.count, message.size());
        Md5Digest digest;
        md5_final(context, digest);
        EXPECT_EQ(md5_hex(digest), one_shot);
    }
    // Uneven pieces, empty ones included.
    std::mt19937 random(5);
    for (int round = 0; round < 20; ++round) {
        Md5Context context;
        std::size_t at = 0;
        while (at < message.size()) {
            const std::size_t piece = std::min<std::size_t>(random() % 150, message.size() - at);
            md5_update(context, message.data() + at, piece);
            at += piece;
            ASSERT_LT(context.fill, 64u);
        }
        Md5Digest digest;
        md5_final(context, digest);
        EXPECT_EQ(md5_hex(digest), one_shot) << "round " << round;
    }
}

TEST(Md5, HexIsLowerCaseHighNibbleFirst) {
    const Md5Digest digest{0x00, 0x0f, 0xa0, 0x33, 0x44, 0x55, 0x66, 0x77,
                           0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff};
    EXPECT_EQ(md5_hex(digest), "000fa033445566778899aabbccddeeff");
}

// The picture as the protocol hashes it: R,G,B,A, rows packed, from a B,G,R,A buffer.
Bytes packed_rgba(const Bytes& bgra, int width, int height, int stride) {
    Bytes rgba;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const std::uint8_t* p = bgra.data() + static_cast<std::size_t>(y) * stride + 4 * x;
            rgba.insert(rgba.end(), {p[2], p[1], p[0], p[3]});
        }
    }
    return rgba;
}

TEST(Md5PixelHash, EqualsTheMd5OfPackedRgbaBytes) {
    struct Case {
        int width;
        int height;
        int padding;  // bytes after each row's pixels
    };
    // Widths around the 256-pixel staging, odd paddings, a single row and a single column.
    const Case cases[] = {{1, 1, 0},   {1, 9, 3},    {37, 5, 12}, {16, 4, 0},
                          {255, 2, 4}, {256, 2, 0},  {257, 3, 1}, {300, 3, 60},
                          {600, 1, 0}, {1000, 2, 8}, {5, 33, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height) + " padding " +
                     std::to_string(c.padding));
        const int stride = c.width * 4 + c.padding;
        const Bytes bgra = seeded_bytes(static_cast<std::size_t>(stride) * c.height,
                                        static_cast<std::uint32_t>(c.width * 7 + c.height));
        const Bytes rgba = packed_rgba(bgra, c.width, c.height, stride);
        const std::string expected = md5_of(rgba.data(), rgba.size());
        EXPECT_EQ(md5_pixel_hash(bgra.data(), c.width, c.height, stride), expected);
        if (c.padding == 0) {
            EXPECT_EQ(md5_pixel_hash(bgra.data(), c.width, c.height, 0), expected);
        }

        // The padding bytes are not hashed.
        Bytes repainted = bgra;
        for (int y = 0; y < c.height; ++y) {
            for (int i = c.width * 4; i < stride; ++i) repainted[y * stride + i] ^= 0x5a;
        }
        EXPECT_EQ(md5_pixel_hash(repainted.data(), c.width, c.height, stride), expected);
    }
}

TEST(Md5PixelHash, KnownPixelAndChannelOrder) {
    // Opaque red stored B,G,R,A is hashed as FF 00 00 FF (md5sum of those four bytes).
    const std::uint8_t red[4] = {0x00, 0x00, 0xff, 0xff};
    EXPECT_EQ(md5_pixel_hash(red, 1, 1, 0), "4bcd779a6d1cb005a4731d447682d40b");
    // Alpha is hashed as stored: the same colour with another alpha is another picture.
    const std::uint8_t clear_red[4] = {0x00, 0x00, 0xff, 0x00};
    EXPECT_NE(md5_pixel_hash(clear_red, 1, 1, 0), md5_pixel_hash(red, 1, 1, 0));
    // Swapping red and blue in storage changes the hash: the order is not ignored.
    const std::uint8_t blue[4] = {0xff, 0x00, 0x00, 0xff};
    EXPECT_NE(md5_pixel_hash(blue, 1, 1, 0), md5_pixel_hash(red, 1, 1, 0));
}

TEST(Md5PixelHash, EmptyPictureIsTheMd5OfNothing) {
    const std::string empty = "d41d8cd98f00b204e9800998ecf8427e";
    const std::uint8_t pixel[4] = {1, 2, 3, 4};
    EXPECT_EQ(md5_pixel_hash(nullptr, 0, 0, 0), empty);
    EXPECT_EQ(md5_pixel_hash(pixel, 0, 5, 0), empty);
    EXPECT_EQ(md5_pixel_hash(pixel, 5, 0, 20), empty);
    EXPECT_EQ(md5_pixel_hash(pixel, -1, 1, 0), empty);
    EXPECT_EQ(md5_pixel_hash(pixel, 1, -3, 4), empty);
}

}  // namespace
}  // namespace agentdrive
