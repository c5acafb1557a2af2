#pragma once

// The paper under everything the renderer draws: a flat colour, optionally modulated by one of
// three procedural textures, optionally covered by the document's paper image. Textures and a
// world-anchored image are evaluated relative to the document's world origin, so the paper stays
// fixed to the content when the origin moves; a client-anchored image follows the pixels.

#include <array>
#include <cstdint>

#include "engine/canvas_view.h"
#include "engine/document.h"
#include "engine/geometry.h"
#include "engine/paper_settings.h"
#include "render/render_options.h"

namespace tarnwick {

using PaperColor = std::array<double, 3>;  // r, g, b in [0, 1]

// Smooth value noise in [0, 1): corner hashes frac(sin(127.1 i + 311.7 j) x 43758.5453123)
// blended with smoothstep weights.
double value_noise(double x, double y);

// True when the paper needs no per-pixel work: no texture (type 0 or strength <= 1e-12) and no
// image.
bool paper_is_flat(const PaperSettings& paper);

// The paper colour at world point `world`; `client` is the pixel centre the colour is for and
// matters only for an image that is not world-anchored. A null document means world origin
// (0, 0) and no image. Channels are clamped to [0, 1] (a NaN becomes 0).
PaperColor paper_color_at(const Document* document, const PaperSettings& paper, Vec2 world,
                          Vec2 client);

// How many bands a textured or image paper fill of `rows` rows is cut into: rows / 64 (whole
// bands of at least 64 rows) but no more than the thread setting (0 or less: the hardware
// concurrency, 1 when that is below 2); at least 1.
int32_t paper_fill_band_count(int64_t rows, int32_t threads);

// Fills the pixels of `rect` (clipped to the width x height buffer) with the paper, alpha 255,
// never premultiplied, in the options' stride, row order and channel order. A textured or image
// paper is evaluated per pixel centre, on paper_fill_band_count worker threads; a flat one is
// computed once. False, with nothing written, for a null document, a non-positive size, null
// data, a stride below width x 4 or a buffer shorter than stride x height; true otherwise, also
// for an empty rectangle. The bytes never depend on the number of threads.
bool paint_paper_region(const Document* document, const CanvasView& view, int32_t width,
                        int32_t height, const FastRenderRect& rect, uint8_t* data, uint64_t size,
                        const PaperSettings& paper, const RenderOptions& options);

}  // namespace tarnwick
