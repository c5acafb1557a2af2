// Documents made by the engine's own operations (and, where no operation makes a member, by
// hand), saved and loaded again through the bytes entry points.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <functional>
#include <optional>
#include <set>
#include <vector>

#include "document_file_test_support.h"
#include "engine/arrow_shape.h"
#include "engine/brush_settings.h"
#include "engine/rectangle_shape.h"
#include "persist/document_file.h"
#include "persist/document_file_internal.h"
#include "render/region_render.h"
#include "tests/engine/document_test_support.h"

namespace tarnwick {
namespace {

using persist_test::Carried;
using persist_test::draw_live;
using persist_test::expect_same_file_content;
using persist_test::wave;

// Strokes with every preset on two layers, drawn through the live path.
void draw_presets(Document& document, double y) {
    document.layers.push_back(Layer{5, "Above", true, 0.6, 2});
    document.layer_order.push_back(5);
    int32_t layer = 0;
    for (const int32_t preset : {0, 1, 4, 5, 7, 8, 9, 10, 12, 13}) {
        BrushSettings brush = brush_preset(preset);
        brush.size = 6.0 + preset;
        ASSERT_GT(draw_live(document, wave(40, 10.0 * preset, y + 7.0 * preset), brush,
                            {0.1 * (preset % 10), 0.5, 0.9}, layer),
                  0)
            << "preset " << preset;
        layer = layer == 0 ? 5 : 0;
    }
}

// A small valid tip whose grid and profile depend on `seed`.
SdfBrushTip make_tip(int width, int height, float seed) {
    SdfBrushTip tip;
    tip.width = width;
    tip.height = height;
    tip.min_distance = -4.0f;
    tip.max_distance = 4.0f + seed;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            tip.distances.push_back(0.37f * static_cast<float>(x - width / 2) * seed -
                                    0.21f * static_cast<float>(y * y) + 1.0f);
        }
    }
    for (int i = 0; i < 16; ++i)
        tip.profile.push_back(1.0f - static_cast<float>(i) / (15.0f + seed));
    return tip;
}

Document::DocumentBrush make_brush(int32_t tip, int32_t second_tip, uint64_t hash,
                                   const char* name) {
    Document::DocumentBrush brush;
    brush.tip_id = tip;
    brush.brush_hash = {hash, ~hash};
    brush.brush_uid = {1, 2,  3,  4,  5,  6,  7,  8,
                       9, 10, 11, 12, 13, 14, 15, static_cast<uint8_t>(hash)};
    brush.name = name;
    brush.dynamics = {0x44, 0x59, 0x4E, 0x41, 1, 0, 0, 0};
    brush.source = {1, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 200, 100};
    brush.value_a = second_tip;
    brush.value_b = second_tip > 0 ? 0.5 : 1.0;
    return brush;
}

// Tips used by strokes, a brush with a second tip, and an unused tip with its brush.
std::set<int32_t> add_tipped_strokes(Document& d) {
    const int32_t used = Document::add_tip(&d, make_tip(9, 7, 1.0f));
    const int32_t second = Document::add_tip(&d, make_tip(5, 5, 2.0f));
    const int32_t unused = Document::add_tip(&d, make_tip(4, 6, 3.0f));
    EXPECT_TRUE(d.put_document_brush(make_brush(used, second, 11, "Tipped")));
    EXPECT_TRUE(d.put_document_brush(make_brush(unused, 0, 22, "Unused")));
    BrushSettings brush = brush_preset(1);
    brush.tip_id = used;
    brush.size = 12;
    EXPECT_GT(draw_live(d, wave(50, 0, -80), brush, {0.3, 0.1, 0.6}, 0), 0);
    brush.render_mode = 1;
    EXPECT_GT(draw_live(d, wave(30, 40, -120), brush, {0.3, 0.1, 0.6}, 0), 0);
    d.brush_style.tip_id = used;
    return {used, second};
}

