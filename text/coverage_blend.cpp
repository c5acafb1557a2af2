#include "text/coverage_blend.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tarnwick::text {

void blend_coverage_row_scalar(const uint8_t* coverage, int32_t count, uint8_t* out,
                               uint32_t argb) {
    const uint32_t alpha = argb >> 24;
    const uint32_t colour[3] = {argb & 0xFFu, (argb >> 8) & 0xFFu, (argb >> 16) & 0xFFu};
    for (int32_t column = 0; column < count; ++column, out += 4) {
        const uint32_t a = (alpha * coverage[column] + 127) / 255;
        if (a == 0) continue;
        for (int k = 0; k < 3; ++k) {
            out[k] = static_cast<uint8_t>((out[k] * (255 - a) + colour[k] * a + 127) / 255);
        }
        out[3] = static_cast<uint8_t>(a + (out[3] * (255 - a) + 127) / 255);
    }
}

#if defined(__SSE2__)
namespace {

// x / 255 for every 16-bit lane x up to 65534, exactly.
inline __m128i divide_by_255(__m128i x) {
    return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(x, _mm_set1_epi16(1)), _mm_srli_epi16(x, 8)),
                          8);
}

}  // namespace
#endif

void blend_coverage_row(const uint8_t* coverage, int32_t count, uint8_t* out, uint32_t argb) {
    int32_t done = 0;
#if defined(__SSE2__)
    // Four pixels at a time in 16-bit lanes; no sum exceeds 255 * 255 + 127. A pixel whose a is
    // 0 comes out as it went in: (out * 255 + 127) / 255 is out.
    const __m128i zero = _mm_setzero_si128();
    const __m128i alpha = _mm_set1_epi16(static_cast<int16_t>(argb >> 24));
    const __m128i half = _mm_set1_epi16(127);
    const __m128i full = _mm_set1_epi16(255);
    // Per pixel: the three colour channels, and 0 in the alpha lane, whose sum takes a itself.
    const __m128i colour = _mm_set_epi16(
        0, static_cast<int16_t>((argb >> 16) & 0xFFu), static_cast<int16_t>((argb >> 8) & 0xFFu),
        static_cast<int16_t>(argb & 0xFFu), 0, static_cast<int16_t>((argb >> 16) & 0xFFu),
        static_cast<int16_t>((argb >> 8) & 0xFFu), static_cast<int16_t>(argb & 0xFFu));
    const __m128i alpha_lanes = _mm_set_epi16(-1, 0, 0, 0, -1, 0, 0, 0);
    for (; done + 4 <= count; done += 4) {
        int32_t four = 0;
        __builtin_memcpy(&four, coverage + done, 4);
        const __m128i c16 = _mm_unpacklo_epi8(_mm_cvtsi32_si128(four), zero);
        const __m128i a = divide_by_255(_mm_add_epi16(_mm_mullo_epi16(alpha, c16), half));
        const __m128i pairs = _mm_unpacklo_epi16(a, a);           // a0 a0 a1 a1 a2 a2 a3 a3
        const __m128i a_low = _mm_unpacklo_epi32(pairs, pairs);   // a0 x4, a1 x4
        const __m128i a_high = _mm_unpackhi_epi32(pairs, pairs);  // a2 x4, a3 x4
        uint8_t* pixels = out + static_cast<std::ptrdiff_t>(done) * 4;
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels));
        const auto blend = [&](__m128i held, __m128i take) {
            const __m128i sum =
                _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(held, _mm_sub_epi16(full, take)),
                                            _mm_mullo_epi16(colour, take)),
                              half);
            return _mm_add_epi16(divide_by_255(sum), _mm_and_si128(take, alpha_lanes));
        };
        const __m128i low = blend(_mm_unpacklo_epi8(bytes, zero), a_low);
        const __m128i high = blend(_mm_unpackhi_epi8(bytes, zero), a_high);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(pixels), _mm_packus_epi16(low, high));
    }
#endif
    blend_coverage_row_scalar(coverage + done, count - done,
                              out + static_cast<std::ptrdiff_t>(done) * 4, argb);
}

}  // namespace tarnwick::text
