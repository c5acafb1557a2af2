// Files of every format version the reader accepts, kept in tests/persist/data/format-archive:
// hand-built ones for the older versions (tools/format_archive) and one saved by the writer of
// each current format. Each must keep loading with the same content.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/document.h"
#include "persist/document_file.h"

namespace tarnwick {
namespace {

// Loads every file in the archive directory and compares the result with a table of checks keyed
// by file name. The two sets have to match: a file without an entry fails, and so does an entry
// without a file. Files that hold the same drawing in several format versions share one check
// function, which takes the differences as an argument. Many checks concern positions, because a
// point recorded against one origin is moved into the document's own when it is loaded.
const std::filesystem::path kArchive =
    std::filesystem::path(DRAWMERE_TEST_DATA_DIR) / "format-archive";

// Expects one drawing as format versions 3 to 6 keep it. Recorded origins and the commit zoom
// count from version 4 on, render mode and falloff exponent from version 6 on; in older files the
// zoom loads as 0.0, the mode as 0 and the exponent as 1.0.
void expect_old_strokes_and_history(const Document& d, uint32_t version) {
    EXPECT_EQ(d.world_origin, (Vec2{1024, 0}));
    // A failed ASSERT leaves only this function, which keeps the indexing below in range; the
    // caller goes on to the next file.
    ASSERT_EQ(d.strokes.size(), 2u);
    const Stroke& tapered = d.strokes[0];
    const Stroke& eraser = d.strokes[1];
    EXPECT_EQ(tapered.id, 1);
    EXPECT_EQ(tapered.taper, 0.5);
    EXPECT_TRUE(tapered.taper_by_length);
    ASSERT_EQ(tapered.spans.size(), 2u);
    // Recorded against origin (2048, -1024) from version 4 on, against 0 before.
    const Vec2 shift = version >= 4 ? Vec2{-1024, 1024} : Vec2{1024, 0};
    // A point moves by the document's origin minus the recorded one: (1024, 0) - (2048, -1024) =
    // (-1024, 1024). So (20, 5) loads as (-1004, 1029) from version 4 on, and as (1044, 5) before.
    EXPECT_EQ(tapered.spans[1].p1, (Vec2{20, 5} + shift));
    EXPECT_EQ(tapered.spans[1].r0, 2.5);
    EXPECT_EQ(tapered.commit_zoom, version >= 4 ? 2.0 : 0.0);
    EXPECT_EQ(eraser.erase, 1);
    EXPECT_EQ(eraser.layer_id, 1);
    // Strokes are moved one by one: from version 4 on the eraser's point takes no shift although
    // the tapered stroke's does. Before that both move by 1024, and -5 + 1024 = 1019.
    EXPECT_EQ(eraser.spans.at(0).p0, (version >= 4 ? Vec2{-5, -5} : Vec2{1019, -5}));
    EXPECT_EQ(eraser.render_mode, version >= 6 ? 1 : 0);
    EXPECT_EQ(eraser.falloff_exponent, version >= 6 ? 2.1 : 1.0);

    EXPECT_EQ(d.stroke_order, (std::vector<int32_t>{0, 1}));
    EXPECT_EQ(d.stroke_cursor, 2u);
    EXPECT_EQ(d.stroke_floor, 1u);
    ASSERT_EQ(d.selection_transforms.size(), 1u);
    EXPECT_EQ(d.selection_transform_cursor, 1u);
    const SelectionTransformEdit& entry = d.selection_transforms[0];
    // The strokes kept inside the history entry are moved like the live ones, both before and
    // after the edit, and the entry takes the document's origin. The edit's own step of 5 in x
    // survives, as both sides get the same shift.
    EXPECT_EQ(entry.origin, d.world_origin);
    EXPECT_EQ(entry.strokes_before.at(0).spans.at(0).p0, (Vec2{0, 0} + shift));
    EXPECT_EQ(entry.strokes_after.at(0).spans.at(0).p0, (Vec2{5, 0} + shift));
    ASSERT_EQ(d.layers.size(), 2u);
    EXPECT_EQ(d.layers[1].name, "Ink");
    EXPECT_EQ(d.layers[1].blend_mode, 1);
}

void expect_old_shapes(const Document& d, bool with_rectangle) {
    EXPECT_EQ(d.world_origin, (Vec2{64, 0}));
    ASSERT_EQ(d.strokes.size(), 2u);
    EXPECT_EQ(d.strokes[0].spans.at(0).p1, (Vec2{100, 0}));
    ASSERT_EQ(d.shapes.size(), with_rectangle ? 2u : 1u);
    const std::optional<Shape> arrow = Document::shape_for_stroke(&d, 5);
    ASSERT_TRUE(arrow);
    EXPECT_EQ(arrow->kind, 1);
    // Points recorded against origin 0 move into the document's origin 64.
    EXPECT_EQ(arrow->points.at("a"), (Vec2{64, 0}));
    EXPECT_EQ(arrow->points.at("b"), (Vec2{164, 0}));
    EXPECT_EQ(arrow->points.at("c"), (Vec2{114, 10}));
    EXPECT_EQ(arrow->scalars.at("head_len"), 12.0);
    EXPECT_EQ(arrow->scalars.at("barb"), 30.0);
    EXPECT_EQ(arrow->width, 3.0);
    EXPECT_EQ(arrow->opacity, 0.8);
    EXPECT_EQ(arrow->color, (std::array<double, 3>{0.9, 0.1, 0.2}));
    const std::optional<Shape> rectangle = Document::shape_for_stroke(&d, 6);
    // In the file without the rectangle, the lookup for stroke 6 has to return nothing, although
    // two strokes load either way.
    ASSERT_EQ(rectangle.has_value(), with_rectangle);
    if (with_rectangle) {
        EXPECT_EQ(rectangle->kind, 2);
        // The centre moves with the origin, from x 40 to 40 + 64 = 104, while the lengths and the
        // angle do not depend on it and stay as stored.
        EXPECT_EQ(rectangle->points.at("center"), (Vec2{104, 40}));
        EXPECT_EQ(rectangle->scalars.at("hw"), 20.0);
        EXPECT_EQ(rectangle->scalars.at("theta"), 15.0);
    }
}

// The table is built once, on the first call, and returned by reference. The test relies on that:
// it compares the result of find() from one call with end() from another, which is valid only
// within one map.
const std::map<std::string, std::function<void(const Document&)>>& expectations() {
    static const std::map<std::string, std::function<void(const Document&)>> table = {
        {"settings-v2.dmr",
         [](const Document& d) {
             EXPECT_EQ(d.revision, 99u);
             EXPECT_EQ(d.brush_style.taper, 0.5);
             EXPECT_TRUE(d.brush_style.taper_by_length);
             EXPECT_EQ(d.brush_style.strand_count, 10);
             EXPECT_EQ(d.mixer_mode, 1);
             EXPECT_EQ(d.paper.texture_type, 2);
             EXPECT_EQ(d.paper.texture_scale, 3.0);
             EXPECT_EQ(d.stored_view, (CanvasView{12.5, -3.0, 2.0, 0.0}));
             EXPECT_EQ(d.stored_color.b, 0.6);
             EXPECT_EQ(d.world_origin, (Vec2{1e6, -2e6}));
             ASSERT_EQ(d.strokes.size(), 1u);
             EXPECT_EQ(d.strokes[0].spans.at(0).p1, (Vec2{140, 120}));
             EXPECT_EQ(d.strokes[0].pigments.size(), 1u);
         }},
        {"strokes-and-history-v3.dmr",
         [](const Document& d) { expect_old_strokes_and_history(d, 3); }},
        {"strokes-and-history-v4.dmr",
         [](const Document& d) { expect_old_strokes_and_history(d, 4); }},
        {"strokes-and-history-v5.dmr",
         [](const Document& d) { expect_old_strokes_and_history(d, 5); }},
        {"strokes-and-history-v6.dmr",
         [](const Document& d) { expect_old_strokes_and_history(d, 6); }},
        {"shapes-v1.dmr", [](const Document& d) { expect_old_shapes(d, false); }},
        {"shapes-v2.dmr", [](const Document& d) { expect_old_shapes(d, true); }},
        {"pins-v1.dmr",
         [](const Document& d) {
             ASSERT_EQ(d.pins.size(), 2u);
             EXPECT_EQ(d.pins[0].id, 3);
             EXPECT_EQ(d.pins[0].name, "Overview");
             EXPECT_EQ(d.pins[0].view, (CanvasView{10, -20, 0.5, 30}));
             EXPECT_EQ(d.pins[0].origin, (Vec2{0, 0}));
             EXPECT_EQ(d.pins[1].view.zoom, 1.0);
         }},
        {"selections-v1.dmr",
         [](const Document& d) {
             const SelectionSet& s = d.selection;
             EXPECT_EQ(s.next_group_id, 3);
             ASSERT_EQ(s.groups.size(), 2u);
             EXPECT_EQ(s.groups[1].name, "Cut-outs");
             EXPECT_EQ(s.active_group_ids, (std::vector<int32_t>{1, 2}));
             ASSERT_EQ(s.shapes.size(), 1u);
             // Stored without an origin, that is against 0; the document's origin is 10.
             EXPECT_EQ(s.shapes[0].points.at(2), (Vec2{25, 20}));
             EXPECT_EQ(s.order, (std::vector<int32_t>{0}));
             EXPECT_EQ(s.order_cursor, 1u);
             EXPECT_TRUE(s.has_selection());
         }},
        {"writer-docm3-strk7-path3-pins2-hist7.dmr",
         [](const Document& d) {
             EXPECT_EQ(d.revision, 31u);
             EXPECT_EQ(d.world_origin, (Vec2{-4096, 8192}));
             ASSERT_EQ(d.strokes.size(), 5u);
             EXPECT_EQ(d.strokes[0].tip_id, 1);
             EXPECT_EQ(d.strokes[2].erase, 1);
             EXPECT_EQ(d.shapes.size(), 2u);
             EXPECT_EQ(d.stroke_order.size(), 5u);
             // One less than the five strokes in the order: the last stroke is kept in the
             // document but is not visible.
             EXPECT_EQ(d.stroke_cursor, 4u);
             EXPECT_FALSE(d.strokes[4].visible);
             EXPECT_EQ(d.pins.size(), 2u);
             ASSERT_EQ(d.text_notes.size(), 1u);
             EXPECT_EQ(d.text_notes[0].text, U"Archive \U0001F58C");
             EXPECT_EQ(d.tips.size(), 2u);
             ASSERT_EQ(d.document_brushes.size(), 1u);
             EXPECT_EQ(d.document_brushes[0].value_a, 2);
             ASSERT_TRUE(d.paper_image);
             EXPECT_EQ(d.paper_image->rgba.size(), 16u);
             EXPECT_EQ(d.layers.size(), 2u);
             // The first stroke started at x 0 before the origin moved by (-4096, 8192), which
             // took 4096 off every x.
             EXPECT_EQ(d.strokes[0].spans.at(0).p0.x, -4096.0);
         }},
    };
    return table;
}

TEST(FormatArchiveTest, EveryArchivedFileLoadsWithItsContent) {
    std::set<std::string> seen;
    // A directory that does not exist throws here and fails the test; an empty one passes the loop
    // and is caught by the check after it.
    for (const auto& entry : std::filesystem::directory_iterator(kArchive)) {
        const std::string name = entry.path().filename().string();
        SCOPED_TRACE(name);
        seen.insert(name);
        const auto expected = expectations().find(name);
        ASSERT_NE(expected, expectations().end()) << "every archived file needs its expectations";
        Document document;
        ASSERT_TRUE(load_document_file(entry.path().string(), &document));
        expected->second(document);
    }
    // The opposite direction: a file deleted from the archive would otherwise just no longer be
    // tested, without any failure.
    for (const auto& [name, check] : expectations()) {
        EXPECT_EQ(seen.count(name), 1u) << name << " is missing from the archive";
    }
}

}  // namespace
}  // namespace tarnwick