void add_shapes(Document& d) {
    EXPECT_GT(Document::add_shape(&d, arrow_create_from_drag({10, 10}, {120, 60}, 3.0), 0), 0);
    EXPECT_GT(Document::add_shape(&d, rect_create_from_drag({-50, -40}, {30, 20}, 2.0), 0), 0);
}

void add_pins_notes_and_paper(Document& d) {
    d.pins.push_back(ViewPin{1, "Overview", {10, 20, 0.5, 45}, {0, 0}});
    d.pins.push_back(ViewPin{4, "", {-3, 7, 8, -90}, {1024, -2048}});
    d.next_pin_id = 5;
    TextNote note;
    note.text = U"Paint \U0001F3A8 and \U00010348";
    note.font_family = "DejaVu Sans";
    note.anchor = {40, 50};
    note.box = {0, -14, 120, 4};
    EXPECT_GT(d.add_text(note), 0u);
    TextNote short_family;
    short_family.text = U"x";
    short_family.font_family = "";
    short_family.bold = true;
    short_family.italic = true;
    short_family.argb = 0x80112233;
    short_family.visible = false;
    EXPECT_GT(d.add_text(short_family), 0u);
    const std::vector<uint8_t> rgba = {255, 0, 0, 255, 0, 255, 0, 255, 0,  0,  255, 255,
                                       9,   8, 7, 6,   5, 4,   3, 2,   10, 20, 30,  40};
    EXPECT_TRUE(Document::set_paper_image(&d, 3, 2, rgba.data(), rgba.size()));
    d.paper.image_scale = 2.5;
}

// A selection-transform entry as the engine records one: copies of the strokes before and
// after, in the origin of the moment. No engine operation makes these yet.
void add_selection_transforms(Document& d) {
    ASSERT_GE(d.strokes.size(), 2u);
    for (int i = 0; i < 2; ++i) {
        SelectionTransformEdit entry;
        entry.strokes_before = {d.strokes[static_cast<size_t>(i)]};
        // The transform moved the stroke by an offset.
        Stroke after = d.strokes[static_cast<size_t>(i)];
        for (StrokeSpan& span : after.spans) {
            span.p0 = span.p0 + Vec2{5.0 * (i + 1), 2.0};
            span.p1 = span.p1 + Vec2{5.0 * (i + 1), 2.0};
        }
        after.anchor_points.clear();
        d.finalize_stroke(after);
        build_dab_frames(after, 0, d.mixer_mode == 1 || d.mixer_mode == 2);
        entry.strokes_after = {after};
        entry.origin = d.world_origin;
        d.selection_transforms.push_back(entry);
    }
    d.selection_transform_cursor = 1;
}

struct RoundTripCase {
    const char* name;
    std::function<std::set<int32_t>(Document&)> make;  // returns the tips the file keeps
    Carried carried = Carried::everything;
};

