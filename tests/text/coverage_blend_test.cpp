#include "text/coverage_blend.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace tarnwick::text {
namespace {

// Every coverage byte against every byte a channel can hold, at every note alpha and at colours
// at both ends and between: the vector form writes what the reference writes, alpha included.
TEST(CoverageBlend, EqualsThePixelAtATimeFormForEveryByte) {
    std::vector<uint8_t> coverage(256 * 256);
    std::vector<uint8_t> held(coverage.size() * 4);
    for (size_t i = 0; i < coverage.size(); ++i) {
        coverage[i] = static_cast<uint8_t>(i / 256);
        for (size_t k = 0; k < 4; ++k) held[4 * i + k] = static_cast<uint8_t>((i + 85 * k) % 256);
    }
    for (const uint32_t rgb : {0x000000u, 0xFFFFFFu, 0x807F01u, 0x01FE80u, 0x3C9A27u}) {
        for (uint32_t alpha = 0; alpha < 256; ++alpha) {
            const uint32_t argb = alpha << 24 | rgb;
            std::vector<uint8_t> vector_out = held;
            std::vector<uint8_t> scalar_out = held;
            blend_coverage_row(coverage.data(), static_cast<int32_t>(coverage.size()),
                               vector_out.data(), argb);
            blend_coverage_row_scalar(coverage.data(), static_cast<int32_t>(coverage.size()),
                                      scalar_out.data(), argb);
            ASSERT_EQ(vector_out, scalar_out) << std::hex << "argb " << argb;
        }
    }
}

// Rows of every length up to a few vectors, at every offset, leave the bytes around them alone.
TEST(CoverageBlend, RowsOfAnyLengthTouchOnlyTheirPixels) {
    std::mt19937 random(7);
    std::uniform_int_distribution<int> byte(0, 255);
    for (int32_t count = 0; count <= 19; ++count) {
        for (int32_t offset = 0; offset < 4; ++offset) {
            std::vector<uint8_t> coverage(static_cast<size_t>(count + offset + 4));
            std::vector<uint8_t> held(coverage.size() * 4 + 16);
            for (uint8_t& b : coverage) b = static_cast<uint8_t>(byte(random));
            for (uint8_t& b : held) b = static_cast<uint8_t>(byte(random));
            const auto argb = static_cast<uint32_t>(byte(random)) << 24 | 0x4080C0u;
            std::vector<uint8_t> vector_out = held;
            std::vector<uint8_t> scalar_out = held;
            blend_coverage_row(coverage.data() + offset, count, vector_out.data() + 4 * offset,
                               argb);
            blend_coverage_row_scalar(coverage.data() + offset, count,
                                      scalar_out.data() + 4 * offset, argb);
            ASSERT_EQ(vector_out, scalar_out) << "count " << count << " offset " << offset;
        }
    }
}

}  // namespace
}  // namespace tarnwick::text
