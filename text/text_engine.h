#pragma once

// The per-document home of the text subsystem: the fixed-em metrics and their cache, the glyph
// outlines and their cache, the scratch buffer paragraph layout refills for every block, and
// the band the last incremental re-layout changed. The laid-out notes join it with the notes
// themselves.

#include <memory>

#include "text/cached_text_metrics_provider.h"
#include "text/gdi_metrics.h"
#include "text/glyph_path_cache.h"
#include "text/text_buffer.h"
#include "text/win32_glyph_path_provider.h"

namespace tarnwick::text {

// A vertical band in note-local units; y0 > y1 means none.
struct LayoutBand {
    double y0 = 1.0;
    double y1 = 0.0;
};

class TextEngine {
public:
    struct State {
        State();

        GdiMetrics metrics;
        textlib::CachedTextMetricsProvider cached_metrics;
        Win32GlyphPathProvider glyph_provider;
        GlyphPathCache glyph_cache;
        TextBuffer scratch;
        LayoutBand layout_damage;
    };

    // Throws std::runtime_error "Cannot create text metrics DC" when the fonts cannot start.
    TextEngine();
    ~TextEngine();
    TextEngine(const TextEngine&) = delete;
    TextEngine& operator=(const TextEngine&) = delete;

    textlib::CachedTextMetricsProvider& cached_metrics() { return state->cached_metrics; }
    Win32GlyphPathProvider& glyph_provider() { return state->glyph_provider; }
    GlyphPathCache& glyph_cache() { return state->glyph_cache; }
    TextBuffer& scratch() { return state->scratch; }
    LayoutBand& layout_damage() { return state->layout_damage; }

private:
    std::unique_ptr<State> state;
};

}  // namespace tarnwick::text
