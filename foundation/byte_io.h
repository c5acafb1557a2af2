#pragma once

// Little-endian building blocks shared by every binary format of the program:
// free append functions that grow a byte vector, and a bounds-checked cursor
// that reads them back. Byte order is fixed by shifts, never by the host.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

// Target of the append functions. A writer whose target is null swallows every
// append, so optional outputs need no branches at the call sites.
struct ByteWriter {
    std::vector<uint8_t>* target = nullptr;
};

void append_u8(ByteWriter writer, uint8_t value);
void append_u32(ByteWriter writer, uint32_t value);
// The two's-complement bit pattern of the value, as append_u32 writes it.
void append_i32(ByteWriter writer, int32_t value);
void append_u64(ByteWriter writer, uint64_t value);
// The IEEE 754 binary64 bit pattern, least significant byte first.
void append_f64(ByteWriter writer, double value);
// A u32 byte count, then the bytes unchanged (no terminator). The count is the
// length modulo 2^32; payloads are bounded far below that by the file limit.
void append_string(ByteWriter writer, std::string_view text);
// Four tag bytes, the payload length as u32 (modulo 2^32), then the payload.
// The tag is meant to be exactly four characters; a shorter one is padded with
// zero bytes and a longer one is cut after four, so the framing is always 8 bytes.
void append_chunk(std::vector<uint8_t>* target, std::string_view tag,
                  const std::vector<uint8_t>& payload);

// Cursor over bytes owned by the caller, who keeps them alive while reading.
// Every read either succeeds whole or fails without moving `pos` and without
// touching its destination (the one exception is read_string, see there).
// `pos` may be set freely; past `size` every read fails.
struct ByteReader {
    const uint8_t* data = nullptr;
    uint64_t size = 0;
    uint64_t pos = 0;

    // n == 0 succeeds whatever the destination, as long as pos <= size.
    bool read_bytes(void* destination, uint64_t n);
    bool read_u8(uint8_t* value);
    bool read_u32(uint32_t* value);
    bool read_i32(int32_t* value);
    bool read_u64(uint64_t* value);
    // Reads the 8-byte bit pattern written by append_f64.
    bool read_f64(double* value);
    // Reads a u32 count and that many bytes. When the count exceeds the bytes
    // left after it, the read fails with the count consumed (pos after the
    // count field) and the string untouched; callers abandon the record then.
    bool read_string(std::string* text);
    // Bytes left to read; 0 when pos lies beyond size.
    uint64_t remaining() const;
};

}  // namespace tarnwick
