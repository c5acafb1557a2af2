#include "automation/checksums.h"

#include <algorithm>
#include <array>

namespace agentdrive {
namespace {

// Slicing by eight: table[0] is the plain byte-at-a-time table; table[k][b] is the CRC register
// contribution of byte b followed by k zero bytes, so eight input bytes fold into the register
// with eight independent look-ups. Built at compile time (8 KiB): no first-use flag, nothing to
// race.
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

// Long messages are cut into groups of four lanes of 1 KiB each, run side by side with four
// independent registers (one register alone waits on its own look-ups every eight bytes). The
// register is linear in the bytes: running lane k + 1 from a zero register and adding the
// register of lanes 0..k advanced over 1 KiB of zero bytes gives the register of the joined
// lanes. Advancing over the zero bytes is itself linear in the register, one table per
// register byte.
constexpr std::size_t crc_lane_bytes = 1024;
using CrcShiftTables = std::array<std::array<std::uint32_t, 256>, 4>;

constexpr CrcShiftTables make_crc_shift_tables() {
    // The image of each register bit first, then every byte value as the sum of its bits.
    std::array<std::uint32_t, 32> bit_images{};
    for (std::size_t bit = 0; bit < bit_images.size(); ++bit) {
        std::uint32_t crc = std::uint32_t{1} << bit;
        for (std::size_t i = 0; i < crc_lane_bytes; ++i)
            crc = crc_tables[0][crc & 0xFF] ^ (crc >> 8);
        bit_images[bit] = crc;
    }
    CrcShiftTables tables{};
    for (std::size_t k = 0; k < tables.size(); ++k) {
        for (std::size_t byte = 0; byte < 256; ++byte) {
            std::uint32_t image = 0;
            for (std::size_t bit = 0; bit < 8; ++bit) {
                if (byte >> bit & 1) image ^= bit_images[8 * k + bit];
            }
            tables[k][byte] = image;
        }
    }
    return tables;
}

constexpr CrcShiftTables crc_shift_tables = make_crc_shift_tables();

inline std::uint64_t load_le64(const std::uint8_t* bytes) {
    std::uint64_t value = 0;
    for (int i = 7; i >= 0; --i) value = value << 8 | bytes[i];
    return value;
}

// The register after eight more bytes.
inline std::uint32_t crc_word(std::uint32_t crc, const std::uint8_t* bytes) {
    const std::uint64_t w = crc ^ load_le64(bytes);
    return crc_tables[7][w & 0xFF] ^ crc_tables[6][(w >> 8) & 0xFF] ^
           crc_tables[5][(w >> 16) & 0xFF] ^ crc_tables[4][(w >> 24) & 0xFF] ^
           crc_tables[3][(w >> 32) & 0xFF] ^ crc_tables[2][(w >> 40) & 0xFF] ^
           crc_tables[1][(w >> 48) & 0xFF] ^ crc_tables[0][w >> 56];
}

// The register advanced over one lane of zero bytes.
inline std::uint32_t crc_skip_lane(std::uint32_t crc) {
    return crc_shift_tables[0][crc & 0xFF] ^ crc_shift_tables[1][(crc >> 8) & 0xFF] ^
           crc_shift_tables[2][(crc >> 16) & 0xFF] ^ crc_shift_tables[3][crc >> 24];
}

// The Adler-32 modulus, the largest prime below 2^16.
constexpr std::uint64_t adler_base = 65521;
// The longest run summed before reducing: 255 n (n + 1) / 2, the largest weighted total of n
// bytes, stays below 2^32 up to n = 5552 (RFC 1950's implementation note).
constexpr std::size_t adler_run = 5552;

}  // namespace

std::uint32_t crc32_update(std::uint32_t crc, const std::uint8_t* data, std::size_t size) {
    constexpr std::size_t group_bytes = 4 * crc_lane_bytes;
    crc = ~crc;
    for (; size >= group_bytes; data += group_bytes, size -= group_bytes) {
        std::uint32_t lane0 = crc;
        std::uint32_t lane1 = 0;
        std::uint32_t lane2 = 0;
        std::uint32_t lane3 = 0;
        for (std::size_t i = 0; i < crc_lane_bytes; i += 8) {
            lane0 = crc_word(lane0, data + i);
            lane1 = crc_word(lane1, data + crc_lane_bytes + i);
            lane2 = crc_word(lane2, data + 2 * crc_lane_bytes + i);
            lane3 = crc_word(lane3, data + 3 * crc_lane_bytes + i);
        }
        crc = crc_skip_lane(crc_skip_lane(crc_skip_lane(lane0) ^ lane1) ^ lane2) ^ lane3;
    }
    for (; size >= 8; data += 8, size -= 8) crc = crc_word(crc, data);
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
