/*
 * Writes integers, doubles, strings and tagged chunks to a byte vector in little-endian order, and
 * reads the scalars and strings back through a cursor. Signed and floating values travel as the
 * bit pattern of the unsigned type of the same width, so two shift loops handle the multi-byte
 * numbers. Reads check their destination and the bytes left before loading, and advance the
 * position afterwards.
 */
#include "foundation/byte_io.h"

#include <bit>
#include <cstring>

namespace tarnwick {

namespace {

template <typename Unsigned>
void append_little_endian(std::vector<uint8_t>* target, Unsigned value) {
    uint8_t bytes[sizeof(Unsigned)];
    for (size_t i = 0; i < sizeof(Unsigned); ++i) {
        bytes[i] = static_cast<uint8_t>(value >> (8 * i));
    }
    target->insert(target->end(), bytes, bytes + sizeof(Unsigned));
}

// Does no bounds check: callers first make sure that sizeof(Unsigned) bytes are left.
template <typename Unsigned>
Unsigned load_little_endian(const uint8_t* bytes) {
    Unsigned value = 0;
    for (size_t i = 0; i < sizeof(Unsigned); ++i) {
        // The cast must come before the shift: a plain byte promotes to int, too narrow for the
        // 56-bit shift a 64-bit value needs.
        value |= static_cast<Unsigned>(bytes[i]) << (8 * i);
    }
    return value;
}

}  // namespace

void append_u8(ByteWriter writer, uint8_t value) {
    if (writer.target) writer.target->push_back(value);
}

void append_u32(ByteWriter writer, uint32_t value) {
    if (writer.target) append_little_endian(writer.target, value);
}

void append_i32(ByteWriter writer, int32_t value) {
    append_u32(writer, std::bit_cast<uint32_t>(value));
}

void append_u64(ByteWriter writer, uint64_t value) {
    if (writer.target) append_little_endian(writer.target, value);
}

void append_f64(ByteWriter writer, double value) {
    append_u64(writer, std::bit_cast<uint64_t>(value));
}

void append_string(ByteWriter writer, std::string_view text) {
    if (!writer.target) return;
    append_little_endian(writer.target, static_cast<uint32_t>(text.size()));
    writer.target->insert(writer.target->end(), text.begin(), text.end());
}

void append_chunk(std::vector<uint8_t>* target, std::string_view tag,
                  const std::vector<uint8_t>& payload) {
    if (!target) return;
    // Tag "AB" with a 3-byte payload gives 41 42 00 00, then 03 00 00 00, then the payload.
    for (size_t i = 0; i < 4; ++i) {
        target->push_back(i < tag.size() ? static_cast<uint8_t>(tag[i]) : uint8_t{0});
    }
    append_little_endian(target, static_cast<uint32_t>(payload.size()));
    target->insert(target->end(), payload.begin(), payload.end());
}

uint64_t ByteReader::remaining() const {
    // Without the test, a position past the end would wrap the unsigned subtraction to a huge
    // count.
    return pos > size ? 0 : size - pos;
}

bool ByteReader::read_bytes(void* destination, uint64_t n) {
    // Subtracting from size rather than adding n to pos avoids overflow when n is very large.
    if (pos > size || size - pos < n) return false;
    if (n == 0) return true;
    if (!destination) return false;
    std::memcpy(destination, data + pos, static_cast<size_t>(n));
    pos += n;
    return true;
}

bool ByteReader::read_u8(uint8_t* value) {
    if (!value || pos >= size) return false;
    *value = data[pos];
    pos += 1;
    return true;
}

bool ByteReader::read_u32(uint32_t* value) {
    if (!value || remaining() < 4) return false;
    *value = load_little_endian<uint32_t>(data + pos);
    pos += 4;
    return true;
}

bool ByteReader::read_i32(int32_t* value) {
    // Reading into a local leaves the caller's value untouched if the read fails.
    uint32_t bits = 0;
    if (!value || !read_u32(&bits)) return false;
    *value = std::bit_cast<int32_t>(bits);
    return true;
}

bool ByteReader::read_u64(uint64_t* value) {
    if (!value || remaining() < 8) return false;
    *value = load_little_endian<uint64_t>(data + pos);
    pos += 8;
    return true;
}

bool ByteReader::read_f64(double* value) {
    uint64_t bits = 0;
    if (!value || !read_u64(&bits)) return false;
    *value = std::bit_cast<double>(bits);
    return true;
}

bool ByteReader::read_string(std::string* text) {
    uint32_t count = 0;
    if (!text || !read_u32(&count)) return false;
    // Checked before the string is assigned, so a count of 10 with 3 bytes left allocates nothing
    // and reads nothing past the end.
    if (count > remaining()) return false;
    if (count == 0) {
        text->clear();
        return true;
    }
    // The explicit length keeps zero bytes inside the text.
    text->assign(reinterpret_cast<const char*>(data + pos), count);
    pos += count;
    return true;
}

}  // namespace tarnwick
