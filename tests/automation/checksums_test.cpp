#include "automation/checksums.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "automation/stored_png_reader.h"

#if defined(DRAWMERE_TEST_ZLIB)
#include <zlib.h>
#endif

namespace agentdrive {
namespace {

using png_test::reference_adler32;
using png_test::reference_crc32;
using Bytes = std::vector<std::uint8_t>;

Bytes bytes_of(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

TEST(Checksums, KnownAnswers) {
    struct Case {
        Bytes message;
        std::uint32_t crc;
        std::uint32_t adler;
    };
    // Check values of the CRC-32 catalogue and RFC 1950 examples; the run of 0xFF bytes is the
    // worst case for the deferred Adler-32 reduction. Checked with Python's zlib.
    const Case cases[] = {
        {{}, 0x00000000u, 0x00000001u},
        {bytes_of("123456789"), 0xCBF43926u, 0x091E01DEu},
        {bytes_of("Wikipedia"), 0xADAAC02Eu, 0x11E60398u},
        {bytes_of("The quick brown fox jumps over the lazy dog"), 0x414FA339u, 0x5BDC0FDAu},
        {Bytes(100000, 0xFF), 0x68C6CEC4u, 0x149A302Cu},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.message.size()) + " bytes");
        EXPECT_EQ(crc32_update(0, c.message.data(), c.message.size()), c.crc);
        EXPECT_EQ(adler32_update(1, c.message.data(), c.message.size()), c.adler);
        EXPECT_EQ(reference_crc32(c.message), c.crc);
        EXPECT_EQ(reference_adler32(c.message), c.adler);
    }
}

TEST(Checksums, MatchTheDefinitionsAndRunAcrossPieces) {
    std::mt19937 random(1950);
    // Lengths around the eight-byte CRC words, its 4096-byte groups of four lanes and the
    // 5552-byte Adler runs, with bytes biased high so that the sums grow as fast as they can;
    // each message starts at every offset within a word, so no start is aligned by chance.
    const std::size_t lengths[] = {1,    7,    8,    9,    15,    16,    17,    31,   100,
                                   1023, 1024, 1025, 4095, 4096,  4097,  4103,  5551, 5552,
                                   5553, 8191, 8192, 8199, 11104, 12295, 16384, 40000};
    for (const std::size_t length : lengths) {
        Bytes storage(length + 8);
        for (std::uint8_t& b : storage) b = static_cast<std::uint8_t>(0xC0 | random());
        for (std::size_t offset = 0; offset < 8; ++offset) {
            SCOPED_TRACE(std::to_string(length) + " bytes at offset " + std::to_string(offset));
            const std::span<const std::uint8_t> message(storage.data() + offset, length);
            const std::uint32_t crc = reference_crc32(message);
            const std::uint32_t adler = reference_adler32(message);
            EXPECT_EQ(crc32_update(0, message.data(), message.size()), crc);
            EXPECT_EQ(adler32_update(1, message.data(), message.size()), adler);
            // Any split point continues to the same result.
            const std::size_t split = random() % (length + 1);
            const std::uint32_t crc_head = crc32_update(0, message.data(), split);
            const std::uint32_t adler_head = adler32_update(1, message.data(), split);
            EXPECT_EQ(crc32_update(crc_head, message.data() + split, length - split), crc)
                << "split " << split;
            EXPECT_EQ(adler32_update(adler_head, message.data() + split, length - split), adler)
                << "split " << split;
        }
    }
}

// zlib's checksums are the same functions: random lengths up to several groups and runs,
// random starts and pieces, with every byte value.
TEST(Checksums, AgreeWithZlib) {
#if defined(DRAWMERE_TEST_ZLIB)
    std::mt19937 random(1321);
    Bytes storage(70000);
    for (std::uint8_t& b : storage) b = static_cast<std::uint8_t>(random());
    for (int round = 0; round < 300; ++round) {
        const std::size_t offset = random() % 64;
        const std::size_t length = random() % (storage.size() - offset);
        const std::size_t split = random() % (length + 1);
        SCOPED_TRACE(std::to_string(length) + " bytes at offset " + std::to_string(offset) +
                     ", split " + std::to_string(split));
        const std::uint8_t* message = storage.data() + offset;
        const auto zlib_crc =
            static_cast<std::uint32_t>(::crc32(::crc32(0, message, static_cast<uInt>(split)),
                                               message + split, static_cast<uInt>(length - split)));
        const auto zlib_adler =
            static_cast<std::uint32_t>(::adler32(1, message, static_cast<uInt>(length)));
        EXPECT_EQ(crc32_update(crc32_update(0, message, split), message + split, length - split),
                  zlib_crc);
        EXPECT_EQ(
            adler32_update(adler32_update(1, message, split), message + split, length - split),
            zlib_adler);
    }
#else
    GTEST_SKIP() << "zlib1g-dev is not installed";
#endif
}

}  // namespace
}  // namespace agentdrive
