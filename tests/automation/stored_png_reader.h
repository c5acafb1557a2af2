#pragma once

// An independent reader for the PNG files the automation writer makes, for tests: it shares no
// code with the writer. Checksums are computed from their definitions (the CRC bit by bit, the
// Adler-32 sums reduced at every byte), and every framing rule is checked on the way; the
// first broken rule is reported as text.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <vector>

namespace agentdrive::png_test {

// The CRC of ISO 3309 / ITU-T V.42 as PNG uses it: reflected polynomial 0xEDB88320, register
// preset to all ones and inverted at the end, one bit at a time.
inline std::uint32_t reference_crc32(std::span<const std::uint8_t> bytes) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (const std::uint8_t byte : bytes) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return ~crc;
}

// RFC 1950: A is 1 plus the sum of the bytes, B the sum of the A values after each byte, both
// modulo 65521; the checksum is B * 65536 + A.
inline std::uint32_t reference_adler32(std::span<const std::uint8_t> bytes) {
    std::uint32_t a = 1;
    std::uint32_t b = 0;
    for (const std::uint8_t byte : bytes) {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    return b << 16 | a;
}

// One stored deflate block as found in the stream.
struct StoredBlock {
    std::size_t length = 0;
    bool final = false;
    bool operator==(const StoredBlock&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const StoredBlock& block) {
    return out << "{" << block.length << (block.final ? ", final}" : "}");
}

struct ZlibStream {
    std::vector<std::uint8_t> data;
    std::vector<StoredBlock> blocks;
};

struct DecodedPng {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;  // packed rows, top-down
    std::vector<StoredBlock> blocks;
};

class ByteCursor {
public:
    explicit ByteCursor(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
    std::size_t left() const { return bytes_.size() - at_; }
    bool take(std::size_t count, std::span<const std::uint8_t>& out) {
        if (left() < count) return false;
        out = bytes_.subspan(at_, count);
        at_ += count;
        return true;
    }
    bool big_endian_u32(std::uint32_t& value) {
        std::span<const std::uint8_t> b;
        if (!take(4, b)) return false;
        value =
            std::uint32_t{b[0]} << 24 | std::uint32_t{b[1]} << 16 | std::uint32_t{b[2]} << 8 | b[3];
        return true;
    }
    bool little_endian_u16(std::uint16_t& value) {
        std::span<const std::uint8_t> b;
        if (!take(2, b)) return false;
        value = static_cast<std::uint16_t>(b[0] | b[1] << 8);
        return true;
    }

private:
    std::span<const std::uint8_t> bytes_;
    std::size_t at_ = 0;
};

// Reads a whole zlib stream made only of stored blocks; the stream must end exactly at the end
// of `bytes`.
inline std::optional<ZlibStream> read_stored_zlib(std::span<const std::uint8_t> bytes,
                                                  std::string& error) {
    ByteCursor cursor(bytes);
    std::span<const std::uint8_t> header;
    if (!cursor.take(2, header)) return error = "zlib header missing", std::nullopt;
    if (header[0] != 0x78 || (header[0] * 256 + header[1]) % 31 != 0 || (header[1] & 0x20)) {
        return error = "bad zlib header", std::nullopt;
    }
    ZlibStream stream;
    for (bool final = false; !final;) {
        std::span<const std::uint8_t> block_header;
        if (!cursor.take(1, block_header)) return error = "block header missing", std::nullopt;
        final = (block_header[0] & 1) != 0;
        // Bits 1-2 are the block type (00, stored); the other five pad to the byte boundary.
        if ((block_header[0] & ~1) != 0) return error = "not a stored block", std::nullopt;
        std::uint16_t length = 0;
        std::uint16_t complement = 0;
        if (!cursor.little_endian_u16(length) || !cursor.little_endian_u16(complement)) {
            return error = "LEN or NLEN missing", std::nullopt;
        }
        if (static_cast<std::uint16_t>(~length) != complement) {
            return error = "NLEN is not the complement of LEN", std::nullopt;
        }
        std::span<const std::uint8_t> data;
        if (!cursor.take(length, data)) return error = "block data cut short", std::nullopt;
        stream.data.insert(stream.data.end(), data.begin(), data.end());
        stream.blocks.push_back({length, final});
    }
    std::uint32_t adler = 0;
    if (!cursor.big_endian_u32(adler)) return error = "Adler-32 missing", std::nullopt;
    if (adler != reference_adler32(stream.data)) return error = "Adler-32 mismatch", std::nullopt;
    if (cursor.left() != 0) return error = "bytes after the zlib stream", std::nullopt;
    return stream;
}

// Reads a PNG of the writer's shape: the signature, IHDR (8-bit RGBA, no interlace), exactly
// one IDAT and IEND, each chunk's CRC checked; filter type 0 on every row.
inline std::optional<DecodedPng> read_stored_png(std::span<const std::uint8_t> file,
                                                 std::string& error) {
    static constexpr std::uint8_t signature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    ByteCursor cursor(file);
    std::span<const std::uint8_t> bytes;
    if (!cursor.take(8, bytes) || !std::equal(bytes.begin(), bytes.end(), signature)) {
        return error = "bad signature", std::nullopt;
    }
    std::vector<std::string> types;
    std::vector<std::span<const std::uint8_t>> datas;
    while (cursor.left() > 0) {
        std::uint32_t length = 0;
        std::span<const std::uint8_t> type_and_data;
        std::uint32_t crc = 0;
        if (!cursor.big_endian_u32(length) ||
            !cursor.take(4 + std::size_t{length}, type_and_data) || !cursor.big_endian_u32(crc)) {
            return error = "chunk cut short", std::nullopt;
        }
        const std::string type(type_and_data.begin(), type_and_data.begin() + 4);
        if (crc != reference_crc32(type_and_data))
            return error = "CRC mismatch in " + type, std::nullopt;
        types.push_back(type);
        datas.push_back(type_and_data.subspan(4));
    }
    if (types != std::vector<std::string>{"IHDR", "IDAT", "IEND"}) {
        return error = "chunks are not IHDR, IDAT, IEND", std::nullopt;
    }
    const std::span<const std::uint8_t> ihdr = datas[0];
    if (ihdr.size() != 13) return error = "IHDR is not 13 bytes", std::nullopt;
    if (ihdr[8] != 8 || ihdr[9] != 6 || ihdr[10] != 0 || ihdr[11] != 0 || ihdr[12] != 0) {
        return error = "not 8-bit RGBA without interlace", std::nullopt;
    }
    if (!datas[2].empty()) return error = "IEND has data", std::nullopt;
    DecodedPng png;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    ByteCursor ihdr_cursor(ihdr);
    ihdr_cursor.big_endian_u32(width);
    ihdr_cursor.big_endian_u32(height);
    if (width == 0 || height == 0 || width > 0x7FFFFFFF || height > 0x7FFFFFFF) {
        return error = "bad size", std::nullopt;
    }
    png.width = static_cast<int>(width);
    png.height = static_cast<int>(height);

    std::optional<ZlibStream> stream = read_stored_zlib(datas[1], error);
    if (!stream) return std::nullopt;
    png.blocks = stream->blocks;
    const std::size_t row_bytes = std::size_t{width} * 4;
    if (stream->data.size() != (row_bytes + 1) * height) {
        return error = "raw length is not (width x 4 + 1) x height", std::nullopt;
    }
    png.rgba.reserve(row_bytes * height);
    for (std::size_t row = 0; row < height; ++row) {
        const std::uint8_t* line = stream->data.data() + row * (row_bytes + 1);
        if (line[0] != 0)
            return error = "row " + std::to_string(row) + " filter is not 0", std::nullopt;
        png.rgba.insert(png.rgba.end(), line + 1, line + 1 + row_bytes);
    }
    return png;
}

}  // namespace agentdrive::png_test
