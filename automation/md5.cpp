/*
 * Computes MD5 digests incrementally and uses them to name pictures by their pixels. Input goes
 * through md5_update, which hands whole 64-byte blocks to md5_transform and keeps a remainder in
 * the context; md5_final pads through that same path and writes out the chaining words.
 * md5_pixel_hash drives the sequence on a context of its own, reordering pixels into a small stack
 * buffer first, and returns the digest as text from md5_hex. A context must see its updates in
 * message order and md5_final once, last.
 */
#include "automation/md5.h"

#include <algorithm>
#include <cassert>
#include <cstring>

namespace agentdrive {
namespace {

// Assembled byte by byte so that the result is the same on any host; compilers turn this into
// one load on a little-endian machine.
inline std::uint32_t load_le32(const std::uint8_t* bytes) {
    // Each byte is widened to unsigned before its shift: promoted to a signed int, a top byte of
    // 0x80 or more would not fit after a shift by 24. The bytes 01 02 03 04 give 0x04030201.
    return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
           static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

// `bits` must stay within 1 to 31, since 0 would make the right shift 32 wide, which is undefined.
// The steps below pass 4 to 23.
inline std::uint32_t rotate_left(std::uint32_t value, int bits) {
    return value << bits | value >> (32 - bits);
}

// The four auxiliary functions of RFC 1321, in forms with fewer operations but equal values:
// F selects y or z by x; G selects x or y by z, whose two terms share no bit, so they may be
// added instead of or-ed.
inline std::uint32_t round_f(std::uint32_t x, std::uint32_t y, std::uint32_t z) {
    return z ^ (x & (y ^ z));
}
inline std::uint32_t round_g(std::uint32_t x, std::uint32_t y, std::uint32_t z) {
    return (x & z) + (y & ~z);
}
inline std::uint32_t round_h(std::uint32_t x, std::uint32_t y, std::uint32_t z) {
    return x ^ y ^ z;
}
inline std::uint32_t round_i(std::uint32_t x, std::uint32_t y, std::uint32_t z) {
    return y ^ (x | ~z);
}

// Only `a` is written. The calls in md5_transform rotate the argument order (a, d, c, b), so each
// step's result becomes the `b` input of the next, and swapping two calls changes the digest. The
// sums are meant to wrap modulo 2^32.
template <std::uint32_t (*Round)(std::uint32_t, std::uint32_t, std::uint32_t)>
inline void step(std::uint32_t& a, std::uint32_t b, std::uint32_t c, std::uint32_t d,
                 std::uint32_t word, std::uint32_t constant, int shift) {
    a = b + rotate_left(a + Round(b, c, d) + word + constant, shift);
}

constexpr char hex_digits[] = "0123456789abcdef";

// Pixels staged per call of md5_update in the pixel hash: 1 KiB on the stack, a whole number
// of 64-byte blocks.
constexpr int staged_pixels = 256;

}  // namespace

void md5_transform(std::array<std::uint32_t, 4>& state, const std::uint8_t* block) {
    // The block is decoded once because each word is used four times, once per round. Loading by
    // bytes also means `block` needs no alignment, so md5_update may point into the caller's data.
    std::uint32_t x[16];
    for (int i = 0; i < 16; ++i) x[i] = load_le32(block + 4 * i);
    std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];

    // First round: the words are taken in their stored order.
    step<round_f>(a, b, c, d, x[0], 0xd76aa478, 7);
    step<round_f>(d, a, b, c, x[1], 0xe8c7b756, 12);
    step<round_f>(c, d, a, b, x[2], 0x242070db, 17);
    step<round_f>(b, c, d, a, x[3], 0xc1bdceee, 22);
    step<round_f>(a, b, c, d, x[4], 0xf57c0faf, 7);
    step<round_f>(d, a, b, c, x[5], 0x4787c62a, 12);
    step<round_f>(c, d, a, b, x[6], 0xa8304613, 17);
    step<round_f>(b, c, d, a, x[7], 0xfd469501, 22);
    step<round_f>(a, b, c, d, x[8], 0x698098d8, 7);
    step<round_f>(d, a, b, c, x[9], 0x8b44f7af, 12);
    step<round_f>(c, d, a, b, x[10], 0xffff5bb1, 17);
    step<round_f>(b, c, d, a, x[11], 0x895cd7be, 22);
    step<round_f>(a, b, c, d, x[12], 0x6b901122, 7);
    step<round_f>(d, a, b, c, x[13], 0xfd987193, 12);
    step<round_f>(c, d, a, b, x[14], 0xa679438e, 17);
    step<round_f>(b, c, d, a, x[15], 0x49b40821, 22);

