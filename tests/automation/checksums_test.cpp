#include "automation/checksums.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "automation/stored_png_reader.h"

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
    // Lengths around the eight-byte CRC steps, the sixteen-byte Adler groups and the 5552-byte
    // Adler runs, with bytes biased high so that the sums grow as fast as they can.
    const std::size_t lengths[] = {1, 7, 8, 9, 15, 16, 17, 31, 100, 5551, 5552, 5553, 11104, 40000};
    for (const std::size_t length : lengths) {
        SCOPED_TRACE(std::to_string(length) + " bytes");
        Bytes message(length);
        for (std::uint8_t& b : message) b = static_cast<std::uint8_t>(0xC0 | random());
        const std::uint32_t crc = reference_crc32(message);
        const std::uint32_t adler = reference_adler32(message);
        EXPECT_EQ(crc32_update(0, message.data(), message.size()), crc);
        EXPECT_EQ(adler32_update(1, message.data(), message.size()), adler);
        // Any split point continues to the same result.
        for (int round = 0; round < 4; ++round) {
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

}  // namespace
}  // namespace agentdrive
