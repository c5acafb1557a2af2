/*
 * Checks the colour and alpha that shading gives for points of small documents. Strokes are
 * written as short specs, turned into spans and committed to a Document; a point is then shaded
 * from a snapshot of its surroundings plus the list of drawn layers. The four returned values are
 * red, green and blue over the background, then the alpha of the paint without the background.
 * Sums worked by hand are compared within a tolerance; results that must not depend on how a
 * snapshot was cut, or on a round trip of the origin, are compared bit for bit.
 */
#include "render/shading.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "engine/brush_settings.h"
#include "engine/document.h"
#include "engine/document_test_support.h"
#include "render/render_test_support.h"
#include "render/stroke_coverage.h"
#include "render/tile_snapshot.h"

namespace tarnwick {
namespace {

using test::add_layer;
using test::grid_over;
using test::preset_scene;

using Color = std::array<double, 3>;
using Shade = std::array<double, 4>;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The fields of one span of a hand-made stroke.
struct SpanSpec {
    Vec2 p0;
    Vec2 p1;
    double radius = 5.0;
    double opacity = 1.0;
    double hardness = 1.0;
    Color color{0.0, 0.0, 0.0};
};

// The stroke-level fields of a hand-made stroke.
struct StrokeSpec {
    StrokeRenderMode mode = StrokeRenderMode::plain;
    double cap = 1.0;
    int32_t layer = 0;
    int32_t erase = 0;
    bool stored_pigments = false;
};

// Builds the spans, finalizes the stroke, moves it into the document and returns its index in
// document.strokes. The checks are EXPECT and not ASSERT because a failing ASSERT returns without
// a value, which needs a void function.
int32_t commit(Document& document, const std::vector<SpanSpec>& spans,
               const StrokeSpec& spec = {}) {
    Stroke stroke;
    for (const SpanSpec& s : spans) {
        StrokeSpan span;
        EXPECT_TRUE(Document::build_span(&document, s.p0, s.p1, s.radius, s.radius, s.color,
                                         s.opacity, s.hardness, 0.0, &span));
        stroke.spans.push_back(span);
    }
    stroke.render_mode = static_cast<int32_t>(spec.mode);
    stroke.accumulation_cap = spec.cap;
    stroke.layer_id = spec.layer;
    stroke.erase = spec.erase;
    document.finalize_stroke(stroke);
    // Has to happen while the stroke is still held here: the commit on the next line moves it
    // away.
    if (spec.stored_pigments) build_dab_frames(stroke, 0, true);
    EXPECT_GT(document.commit_stroke(std::move(stroke)), 0);
    return static_cast<int32_t>(document.strokes.size() - 1);
}

// Shades `q` through a region snapshot of the point, as the banded render does.
Shade shade(const Document& document, Vec2 q, const Color& background = {1, 1, 1},
            double footprint = 1.0) {
    // The rectangle has no area, so its reach comes from the half-footprint margin. Without it a
    // wide sample just outside a span's bounds would miss a stroke whose edge still touches it, as
    // at (50, 6) with a footprint of 4, where the margin reaches back to y = 4.
    const auto snapshot = snapshot_region(document, {q.x, q.y, q.x, q.y}, footprint * 0.5, 16);
    return shade_point(document, q, *snapshot, background, footprint, visible_layers(document));
}

void expect_shade_near(const Shade& actual, const Shade& expected, double tolerance = 1e-12) {
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(actual[i], expected[i], tolerance);
    }
}

// Stricter than ==: 0.0 and -0.0 count as different, while two NaNs with the same bit pattern
// count as equal.
bool same_bits(const Shade& a, const Shade& b) {
    for (size_t i = 0; i < 4; ++i) {
        if (std::bit_cast<uint64_t>(a[i]) != std::bit_cast<uint64_t>(b[i])) return false;
    }
    return true;
}

TEST(ShadePoint, NothingAtThePointGivesTheClampedBackground) {
    Document document;
    commit(document, {{{0, 0}, {10, 0}}});
    // The point is hundreds of units from the span, so the background comes back with alpha 0:
    // -0.5 rises to 0, 2.0 falls to 1 and 0.3 passes unchanged. A NaN channel, below, becomes 1.
    const Shade away = shade(document, {500, 500}, {-0.5, 0.3, 2.0});
    EXPECT_TRUE(same_bits(away, {0.0, 0.3, 1.0, 0.0}));
    EXPECT_TRUE(same_bits(shade(document, {500, 500}, {kNaN, 0.25, 0.5}), {1.0, 0.25, 0.5, 0.0}));
}

TEST(ShadePoint, OneStrokeMixesItsColourByItsCoverage) {
    Document document;
    commit(document, {{{0, 0}, {100, 0}, 5, 0.6, 1.0, {0.2, 0.4, 0.6}}});
    const Shade inside = shade(document, {50, 0});
    expect_shade_near(inside, {0.4 + 0.6 * 0.2, 0.4 + 0.6 * 0.4, 0.4 + 0.6 * 0.6, 0.6});
    // At the radius the edge is half way: coverage 0.3.
    expect_shade_near(shade(document, {50, 5}),
                      {0.7 + 0.3 * 0.2, 0.7 + 0.3 * 0.4, 0.7 + 0.3 * 0.6, 0.3});
    // A wide sample reaches beyond the span's bounds: at distance 1 with a footprint of 4 the edge
    // (from -2 to 2) still gives 1 - 0.75^2 (3 - 1.5) = 0.15625 of the opacity.
    ASSERT_GT(6.0, document.strokes[0].spans[0].bounds.max_y);
    EXPECT_NEAR(shade(document, {50, 6}, {1, 1, 1}, 4.0)[3], 0.15625 * 0.6, 1e-12);
}

TEST(ShadePoint, StrokeCoverageFollowsTheRenderMode) {
    struct Case {
        const char* name;
        StrokeRenderMode mode;
        double cap;
        double alpha;
    };
    // At (5, 0) both spans cover fully, so the rule combines their opacities 0.4 and 0.7 directly:
    // plain takes the larger, build-up gives 1 - 0.6 x 0.3 = 0.82, and a cap of 0.5 stops it at
    // 0.5.
    const Case cases[] = {
        {"plain", StrokeRenderMode::plain, 1.0, 0.7},
        {"build-up, cap 1", StrokeRenderMode::build_up, 1.0, 0.82},
        {"build-up, cap 0.5", StrokeRenderMode::build_up, 0.5, 0.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Document document;
        commit(document, {{{0, 0}, {10, 0}, 5, 0.4}, {{0, 0}, {10, 0}, 5, 0.7}}, {c.mode, c.cap});
        EXPECT_NEAR(shade(document, {5, 0})[3], c.alpha, 1e-15);
    }
    // A density stroke of constant radius: opacity 0.5 deposits coverage 0.5 on its axis.
    Document document;
    commit(document, {{{0, 0}, {100, 0}, 5, 0.5, 0.4}}, {StrokeRenderMode::accumulated});
    EXPECT_NEAR(shade(document, {50, 0})[3], 0.5, 1e-12);
    // Two strokes of 0.5 composite to 0.75; two spans of one stroke add their densities too.
    commit(document, {{{0, 0}, {100, 0}, 5, 0.5, 0.4}}, {StrokeRenderMode::accumulated});
    EXPECT_NEAR(shade(document, {50, 0})[3], 0.75, 1e-12);
    Document spans;
    // The second span runs back along the first. Each adds a density of ln 2 on the axis, and 1 -
    // exp(-2 ln 2) = 0.75.
    commit(spans, {{{0, 0}, {100, 0}, 5, 0.5, 0.4}, {{100, 0}, {0, 0}, 5, 0.5, 0.4}},
           {StrokeRenderMode::accumulated});
    EXPECT_NEAR(shade(spans, {50, 0})[3], 0.75, 1e-12);
}

TEST(ShadePoint, LayerBlendModes) {
    const Color paper{0.5, 0.25, 0.8};
    const Color ink{0.4, 0.8, 0.5};
    struct Case {
        const char* name;
        int32_t mode;
        double opacity;
        Color expected;
    };
    // The ink is opaque, so at full layer opacity a row shows the blend alone. Screen gives red 1
    // - (1 - 0.5)(1 - 0.4) = 0.7. Add clamps: 0.25 + 0.8 and 0.8 + 0.5 both end at 1.
    const Case cases[] = {
        {"normal", 0, 1.0, ink},
        {"multiply", 1, 1.0, {0.5 * 0.4, 0.25 * 0.8, 0.8 * 0.5}},
        {"screen", 2, 1.0, {1 - 0.5 * 0.6, 1 - 0.75 * 0.2, 1 - 0.2 * 0.5}},
        {"add", 3, 1.0, {0.9, 1.0, 1.0}},
        {"unknown mode blends as normal", 9, 1.0, ink},
        {"normal at half opacity", 0, 0.5, {0.45, 0.525, 0.65}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Document document;
        document.layers[0].blend_mode = c.mode;
        document.layers[0].opacity = c.opacity;
        commit(document, {{{0, 0}, {10, 0}, 5, 1.0, 1.0, ink}});
        // With an opaque stroke the alpha equals the layer opacity. Red at half opacity is 0.5 x
        // 0.5 + 0.5 x 0.4 = 0.45.
        expect_shade_near(shade(document, {5, 0}, paper),
                          {c.expected[0], c.expected[1], c.expected[2], c.opacity});
    }
    // Adding white to white stays white, exactly.
    Document document;
    document.layers[0].blend_mode = static_cast<int32_t>(BlendMode::add);
    commit(document, {{{0, 0}, {10, 0}, 5, 1.0, 1.0, {1, 1, 1}}});
    EXPECT_TRUE(same_bits(shade(document, {5, 0}), {1.0, 1.0, 1.0, 1.0}));
}

TEST(VisibleLayers, DrawnLayersInOrderEachOnce) {
    Document document;  // layer 0
    add_layer(document, 4, 0.5, BlendMode::screen);
    // Layers 7 and 11 drop out, one for zero opacity and one for being hidden, which leaves 0, 4
    // and 9.
    add_layer(document, 7, 0.0);
    add_layer(document, 9, kNaN);
    add_layer(document, 11);
    document.layers.back().visible = false;
    document.layer_order.push_back(4);   // a repeated id
    document.layer_order.push_back(42);  // no such layer
    const VisibleLayers visible = visible_layers(document);
    ASSERT_EQ(visible.layers.size(), 3u);
    EXPECT_EQ(visible.layers[0].layer_id, 0);
    EXPECT_EQ(visible.layers[1].layer_id, 4);
    EXPECT_EQ(visible.layers[1].opacity, 0.5);
    EXPECT_EQ(visible.layers[1].blend_mode, static_cast<int32_t>(BlendMode::screen));
    EXPECT_EQ(visible.layers[2].layer_id, 9);
    EXPECT_EQ(visible.layers[2].opacity, 1.0);  // a NaN opacity counts as full
    EXPECT_EQ(visible.mixer, &get_color_mixer(0));
    EXPECT_FALSE(visible.pigment);
    for (const int32_t mode : {1, 2}) {
        document.mixer_mode = mode;
        EXPECT_TRUE(visible_layers(document).pigment);
        EXPECT_EQ(visible_layers(document).mixer, &get_color_mixer(mode));
    }
}

TEST(ShadePoint, LayersCompositeInLayerOrder) {
    const Color red{1, 0, 0};
    const Color blue{0, 0, 1};
    Document document;
    add_layer(document, 1, 0.5);
    commit(document, {{{0, 0}, {10, 0}, 5, 1.0, 1.0, red}}, {.layer = 0});
    commit(document, {{{0, 0}, {10, 0}, 5, 1.0, 1.0, blue}}, {.layer = 1});
    const Vec2 q{5, 0};
    // Blue at layer opacity 0.5 over opaque red gives half of each; no white paper shows through.
    expect_shade_near(shade(document, q), {0.5, 0.0, 0.5, 1.0});
    // A layer listed twice in the order is still drawn once.
    document.layer_order.push_back(1);
    expect_shade_near(shade(document, q), {0.5, 0.0, 0.5, 1.0});
    // Now the opaque red is drawn last and hides the blue, although it was committed first: layer
    // order decides, not commit order.
    document.layer_order = {1, 0};
    expect_shade_near(shade(document, q), {1.0, 0.0, 0.0, 1.0});
    document.layer_order = {0, 1};
    document.layers[1].visible = false;
    expect_shade_near(shade(document, q), {1.0, 0.0, 0.0, 1.0});
    // Hidden or undone strokes are passed over even when a snapshot still lists them.
    document.layers[1].visible = true;
    // Taken while both strokes are visible, so it still lists the blue one after the next line
    // hides it. Shading has to look at the stroke's current flag.
    const auto snapshot = snapshot_region(document, {5, 0, 5, 0}, 0.5, 16);
    document.strokes[1].visible = false;
    expect_shade_near(shade_point(document, q, *snapshot, {1, 1, 1}, 1.0, visible_layers(document)),
                      {1.0, 0.0, 0.0, 1.0});
}

TEST(ShadePoint, EraserRemovesPaintOfItsOwnLayerOnly) {
    for (const int32_t mixer_mode : {0, 1}) {
        SCOPED_TRACE(mixer_mode);
        const Color ink{0.2, 0.6, 0.4};
        // An eraser on an empty layer changes nothing.
        Document empty;
        empty.mixer_mode = mixer_mode;
        commit(empty, {{{0, 0}, {10, 0}, 5, 1.0}}, {.erase = 1});
        // Alpha stays exactly 0 and the background keeps its bits, so the eraser's own colour,
        // black by default, leaves no trace.
        EXPECT_TRUE(same_bits(shade(empty, {5, 0}, {0.3, 0.3, 0.3}), {0.3, 0.3, 0.3, 0.0}));

        // Half erased: alpha halves and the colour of what is left stays.
        Document document;
        document.mixer_mode = mixer_mode;
        commit(document, {{{0, 0}, {10, 0}, 5, 1.0, 1.0, ink}});
        const Shade painted = shade(document, {5, 0});
        commit(document, {{{0, 0}, {10, 0}, 5, 0.5}}, {.erase = 1});
        const Shade erased = shade(document, {5, 0});
        EXPECT_NEAR(erased[3], 0.5, 1e-15);
        // White paper fills the half that was erased: a channel painted at 0.2 becomes 0.5 + 0.5 x
        // 0.2 = 0.6. Using the earlier shading as the base makes the check fit both mixers.
        for (size_t i = 0; i < 3; ++i) EXPECT_NEAR(erased[i], 0.5 + 0.5 * painted[i], 1e-12);

        // On a layer above, the eraser leaves the paint below alone.
        Document layered;
        layered.mixer_mode = mixer_mode;
        add_layer(layered, 1);
        commit(layered, {{{0, 0}, {10, 0}, 5, 1.0, 1.0, ink}});
        commit(layered, {{{0, 0}, {10, 0}, 5, 1.0}}, {.layer = 1, .erase = 1});
        EXPECT_TRUE(same_bits(shade(layered, {5, 0}), painted));
    }
}

TEST(ShadePoint, PigmentMixersBlendPigmentRecords) {
    const Color c1{0.9, 0.8, 0.1};
    const Color c2{0.1, 0.3, 0.8};
    auto scene = [&](int32_t mixer_mode, bool stored) {
        Document document;
        document.mixer_mode = mixer_mode;
        commit(document, {{{0, 0}, {10, 0}, 5, 0.6, 1.0, c1}}, {.stored_pigments = stored});
        commit(document, {{{0, 0}, {10, 0}, 5, 0.5, 1.0, c2}}, {.stored_pigments = stored});
        return shade(document, {5, 0});
    };
    PigmentLatent layer;
    PigmentLatent second;
    rgb_to_pigment(0.9f, 0.8f, 0.1f, &layer);
    rgb_to_pigment(0.1f, 0.3f, 0.8f, &second);
    // The two alphas combine to 0.5 + 0.6 x 0.5 = 0.8, of which the upper stroke owns 0.5. Its
    // weight in the pigment mix is therefore 0.5 / 0.8 = 0.625, not 0.5.
    lerp_pigment_latent(&layer, second, 0.5 / 0.8);
    const std::array<float, 3> rgb = pigment_latent_to_rgb(layer);
    // Pigment mixing applies to the paint; the remaining 0.2 of white paper is added in RGB.
    const Shade expected{0.2 + 0.8 * rgb[0], 0.2 + 0.8 * rgb[1], 0.2 + 0.8 * rgb[2], 0.8};

    const Shade pigment = scene(1, false);
    expect_shade_near(pigment, expected, 1e-7);
    EXPECT_TRUE(same_bits(scene(1, true), pigment));  // stored records are the same records
    EXPECT_TRUE(same_bits(scene(2, false), pigment));
    const Shade rgb_mixed = scene(0, false);
    EXPECT_NEAR(rgb_mixed[3], 0.8, 1e-15);
    // Guards against both mixers giving the same colour, in which case the checks above would say
    // little about pigment.
    EXPECT_GT(std::abs(rgb_mixed[0] - pigment[0]) + std::abs(rgb_mixed[2] - pigment[2]), 1e-3);
}

TEST(ShadePoint, EverySnapshotOfThePointShadesTheSameBits) {
    for (const int32_t mixer_mode : {0, 1}) {
        Document document = preset_scene(mixer_mode);
        const VisibleLayers visible = visible_layers(document);
        for (const double footprint : {1.0, 0.3}) {
            SCOPED_TRACE(::testing::Message()
                         << "mixer " << mixer_mode << " footprint " << footprint);
            const WorldRect all = document.content_bounds();
            const auto binned = snapshot_region(document, all, footprint * 0.5, 64);
            const auto unbinned = snapshot_region(document, all, footprint * 0.5, 0);
            // Makes sure this snapshot really is binned; otherwise comparing it with the unbinned
            // one would prove nothing about the bins.
            ASSERT_GT(binned->bin_side, 16);
            ASSERT_EQ(binned->layer_bins.size(), 2u);
            int drawn = 0;
            for (const Vec2 q : grid_over(document, 40, 30)) {
                // The unbinned snapshot of the whole document is the reference. Against it stand
                // the binned one, the snapshot of the tile that holds the point, and one cut
                // around the point itself. A painted stroke missing from one of them would change
                // the result.
                const Shade reference =
                    shade_point(document, q, *unbinned, {1, 1, 1}, footprint, visible);
                const TileKey key{cell_index(q.x, document.cell_size),
                                  cell_index(q.y, document.cell_size)};
                const auto cell = tile_snapshot(document, key, footprint * 0.5);
                const auto own =
                    snapshot_region(document, {q.x, q.y, q.x, q.y}, footprint * 0.5, 16);
                ASSERT_TRUE(same_bits(
                    shade_point(document, q, *binned, {1, 1, 1}, footprint, visible), reference))
                    << q.x << ", " << q.y;
                ASSERT_TRUE(same_bits(
                    shade_point(document, q, *cell, {1, 1, 1}, footprint, visible), reference))
                    << q.x << ", " << q.y;
                ASSERT_TRUE(same_bits(shade_point(document, q, *own, {1, 1, 1}, footprint, visible),
                                      reference))
                    << q.x << ", " << q.y;
                // Points that show bare background agree trivially, so enough painted ones must be
                // met for the comparison to count.
                if (reference[3] > 0.0) ++drawn;
            }
            EXPECT_GT(drawn, 200);
        }
    }
}

TEST(ShadePoint, SameBitsAfterTheOriginMovedFarAwayAndBack) {
    Document document = preset_scene(0);
    const std::vector<Vec2> points = grid_over(document, 30, 20);
    std::vector<Shade> before;
    for (const Vec2 q : points) before.push_back(shade(document, q));

    Vec2 away;
    ASSERT_TRUE(document.rebase_origin({7.0e11, -4.0e11}, &away));
    ASSERT_NE(away.x, 0.0);
    // Far from the origin the drawing is still there, though not to the last bit.
    int near = 0;
    for (size_t i = 0; i < points.size(); ++i) {
        const Shade moved = shade(document, {points[i].x + away.x, points[i].y + away.y});
        // Doubles near 7e11 are about 0.0001 apart, which shifts the edges slightly. So alpha
        // alone is compared, within 0.05, and just under a tenth of the points may miss even that.
        if (std::abs(moved[3] - before[i][3]) < 0.05) ++near;
    }
    EXPECT_GT(near, static_cast<int>(points.size()) * 9 / 10);

    Vec2 back;
    // A point p moved to p + away, so the old origin now lies at away. Rebasing on it undoes the
    // first move, and the original coordinates are valid again, down to the last bit.
    ASSERT_TRUE(document.rebase_origin(away, &back));
    for (size_t i = 0; i < points.size(); ++i) {
        ASSERT_TRUE(same_bits(shade(document, points[i]), before[i]))
            << points[i].x << ", " << points[i].y;
    }
}

}  // namespace
}  // namespace tarnwick
