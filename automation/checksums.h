#pragma once

// The two checksums of the PNG writer: the CRC-32 that protects every PNG chunk (the CRC of
// ISO 3309 and ITU-T V.42: reflected polynomial 0xEDB88320, initial value and final xor all
// ones) and the Adler-32 that ends a zlib stream (RFC 1950). Both run: feeding a message in
// pieces, each call taking the previous result, gives the checksum of the whole.

#include <cstddef>
#include <cstdint>

namespace agentdrive {

// The CRC-32 of `size` bytes continued from `crc`, the CRC-32 of the bytes before them (0 for
// none).
std::uint32_t crc32_update(std::uint32_t crc, const std::uint8_t* data, std::size_t size);

// The Adler-32 of `size` bytes continued from `adler`, the Adler-32 of the bytes before them
// (1 for none).
std::uint32_t adler32_update(std::uint32_t adler, const std::uint8_t* data, std::size_t size);

}  // namespace agentdrive