    // Second round: the word index starts at 1 and advances by 5 modulo 16, giving 1, 6, 11, 0 and
    // so on.
    step<round_g>(a, b, c, d, x[1], 0xf61e2562, 5);
    step<round_g>(d, a, b, c, x[6], 0xc040b340, 9);
    step<round_g>(c, d, a, b, x[11], 0x265e5a51, 14);
    step<round_g>(b, c, d, a, x[0], 0xe9b6c7aa, 20);
    step<round_g>(a, b, c, d, x[5], 0xd62f105d, 5);
    step<round_g>(d, a, b, c, x[10], 0x02441453, 9);
    step<round_g>(c, d, a, b, x[15], 0xd8a1e681, 14);
    step<round_g>(b, c, d, a, x[4], 0xe7d3fbc8, 20);
    step<round_g>(a, b, c, d, x[9], 0x21e1cde6, 5);
    step<round_g>(d, a, b, c, x[14], 0xc33707d6, 9);
    step<round_g>(c, d, a, b, x[3], 0xf4d50d87, 14);
    step<round_g>(b, c, d, a, x[8], 0x455a14ed, 20);
    step<round_g>(a, b, c, d, x[13], 0xa9e3e905, 5);
    step<round_g>(d, a, b, c, x[2], 0xfcefa3f8, 9);
    step<round_g>(c, d, a, b, x[7], 0x676f02d9, 14);
    step<round_g>(b, c, d, a, x[12], 0x8d2a4c8a, 20);

    // Third round: the index starts at 5 and advances by 3 modulo 16.
    step<round_h>(a, b, c, d, x[5], 0xfffa3942, 4);
    step<round_h>(d, a, b, c, x[8], 0x8771f681, 11);
    step<round_h>(c, d, a, b, x[11], 0x6d9d6122, 16);
    step<round_h>(b, c, d, a, x[14], 0xfde5380c, 23);
    step<round_h>(a, b, c, d, x[1], 0xa4beea44, 4);
    step<round_h>(d, a, b, c, x[4], 0x4bdecfa9, 11);
    step<round_h>(c, d, a, b, x[7], 0xf6bb4b60, 16);
    step<round_h>(b, c, d, a, x[10], 0xbebfbc70, 23);
    step<round_h>(a, b, c, d, x[13], 0x289b7ec6, 4);
    step<round_h>(d, a, b, c, x[0], 0xeaa127fa, 11);
    step<round_h>(c, d, a, b, x[3], 0xd4ef3085, 16);
    step<round_h>(b, c, d, a, x[6], 0x04881d05, 23);
    step<round_h>(a, b, c, d, x[9], 0xd9d4d039, 4);
    step<round_h>(d, a, b, c, x[12], 0xe6db99e5, 11);
    step<round_h>(c, d, a, b, x[15], 0x1fa27cf8, 16);
    step<round_h>(b, c, d, a, x[2], 0xc4ac5665, 23);

    // Fourth round: the index starts at 0 and advances by 7 modulo 16.
    step<round_i>(a, b, c, d, x[0], 0xf4292244, 6);
    step<round_i>(d, a, b, c, x[7], 0x432aff97, 10);
    step<round_i>(c, d, a, b, x[14], 0xab9423a7, 15);
    step<round_i>(b, c, d, a, x[5], 0xfc93a039, 21);
    step<round_i>(a, b, c, d, x[12], 0x655b59c3, 6);
    step<round_i>(d, a, b, c, x[3], 0x8f0ccc92, 10);
    step<round_i>(c, d, a, b, x[10], 0xffeff47d, 15);
    step<round_i>(b, c, d, a, x[1], 0x85845dd1, 21);
    step<round_i>(a, b, c, d, x[8], 0x6fa87e4f, 6);
    step<round_i>(d, a, b, c, x[15], 0xfe2ce6e0, 10);
    step<round_i>(c, d, a, b, x[6], 0xa3014314, 15);
    step<round_i>(b, c, d, a, x[13], 0x4e0811a1, 21);
    step<round_i>(a, b, c, d, x[4], 0xf7537e82, 6);
    step<round_i>(d, a, b, c, x[11], 0xbd3af235, 10);
    step<round_i>(c, d, a, b, x[2], 0x2ad7d2bb, 15);
    step<round_i>(b, c, d, a, x[9], 0xeb86d391, 21);