std::vector<RoundTripCase> round_trip_documents() {
    return {
        {"empty document", [](Document&) { return std::set<int32_t>{}; }},
        {"live strokes with every preset on two layers",
         [](Document& d) {
             d.stored_view = {120.0, -40.0, 2.5, 30.0};
             d.brush_style = brush_preset(5);
             d.stored_color = {0.2, 0.4, 0.6, true};
             d.paper.texture_type = 2;
             d.paper.texture_strength = 0.4;
             draw_presets(d, 0.0);
             return std::set<int32_t>{};
         }},
        {"pigment mixer",
         [](Document& d) {
             d.mixer_mode = 1;
             draw_presets(d, 50.0);
             return std::set<int32_t>{};
         }},
        {"selection clipping the strokes",
         [](Document& d) {
             d.selection =
                 test::selection_of_rectangles({{{0, -50, 120, 80}, 0}, {{40, -10, 60, 10}, 2}});
             d.clip_to_selection = true;
             draw_presets(d, 0.0);
             return std::set<int32_t>{};
         }},
        {"every chunk: tips, brushes, shapes, pins, notes, paper, history with a redo tail",
         [](Document& d) {
             draw_presets(d, 0.0);
             const std::set<int32_t> kept = add_tipped_strokes(d);
             add_shapes(d);
             EXPECT_TRUE(d.undo());
             EXPECT_TRUE(d.undo());
             add_pins_notes_and_paper(d);
             return kept;
         }},
        {"selection transforms and a raised floor, no shapes",
         [](Document& d) {
             draw_presets(d, 0.0);
             const std::set<int32_t> kept = add_tipped_strokes(d);
             add_selection_transforms(d);
             d.stroke_floor = 3;
             return kept;
         }},
        {"selection transforms beside shapes are not stored",
         [](Document& d) {
             draw_presets(d, 0.0);
             add_shapes(d);
             add_selection_transforms(d);
             return std::set<int32_t>{};
         },
         Carried::without_selection_transforms},
        {"origin moved with kept points, shapes and entries recorded before the move",
         [](Document& d) {
             draw_presets(d, 0.0);
             const std::set<int32_t> kept = add_tipped_strokes(d);
             add_pins_notes_and_paper(d);
             add_selection_transforms(d);
             Vec2 moved;
             EXPECT_TRUE(d.rebase_origin({3.0e6 + 0.3, -7.5e5}, &moved));
             EXPECT_NE(moved, (Vec2{0, 0}));
             // One stroke drawn after the move has no kept points.
             EXPECT_GT(draw_live(d, wave(30, -3.0e6, 7.5e5), brush_preset(1), {0, 0, 0}, 0), 0);
             EXPECT_TRUE(d.rebase_origin({-1.0e6, 1.0e6}, &moved));
             return kept;
         }},
        {"shapes moved with the origin",
         [](Document& d) {
             add_shapes(d);
             Vec2 moved;
             EXPECT_TRUE(d.rebase_origin({5.0e7, 5.0e7}, &moved));
             EXPECT_GT(Document::add_shape(&d, arrow_create_from_drag({1, 1}, {9, 9}, 1.0), 0), 0);
             return std::set<int32_t>{};
         }},
    };
}

TEST(DocumentRoundTripTest, DocumentsLoadEqualAndSaveAgainByteForByte) {
    for (const RoundTripCase& c : round_trip_documents()) {
        SCOPED_TRACE(c.name);
        Document saved(128.0, 0.0, 4096);
        const std::set<int32_t> kept_tips = c.make(saved);
        if (::testing::Test::HasFailure()) return;
        saved.revision += 1000;

        const std::vector<uint8_t> first = write_document_bytes(saved);
        Document loaded;
        ASSERT_TRUE(read_document_bytes(first, &loaded));
        expect_same_file_content(saved, loaded, kept_tips, c.carried);
        EXPECT_EQ(loaded.revision, saved.revision);
        EXPECT_TRUE(loaded.journal.empty());
        EXPECT_EQ(loaded.journal_cursor, 0u);
        EXPECT_TRUE(loaded.tile_cache.empty());
        EXPECT_EQ(loaded.lru_clock, 0u);
        EXPECT_TRUE(test::grid_equals_rebuild(loaded));
        EXPECT_EQ(write_document_bytes(loaded), first);
    }
}

