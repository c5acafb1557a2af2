#include "automation/checksums.h"

#include <algorithm>
#include <array>

namespace agentdrive {
namespace {

// Slicing by sixteen: table[0] is the plain byte-at-a-time table; table[k][b] is the CRC
// register contribution of byte b followed by k zero bytes, so sixteen input bytes fold into the
// register with sixteen independent look-ups. Built at compile time (16 KiB): no first-use
// flag, nothing to race.
using CrcTables = std::array<std::array<std::uint32_t, 256>, 16>;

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
constexpr std::uint64_t adler_base = 65521;
// The longest run summed before reducing: 255 n (n + 1) / 2, the largest weighted total of n
// bytes, stays below 2^32 up to n = 5552 (RFC 1950's implementation note).
constexpr std::size_t adler_run = 5552;

}  // namespace

std::uint32_t crc32_update(std::uint32_t crc, const std::uint8_t* data, std::size_t size) {
    crc = ~crc;
    for (; size >= 16; data += 16, size -= 16) {
        const std::uint32_t w0 = crc ^ load_le32(data);
        const std::uint32_t w1 = load_le32(data + 4);
        const std::uint32_t w2 = load_le32(data + 8);
        const std::uint32_t w3 = load_le32(data + 12);
        crc = crc_tables[15][w0 & 0xFF] ^ crc_tables[14][(w0 >> 8) & 0xFF] ^
              crc_tables[13][(w0 >> 16) & 0xFF] ^ crc_tables[12][w0 >> 24] ^
              crc_tables[11][w1 & 0xFF] ^ crc_tables[10][(w1 >> 8) & 0xFF] ^
              crc_tables[9][(w1 >> 16) & 0xFF] ^ crc_tables[8][w1 >> 24] ^
              crc_tables[7][w2 & 0xFF] ^ crc_tables[6][(w2 >> 8) & 0xFF] ^
              crc_tables[5][(w2 >> 16) & 0xFF] ^ crc_tables[4][w2 >> 24] ^
              crc_tables[3][w3 & 0xFF] ^ crc_tables[2][(w3 >> 8) & 0xFF] ^
              crc_tables[1][(w3 >> 16) & 0xFF] ^ crc_tables[0][w3 >> 24];
    }
    for (; size > 0; ++data, --size) crc = crc_tables[0][(crc ^ *data) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

std::uint32_t adler32_update(std::uint32_t adler, const std::uint8_t* data, std::size_t size) {
    std::uint64_t sum = adler & 0xFFFF;
    std::uint64_t weighted = adler >> 16;
    while (size > 0) {
        // Over a run of n bytes the first sum grows by the bytes' total and the second by n
        // times the first sum before the run plus each byte weighted by the number of running
        // sums it enters (n for the first byte, 1 for the last): the same as byte by byte, but
        // with no chain carried from byte to byte, so the loop vectorises. The weights fit 16
        // bits, and a run is short enough that the weighted total stays below 2^32.
        const std::size_t run = std::min(size, adler_run);
        std::uint32_t bytes = 0;
        std::uint32_t weights = 0;
        for (std::size_t i = 0; i < run; ++i) {
            bytes += data[i];
            weights += static_cast<std::uint32_t>(static_cast<std::int16_t>(run - i) *
                                                  static_cast<std::int16_t>(data[i]));
        }
        weighted = (weighted + run * sum + weights) % adler_base;
        sum = (sum + bytes) % adler_base;
        data += run;
        size -= run;
    }
    return static_cast<std::uint32_t>(weighted << 16 | sum);
}

}  // namespace agentdrive
