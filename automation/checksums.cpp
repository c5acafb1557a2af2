#include "automation/checksums.h"

#include <array>

namespace agentdrive {
namespace {

// Slicing by eight: table[0] is the plain byte-at-a-time table; table[k][b] is the CRC register
// contribution of byte b followed by k zero bytes, so eight input bytes fold into the register
// with eight independent look-ups. Built at compile time: no first-use flag, nothing to race.
using CrcTables = std::array<std::array<std::uint32_t, 256>, 8>;

constexpr CrcTables make_crc_tables() {
    CrcTables tables{};
    for (std::uint32_t byte = 0; byte < 256; ++byte) {
        std::uint32_t crc = byte;
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? 0xEDB88320u ^ (crc >> 1) : crc >> 1;
        tables[0][byte] = crc;
    }
    for (std::size_t k = 1; k < tables.size(); ++k) {
        for (std::size_t byte = 0; byte < 256; ++byte) {
            const std::uint32_t previous = tables[k - 1][byte];
            tables[k][byte] = (previous >> 8) ^ tables[0][previous & 0xFF];
        }
    }
    return tables;
}

constexpr CrcTables crc_tables = make_crc_tables();

static_assert(crc_tables[0][1] == 0x77073096u && crc_tables[0][255] == 0x2D02EF8Du,
              "the PNG CRC-32 table");

inline std::uint32_t load_le32(const std::uint8_t* bytes) {
    return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
           static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

// The Adler-32 modulus, the largest prime below 2^16.
constexpr std::uint32_t adler_base = 65521;
// The most bytes that can be summed before the second sum may pass 2^32 - 1, starting from
// sums below the modulus (RFC 1950's implementation note; 5552 is a multiple of 16).
constexpr std::size_t adler_run = 5552;

}  // namespace

std::uint32_t crc32_update(std::uint32_t crc, const std::uint8_t* data, std::size_t size) {
    crc = ~crc;
    for (; size >= 8; data += 8, size -= 8) {
        const std::uint32_t low = crc ^ load_le32(data);
        const std::uint32_t high = load_le32(data + 4);
        crc = crc_tables[7][low & 0xFF] ^ crc_tables[6][(low >> 8) & 0xFF] ^
              crc_tables[5][(low >> 16) & 0xFF] ^ crc_tables[4][low >> 24] ^
              crc_tables[3][high & 0xFF] ^ crc_tables[2][(high >> 8) & 0xFF] ^
              crc_tables[1][(high >> 16) & 0xFF] ^ crc_tables[0][high >> 24];
    }
    for (; size > 0; ++data, --size) crc = crc_tables[0][(crc ^ *data) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

std::uint32_t adler32_update(std::uint32_t adler, const std::uint8_t* data, std::size_t size) {
    std::uint32_t sum = adler & 0xFFFF;
    std::uint32_t weighted = adler >> 16;
    while (size > 0) {
        std::size_t run = size < adler_run ? size : adler_run;
        size -= run;
        // Sixteen bytes at a time: the second sum grows by 16 times the first sum so far plus
        // each byte weighted by how many running sums it enters (16 for the first, 1 for the
        // last). The sums are the same as byte by byte; the inner loop has no carried chain.
        for (; run >= 16; run -= 16, data += 16) {
            std::uint32_t bytes = 0;
            std::uint32_t weights = 0;
            for (int i = 0; i < 16; ++i) {
                bytes += data[i];
                weights += static_cast<std::uint32_t>(16 - i) * data[i];
            }
            weighted += 16 * sum + weights;
            sum += bytes;
        }
        for (; run > 0; --run, ++data) {
            sum += *data;
            weighted += sum;
        }
        sum %= adler_base;
        weighted %= adler_base;
    }
    return weighted << 16 | sum;
}

}  // namespace agentdrive
