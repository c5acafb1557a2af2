// Measuring text: the fixed-em provider straight from FreeType, the caching provider on hits,
// and as the floor the bare FreeType calls the provider makes for each character.

#include <benchmark/benchmark.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H

#include <fontconfig/fontconfig.h>

#include <string>

#include "text/cached_text_metrics_provider.h"
#include "text/font_registry.h"
#include "text/gdi_metrics.h"

namespace {

using tarnwick::text::TextStyle;

// A paragraph of mixed prose, 1000 characters long.
std::u32string sample_run() {
    // Repeated until long enough, then cut to exactly 1000 characters, so the last repetition may
    // end in mid-word.
    const std::u32string words =
        U"The quick brown fox jumps over the lazy dog, while 42 zebras quietly "
        U"graze near the river bank; AVAWAY Ta To kerning pairs. ";
    std::u32string run;
    while (run.size() < 1000) run += words;
    run.resize(1000);
    return run;
}

// Only the family is set; everything else keeps the TextStyle defaults, so the benchmarks that use
// this style measure the same font.
TextStyle sans_style() {
    TextStyle style;
    style.family_id =
        static_cast<uint32_t>(tarnwick::text::FontRegistry::instance().intern("DejaVu Sans"));
    return style;
}

// Calls GdiMetrics directly, without the CachedTextMetricsProvider used further down.
void BM_FixedEmMeasureRun(benchmark::State& state) {
    tarnwick::text::GdiMetrics metrics;
    const TextStyle style = sans_style();
    const std::u32string run = sample_run();
    for (auto _ : state) benchmark::DoNotOptimize(metrics.measure_run(run, style));
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(run.size()));
}
BENCHMARK(BM_FixedEmMeasureRun);

void BM_FixedEmKerningPairs(benchmark::State& state) {
    tarnwick::text::GdiMetrics metrics;
    const TextStyle style = sans_style();
    const std::u32string run = sample_run();
    for (auto _ : state) {
        double sum = 0;
        // Starts at 1 because each step looks at a character and the one before it: 1000
        // characters give 999 pairs, which is also the item count.
        for (size_t i = 1; i < run.size(); ++i) sum += metrics.kerning(run[i - 1], run[i], style);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(run.size() - 1));
}
BENCHMARK(BM_FixedEmKerningPairs);

void BM_CachedAdvances(benchmark::State& state) {
    tarnwick::text::GdiMetrics metrics;
    // The cache is given a pointer to `metrics`, which is declared first and therefore destroyed
    // last.
    textlib::CachedTextMetricsProvider cache(&metrics);
    const TextStyle style = sans_style();
    const std::u32string run = sample_run();
    for (auto _ : state) {
        double sum = 0;
        // The cache starts empty and is filled inside the timed loop during the first pass; later
        // passes repeat the same characters and style.
        for (const char32_t c : run) sum += cache.advance(c, style);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(run.size()));
}
BENCHMARK(BM_CachedAdvances);

void BM_CachedRunHit(benchmark::State& state) {
    tarnwick::text::GdiMetrics metrics;
    textlib::CachedTextMetricsProvider cache(&metrics);
    const TextStyle style = sans_style();
    // A short run of 12 characters, "The quick br", measured over and over, so only the first call
    // meets an empty cache.
    const std::u32string run = sample_run().substr(0, 12);
    for (auto _ : state) benchmark::DoNotOptimize(cache.measure_run(run, style));
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(run.size()));
}
BENCHMARK(BM_CachedRunHit);

// The floor: the character lookups and unscaled advances alone, on the face fontconfig gives.
void BM_FreeTypeAdvancesFloor(benchmark::State& state) {
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>("DejaVu Sans"));
    // Both substitutions have to be applied to the pattern before FcFontMatch. The match is the
    // closest installed font, so it can be another face when DejaVu Sans is absent.
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* matched = FcFontMatch(nullptr, pattern, &result);
    FcChar8* file = nullptr;
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    // The order matters: each step needs the one before it, and the first failure stops the chain.
    // `file` points into `matched`, which must therefore stay alive while the face is opened.
    if (!matched || FcPatternGetString(matched, FC_FILE, 0, &file) != FcResultMatch ||
        FT_Init_FreeType(&library) != 0 ||
        FT_New_Face(library, reinterpret_cast<const char*>(file), 0, &face) != 0) {
        state.SkipWithError("no font");
    } else {
        const std::u32string run = sample_run();
        for (auto _ : state) {
            int64_t sum = 0;
            for (const char32_t c : run) {
                FT_Fixed advance = 0;
                // FT_LOAD_NO_SCALE yields font units, so no pixel size has to be set on the face
                // first.
                FT_Get_Advance(face, FT_Get_Char_Index(face, c), FT_LOAD_NO_SCALE, &advance);
                sum += advance;
            }
            benchmark::DoNotOptimize(sum);
        }
        state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(run.size()));
    }
    // Reached on success and on failure alike; handles that were never obtained are still null and
    // are skipped. The face goes before its library, because FT_Done_FreeType also destroys the
    // faces that the library still holds.
    if (face) FT_Done_Face(face);
    if (library) FT_Done_FreeType(library);
    if (matched) FcPatternDestroy(matched);
    FcPatternDestroy(pattern);
}
BENCHMARK(BM_FreeTypeAdvancesFloor);

}  // namespace
