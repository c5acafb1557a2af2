#pragma once

// A little-endian byte string built one field at a time, for laying out file records by hand
// in tests and in the generator of the format archive (which must not use the program's writer).

#include <bit>
#include <cstdint>
#include <string>
#include <vector>

namespace tarnwick::file_bytes {

// A little-endian byte string built one field at a time.
class Bytes {
public:
    Bytes& u8(uint8_t v) {
        data.push_back(v);
        return *this;
    }
    Bytes& u16(uint16_t v) { return little(v, 2); }
    Bytes& u32(uint32_t v) { return little(v, 4); }
    Bytes& i32(int32_t v) { return little(std::bit_cast<uint32_t>(v), 4); }
    Bytes& u64(uint64_t v) { return little(v, 8); }
    Bytes& f32(float v) { return little(std::bit_cast<uint32_t>(v), 4); }
    Bytes& f64(double v) { return little(std::bit_cast<uint64_t>(v), 8); }
    Bytes& str(const std::string& s) {
        u32(static_cast<uint32_t>(s.size()));
        data.insert(data.end(), s.begin(), s.end());
        return *this;
    }
    Bytes& raw(const std::vector<uint8_t>& bytes) {
        data.insert(data.end(), bytes.begin(), bytes.end());
        return *this;
    }
    std::vector<uint8_t> data;

private:
    Bytes& little(uint64_t v, int n) {
        for (int i = 0; i < n; ++i) data.push_back(static_cast<uint8_t>(v >> (8 * i)));
        return *this;
    }
};

}  // namespace tarnwick::file_bytes
