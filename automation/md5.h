#pragma once

// MD5 (RFC 1321) and the automation protocol's pixel hash built on it. The pixel hash names a
// picture in replies and checks: the MD5 of its pixels as R,G,B,A bytes, rows top to bottom
// without gaps, written as 32 lower-case hexadecimal digits.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace agentdrive {

using Md5Digest = std::array<std::uint8_t, 16>;

// The running state of one MD5 computation. A default-constructed context is a fresh start.
struct Md5Context {
    // The four chaining words, starting at the initial values of RFC 1321.
    std::array<std::uint32_t, 4> state{0x67452301u, 0xefcdab89u, 0x98badcfeu, 0x10325476u};
    // Bytes fed so far.
    std::uint64_t count = 0;
    // Input waiting for a whole 64-byte block.
    std::array<std::uint8_t, 64> buffer{};
    // Bytes of `buffer` in use: 0 to 63 between calls.
    std::size_t fill = 0;
};

// The MD5 compression function on one 64-byte block.
void md5_transform(std::array<std::uint32_t, 4>& state, const std::uint8_t* block);

// Feeds `size` bytes. Whole blocks are compressed straight from `data`; a remainder waits in
// the context's buffer, so the digest depends only on the bytes fed, not on how they were split.
void md5_update(Md5Context& context, const void* data, std::size_t size);

// Pads, appends the bit length and writes the digest. The context is spent afterwards.
void md5_final(Md5Context& context, Md5Digest& digest);

// The digest as 32 lower-case hexadecimal digits, high nibble first.
std::string md5_hex(const Md5Digest& digest);

// The pixel hash of a 32-bit B,G,R,A buffer: each pixel is hashed as R,G,B,A, alpha as stored.
// Rows start `stride` bytes apart (0 means width x 4); bytes past width x 4 in a row are not
// hashed. A width or height of 0 or less hashes nothing. A stride below width x 4 is a
// programming error.
std::string md5_pixel_hash(const std::uint8_t* pixels, int width, int height, int stride);

}  // namespace agentdrive
