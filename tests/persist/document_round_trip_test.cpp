// Documents made by the engine's own operations, saved and loaded again.

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "document_file_test_support.h"
#include "engine/brush_settings.h"
#include "persist/document_file.h"
#include "tests/engine/document_test_support.h"

namespace tarnwick {
namespace {

using persist_test::draw_live;
using persist_test::expect_same_file_content;
using persist_test::HistoryFields;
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

struct RoundTripCase {
    const char* name;
    std::function<void(Document&)> make;
};

std::vector<RoundTripCase> engine_made_documents() {
    return {
        {"empty document", [](Document&) {}},
        {"live strokes with every preset on two layers",
         [](Document& d) {
             d.stored_view = {120.0, -40.0, 2.5, 30.0};
             d.brush_style = brush_preset(5);
             d.stored_color = {0.2, 0.4, 0.6, true};
             d.paper.texture_type = 2;
             d.paper.texture_strength = 0.4;
             draw_presets(d, 0.0);
         }},
        {"pigment mixer",
         [](Document& d) {
             d.mixer_mode = 1;
             draw_presets(d, 50.0);
         }},
        {"selection clipping the strokes",
         [](Document& d) {
             d.selection =
                 test::selection_of_rectangles({{{0, -50, 120, 80}, 0}, {{40, -10, 60, 10}, 2}});
             d.clip_to_selection = true;
             draw_presets(d, 0.0);
         }},
        {"origin moved with kept points",
         [](Document& d) {
             draw_presets(d, 0.0);
             Vec2 moved;
             ASSERT_TRUE(d.rebase_origin({3.0e6 + 0.3, -7.5e5}, &moved));
             ASSERT_NE(moved, (Vec2{0, 0}));
             // One stroke drawn after the move has no kept points.
             ASSERT_GT(draw_live(d, wave(30, -3.0e6, 7.5e5), brush_preset(1), {0, 0, 0}, 0), 0);
             ASSERT_TRUE(d.rebase_origin({-1.0e6, 1.0e6}, &moved));
         }},
    };
}

TEST(DocumentRoundTripTest, EngineMadeDocumentsLoadEqualAndSaveAgainByteForByte) {
    for (const RoundTripCase& c : engine_made_documents()) {
        SCOPED_TRACE(c.name);
        Document saved(128.0, 0.0, 4096);
        c.make(saved);
        if (::testing::Test::HasFatalFailure()) return;
        saved.revision += 1000;

        const std::vector<uint8_t> first = write_document_bytes(saved);
        Document loaded;
        ASSERT_TRUE(read_document_bytes(first, &loaded));
        // Without a stored history the floor loads as the cursor; engine-made documents have 0.
        expect_same_file_content(saved, loaded, HistoryFields::without_floor);
        EXPECT_EQ(loaded.stroke_floor, loaded.stroke_cursor);
        EXPECT_EQ(loaded.revision, saved.revision);
        EXPECT_TRUE(loaded.journal.empty());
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
    Document loaded;
    ASSERT_TRUE(read_document_bytes(write_document_bytes(saved), &loaded));
    ASSERT_EQ(loaded.strokes.size(), 3u);
    EXPECT_FALSE(loaded.strokes[2].visible);
    EXPECT_EQ(loaded.stroke_order, (std::vector<int32_t>{0, 1}));
    EXPECT_EQ(loaded.stroke_cursor, 2u);
    EXPECT_EQ(loaded.stroke_floor, 2u);
    EXPECT_FALSE(Document::can_undo_stroke(&loaded));
    EXPECT_FALSE(Document::can_redo_stroke(&loaded));
    EXPECT_EQ(loaded.next_stroke_id, saved.next_stroke_id);
    // The drawn strokes are found by area.
    EXPECT_EQ(loaded.strokes_in_rect({-1e6, -1e6, 1e6, 1e6}, 1 << 20),
              (std::vector<int32_t>{0, 1}));
}

}  // namespace
}  // namespace tarnwick