    // The steps ran on copies, so `state` still holds the input values here. Adding them back
    // chains this block to the previous ones and keeps the steps from simply being run backwards.
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

void md5_update(Md5Context& context, const void* data, std::size_t size) {
    // Keeps a null `data` with size 0 away from memcpy.
    if (size == 0) return;
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    context.count += size;
    // A partly filled buffer must be completed first, as its bytes precede the new ones. With fill
    // 60 and size 100, 4 bytes complete the block, 64 are compressed directly and 32 are left for
    // the buffer.
    if (context.fill > 0) {
        const std::size_t take = std::min(size, context.buffer.size() - context.fill);
        std::memcpy(context.buffer.data() + context.fill, bytes, take);
        context.fill += take;
        bytes += take;
        size -= take;
        // Still short of a block, so all input has been taken and is waiting.
        if (context.fill < context.buffer.size()) return;
        md5_transform(context.state, context.buffer.data());
        context.fill = 0;
    }
    for (; size >= 64; bytes += 64, size -= 64) md5_transform(context.state, bytes);
    // `fill` is 0 by now, so the remainder goes to the buffer's start.
    if (size > 0) {
        std::memcpy(context.buffer.data(), bytes, size);
        context.fill = size;
    }
}

void md5_final(Md5Context& context, Md5Digest& digest) {
    // The message length in bits, modulo 2^64, taken before the padding is fed.
    const std::uint64_t bit_count = context.count << 3;
    // A 0x80 byte, then zeros up to 56 bytes modulo 64, then the length: 1 to 64 padding bytes.
    std::uint8_t padding[64 + 8] = {0x80};
    // Room is needed for the 0x80 byte and the 8 length bytes. With fill 55 one padding byte
    // suffices (55 + 1 + 8 = 64); with fill 56 it takes 64, ending at 128.
    const std::size_t pad_length = (context.fill < 56 ? 56 : 120) - context.fill;
    for (int i = 0; i < 8; ++i) {
        // The length goes in low byte first, right behind the padding.
        padding[pad_length + i] = static_cast<std::uint8_t>(bit_count >> (8 * i));
    }
    md5_update(context, padding, pad_length + 8);
    assert(context.fill == 0);
    // Each word is written low byte first, mirroring load_le32: 0x67452301 becomes 01 23 45 67.
    for (int word = 0; word < 4; ++word) {
        for (int i = 0; i < 4; ++i) {
            digest[4 * word + i] = static_cast<std::uint8_t>(context.state[word] >> (8 * i));
        }
    }
}

std::string md5_hex(const Md5Digest& digest) {
    std::string text(2 * digest.size(), '0');
    for (std::size_t i = 0; i < digest.size(); ++i) {
        text[2 * i] = hex_digits[digest[i] >> 4];
        text[2 * i + 1] = hex_digits[digest[i] & 15];
    }
    return text;
}

std::string md5_pixel_hash(const std::uint8_t* pixels, int width, int height, int stride) {
    Md5Context context;
    // With nothing to hash, `pixels` may be null, and the result is the digest of the empty
    // message.
    if (width > 0 && height > 0) {
        // Row offsets in 64 bits: width x 4 and row x stride overflow int for large frames.
        const std::size_t row_bytes = static_cast<std::size_t>(width) * 4;
        const std::size_t row_stride = stride == 0 ? row_bytes : static_cast<std::size_t>(stride);
        assert(pixels != nullptr);
        assert(stride == 0 || (stride > 0 && row_stride >= row_bytes));
        std::uint8_t staged[staged_pixels * 4];
        for (std::size_t row = 0; row < static_cast<std::size_t>(height); ++row) {
            // Computed afresh from the row number, which skips any bytes between the rows.
            const std::uint8_t* source = pixels + row * row_stride;
            for (int done = 0; done < width;) {
                // A row of 600 pixels goes in as 256, 256 and 88. A batch that ends inside a block
                // is harmless, because md5_update carries the rest over, even into the next row.
                const int count = std::min(width - done, staged_pixels);
                for (int i = 0; i < count; ++i, source += 4) {
                    // Swaps the first and third bytes, turning B,G,R,A into R,G,B,A without
                    // touching the caller's pixels.
                    staged[4 * i + 0] = source[2];
                    staged[4 * i + 1] = source[1];
                    staged[4 * i + 2] = source[0];
                    staged[4 * i + 3] = source[3];
                }
                md5_update(context, staged, static_cast<std::size_t>(count) * 4);
                done += count;
            }
        }
    }
    Md5Digest digest;
    md5_final(context, digest);
    return md5_hex(digest);
}

}  // namespace agentdrive
