#pragma once

// Helpers shared by the readers of the program's chunked files: the count check that every
// list passes before anything is sized for it, and field readers that the byte cursor lacks.

#include <cstdint>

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

// Reads `count` doubles in order; false (with some destinations possibly written) on a short
// read. Callers abandon the whole record then.
inline bool read_f64s(ByteReader& reader, double* values, int count) {
    for (int i = 0; i < count; ++i) {
        if (!reader.read_f64(&values[i])) return false;
    }
    return true;
}

}  // namespace tarnwick
