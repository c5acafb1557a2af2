// Filling glyphs into an 8-bit mask: a 256 x 256 tile of 24-pixel text and one 250-pixel glyph,
// through our exact-area rasteriser, against FreeType's gray rasteriser on the very same
// flattened polygons (rounded to its 26.6 format) in the same run. Flattening and clipping of
// the outlines is timed apart.

#include <benchmark/benchmark.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <algorithm>
#include <cmath>
#include <numeric>
#include <string>
#include <vector>

#include "text/contour_builder.h"
#include "text/coverage_rasterizer.h"
#include "text/font_registry.h"
#include "text/gdi_metrics.h"
#include "text/win32_glyph_path_provider.h"

namespace {

using tarnwick::Vec2;
using tarnwick::text::ContourBuilder;
using tarnwick::text::FlatPolygons;

// The pen position is in mask pixels with y growing downwards, so `y` is the baseline's distance
// from the top edge, while the outline stays in font units until flatten scales it.
struct PlacedGlyph {
    textlib::GlyphPath outline;
    double x = 0;
    double y = 0;
};

// Prose laid out by advances in lines 1.2 em apart, filling a 256 x 256 tile at `pixels`.
std::vector<PlacedGlyph> text_tile(double pixels) {
    tarnwick::text::GdiMetrics metrics;
    tarnwick::text::Win32GlyphPathProvider provider(metrics.backend());
    const auto family =
        static_cast<uint32_t>(tarnwick::text::FontRegistry::instance().intern("DejaVu Sans"));
    const std::u32string text =
        U"The quick brown fox jumps over the lazy dog. Sphinx of black quartz, judge my vow! "
        U"Pack my box with five dozen liquor jugs; how vexingly quick daft zebras jump @ 42 & "
        U"more text to fill every line of the tile with glyphs of all shapes (g, Q, %, $).";
    // Outline coordinates and advances are taken as 2048 units to the em: at 24 pixels an advance
    // of 1024 units comes to 12 pixels.
    const double scale = pixels / 2048;
    std::vector<PlacedGlyph> glyphs;
    double x = 0;
    double baseline = pixels;
    for (const char32_t c : text) {
        auto outline = provider.glyph_path({static_cast<int32_t>(c), family, 0, 0});
        // A character without an outline is dropped and does not move the pen.
        if (!outline) continue;
        const double advance = outline->advance * scale;
        // The line breaks before a glyph whose advance would cross the right edge, at any
        // character and not just at spaces. At 24 pixels the baselines run 24, 52.8 and so on to
        // 254.4; the next, 283.2, exceeds 280 and ends the layout.
        if (x + advance > 256) {
            x = 0;
            baseline += pixels * 1.2;
            if (baseline > 256 + pixels) break;
        }
        // The advance was read above because the outline is moved from here.
        glyphs.push_back({std::move(*outline), x, baseline});
        x += advance;
    }
    return glyphs;
}

// Turns each placed glyph into polygons in mask pixels. `pixels` must be the size the glyphs were
// laid out at, or shapes and pen positions no longer fit together; `size` is the side of the
// square mask.
std::vector<FlatPolygons> flatten(const std::vector<PlacedGlyph>& glyphs, double pixels, int size) {
    std::vector<FlatPolygons> all;
    const double scale = pixels / 2048;
    for (const auto& glyph : glyphs) {
        ContourBuilder builder;
        builder.width = size;
        builder.height = size;
        tarnwick::text::trace_glyph_path(builder, glyph.outline, [&](double x, double y) {
            return Vec2{glyph.x + x * scale, glyph.y + y * scale};
        });
        // Glyphs that leave no path are dropped, so the result can be shorter than `glyphs`, and
        // the fill benchmarks count only the glyphs that remain.
        if (builder.path.empty()) continue;
        for (Vec2& p : builder.path.points) {  // the 26.6 grid both rasterisers then share
            // For example 10.3 becomes 659 / 64 = 10.296875. Since each coordinate is now a whole
            // number of 64ths, the conversion in as_freetype loses nothing more.
            p.x = std::nearbyint(p.x * 64) / 64;
            p.y = std::nearbyint(p.y * 64) / 64;
        }
        all.push_back(std::move(builder.path));
    }
    return all;
}

// Owns the arrays that `outline` points into. A plain copy would still point at the source's
// arrays, so these stay in the vector they are built in.
struct FreeTypeOutline {
    std::vector<FT_Vector> points;
    std::vector<char> tags;
    std::vector<short> ends;
    FT_Outline outline{};
};

std::vector<FreeTypeOutline> as_freetype(const std::vector<FlatPolygons>& all, int size) {
    // Sized once up front, so no element is relocated while its pointers are being set.
    std::vector<FreeTypeOutline> outlines(all.size());
    for (size_t g = 0; g < all.size(); ++g) {
        auto& o = outlines[g];
        for (const Vec2& p : all[g].points) {
            // FreeType's y axis points up, hence the flip: in a mask of 256 rows, y = 24 becomes
            // 232 * 64 = 14848. The points are already flattened, so all are tagged as on the
            // curve and joined by straight lines.
            o.points.push_back({std::lround(p.x * 64), std::lround((size - p.y) * 64)});
            o.tags.push_back(FT_CURVE_TAG_ON);
        }
        // contour_ends holds one past each contour's last point, whereas FreeType wants the index
        // of that point: ends 4 and 7 become 3 and 6.
        for (const size_t end : all[g].contour_ends) o.ends.push_back(static_cast<short>(end - 1));
        o.outline.n_points = static_cast<short>(o.points.size());
        o.outline.n_contours = static_cast<short>(o.ends.size());
        // The pointers are taken only after the last push_back, since growth could move the
        // arrays.
        o.outline.points = o.points.data();
        o.outline.tags = o.tags.data();
        o.outline.contours = o.ends.data();
    }
    return outlines;
}

// Widens before multiplying, so the product is computed in 64 bits: 256 gives 65536.
uint64_t pixel_count(int size) {
    return static_cast<uint64_t>(size) * static_cast<uint64_t>(size);
}

// Layout and outline lookup happen before the loop; the time covers tracing, rounding to the grid
// and allocating the results. Items are the placed glyphs, including those that flatten drops.
void BM_TraceTextTile(benchmark::State& state) {
    const auto glyphs = text_tile(24);
    for (auto _ : state) benchmark::DoNotOptimize(flatten(glyphs, 24, 256));
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(glyphs.size()));
}
BENCHMARK(BM_TraceTextTile);

