#pragma once

// Glyph outlines from the text engine's fonts: FreeType outlines of the shared faces, unhinted
// at an em of 2048, with quadratic curves turned exactly into cubics and y pointing down.

#include "text/glyph_path.h"

namespace tarnwick::text {

class FontBackend;

class Win32GlyphPathProvider final : public textlib::GlyphPathProvider {
public:
    // The faces are the metrics provider's; they must outlive this provider.
    explicit Win32GlyphPathProvider(FontBackend& fonts) : fonts(fonts) {}

    // Code points outside U+0000..U+FFFF are outlined as U+FFFD; a character the face lacks
    // gives glyph 0. Synthetic bold and italic are applied as the metrics assume them. Nothing
    // when no face opens or FreeType cannot load the glyph.
    std::optional<textlib::GlyphPath> glyph_path(const textlib::GlyphKey& key) override;

private:
    FontBackend& fonts;
};

}  // namespace tarnwick::text
