#pragma once

// The automation protocol's own PNG writer: 8-bit R,G,B,A pictures whose image data is a zlib
// stream of stored (uncompressed) deflate blocks, so no image or compression library is needed
// and the bytes for a picture are always the same. It writes difference images and dialog
// captures when the host cannot write a PNG itself.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace agentdrive {

// The most raw image bytes (a filter byte per row plus the pixels) a picture may have.
inline constexpr std::uint64_t max_png_raw_bytes = 2147483647;

// The most bytes one stored deflate block holds: LEN is 16 bits.
inline constexpr std::size_t max_stored_block_bytes = 65535;

// The raw image length (width x 4 + 1) x height, computed in 64 bits so that no size of int
// overflows it; 0 when width or height is 0 or less.
std::uint64_t png_raw_length(int width, int height);

// Appends one PNG chunk: the data length (u32 big-endian), the 4 type bytes, the data and the
// CRC-32 of type and data (big-endian). `type` must be 4 characters.
void write_png_chunk(std::vector<std::uint8_t>& out, std::string_view type,
                     std::span<const std::uint8_t> data);

// Appends a zlib stream holding `raw` in stored deflate blocks: the header 0x78 0x01, blocks
// of 65535 bytes but the last (which has the final flag; empty data gives one empty final
// block), and the Adler-32 of `raw`, big-endian.
void append_zlib_stored(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> raw);

// A whole PNG file of a packed R,G,B,A picture (stride width x 4, rows top-down): signature,
// IHDR (8-bit truecolour with alpha, no interlace), one IDAT with the stored zlib stream of the
// rows, each behind filter byte 0, and IEND. Empty, without allocating, for null pixels, a
// width or height of 0 or less, or raw image data over max_png_raw_bytes.
std::vector<std::uint8_t> encode_png_stored(const std::uint8_t* rgba, int width, int height);

// Encodes and writes the picture to `path` (a UTF-8 path; the folder must exist, nothing is
// created), replacing an existing file. Returns true only when the open, every write and the
// close succeeded. A picture the encoder refuses, an empty path or one with a NUL byte, or an
// open that fails leave the file system untouched. When a write or the close fails after this
// call opened a regular file, that file is removed, so that no truncated PNG stays under the
// name the caller asked for.
bool write_png_file(const std::string& path, const std::uint8_t* rgba, int width, int height);

}  // namespace agentdrive
