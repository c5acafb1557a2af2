#include "text/text_engine.h"

namespace tarnwick::text {

TextEngine::State::State()
    : cached_metrics(&metrics), glyph_provider(metrics.backend()), glyph_cache(512) {}

TextEngine::TextEngine() : state(std::make_unique<State>()) {}

TextEngine::~TextEngine() = default;

}  // namespace tarnwick::text
