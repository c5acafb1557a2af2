#pragma once

// Helpers shared by the program's chunked files: the count check that every list passes before
// anything is sized for it, field readers that the byte cursor lacks, and the chunk framing.

#include <bit>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "foundation/byte_io.h"

namespace tarnwick {

// Whether `count` records of at least `min_record_bytes` each can fit into `remaining` bytes:
// true for a count of 0, otherwise when remaining / min_record_bytes (rounded down) is at least
// the count. Computed by division, so no count can overflow it; a record size of 0 fits any count.
constexpr bool fits_remaining(uint64_t count, uint64_t remaining, uint64_t min_record_bytes) {
    if (count == 0 || min_record_bytes == 0) return true;
    return remaining / min_record_bytes >= count;
}

// A list count is accepted when it is at most `maximum` and passes fits_remaining against the
// bytes the reader has left.
inline bool count_acceptable(const ByteReader& reader, uint64_t count, uint64_t maximum,
                             uint64_t min_record_bytes) {
    return count <= maximum && fits_remaining(count, reader.remaining(), min_record_bytes);
}

// A one-byte boolean: any non-zero byte is true.
inline bool read_flag(ByteReader& reader, bool* value) {
    uint8_t byte = 0;
    if (!reader.read_u8(&byte)) return false;
    *value = byte != 0;
    return true;
}

// The IEEE 754 binary32 bit pattern, least significant byte first.
inline void append_f32(ByteWriter writer, float value) {
    append_u32(writer, std::bit_cast<uint32_t>(value));
}

// Reads the 4-byte bit pattern written by append_f32; fails without moving on a short read.
inline bool read_f32(ByteReader& reader, float* value) {
    uint32_t bits = 0;
    if (!reader.read_u32(&bits)) return false;
    *value = std::bit_cast<float>(bits);
    return true;
}

// Reads `count` doubles in order; false (with some destinations possibly written) on a short
// read. Callers abandon the whole record then.
inline bool read_f64s(ByteReader& reader, double* values, int count) {
    for (int i = 0; i < count; ++i) {
        if (!reader.read_f64(&values[i])) return false;
    }
    return true;
}

// The u32 stored little-endian at `in`.
inline uint32_t load_le_u32(const uint8_t* in) {
    return static_cast<uint32_t>(in[0]) | static_cast<uint32_t>(in[1]) << 8 |
           static_cast<uint32_t>(in[2]) << 16 | static_cast<uint32_t>(in[3]) << 24;
}

// Frames the chunks that fill `file` from `offset` to its end, each 4 tag bytes, a u32 payload
// length and the payload, and calls visit(tag, payload) for each in file order with the tag's
// first byte and a view into `file`. False when 1 to 7 bytes are left where a frame should start
// or a length passes the end; chunks before the fault have been visited then, so callers collect
// into a table of their own and keep it only on success.
template <typename Visit>
bool scan_chunk_frames(std::span<const uint8_t> file, uint64_t offset, Visit&& visit) {
    constexpr uint64_t kFrameBytes = 8;
    uint64_t pos = offset;
    while (pos < file.size()) {
        if (file.size() - pos < kFrameBytes) return false;
        const uint8_t* frame = file.data() + pos;
        const uint64_t length = load_le_u32(frame + 4);
        pos += kFrameBytes;
        if (length > file.size() - pos) return false;
        visit(frame, file.subspan(pos, length));
        pos += length;
    }
    return pos == file.size();
}

// Appends a chunk with the four bytes of `tag` and lets write_payload(file) append the payload in
// place; the u32 length is filled in afterwards, so the payload is never copied.
template <typename WritePayload>
void append_chunk_in_place(std::vector<uint8_t>* file, std::string_view tag,
                           WritePayload&& write_payload) {
    file->insert(file->end(), tag.begin(), tag.begin() + 4);
    const size_t length_at = file->size();
    file->resize(length_at + 4);
    write_payload(file);
    const uint64_t length = file->size() - length_at - 4;
    for (int i = 0; i < 4; ++i) {
        (*file)[length_at + static_cast<size_t>(i)] = static_cast<uint8_t>(length >> (8 * i));
    }
}

}  // namespace tarnwick
