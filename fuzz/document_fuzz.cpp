// The document reader. A document it loads is saved and must load again, and saving that second
// load gives the same bytes as the first save: the writer never writes what its reader refuses,
// and a saved document is a fixed point of loading and saving. The loaded document is then drawn
// as the editor shows it after opening (its stored view, and a view over its first stroke) by
// the tile rasteriser and by the banded path, which must write the same bytes, and its history
// is walked, every step undone and redone again: everything taken from the file must hold for
// that, and the document must still save and load afterwards. Renders are small and
// single-threaded to keep each input quick.

#include <algorithm>
#include <cmath>
#include <span>
#include <vector>

#include "engine/document.h"
#include "fuzz/fuzz_target.h"
#include "persist/document_file.h"
#include "render/region_render.h"

namespace {

// More steps than the seeds hold, few enough to keep each input quick.
constexpr int max_history_steps = 64;

std::vector<uint8_t> draw(tarnwick::Document& document, const tarnwick::CanvasView& view,
                          bool tiles) {
    constexpr int32_t side = 24;
    std::vector<uint8_t> pixels(side * side * 4);
    tarnwick::RenderOptions options;
    options.threads = 1;
    options.use_tile_rasterizer = tiles;
    drawmere_fuzz::require(
        tarnwick::render_region(&document, view, side, side, {0, 0, side, side}, pixels.data(),
                                pixels.size(), document.paper, options, nullptr),
        "a loaded document renders");
    return pixels;
}

// The tile rasteriser writes the same bytes as the banded path at one sample per pixel.
void draw_both_ways(tarnwick::Document& document, const tarnwick::CanvasView& view) {
    const std::vector<uint8_t> tiles = draw(document, view, true);
    drawmere_fuzz::require(draw(document, view, false) == tiles,
                           "the tile rasteriser and the banded path write the same bytes");
}

// The stored view, then a view that holds the first stroke's bounds when they are finite.
void draw_as_opened(tarnwick::Document& document) {
    draw_both_ways(document, document.stored_view);
    if (document.strokes.empty()) return;
    const tarnwick::WorldRect& box = document.strokes.front().bounds;
    const double extent = std::max(box.max_x - box.min_x, box.max_y - box.min_y);
    if (!std::isfinite(extent) || !(extent > 0)) return;
    tarnwick::CanvasView view;
    view.center_x = box.min_x + (box.max_x - box.min_x) / 2;
    view.center_y = box.min_y + (box.max_y - box.min_y) / 2;
    view.zoom = std::clamp(24 / extent, tarnwick::kMinViewZoom, tarnwick::kMaxViewZoom);
    draw_both_ways(document, view);
}

void walk_history(tarnwick::Document& document) {
    int undone = 0;
    while (undone < max_history_steps && document.undo()) ++undone;
    for (int i = 0; i < undone + 1 && document.redo(); ++i) {
    }
}

}  // namespace

DRAWMERE_FUZZ_TARGET(document) {
    using drawmere_fuzz::require;
    tarnwick::Document loaded;
    if (!tarnwick::read_document_bytes(std::span<const uint8_t>(data, size), &loaded)) return 0;

    const std::vector<uint8_t> saved = tarnwick::write_document_bytes(loaded);
    tarnwick::Document reloaded;
    require(tarnwick::read_document_bytes(saved, &reloaded), "a saved document loads again");
    require(tarnwick::write_document_bytes(reloaded) == saved,
            "a saved document loaded and saved again gives the same bytes");

    draw_as_opened(loaded);
    walk_history(loaded);
    tarnwick::Document walked;
    require(tarnwick::read_document_bytes(tarnwick::write_document_bytes(loaded), &walked),
            "a document whose loaded history was walked saves and loads again");
    return 0;
}
