#pragma once

// 64-bit FNV-1a, the one hash of the text engine's caches and of the font-family registry.
// Fields are fed as 8 little-endian bytes, so a digest does not depend on the host.

#include <cstdint>
#include <cstring>
#include <string_view>

namespace tarnwick::text {

class Fnv1a64 {
public:
    static constexpr uint64_t offset_basis = 0xcbf29ce484222325u;
    static constexpr uint64_t prime = 0x100000001b3u;

    void add_bytes(const void* data, size_t size) {
        const auto* bytes = static_cast<const unsigned char*>(data);
        for (size_t i = 0; i < size; ++i) {
            state_ ^= bytes[i];
            state_ *= prime;
        }
    }
    // One field as 8 little-endian bytes (integers zero-extended by the caller's conversion).
    void add_u64(uint64_t value) {
        for (int i = 0; i < 8; ++i) {
            state_ ^= (value >> (8 * i)) & 0xFFu;
            state_ *= prime;
        }
    }
    // A double by its bit pattern.
    void add_double(double value) {
        uint64_t bits = 0;
        std::memcpy(&bits, &value, sizeof bits);
        add_u64(bits);
    }
    uint64_t digest() const { return state_; }

private:
    uint64_t state_ = offset_basis;
};

inline uint64_t fnv1a64(std::string_view bytes) {
    Fnv1a64 hash;
    hash.add_bytes(bytes.data(), bytes.size());
    return hash.digest();
}

// Hash functors for the caches' hash maps: FNV-1a over the key's bytes.
struct FnvStringHash {
    size_t operator()(std::string_view key) const { return static_cast<size_t>(fnv1a64(key)); }
};
struct FnvU64Hash {
    size_t operator()(uint64_t key) const {
        Fnv1a64 hash;
        hash.add_u64(key);
        return static_cast<size_t>(hash.digest());
    }
};

}  // namespace tarnwick::text
