// PATH, PINS, TEXT and PAPR, one table per chunk.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include "document_file_refusal_support.h"
#include "document_file_test_support.h"
#include "engine/shape_kinds.h"
#include "persist/document_file.h"

namespace tarnwick {
namespace {

using persist_test::FileCase;
using persist_test::MinimalFile;
using persist_test::NoteFields;
using persist_test::PinFields;
using persist_test::run_file_cases;
using persist_test::ShapeFields;
using persist_test::span_from;
using persist_test::StrokeFields;

// Feeds the reader files with one extra chunk for shapes, pins, text notes or the paper image, and
// checks the loaded Document or the refusal. Each table row edits a MinimalFile, says whether it
// has to load and may check the result. The chunks differ in how strict they are: a PATH chunk
// with an unknown version is skipped, while the same in the other three refuses the file. Payloads
// come from helper functions; some rows then overwrite a count or cut bytes off to get a state the
// helpers do not produce.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Strokes with ids 1, 2 and 3.
void three_strokes(MinimalFile& f) {
    // The strokes run from x 0 to 50 at y 10, 20 and 30. Stroke id n ends up at index n - 1 of the
    // loaded document, so the checks use index 0 for stroke 1.
    for (uint32_t id = 1; id <= 3; ++id) {
        StrokeFields s;
        s.id = id;
        s.spans = {span_from({0, 10.0 * id}, {50, 10.0 * id})};
        f.strokes.push_back(s);
    }
}

// Adds the strokes along with the chunk because a shape record names its stroke by id and is
// dropped when no stroke has that id.
void add_path(MinimalFile& f, uint32_t version, const std::vector<ShapeFields>& shapes) {
    three_strokes(f);
    f.extra.push_back({"PATH", persist_test::path_payload(version, shapes)});
}

ShapeFields rectangle(uint32_t stroke_id) {
    ShapeFields r;
    r.stroke_id = stroke_id;
    r.kind = 2;
    r.points = {{"center", {10, 20}}};
    r.scalars = {{"hw", 30}, {"hh", 15}, {"theta", 0}, {"radius", 0}};
    return r;
}

// Takes a position in d.strokes, which must exist, and looks the shape up by that stroke's id. An
// empty result means that the stroke has no shape.
std::optional<Shape> shape_of(const Document& d, size_t stroke_index) {
    return Document::shape_for_stroke(&d, d.strokes[stroke_index].id);
}

// A PATH chunk with an unknown version, an incomplete header or too large a count is skipped, and
// the file still loads. Once its records are being read, a record that is cut or has a bad origin
// refuses the file, while a shape that fits no stroke or fails validation is dropped alone.
TEST(ShapeChunkTest, Table) {
    run_file_cases({
        {"arrow and rectangle, version 3",
         [](MinimalFile& f) {
             // A default ShapeFields is an arrow on stroke 1 with b at (100, 0). Stroke 2 is left
             // without a shape, so a binding by position instead of by id would show.
             add_path(f, 3, {ShapeFields{}, rectangle(3)});
         },
         true,
         [](const Document& d) {
             ASSERT_EQ(d.shapes.size(), 2u);
             const std::optional<Shape> arrow = shape_of(d, 0);
             ASSERT_TRUE(arrow);
             EXPECT_EQ(arrow->kind, 1);
             EXPECT_EQ(arrow->points.at("b"), (Vec2{100, 0}));
             EXPECT_EQ(arrow->color[2], 0.3);
             EXPECT_FALSE(shape_of(d, 1));
             ASSERT_TRUE(shape_of(d, 2));
             EXPECT_EQ(shape_of(d, 2)->scalars.at("hw"), 30.0);
             // Shapes are numbered from the document's next shape id in file order.
             EXPECT_EQ(d.strokes[0].shape_id, 1);
             EXPECT_EQ(d.strokes[2].shape_id, 2);
             EXPECT_EQ(d.next_shape_id, 3);
         }},
        {"version 1 fixed arrow",
         [](MinimalFile& f) {
             ShapeFields arrow;
             arrow.stroke_id = 2;
             arrow.points = {{"a", {1, 2}}, {"b", {90, 2}}, {"c", {45, 30}}};
             arrow.scalars = {{"head_len", 14}, {"barb", 40}};
             arrow.width = 3;
             add_path(f, 1, {arrow});
         },
         true,
         [](const Document& d) {
             const std::optional<Shape> arrow = shape_of(d, 1);
             ASSERT_TRUE(arrow);
             EXPECT_EQ(arrow->kind, 1);
             EXPECT_EQ(arrow->points.at("a"), (Vec2{1, 2}));
             EXPECT_EQ(arrow->points.at("c"), (Vec2{45, 30}));
             EXPECT_EQ(arrow->scalars.at("head_len"), 14.0);
             EXPECT_EQ(arrow->scalars.at("barb"), 40.0);
             EXPECT_EQ(arrow->width, 3.0);
             EXPECT_EQ(arrow->color[1], 0.2);
         }},
        {"version 2 has no origin",
         [](MinimalFile& f) {
             f.docm.world_origin = {100, 0};
             add_path(f, 2, {ShapeFields{}});
         },
         true,
         [](const Document& d) {
             // Points recorded against origin 0 move into the document's origin 100.
             ASSERT_TRUE(shape_of(d, 0));
             EXPECT_EQ(shape_of(d, 0)->points.at("b"), (Vec2{200, 0}));
         }},
        {"version 3 origin moves the points",
         [](MinimalFile& f) {
             ShapeFields arrow;
             // The document's origin is 0, so the points move by 0 - (-50) = 50, and b goes from
             // 100 to 150. The anchor points keep their stored values, which is why the check
             // expects b at 100 there.
             arrow.origin = {-50, 0};
             add_path(f, 3, {arrow});
         },
         true,
         [](const Document& d) {
             EXPECT_EQ(shape_of(d, 0)->points.at("b"), (Vec2{150, 0}));
             EXPECT_EQ(shape_of(d, 0)->anchor_points.at("b"), (Vec2{100, 0}));
         }},
        {"stroke id matches no stroke",
         [](MinimalFile& f) {
             ShapeFields lost;
             // The strokes have ids 1 to 3, so the record for 9 is dropped. The rectangle after it
             // must still load, which shows that the reader gets past the dropped record
             // correctly.
             lost.stroke_id = 9;
             add_path(f, 3, {lost, rectangle(2)});
         },
         true,
         [](const Document& d) {
             EXPECT_EQ(d.shapes.size(), 1u);
             EXPECT_TRUE(shape_of(d, 1));
         }},
        {"two records for one stroke",
         [](MinimalFile& f) {
             // Both records name stroke 1. Both shapes are kept, but the stroke refers to the
             // later one, the rectangle of kind 2.
             add_path(f, 3, {ShapeFields{}, rectangle(1)});
         },
         true,
         [](const Document& d) {
             EXPECT_EQ(d.shapes.size(), 2u);
             EXPECT_EQ(shape_of(d, 0)->kind, 2);
         }},
        {"repeated stroke id binds the later stroke",
         [](MinimalFile& f) {
             three_strokes(f);
             f.strokes[2].id = 1;
             f.extra.push_back({"PATH", persist_test::path_payload(3, {ShapeFields{}})});
         },
         true,
         [](const Document& d) {
             // Read directly from the strokes, because a lookup by id could not tell apart two
             // strokes that share id 1.
             EXPECT_EQ(d.strokes[0].shape_id, 0);
             EXPECT_EQ(d.strokes[2].shape_id, 1);
         }},
        {"unknown kind kept without validation",
         [](MinimalFile& f) {
             ShapeFields odd;
             odd.kind = 7;
             // No points and a NaN scalar would be no use as a shape of a known kind. For kind 7
             // nothing is judged: the record is kept and bound to its stroke.
             odd.points = {};
             odd.scalars = {{"whatever", kNaN}};
             add_path(f, 3, {odd});
         },
         true,
         [](const Document& d) {
             ASSERT_EQ(d.shapes.size(), 1u);
             EXPECT_EQ(d.shapes.begin()->second.kind, 7);
             EXPECT_EQ(d.strokes[0].shape_id, d.shapes.begin()->first);
         }},
        {"known kind failing validation dropped",
         [](MinimalFile& f) {
             ShapeFields degenerate;
             // All three points coincide, so the arrow has no length. Only the shape is dropped;
             // the file loads.
             degenerate.points = {{"a", {5, 5}}, {"b", {5, 5}}, {"c", {5, 5}}};
             add_path(f, 3, {degenerate});
         },
         true, [](const Document& d) { EXPECT_TRUE(d.shapes.empty()); }},
        {"version 4 chunk ignored", [](MinimalFile& f) { add_path(f, 4, {ShapeFields{}}); }, true,
         [](const Document& d) {
             EXPECT_TRUE(d.shapes.empty());
             EXPECT_EQ(d.strokes.size(), 3u);
         }},
        {"version 0 chunk ignored", [](MinimalFile& f) { add_path(f, 0, {ShapeFields{}}); }, true,
         [](const Document& d) { EXPECT_TRUE(d.shapes.empty()); }},
        {"count beyond the bytes ignores the chunk",
         [](MinimalFile& f) {
             three_strokes(f);
             auto payload = persist_test::path_payload(3, {ShapeFields{}});
             // Low byte of the record count, after the four bytes of the version: one record now
             // claims to be 200.
             payload[4] = 200;
             f.extra.push_back({"PATH", payload});
         },
         true, [](const Document& d) { EXPECT_TRUE(d.shapes.empty()); }},
        {"chunk too short for a header ignored",
         [](MinimalFile& f) {
             f.extra.push_back({"PATH", {3, 0, 0}});
         },
         true, nullptr},
        {"record cut in the middle",
         [](MinimalFile& f) {
             three_strokes(f);
             auto payload = persist_test::path_payload(3, {ShapeFields{}, ShapeFields{}});
             // The count must still look possible after the cut, since a chunk failing that test
             // would be skipped and the file would load. With 70 bytes gone the second record
             // begins but cannot be finished, and that refuses the file.
             payload.resize(payload.size() - 70);
             f.extra.push_back({"PATH", payload});
         },
         false, nullptr},
        {"point count beyond the bytes",
         [](MinimalFile& f) {
             ShapeFields many;
             // Without scalars little follows the points in the record. The 200 points claimed
             // below cannot be covered by the bytes of the three that are there.
             many.scalars = {};
             add_path(f, 3, {many});
             // The point count of the only record: after 3 u32, 5 f64 and the origin.
             f.extra.back().payload[8 + 12 + 40 + 16] = 200;
         },
         false, nullptr},
        {"origin not finite",
         [](MinimalFile& f) {
             ShapeFields arrow;
             // The origin goes into the shift of every point, so a NaN in it would spread to all
             // of their x values.
             arrow.origin = {kNaN, 0};
             add_path(f, 3, {arrow});
         },
         false, nullptr},
    });
}

// A view with unusable values is repaired, but an origin that is not finite, an unknown version or
// a pin cut short refuses the file.
TEST(PinChunkTest, Table) {
    run_file_cases({
        {"version 2 pins in file order",
         [](MinimalFile& f) {
             // Ids 7 and 2 have to stay in this order: pins are not sorted by id, unlike text
             // notes.
             f.extra.push_back({"PINS", persist_test::pins_payload(
                                            2, {PinFields{7, "b", {1, 2, 3, 4}, {5, 6}},
                                                PinFields{2, "a", {0, 0, 1, 0}, {0, 0}}})});
         },
         true,
         [](const Document& d) {
             ASSERT_EQ(d.pins.size(), 2u);
             EXPECT_EQ(d.pins[0].id, 7);
             EXPECT_EQ(d.pins[0].name, "b");
             EXPECT_EQ(d.pins[0].view, (CanvasView{1, 2, 3, 4}));
             EXPECT_EQ(d.pins[0].origin, (Vec2{5, 6}));
         }},
        {"version 1 pin has further values 0, 0",
         [](MinimalFile& f) {
             f.extra.push_back({"PINS", persist_test::pins_payload(1, {PinFields{}})});
         },
         true,
         [](const Document& d) {
             EXPECT_EQ(d.pins.at(0).origin, (Vec2{0, 0}));
         }},
        {"zoom 0 sanitised to 1",
         [](MinimalFile& f) {
             f.extra.push_back(
                 {"PINS", persist_test::pins_payload(2, {PinFields{1, "z", {kNaN, 5, 0, 190}}})});
         },
         true,
         [](const Document& d) {
             // NaN becomes 0, 5 stays, the zoom of 0 becomes 1, and the angle wraps to 190 - 360 =
             // -170.
             EXPECT_EQ(d.pins.at(0).view, (CanvasView{0, 5, 1, -170}));
         }},
        {"further value not finite",
         [](MinimalFile& f) {
             f.extra.push_back({"PINS", persist_test::pins_payload(
                                            2, {PinFields{1, "", {0, 0, 1, 0}, {0, kNaN}}})});
         },
         false, nullptr},
        {"version 3",
         [](MinimalFile& f) {
             // The chunk holds no pins, so nothing but the version can be the reason for the
             // refusal.
             f.extra.push_back({"PINS", persist_test::pins_payload(3, {})});
         },
         false, nullptr},
        {"100,001 pins",
         [](MinimalFile& f) {
             f.extra.push_back(
                 {"PINS", persist_test::padded_to(persist_test::Bytes().u32(2).u32(100'001).data,
                                                  8 + 100'001 * 36)});
         },
         false, nullptr},
        {"pin cut short",
         [](MinimalFile& f) {
             auto payload = persist_test::pins_payload(2, {PinFields{}});
             payload.pop_back();
             f.extra.push_back({"PINS", payload});
         },
         false, nullptr},
    });
}

TEST(TextChunkTest, Table) {
    // A character takes four bytes, so the same note without any takes 111. That is the least a
    // note can need, and the reader can hold a claimed count against it.
    NoteFields shortest;  // a short family and one character: 115 bytes
    shortest.family = "";
    shortest.characters = {'x'};
    run_file_cases({
        {"notes sorted by id, characters replaced where not scalar values",
         [](MinimalFile& f) {
             NoteFields a;
             a.id = 9;
             // Surrogates (0xD800 to 0xDFFF) and values above 0x10FFFF are not characters and
             // become U+FFFD. 0xE000, the first value after the surrogates, stays. Each
             // replacement takes one place, so six values give six characters.
             a.characters = {0x41, 0xD800, 0x1F600, 0x110000, 0xE000, 0xDFFF};
             NoteFields b;
             b.id = 4;
             b.bold = 1;
             // The first two numbers are the anchor and the last two its origin; both load as
             // stored.
             b.anchors = {1, 2, 3, 4};
             b.argb = 0x12345678;
             f.extra.push_back({"TEXT", persist_test::text_payload({a, b})});
         },
         true,
         [](const Document& d) {
             ASSERT_EQ(d.text_notes.size(), 2u);
             EXPECT_EQ(d.text_notes[0].id, 4u);
             EXPECT_TRUE(d.text_notes[0].bold);
             EXPECT_EQ(d.text_notes[0].anchor, (Vec2{1, 2}));
             EXPECT_EQ(d.text_notes[0].anchor_origin, (Vec2{3, 4}));
             EXPECT_EQ(d.text_notes[0].argb, 0x12345678u);
             EXPECT_EQ(d.text_notes[1].text, U"A\uFFFD\U0001F600\uFFFD\uE000\uFFFD");
             // One above the highest loaded id, 9, so that the next note repeats none.
             EXPECT_EQ(d.next_text_id, 10u);
         }},
        {"the shortest note (115 bytes) loads",
         [&](MinimalFile& f) {
             f.extra.push_back({"TEXT", persist_test::text_payload({shortest})});
         },
         true, [](const Document& d) { EXPECT_EQ(d.text_notes.size(), 1u); }},
        {"two shortest notes load",
         [&](MinimalFile& f) {
             NoteFields second = shortest;
             second.id = 2;
             second.characters = {};
             f.extra.push_back({"TEXT", persist_test::text_payload({shortest, second})});
         },
         true, [](const Document& d) { EXPECT_EQ(d.text_notes.size(), 2u); }},
        {"count one beyond what 111 bytes a note allow",
         [&](MinimalFile& f) {
             auto payload = persist_test::text_payload({shortest});
             // Claims two notes where 115 bytes follow the header, but two need at least 2 * 111 =
             // 222.
             payload[4] = 2;
             f.extra.push_back({"TEXT", payload});
         },
         false, nullptr},
        {"id 0",
         [](MinimalFile& f) {
             NoteFields n;
             n.id = 0;
             f.extra.push_back({"TEXT", persist_test::text_payload({n})});
         },
         false, nullptr},
        {"two notes with one id",
         [](MinimalFile& f) {
             // Default notes share one id. This refuses the file, whereas strokes with a repeated
             // id load.
             f.extra.push_back({"TEXT", persist_test::text_payload({NoteFields{}, NoteFields{}})});
         },
         false, nullptr},
        {"reserved id",
         [](MinimalFile& f) {
             NoteFields n;
             n.id = first_reserved_text_id;
             f.extra.push_back({"TEXT", persist_test::text_payload({n})});
         },
         false, nullptr},
        {"largest id below the reserved ones",
         [](MinimalFile& f) {
             NoteFields n;
             // Together with the case above this fixes the border: the first reserved id is
             // refused, the one just below it loads.
             n.id = first_reserved_text_id - 1;
             f.extra.push_back({"TEXT", persist_test::text_payload({n})});
         },
         true, nullptr},
        {"invalid note (size 0)",
         [](MinimalFile& f) {
             NoteFields n;
             // One invalid note refuses the whole file; it is not dropped as an invalid shape is.
             n.size = 0;
             f.extra.push_back({"TEXT", persist_test::text_payload({n})});
         },
         false, nullptr},
        {"family of 256 bytes",
         [](MinimalFile& f) {
             NoteFields n;
             n.family = std::string(256, 'f');
             f.extra.push_back({"TEXT", persist_test::text_payload({n})});
         },
         false, nullptr},
        {"2,000,001 characters claimed",
         [](MinimalFile& f) {
             // The characters need 4 * 2,000,001 = 8,000,004 bytes and 8,000,200 are added, enough
             // for the text and the rest of the note. The refusal therefore comes from the number
             // of characters, not from missing bytes.
             auto payload = persist_test::Bytes().u32(1).u32(1).u64(1).u32(2'000'001).data;
             f.extra.push_back(
                 {"TEXT", persist_test::padded_to(payload, payload.size() + 8'000'200)});
         },
         false, nullptr},
        {"note cut short",
         [](MinimalFile& f) {
             auto payload = persist_test::text_payload({NoteFields{}});
             payload.resize(payload.size() - 1);
             f.extra.push_back({"TEXT", payload});
         },
         false, nullptr},
        {"version 2",
         [](MinimalFile& f) {
             auto payload = persist_test::text_payload({});
             payload[0] = 2;
             f.extra.push_back({"TEXT", payload});
         },
         false, nullptr},
    });
}

// Ids in descending order are inserted sorted (and quickly: each insertion appends).
TEST(TextChunkTest, ManyNotesInDescendingIdOrder) {
    std::vector<NoteFields> notes;
    // id is unsigned, so the loop has to stop at 1: a condition of id >= 0 would hold forever, as
    // 0 wraps to the largest value.
    for (uint64_t id = 20'000; id >= 1; --id) {
        NoteFields n;
        n.id = id;
        notes.push_back(n);
    }
    MinimalFile file;
    file.extra.push_back({"TEXT", persist_test::text_payload(notes)});
    Document document;
    ASSERT_TRUE(read_document_bytes(file.build(), &document));
    ASSERT_EQ(document.text_notes.size(), 20'000u);
    for (size_t i = 0; i < document.text_notes.size(); ++i) {
        // The ids are 1 to 20,000 without gaps, so index i must hold id i + 1. ASSERT stops at the
        // first wrong one instead of reporting thousands.
        ASSERT_EQ(document.text_notes[i].id, i + 1);
    }
}

// The arguments of paper_payload are width, height, the byte count the chunk claims and the bytes
// it really holds. An image needs width * height * 4 bytes; the claim may be larger than that, but
// not smaller, and has to be covered by the chunk.
TEST(PaperChunkTest, Table) {
    run_file_cases({
        {"image with exactly its bytes",
         [](MinimalFile& f) {
             f.extra.push_back({"PAPR", persist_test::paper_payload(2, 3, 24, 24)});
         },
         true,
         [](const Document& d) {
             ASSERT_TRUE(d.paper_image);
             EXPECT_EQ(d.paper_image->width, 2);
             EXPECT_EQ(d.paper_image->height, 3);
             ASSERT_EQ(d.paper_image->rgba.size(), 24u);
             // The payload's bytes are 7 times their index, so the last one is 161. Checking it
             // shows that the copy reaches the end of the image.
             EXPECT_EQ(d.paper_image->rgba[23], static_cast<uint8_t>(23 * 7));
             EXPECT_TRUE(d.paper.use_image);
         }},
        {"larger byte count accepted, surplus dropped",
         [](MinimalFile& f) {
             f.extra.push_back({"PAPR", persist_test::paper_payload(2, 3, 30, 30)});
         },
         true,
         [](const Document& d) {
             ASSERT_TRUE(d.paper_image);
             EXPECT_EQ(d.paper_image->rgba.size(), 24u);
         }},
        {"fewer bytes than the image needs",
         [](MinimalFile& f) {
             // Claim and content agree, but 2 * 3 * 4 = 24 bytes are needed and 23 are there.
             f.extra.push_back({"PAPR", persist_test::paper_payload(2, 3, 23, 23)});
         },
         false, nullptr},
        {"byte count beyond the payload",
         [](MinimalFile& f) {
             // The 24 bytes present would fill the image, yet the claim of 25 is not covered and
             // the file is refused.
             f.extra.push_back({"PAPR", persist_test::paper_payload(2, 3, 25, 24)});
         },
         false, nullptr},
        {"16385 x 1",
         [](MinimalFile& f) {
             // All 16385 * 4 = 65540 bytes are supplied, so only the side length can be the reason
             // for the refusal. The next case, one pixel narrower, loads.
             f.extra.push_back({"PAPR", persist_test::paper_payload(16385, 1, 65540, 65540)});
         },
         false, nullptr},
        {"16384 x 1",
         [](MinimalFile& f) {
             f.extra.push_back({"PAPR", persist_test::paper_payload(16384, 1, 65536, 65536)});
         },
         true, nullptr},
        {"width 0",
         [](MinimalFile& f) {
             // An image without width needs 0 bytes and has them, so comparing byte counts would
             // not catch it; the width itself has to be checked.
             f.extra.push_back({"PAPR", persist_test::paper_payload(0, 3, 0, 0)});
         },
         false, nullptr},
        {"negative height",
         [](MinimalFile& f) {
             // The size would come out as 2 * -3 * 4 = -24, which a signed comparison with the 0
             // bytes supplied would accept.
             f.extra.push_back({"PAPR", persist_test::paper_payload(2, -3, 0, 0)});
         },
         false, nullptr},
        // 16384 x 16384 needs 1 GiB: refused before anything is allocated for it.
        {"16384 x 16384 with a few bytes",
         [](MinimalFile& f) {
             f.extra.push_back({"PAPR", persist_test::paper_payload(16384, 16384, 16, 16)});
         },
         false, nullptr},
        {"no image clears the flag the settings had set",
         [](MinimalFile& f) {
             // Sets all the flags in the settings, so the cleared use_image can only be the effect
             // of the missing image.
             f.docm.paper_flags = {1, 1, 1};
             f.extra.push_back({"PAPR", persist_test::Bytes().u32(1).u8(0).data});
         },
         true,
         [](const Document& d) {
             EXPECT_FALSE(d.paper_image);
             EXPECT_FALSE(d.paper.use_image);
         }},
        {"version 2",
         [](MinimalFile& f) {
             f.extra.push_back({"PAPR", persist_test::Bytes().u32(2).u8(0).data});
         },
         false, nullptr},
        {"missing has-image byte",
         [](MinimalFile& f) {
             // Ends right after the version, before the byte that says whether an image follows.
             // That byte is required even when there is none.
             f.extra.push_back({"PAPR", persist_test::Bytes().u32(1).data});
         },
         false, nullptr},
    });
}

}  // namespace
}  // namespace tarnwick
