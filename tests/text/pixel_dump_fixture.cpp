/*
 * Turns a pixel buffer into a 64-bit hash for comparing and into a PNG file for looking at. The
 * PNG path builds byte vectors from the inside out: filtered rows, then a zlib stream around them,
 * then length-prefixed chunks with checksums, and last the file on disk. Nothing is kept between
 * calls but the checksum table, which is built on first use.
 */
#include "tests/text/pixel_dump.h"

#include <array>
#include <fstream>
#include <string_view>

namespace text_test {

namespace {

uint32_t crc32_of(const uint8_t* data, size_t size, uint32_t crc = 0) {
    static const std::array<uint32_t, 256> table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t n = 0; n < 256; ++n) {
            uint32_t c = n;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    crc = ~crc;
    // The register is inverted before and after the loop, so passing an earlier result as `crc`
    // carries on the same checksum over further bytes.
    for (size_t i = 0; i < size; ++i) crc = table[(crc ^ data[i]) & 0xFFu] ^ (crc >> 8);
    return ~crc;
}

void put_u32(std::vector<uint8_t>& out, uint32_t value) {
    // Most significant byte first, as PNG lengths, sizes and checksums and the zlib trailer need.
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<uint8_t>(value >> shift));
}

void put_chunk(std::vector<uint8_t>& out, std::string_view type, const std::vector<uint8_t>& data) {
    put_u32(out, static_cast<uint32_t>(data.size()));
    // The length field counts the data alone, but the checksum covers type and data, so `start` is
    // taken after the length is written.
    const size_t start = out.size();
    out.insert(out.end(), type.begin(), type.end());
    out.insert(out.end(), data.begin(), data.end());
    put_u32(out, crc32_of(out.data() + start, out.size() - start));
}

}  // namespace

uint64_t fnv1a64(const std::vector<uint8_t>& bytes) {
    uint64_t hash = 0xcbf29ce484222325u;
    for (const uint8_t byte : bytes) {
        hash ^= byte;
        hash *= 0x100000001b3u;
    }
    return hash;
}

std::filesystem::path write_bgra_png(const std::string& name, const std::vector<uint8_t>& bgra,
                                     int width, int height) {
    std::vector<uint8_t> raw;
    for (int y = 0; y < height; ++y) {
        raw.push_back(0);  // no filter
        for (int x = 0; x < width; ++x) {
            // `bgra` must hold at least width * height * 4 bytes; the index is not checked.
            const uint8_t* p = &bgra[(static_cast<size_t>(y) * width + x) * 4];
            raw.insert(raw.end(), {p[2], p[1], p[0], p[3]});
        }
    }
    std::vector<uint8_t> zlib = {0x78, 0x01};
    // Adler-32 of the uncompressed rows, filter bytes included; `a` starts at 1, not 0.
    uint32_t a = 1, b = 0;
    for (const uint8_t byte : raw) {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    // A stored block holds at most 65535 bytes, so 70000 bytes become blocks of 65535 and 4465,
    // with only the second marked last. The `at == 0` test lets empty input through once, since a
    // stream needs a final block.
    for (size_t at = 0; at < raw.size() || at == 0;) {
        const size_t length = std::min<size_t>(65535, raw.size() - at);
        const bool last = at + length == raw.size();
        zlib.push_back(last ? 1 : 0);
        // Length and its complement go low byte first, unlike the big-endian fields elsewhere in
        // the file.
        zlib.insert(zlib.end(),
                    {static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8),
                     static_cast<uint8_t>(~length), static_cast<uint8_t>(~length >> 8)});
        zlib.insert(zlib.end(), raw.begin() + static_cast<std::ptrdiff_t>(at),
                    raw.begin() + static_cast<std::ptrdiff_t>(at + length));
        at += length;
        if (last) break;
    }
    put_u32(zlib, (b << 16) | a);

    std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    std::vector<uint8_t> header;
    put_u32(header, static_cast<uint32_t>(width));
    put_u32(header, static_cast<uint32_t>(height));
    header.insert(header.end(), {8, 6, 0, 0, 0});  // 8-bit R, G, B, A
    put_chunk(png, "IHDR", header);
    put_chunk(png, "IDAT", zlib);
    put_chunk(png, "IEND", {});

    const std::filesystem::path folder = std::filesystem::current_path() / "text_test_output";
    std::filesystem::create_directories(folder);
    const std::filesystem::path path = folder / (name + ".png");
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    return path;
}

}  // namespace text_test
