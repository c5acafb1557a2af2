/*
 * Serialises the dynamics block and derives a brush's identity from its tips and dynamics.
 * brush_content_hash frames the chunks of build_tip_chunks into one stream and hashes it twice
 * with different seeds, and hash_to_hex makes the result text. The hash covers serialised bytes,
 * so a change to the payload layout, the value order or the mixing gives the same brush a
 * different identity.
 */
#include "persist/brush_identity.h"

#include <cmath>
#include <vector>

#include "persist/brush_file.h"

namespace tarnwick {

namespace {

uint64_t mix(uint64_t x) {
    x += 0x9E3779B97F4A7C15ull;
    x ^= x >> 30;
    x *= 0xBF58476D1CE4E5B9ull;
    x ^= x >> 27;
    x *= 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

// Count must be at most 8, or the shift would reach 64 bits. Missing high bytes stay zero: 01 02
// gives 0x0201.
uint64_t load_le64(const uint8_t* in, size_t count) {
    uint64_t word = 0;
    for (size_t i = 0; i < count; ++i) word |= static_cast<uint64_t>(in[i]) << (8 * i);
    return word;
}

}  // namespace

void write_dynamics_chunk(ByteWriter writer, const BrushDynamics& dynamics) {
    append_u32(writer, kDynamicsChunkVersion);
    append_i32(writer, dynamics.stamped);
    for (const double value :
         {dynamics.spacing, dynamics.flow, dynamics.scatter, dynamics.taper, dynamics.hardness,
          dynamics.pressure_size, dynamics.pressure_flow, dynamics.pressure_hardness}) {
        append_f64(writer, value);
    }
}

// Advances the caller's reader even when it fails, unlike read_tip_chunk.
bool read_dynamics_chunk(ByteReader& reader, BrushDynamics* dynamics) {
    if (dynamics == nullptr) return false;
    uint32_t version = 0;
    if (!reader.read_u32(&version) || version == 0) return false;
    if (!reader.read_i32(&dynamics->stamped)) return false;
    for (double* value : {&dynamics->spacing, &dynamics->flow, &dynamics->scatter, &dynamics->taper,
                          &dynamics->hardness, &dynamics->pressure_size, &dynamics->pressure_flow,
                          &dynamics->pressure_hardness}) {
        if (!reader.read_f64(value) || !std::isfinite(*value)) return false;
    }
    return true;
}

uint64_t hash_bytes64(uint64_t seed, std::span<const uint8_t> bytes) {
    uint64_t h = seed;
    const size_t whole = bytes.size() / 8 * 8;
    for (size_t at = 0; at < whole; at += 8) h = mix(h ^ load_le64(bytes.data() + at, 8));
    // For 20 bytes, whole is 16 and this folds in the last 4.
    if (whole != bytes.size()) h = mix(h ^ load_le64(bytes.data() + whole, bytes.size() - whole));
    // The length separates inputs that padding makes alike: 01 and 01 00 both fold in the word 1.
    return mix(static_cast<uint64_t>(bytes.size()) ^ h);
}

BrushHash brush_content_hash(const BrushRecord& record) {
    std::vector<uint8_t> stream;
    for (const BrushChunk& chunk : build_tip_chunks(record)) {
        append_chunk(&stream, chunk.tag, chunk.payload);
    }
    return {hash_bytes64(kBrushHashFirstSeed, stream), hash_bytes64(kBrushHashSecondSeed, stream)};
}

std::string hash_to_hex(const BrushHash& hash) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text(32, '0');
    for (int half = 0; half < 2; ++half) {
        for (int nibble = 0; nibble < 16; ++nibble) {
            // The shift runs from 60 down to 0, so the highest nibble comes first.
            const uint64_t value = hash[static_cast<size_t>(half)] >> (60 - 4 * nibble);
            text[static_cast<size_t>(half * 16 + nibble)] = kDigits[value & 0xF];
        }
    }
    return text;
}

}  // namespace tarnwick