// Without a stored history the order is the drawn strokes; an undone stroke stays in the
// file but is not drawn and cannot be redone.
TEST(DocumentRoundTripTest, WithoutHistoryOnlyDrawnStrokesAreInTheOrder) {
    Document saved;
    for (int i = 0; i < 3; ++i) {
        ASSERT_GT(draw_live(saved, wave(20, 0, 30.0 * i), brush_preset(1), {0, 0, 0}, 0), 0);
    }
    ASSERT_TRUE(saved.undo());
    const std::vector<uint8_t> bytes = write_document_bytes(saved);
    document_file::ChunkTable chunks;
    ASSERT_TRUE(document_file::scan_chunks(bytes, &chunks));
    std::vector<persist_test::ChunkBytes> without_history;
    for (int i = 0; i < document_file::kChunkKinds; ++i) {
        if (static_cast<document_file::Chunk>(i) == document_file::Chunk::hist) continue;
        const auto& payload = chunks.payloads[static_cast<size_t>(i)];
        ASSERT_TRUE(payload.has_value());
        without_history.push_back({std::string(document_file::kChunkTags[static_cast<size_t>(i)]),
                                   std::vector<uint8_t>(payload->begin(), payload->end())});
    }
    Document loaded;
    ASSERT_TRUE(read_document_bytes(persist_test::file_of(without_history), &loaded));
    ASSERT_EQ(loaded.strokes.size(), 3u);
    EXPECT_FALSE(loaded.strokes[2].visible);
    EXPECT_EQ(loaded.stroke_order, (std::vector<int32_t>{0, 1}));
    EXPECT_EQ(loaded.stroke_cursor, 2u);
    EXPECT_EQ(loaded.stroke_floor, 2u);
    EXPECT_FALSE(Document::can_undo_stroke(&loaded));
    EXPECT_FALSE(Document::can_redo_stroke(&loaded));
    EXPECT_EQ(loaded.next_stroke_id, saved.next_stroke_id);
    EXPECT_EQ(loaded.strokes_in_rect({-1e6, -1e6, 1e6, 1e6}, 1 << 20),
              (std::vector<int32_t>{0, 1}));
}

// The set of kept tips: a tip used only by a history entry survives in a document without
// shapes; an unused tip and its brush do not. With a shape, the entries are not stored, so the
// first save keeps that tip and the second does not.
TEST(DocumentRoundTripTest, TipsKeptByStrokesHistoryEntriesAndBrushes) {
    Document saved;
    ASSERT_GT(draw_live(saved, wave(20, 0, 0), brush_preset(1), {0, 0, 0}, 0), 0);
    const int32_t history_only = Document::add_tip(&saved, make_tip(6, 6, 1.5f));
    const int32_t unused = Document::add_tip(&saved, make_tip(3, 3, 0.5f));
    ASSERT_TRUE(saved.put_document_brush(make_brush(unused, history_only, 5, "Unused")));
    SelectionTransformEdit entry;
    entry.strokes_before = {saved.strokes[0]};
    entry.strokes_before[0].tip_id = history_only;
    entry.strokes_after = entry.strokes_before;
    saved.selection_transforms = {entry};
    saved.selection_transform_cursor = 1;

    Document loaded;
    ASSERT_TRUE(read_document_bytes(write_document_bytes(saved), &loaded));
    EXPECT_EQ(loaded.tips.count(history_only), 1u);
    EXPECT_EQ(loaded.tips.count(unused), 0u);
    EXPECT_TRUE(loaded.document_brushes.empty());
    ASSERT_EQ(loaded.selection_transforms.size(), 1u);
    EXPECT_EQ(loaded.selection_transforms[0].strokes_before[0].tip_id, history_only);

    ASSERT_GT(Document::add_shape(&saved, arrow_create_from_drag({0, 0}, {50, 0}, 2.0), 0), 0);
    Document with_shape;
    ASSERT_TRUE(read_document_bytes(write_document_bytes(saved), &with_shape));
    EXPECT_EQ(with_shape.tips.count(history_only), 1u);
    EXPECT_TRUE(with_shape.selection_transforms.empty());
    Document again;
    ASSERT_TRUE(read_document_bytes(write_document_bytes(with_shape), &again));
    EXPECT_EQ(again.tips.count(history_only), 0u);
}

// The bytes of a written drawing with the settings' active layer id replaced, as one edited
// field would leave them. The settings chunk comes first: its payload starts after the 12-byte
// header and the 8-byte chunk frame, and holds the id at offset 36.
std::vector<uint8_t> with_active_layer(std::vector<uint8_t> bytes, uint32_t id) {
    constexpr size_t kAt = 12 + 8 + 36;
    EXPECT_TRUE(bytes.size() > kAt + 4 &&
                std::equal(bytes.begin() + 12, bytes.begin() + 16, std::begin("DOCM")));
    for (size_t i = 0; i < 4; ++i) bytes[kAt + i] = static_cast<uint8_t>(id >> (8 * i));
    return bytes;
}

