#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "engine/color_mixer.h"
#include "engine/document.h"
#include "engine/tile_snapshot.h"

namespace tarnwick {

// A layer that is drawn: visible, with an opacity above 1e-12.
struct VisibleLayer {
    int32_t layer_id = 0;
    double opacity = 0.0;    // in (1e-12, 1]
    int32_t blend_mode = 0;  // a BlendMode value; unknown values blend as normal
};

// The layers a render draws, bottom first, and how their strokes mix colour.
struct VisibleLayers {
    std::vector<VisibleLayer> layers;
    const IColorMixer* mixer = nullptr;  // the process-wide mixer of the document's mixer_mode
    bool pigment = false;                // the mixer mixes pigment records (mixer_mode 1 or 2)
};

// The document's drawn layers in layer order. Each layer id is taken once, at its first place in
// the order.
VisibleLayers visible_layers(const Document& document);

// A layer colour `c` blended onto base colour `base` per channel: multiply, screen, add (clamped)
// or, for any other mode, the layer colour itself.
std::array<double, 3> blend_layer(const std::array<double, 3>& base, const std::array<double, 3>& c,
                                  int32_t blend_mode);

// Colour and alpha (each in [0, 1]) of the document at world point `q`: every visible layer's
// strokes composited over `background`. `snapshot` lists the spans that can reach `q`;
// `footprint` is the world size of one output sample. Alpha is the strokes' coverage, 0 where
// nothing is drawn. A pure function of the document and the point.
std::array<double, 4> shade_point(const Document& document, Vec2 q, const TileSnapshot& snapshot,
                                  const std::array<double, 3>& background, double footprint,
                                  const VisibleLayers& visible);

}  // namespace tarnwick