// The rasteriser and the mask are reused across iterations, so their construction is not timed.
void fill_ours(benchmark::State& state, const std::vector<FlatPolygons>& all, int size) {
    tarnwick::text::CoverageRasterizer rasterizer;
    std::vector<uint8_t> mask(pixel_count(size));
    for (auto _ : state) {
        // Clearing is part of the timed work here and in fill_freetype alike, so it does not
        // favour either side.
        std::fill(mask.begin(), mask.end(), 0);
        for (const auto& polygons : all) {
            rasterizer.fill(polygons, mask.data(), static_cast<size_t>(size), size, size, 255);
        }
        benchmark::DoNotOptimize(mask.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(all.size()));
    // Sum of the mask left by the last pass, to be compared with the FreeType run's: similar sums
    // show that both did similar work. The 64-bit start value sets the type of the sum.
    state.counters["mask_sum"] =
        static_cast<double>(std::accumulate(mask.begin(), mask.end(), uint64_t{0}));
}

void fill_freetype(benchmark::State& state, const std::vector<FlatPolygons>& all, int size) {
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) != 0) {
        state.SkipWithError("FreeType does not start");
        return;
    }
    // Converted before the loop, so the change of format is not charged to FreeType.
    auto outlines = as_freetype(all, size);
    std::vector<uint8_t> mask(pixel_count(size));
    FT_Bitmap bitmap{};
    bitmap.rows = static_cast<unsigned>(size);
    bitmap.width = static_cast<unsigned>(size);
    // A positive pitch puts the top row first in the buffer, which together with the flipped y
    // gives the same orientation as our mask. The bitmap only borrows the mask's memory.
    bitmap.pitch = size;
    bitmap.buffer = mask.data();
    bitmap.num_grays = 256;
    bitmap.pixel_mode = FT_PIXEL_MODE_GRAY;
    for (auto _ : state) {
        std::fill(mask.begin(), mask.end(), 0);
        for (auto& o : outlines) FT_Outline_Get_Bitmap(library, &o.outline, &bitmap);
        benchmark::DoNotOptimize(mask.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(outlines.size()));
    state.counters["mask_sum"] =
        static_cast<double>(std::accumulate(mask.begin(), mask.end(), uint64_t{0}));
    FT_Done_FreeType(library);
}

// Both 24s must agree, as must both 256s; the FreeType twin below takes the same values so that
// the polygons are identical.
void BM_FillTextTile(benchmark::State& state) {
    fill_ours(state, flatten(text_tile(24), 24, 256), 256);
}
BENCHMARK(BM_FillTextTile);

void BM_FillTextTileFreeType(benchmark::State& state) {
    fill_freetype(state, flatten(text_tile(24), 24, 256), 256);
}
BENCHMARK(BM_FillTextTileFreeType);

// One '@' with its origin at x = 20.3 and its baseline 250 rows down, leaving 70 rows of the 320
// below it. Without an outline the list is empty and the fills only clear the mask.
std::vector<FlatPolygons> large_glyph() {
    tarnwick::text::GdiMetrics metrics;
    tarnwick::text::Win32GlyphPathProvider provider(metrics.backend());
    const auto family =
        static_cast<uint32_t>(tarnwick::text::FontRegistry::instance().intern("DejaVu Sans"));
    auto outline = provider.glyph_path({'@', family, 0, 0});
    std::vector<PlacedGlyph> glyphs;
    if (outline) glyphs.push_back({std::move(*outline), 20.3, 250});
    return flatten(glyphs, 250, 320);
}

// 320 has to match the mask side that large_glyph passes to flatten.
void BM_FillLargeGlyph(benchmark::State& state) {
    fill_ours(state, large_glyph(), 320);
}
BENCHMARK(BM_FillLargeGlyph);

void BM_FillLargeGlyphFreeType(benchmark::State& state) {
    fill_freetype(state, large_glyph(), 320);
}
BENCHMARK(BM_FillLargeGlyphFreeType);

}  // namespace
