// DOCM and LAYR: the document settings and the layers.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

#include "document_file_refusal_support.h"
#include "document_file_test_support.h"
#include "persist/document_file.h"

namespace tarnwick {
namespace {

using persist_test::DocmFields;
using persist_test::expect_load_refused;
using persist_test::LayerFields;
using persist_test::MinimalFile;
using persist_test::StrokeFields;

// Builds small document files field by field, changes something in each, and checks what the
// reader makes of them. A table row holds a name, an edit applied to a MinimalFile, whether the
// file has to load, and a check on the loaded Document, or nullptr where nothing further is
// compared. An edit sets fields the file is built from or appends a raw chunk to f.extra, for
// payloads the fields cannot express, such as a record cut short. Depending on the field, a bad
// value is replaced by a usable one, kept as it is, or makes the reader refuse the whole file.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

using DocmCase = persist_test::FileCase;

void run(const std::vector<DocmCase>& cases) {
    persist_test::run_file_cases(cases);
}

// Covers the layouts a settings record may have: versions 2 and 3 load, 1 and 4 are refused. After
// the paper record come three optional tails in a fixed order: A holds the strands, B the brush's
// tip id and C the world origin. A record may stop before any of them, but not inside one.
TEST(DocumentSettingsChunkTest, VersionsTaperAndTails) {
    auto strands_and_origin = [](MinimalFile& f) {
        f.docm.strand_count = 10;
        f.docm.strand_params = {0.5, 0.25, 0.125, 0.0625, 0.03125};
        f.docm.tip_id = 4;
        f.docm.world_origin = {-1024.5, 2048.25};
        // The settings refer to tip 4, and an id that no tip in the file has would load as 0, so
        // the tip itself has to be in the file too.
        persist_test::TipFields tip;
        tip.id = 4;
        f.extra.push_back({"TIPS", persist_test::tips_payload({tip})});
    };
    run({
        {"version 3 with every tail", [&](MinimalFile& f) { strands_and_origin(f); }, true,
         [](const Document& d) {
             EXPECT_EQ(d.brush_style.strand_count, 10);
             EXPECT_EQ(d.brush_style.strand_dropout, 0.03125);
             EXPECT_EQ(d.brush_style.tip_id, 4);
             EXPECT_EQ(d.world_origin, (Vec2{-1024.5, 2048.25}));
         }},
        {"version 2 taper 0.2 and 0.5",
         [](MinimalFile& f) {
             f.docm_version = 2;
             // Version 2 stores two taper amounts where the document keeps one amount and a flag.
             // Here 0.2 and 0.5 become taper 0.5 with taper_by_length on; the next case has both
             // at 0 and leaves the flag off.
             f.docm.taper = 0.2;
             f.docm.taper_second = 0.5;
         },
         true,
         [](const Document& d) {
             EXPECT_EQ(d.brush_style.taper, 0.5);
             EXPECT_TRUE(d.brush_style.taper_by_length);
         }},
        {"version 2 taper 0 and 0", [](MinimalFile& f) { f.docm_version = 2; }, true,
         [](const Document& d) {
             EXPECT_EQ(d.brush_style.taper, 0.0);
             EXPECT_FALSE(d.brush_style.taper_by_length);
         }},
        // The two taper amounts shift every later field by 7 bytes.
        {"version 2 reads the fields after the taper",
         [&](MinimalFile& f) {
             f.docm_version = 2;
             strands_and_origin(f);
             f.docm.eraser = 1;
             f.docm.aspect = 0.5;
             f.docm.paper_type = 2;
         },
         true,
         [](const Document& d) {
             EXPECT_EQ(d.brush_style.erase, 1);
             EXPECT_EQ(d.brush_style.aspect, 0.5);
             EXPECT_EQ(d.paper.texture_type, 2);
             EXPECT_EQ(d.brush_style.strand_count, 10);
             EXPECT_EQ(d.world_origin, (Vec2{-1024.5, 2048.25}));
         }},
        {"version 1", [](MinimalFile& f) { f.docm_version = 1; }, false, nullptr},
        {"version 4", [](MinimalFile& f) { f.docm_version = 4; }, false, nullptr},
        {"ends after the paper record",
         [&](MinimalFile& f) {
             strands_and_origin(f);
             // docm_tails counts the tails written, from the front: 0 writes none, 1 the strands,
             // 2 the tip id as well. The values set above then do not reach the file, so the
             // checks expect the defaults: 1 strand, tip 0, origin (0, 0).
             f.docm_tails = 0;
         },
         true,
         [](const Document& d) {
             EXPECT_EQ(d.brush_style.strand_count, 1);
             EXPECT_EQ(d.brush_style.strand_spread, 0.0);
             EXPECT_EQ(d.brush_style.tip_id, 0);
             EXPECT_EQ(d.world_origin, (Vec2{0, 0}));
         }},
        {"ends after tail A",
         [&](MinimalFile& f) {
             strands_and_origin(f);
             f.docm_tails = 1;
         },
         true,
         [](const Document& d) {
             EXPECT_EQ(d.brush_style.strand_count, 10);
             EXPECT_EQ(d.brush_style.tip_id, 0);
             EXPECT_EQ(d.world_origin, (Vec2{0, 0}));
         }},
        {"ends after tail B",
         [&](MinimalFile& f) {
             strands_and_origin(f);
             f.docm_tails = 2;
         },
         true,
         [](const Document& d) {
             EXPECT_EQ(d.brush_style.tip_id, 4);
             EXPECT_EQ(d.world_origin, (Vec2{0, 0}));
         }},
        {"tail A cut short",
         [](MinimalFile& f) {
             f.docm_tails = 0;
             f.extra.push_back({"DOCM", [&] {
                                    auto b = f.docm.encode(3, 0);
                                    // Six bytes begin tail A, which holds a count and five
                                    // parameters, without finishing it. An absent tail loads with
                                    // defaults, but one that is begun has to be whole.
                                    b.insert(b.end(), {1, 0, 0, 0, 0, 0});
                                    return b;
                                }()});
         },
         false, nullptr},
        {"tail B cut short",
         [](MinimalFile& f) {
             auto b = f.docm.encode(3, 1);
             b.insert(b.end(), {1, 0, 0});
             f.extra.push_back({"DOCM", b});
         },
         false, nullptr},
        {"tail C cut short",
         [](MinimalFile& f) {
             auto b = f.docm.encode(3, 2);
             // The origin is two doubles, 16 bytes, so these nine are all of x and the first byte
             // of y; x alone is not accepted.
             b.insert(b.end(), {0, 0, 0, 0, 0, 0, 0, 0, 0});
             f.extra.push_back({"DOCM", b});
         },
         false, nullptr},
        {"tip of the settings' brush not in the file", [](MinimalFile& f) { f.docm.tip_id = 4; },
         true, [](const Document& d) { EXPECT_EQ(d.brush_style.tip_id, 0); }},
        {"bytes after tail C are ignored",
         [](MinimalFile& f) {
             auto b = f.docm.encode(3, 3);
             // Three surplus bytes after tail A are refused above, because the next tail would
             // begin there. After tail C nothing more is due, so they do no harm.
             b.insert(b.end(), {7, 7, 7});
             f.extra.push_back({"DOCM", b});
         },
         true, nullptr},
        {"cut inside the paper record",
         [](MinimalFile& f) {
             auto b = f.docm.encode(3, 0);
             b.resize(b.size() - 1);
             f.extra.push_back({"DOCM", b});
         },
         false, nullptr},
    });
}

// Values on both sides of the limits. Here a number out of range refuses the file, unlike the view
// and colours in the next test, which are replaced.
TEST(DocumentSettingsChunkTest, ValueLimits) {
    run({
        {"origin x 1e12 + 1",
         [](MinimalFile& f) {
             // Neighbouring doubles near 1e12 are about 0.00012 apart, so 1e12 + 1 and 1e12 + 2
             // are both exact: the first still loads, the second is refused. The exact comparison
             // would also notice an origin pulled back to 1e12.
             f.docm.world_origin = {1e12 + 1, 0};
         },
         true, [](const Document& d) { EXPECT_EQ(d.world_origin.x, 1e12 + 1); }},
        {"origin y -(1e12 + 1)",
         [](MinimalFile& f) {
             f.docm.world_origin = {0, -(1e12 + 1)};
         },
         true, nullptr},
        {"origin x 1e12 + 2",
         [](MinimalFile& f) {
             f.docm.world_origin = {1e12 + 2, 0};
         },
         false, nullptr},
        {"origin y NaN",
         [](MinimalFile& f) {
             // NaN is false in every ordered comparison, so a test that only asks whether the
             // value is too large would let it through.
             f.docm.world_origin = {0, kNaN};
         },
         false, nullptr},
        {"origin x infinite",
         [](MinimalFile& f) {
             f.docm.world_origin = {-kInf, 0};
         },
         false, nullptr},
        {"mixer 2", [](MinimalFile& f) { f.docm.mixer = 2; }, true,
         [](const Document& d) { EXPECT_EQ(d.mixer_mode, 2); }},
        {"mixer 3", [](MinimalFile& f) { f.docm.mixer = 3; }, false, nullptr},
        {"eraser 1", [](MinimalFile& f) { f.docm.eraser = 1; }, true,
         [](const Document& d) { EXPECT_EQ(d.brush_style.erase, 1); }},
        {"eraser 2", [](MinimalFile& f) { f.docm.eraser = 2; }, false, nullptr},
        {"paper type 3", [](MinimalFile& f) { f.docm.paper_type = 3; }, true,
         [](const Document& d) { EXPECT_EQ(d.paper.texture_type, 3); }},
        {"paper type 4", [](MinimalFile& f) { f.docm.paper_type = 4; }, false, nullptr},
        {"cell size 0", [](MinimalFile& f) { f.docm.cell_size = 0; }, false, nullptr},
        {"cell size -1", [](MinimalFile& f) { f.docm.cell_size = -1; }, false, nullptr},
        {"cell size NaN", [](MinimalFile& f) { f.docm.cell_size = kNaN; }, false, nullptr},
        {"cell size infinite", [](MinimalFile& f) { f.docm.cell_size = kInf; }, false, nullptr},
        {"cell size above 1e12", [](MinimalFile& f) { f.docm.cell_size = 1.0000001e12; }, false,
         nullptr},
        {"cell size 1e12", [](MinimalFile& f) { f.docm.cell_size = 1e12; }, true,
         [](const Document& d) { EXPECT_EQ(d.cell_size, 1e12); }},
        {"cell size 1e-9", [](MinimalFile& f) { f.docm.cell_size = 1e-9; }, true,
         [](const Document& d) { EXPECT_EQ(d.cell_size, 1e-9); }},
        {"minimum radius -1", [](MinimalFile& f) { f.docm.min_radius = -1; }, false, nullptr},
        {"minimum radius NaN", [](MinimalFile& f) { f.docm.min_radius = kNaN; }, false, nullptr},
        {"minimum radius above 1e12", [](MinimalFile& f) { f.docm.min_radius = 2e12; }, false,
         nullptr},
        {"minimum radius 1e12", [](MinimalFile& f) { f.docm.min_radius = 1e12; }, true,
         [](const Document& d) { EXPECT_EQ(d.min_radius, 1e12); }},
    });
}

TEST(DocumentSettingsChunkTest, InstalledSettings) {
    run({
        {"settings as stored",
         [](MinimalFile& f) {
             // Needs 33 bits, so a revision cut to 32 would come back as 0x23456789 and fail.
             f.docm.revision = 0x123456789ull;
             f.docm.active_layer = 7;
             f.docm.clip = 0;
             f.docm.pin_counter = 12;
             f.docm.view = {10.5, -3.25, 4.0, 90.0};
             f.docm.colour = {0.25, 0.5, 0.75};
             f.docm.colour_set = 1;
             f.docm.paper_colour = {0.9, 0.8, 0.7};
             f.docm.paper_flags = {1, 0, 0};
             f.docm.oriented = 1;
             f.docm.angle_from_tilt = 1;
             f.docm.speed_fade = 0.5;
             f.docm.pressures = {0.25, 0.5, 0.75};
             // The fields are id, name, visible, opacity and blend mode. The id matches
             // active_layer above, so the active layer exists and none has to be added for it.
             f.layers = {LayerFields{7, "Top", 1, 1.0, 0}};
             f.layer_order = {7};
         },
         true,
         [](const Document& d) {
             EXPECT_EQ(d.revision, 0x123456789ull);
             EXPECT_EQ(d.active_layer, 7);
             EXPECT_FALSE(d.clip_to_selection);
             EXPECT_EQ(d.next_pin_id, 12);
             EXPECT_EQ(d.stored_view, (CanvasView{10.5, -3.25, 4.0, 90.0}));
             EXPECT_EQ(d.stored_color.g, 0.5);
             EXPECT_TRUE(d.stored_color.is_set);
             EXPECT_EQ(d.paper.color[2], 0.7);
             // No PAPR chunk: no paper image, so the use-image flag is cleared.
             EXPECT_FALSE(d.paper.use_image);
             EXPECT_FALSE(d.paper.image_wrap);
             EXPECT_FALSE(d.paper.image_world_anchored);
             EXPECT_TRUE(d.brush_style.oriented);
             EXPECT_TRUE(d.brush_style.angle_from_tilt);
             EXPECT_EQ(d.brush_style.speed_fade, 0.5);
             EXPECT_EQ(d.brush_style.pressure_flow, 0.5);
             EXPECT_EQ(d.brush_style.pressure_hardness, 0.75);
             EXPECT_EQ(d.brush_style.accumulation_cap, 1.0);
             EXPECT_EQ(d.brush_style.falloff_exponent, 1.0);
             EXPECT_EQ(d.brush_style.render_mode, 0);
             // The constructor's "Layer 0" is gone: exactly the file's layers.
             ASSERT_EQ(d.layers.size(), 1u);
             EXPECT_EQ(d.layers[0].name, "Top");
             EXPECT_EQ(d.layer_order, std::vector<int32_t>{7});
         }},
        {"sanitised view, colour and paper",
         [](MinimalFile& f) {
             // Each part of the view is repaired on its own: NaN becomes 0, 1.0 stays, a zoom of 0
             // becomes 1, and the angle is brought into a range that holds -180, since 540 - 2 *
             // 360 = -180.
             f.docm.view = {kNaN, 1.0, 0.0, 540.0};
             f.docm.colour = {kNaN, 2.0, -1.0};
             f.docm.paper_colour = {kInf, 0.5, 0.5};
             // The strength is brought down to 1.0. A NaN aspect has no nearest usable value and
             // becomes the fixed 0.35.
             f.docm.texture_strength = 5.0;
             f.docm.aspect = kNaN;
         },
         true,
         [](const Document& d) {
             EXPECT_EQ(d.stored_view, (CanvasView{0.0, 1.0, 1.0, -180.0}));
             EXPECT_EQ(d.stored_color.r, 0.0);
             EXPECT_EQ(d.stored_color.g, 1.0);
             EXPECT_EQ(d.stored_color.b, 0.0);
             EXPECT_EQ(d.paper.color[0], 1.0);
             EXPECT_EQ(d.paper.texture_strength, 1.0);
             EXPECT_EQ(d.brush_style.aspect, 0.35);
         }},
        {"no layers at all",
         [](MinimalFile& f) {
             // Both lists are emptied, so the layer the check finds can only come from the reader,
             // which also enters its id in layer_order.
             f.layers.clear();
             f.layer_order.clear();
         },
         true,
         [](const Document& d) {
             // The active layer is added as a new document has it, so that strokes show.
             ASSERT_EQ(d.layers.size(), 1u);
             EXPECT_EQ(d.layers[0].id, 0);
             EXPECT_EQ(d.layers[0].name, "Layer 0");
             EXPECT_TRUE(d.layers[0].visible);
             EXPECT_EQ(d.layer_order, std::vector<int32_t>{0});
         }},
    });
}

// The stored counter is kept if it lies between 1 and 2^31 - 2 and is otherwise replaced by 1;
// then it is raised, where needed, to one above the highest loaded stroke id. Stored 3 with ids 2,
// 5 and 4 gives 6; stored 0 with id 8 gives 9.
TEST(DocumentSettingsChunkTest, NextStrokeIdIsUsableAndUnique) {
    struct Case {
        const char* name;
        uint32_t stored;
        // The order matters: in {2, 5, 4} the highest id is not the last, so looking at the final
        // stroke alone would give 5 instead of 6.
        std::vector<uint32_t> loaded_ids;
        int32_t expected;
    };
    const std::vector<Case> cases = {
        {"0 becomes 1", 0, {}, 1},
        {"2^31 - 1 becomes 1", 0x7FFFFFFFu, {}, 1},
        {"2^31 becomes 1", 0x80000000u, {}, 1},
        {"2^32 - 1 becomes 1", 0xFFFFFFFFu, {}, 1},
        {"2^31 - 2 is kept", 0x7FFFFFFEu, {}, 0x7FFFFFFE},
        {"above every loaded id is kept", 9, {3, 5}, 9},
        {"below a loaded id is raised", 3, {2, 5, 4}, 6},
        {"equal to a loaded id is raised", 5, {5}, 6},
        {"0 with loaded ids", 0, {8}, 9},
        // Raising stops at 2^31 - 1, where the document refuses new strokes instead of
        // handing out an id again.
        {"a loaded id at 2^31 - 2", 1, {0x7FFFFFFEu}, 0x7FFFFFFF},
        {"a loaded id at 2^31 - 1", 1, {0x7FFFFFFFu}, 0x7FFFFFFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MinimalFile file;
        file.docm.next_stroke_id = c.stored;
        for (size_t i = 0; i < c.loaded_ids.size(); ++i) {
            StrokeFields stroke;
            stroke.id = c.loaded_ids[i];
            stroke.spans = {persist_test::span_from({0, 10.0 * i}, {5, 10.0 * i})};
            file.strokes.push_back(stroke);
        }
        Document document;
        ASSERT_TRUE(read_document_bytes(file.build(), &document));
        EXPECT_EQ(document.next_stroke_id, c.expected);
    }

    // The user can draw in a document whose stored counter was out of range, and the new
    // stroke's id repeats none.
    MinimalFile file;
    // The stored 0 becomes 1, and the loaded stroke 1 raises it to 2. Drawing a stroke then has to
    // hand out 2, which tests the counter in use and not just its value.
    file.docm.next_stroke_id = 0;
    StrokeFields stroke;
    stroke.id = 1;
    file.strokes = {stroke};
    Document document;
    ASSERT_TRUE(read_document_bytes(file.build(), &document));
    const int32_t id = persist_test::draw_live(document, persist_test::wave(10, 0, 0),
                                               BrushSettings{}, {0, 0, 0}, 0);
    EXPECT_EQ(id, 2);
}

// The layers and their order are separate lists in one chunk. A cut list, an unknown version or a
// blend mode of 4 refuses the file, while a NaN opacity or an order entry without a layer loads as
// stored.
TEST(DocumentSettingsChunkTest, LayerTable) {
    run({
        {"layers and order as stored",
         [](MinimalFile& f) {
             f.docm.active_layer = 4;
             f.layers = {LayerFields{4, "Back", 0, 0.5, 1}, LayerFields{9, "", 1, kNaN, 3}};
             // The order runs against the table, 9 before 4, so a reader that rebuilt it from the
             // layers would fail; 77 names no layer.
             f.layer_order = {9, 4, 77};
         },
         true,
         [](const Document& d) {
             ASSERT_EQ(d.layers.size(), 2u);
             EXPECT_EQ(d.layers[0].id, 4);
             EXPECT_FALSE(d.layers[0].visible);
             EXPECT_EQ(d.layers[0].opacity, 0.5);
             EXPECT_EQ(d.layers[0].blend_mode, 1);
             // NaN does not equal itself, so EXPECT_EQ could not confirm it.
             EXPECT_TRUE(std::isnan(d.layers[1].opacity));
             EXPECT_EQ(d.layers[1].blend_mode, 3);
             // References are not checked against the layers.
             EXPECT_EQ(d.layer_order, (std::vector<int32_t>{9, 4, 77}));
         }},
        {"blend mode 4", [](MinimalFile& f) { f.layers[0].blend = 4; }, false, nullptr},
        {"layer version 2",
         [](MinimalFile& f) {
             auto b = persist_test::layr_payload(f.layers, f.layer_order);
             // Low byte of the little-endian version at the start of the payload: version 1
             // becomes 2.
             b[0] = 2;
             f.extra.push_back({"LAYR", b});
         },
         false, nullptr},
        {"layer name past the end",
         [](MinimalFile& f) {
             // One layer, id 0, whose name claims 500 bytes. Version, count, id and name length
             // take 16 of the chunk's 40 bytes, so only 24 are left for the name.
             auto b = persist_test::padded_to(
                 persist_test::Bytes().u32(1).u32(1).u32(0).u32(500).data, 40);
             f.extra.push_back({"LAYR", b});
         },
         false, nullptr},
        {"order cut short",
         [](MinimalFile& f) {
             auto b = persist_test::layr_payload(f.layers, {0, 1});
             b.resize(b.size() - 1);
             f.extra.push_back({"LAYR", b});
         },
         false, nullptr},
        {"100,001 layers",
         [](MinimalFile& f) {
             // The chunk is padded to 21 bytes for each claimed layer, 2,100,029 with the 8-byte
             // header, so the refusal comes from the count and not from a chunk plainly too small
             // for it.
             auto b = persist_test::padded_to(persist_test::Bytes().u32(1).u32(100'001).data,
                                              8 + 100'001 * 21);
             f.extra.push_back({"LAYR", b});
         },
         false, nullptr},
    });
}

}  // namespace
}  // namespace tarnwick
