#pragma once

// The fixed-em metrics provider: every answer is exact at an em of 2048 units and scaled to
// the style's size, so sizes never open fonts. Backed by FreeType and fontconfig.

#include <cstdint>
#include <memory>

#include "text/text_metrics_provider.h"

namespace tarnwick::text {

class FontBackend;
struct FontFace;

class GdiMetrics final : public textlib::TextMetricsProvider {
public:
    // Starts the font backend; throws std::runtime_error "Cannot create text metrics DC".
    GdiMetrics();
    ~GdiMetrics() override;
    GdiMetrics(const GdiMetrics&) = delete;
    GdiMetrics& operator=(const GdiMetrics&) = delete;

    // Each throws std::runtime_error "Cannot create fixed-em font" when no face opens, or
    // "Fixed-em measurement failed" when FreeType cannot read an advance.
    double measure_run(std::u32string_view run, const TextStyle& style) override;
    FontMetrics font_metrics(const TextStyle& style) override;
    double kerning(char32_t first, char32_t second, const TextStyle& style) override;

    // The faces, shared with the glyph outlines.
    FontBackend& backend() { return *fonts; }

private:
    // Makes the face of the style's family, weight and slant current; a failure leaves the
    // previous one current.
    const FontFace& select_fixed_em_font(const TextStyle& style);

    std::unique_ptr<FontBackend> fonts;
    const FontFace* font = nullptr;
    uint32_t family_id = 0;
    uint8_t bold = 0;
    uint8_t italic = 0;
};

}  // namespace tarnwick::text