// Pixels of a 64 x 64 frame at zoom 0.5 around `centre` whose colour differs between two renders.
size_t pixels_changed_by(Document& document, Vec2 centre, const std::function<void()>& change) {
    const CanvasView view{centre.x, centre.y, 0.5, 0.0};
    RenderOptions options;
    options.threads = 1;
    options.pixel_footprint = 1.0;
    auto render = [&] {
        std::vector<uint8_t> pixels(64 * 64 * 4, 0);
        EXPECT_TRUE(render_region(&document, view, 64, 64, {0, 0, 64, 64}, pixels.data(),
                                  pixels.size(), PaperSettings{}, options, nullptr));
        return pixels;
    };
    const std::vector<uint8_t> before = render();
    change();
    const std::vector<uint8_t> after = render();
    size_t changed = 0;
    for (size_t i = 0; i < before.size(); i += 4) {
        changed += !std::equal(before.begin() + static_cast<ptrdiff_t>(i),
                               before.begin() + static_cast<ptrdiff_t>(i + 3),
                               after.begin() + static_cast<ptrdiff_t>(i));
    }
    return changed;
}

// New strokes go to the active layer. A drawing whose active layer the file lacks, or leaves out
// of the layer order, is read with that layer added as a new document has it (visible, normal,
// at the bottom), so the next stroke shows; every stored layer and stroke stays as it was. A
// drawing whose active layer is in place is read as stored and saves to the same bytes, also
// where that layer is hidden or screens black ink away and strokes drawn on it do not show.
TEST(DocumentRoundTripTest, TheActiveLayerOfALoadedDrawingIsDrawn) {
    const Layer added{77, "Layer 0", true, 1.0, 0};
    struct Case {
        const char* name;
        std::function<void(Document&)> change;  // made to the drawing before it is written
        std::optional<uint32_t> stored_active;  // patched into the written bytes
        std::optional<Layer> added;             // the layer the load adds, if any
        std::vector<int32_t> order;             // the layer order after the load
        bool drawn;                             // a stroke drawn after the load shows
    };
    const std::vector<Case> cases = {
        {"active layer in place", [](Document&) {}, std::nullopt, std::nullopt, {0, 5, 8}, true},
        {"active layer hidden", [](Document&) {}, 8, std::nullopt, {0, 5, 8}, false},
        // Black ink on a screen layer leaves the paper as it was.
        {"active layer screen", [](Document&) {}, 5, std::nullopt, {0, 5, 8}, false},
        {"active layer names no layer", [](Document&) {}, 77, added, {77, 0, 5, 8}, true},
        {"no layers at all",
         [](Document& d) {
             d.layers.clear();
             d.layer_order.clear();
         },
         std::nullopt,
         Layer{0, "Layer 0", true, 1.0, 0},
         {0},
         true},
        {"no layers and another id",
         [](Document& d) {
             d.layers.clear();
             d.layer_order.clear();
         },
         77,
         added,
         {77},
         true},
        {"active layer left out of the order",
         [](Document& d) {
             d.layer_order = {5, 8};
         },
         std::nullopt,
         std::nullopt,
         {0, 5, 8},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Document saved;
        saved.layers.push_back(Layer{5, "Screen", true, 0.6, 2});
        saved.layers.push_back(Layer{8, "Hidden", false, 1.0, 0});
        saved.layer_order = {0, 5, 8};
        ASSERT_GT(draw_live(saved, wave(30, 0, 0), brush_preset(1), {0.2, 0.2, 0.2}, 0), 0);
        ASSERT_GT(draw_live(saved, wave(30, 0, 60), brush_preset(1), {0.9, 0.1, 0.1}, 5), 0);
        saved.revision += 1000;
        c.change(saved);
        const std::vector<uint8_t> written = write_document_bytes(saved);
        const std::vector<uint8_t> bytes =
            c.stored_active ? with_active_layer(written, *c.stored_active) : written;

        Document loaded;
        ASSERT_TRUE(read_document_bytes(bytes, &loaded));
        const int32_t active = c.stored_active ? static_cast<int32_t>(*c.stored_active) : 0;
        EXPECT_EQ(loaded.active_layer, active);
        std::vector<Layer> layers = saved.layers;
        if (c.added) layers.push_back(*c.added);
        EXPECT_EQ(loaded.layers.size(), layers.size());
        for (size_t i = 0; i < std::min(layers.size(), loaded.layers.size()); ++i) {
            EXPECT_EQ(loaded.layers[i].id, layers[i].id) << "layer " << i;
            EXPECT_EQ(loaded.layers[i].name, layers[i].name) << "layer " << i;
            EXPECT_EQ(loaded.layers[i].visible, layers[i].visible) << "layer " << i;
            EXPECT_EQ(loaded.layers[i].opacity, layers[i].opacity) << "layer " << i;
            EXPECT_EQ(loaded.layers[i].blend_mode, layers[i].blend_mode) << "layer " << i;
        }
        EXPECT_EQ(loaded.layer_order, c.order);
        ASSERT_EQ(loaded.strokes.size(), saved.strokes.size());
        for (size_t i = 0; i < saved.strokes.size(); ++i) {
            EXPECT_TRUE(test::same_stroke(saved.strokes[i], loaded.strokes[i])) << "stroke " << i;
        }
        // Adding the layer is no edit of the user's: the drawing is not modified by the load.
        EXPECT_EQ(loaded.revision, saved.revision);

        const std::vector<uint8_t> resaved = write_document_bytes(loaded);
        const bool unchanged = !c.added && c.order == saved.layer_order;
        EXPECT_EQ(resaved == bytes, unchanged);
        Document reloaded;
        ASSERT_TRUE(read_document_bytes(resaved, &reloaded));
        EXPECT_EQ(write_document_bytes(reloaded), resaved) << "the mended drawing is settled";

        // Drawn as the view draws: on the active layer, away from the stored strokes.
        int32_t id = 0;
        const size_t changed = pixels_changed_by(loaded, {60, 300}, [&] {
            id = draw_live(loaded, wave(40, 0, 300), brush_preset(1), {0, 0, 0},
                           loaded.active_layer);
        });
        ASSERT_GT(id, 0);
        EXPECT_EQ(loaded.strokes.back().layer_id, active);
        if (c.drawn) {
            EXPECT_GT(changed, 100u);
        } else {
            EXPECT_EQ(changed, 0u);
        }
    }
}

// A drawing at the limit of layers or of the layer order is read as stored even when its active
// layer is missing: one more entry would make a file that the next open refuses.
TEST(DocumentRoundTripTest, ADrawingAtTheLayerLimitIsReadAsStored) {
    constexpr int32_t kLimit = 100'000;
    for (const bool full_order : {true, false}) {
        SCOPED_TRACE(full_order ? "layers and order full" : "layers full");
        Document saved;
        saved.layers.clear();
        saved.layer_order.clear();
        for (int32_t id = 1; id <= kLimit; ++id) {
            saved.layers.push_back(Layer{id, "L", true, 1.0, 0});
            if (full_order || id > 1) saved.layer_order.push_back(id);
        }
        saved.active_layer = full_order ? 0 : 1;  // missing; in the layers but not the order
        const std::vector<uint8_t> bytes = write_document_bytes(saved);
        Document loaded;
        ASSERT_TRUE(read_document_bytes(bytes, &loaded));
        EXPECT_EQ(loaded.layers.size(), saved.layers.size());
        EXPECT_EQ(loaded.layer_order.size(), saved.layer_order.size());
        const std::vector<uint8_t> resaved = write_document_bytes(loaded);
        EXPECT_TRUE(resaved == bytes);
        Document reopened;
        EXPECT_TRUE(read_document_bytes(resaved, &reopened));
    }
}

}  // namespace
}  // namespace tarnwick
