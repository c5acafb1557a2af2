/*
 * Checks that the engine keeps placed notes sorted by id, and that points map correctly between a
 * note's layout units and window pixels. A test lays text out with the engine, wraps the layout in
 * an entry and passes it to the engine or to the free mapping functions. Refusals are compared by
 * exception message and followed by a look at the stored notes, since a refused call must leave no
 * trace. Detail levels form a second list with the same indices as the notes, so insertions and
 * removals have to touch both.
 */
#include "text/text_engine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <numbers>
#include <stdexcept>
#include <string>
#include <vector>

#include "text/layout.h"

namespace tarnwick::text {
namespace {

const FontSpec sans{"DejaVu Sans", 0, 0};
constexpr double inf = std::numeric_limits<double>::infinity();
const double nan_value = std::nan("");

// Builds an entry but does not add it; the engine is needed only for the layout. Fields other than
// layout and id keep their defaults, which must be valid, or the refusal cases would fail for the
// wrong reason.
NoteEntry entry_with(TextEngine& engine, uint64_t id, std::u32string text = U"Note") {
    NoteEntry entry;
    entry.layout = layout_text(engine, std::move(text), 540, sans);
    entry.id = id;
    return entry;
}

// Ids come in stored order, so comparing the result with a list checks the sorting as well as the
// contents.
std::vector<uint64_t> ids_of(const TextEngine& engine) {
    std::vector<uint64_t> ids;
    for (const NoteEntry& entry : engine.notes()) ids.push_back(entry.id);
    return ids;
}

// Turns a refusal into a comparable string. Only std::invalid_argument is caught; another
// exception type escapes and fails the test, and a call that succeeds yields a text that matches
// no expected message.
template <typename Call>
std::string message_of(Call call) {
    try {
        call();
    } catch (const std::invalid_argument& error) {
        return error.what();
    }
    return "no exception";
}

TEST(TextEngine, RefusesInvalidEntriesAndLeavesTheEngineUnchanged) {
    TextEngine engine;
    // Note 7 is both the target of the refused updates and the witness that nothing was changed.
    engine.add_note(entry_with(engine, 7));
    struct Case {
        const char* name;
        // Spoils one field of an otherwise valid entry, so a refusal can only come from that
        // field.
        std::function<void(NoteEntry&)> change;
    };
    const std::vector<Case> cases = {
        {"null layout", [](NoteEntry& e) { e.layout = nullptr; }},
        {"size 0", [](NoteEntry& e) { e.size = 0; }},
        {"negative size", [](NoteEntry& e) { e.size = -1; }},
        {"NaN size", [](NoteEntry& e) { e.size = nan_value; }},
        {"infinite size", [](NoteEntry& e) { e.size = inf; }},
        {"size above 1e12", [](NoteEntry& e) { e.size = 1.0000001e12; }},
        {"NaN anchor x", [](NoteEntry& e) { e.anchor.x = nan_value; }},
        {"infinite anchor y", [](NoteEntry& e) { e.anchor.y = -inf; }},
        {"NaN anchor origin x", [](NoteEntry& e) { e.anchor_origin.x = nan_value; }},
        {"infinite anchor origin y", [](NoteEntry& e) { e.anchor_origin.y = inf; }},
        {"anchor origin beyond the world", [](NoteEntry& e) { e.anchor_origin.x = 2e12; }},
        {"NaN angle", [](NoteEntry& e) { e.angle = nan_value; }},
        {"infinite angle", [](NoteEntry& e) { e.angle = inf; }},
        {"id 0", [](NoteEntry& e) { e.id = 0; }},
        {"id above the placeholder", [](NoteEntry& e) { e.id = placeholder_note_id + 1; }},
    };
    for (const Case& c : cases) {
        // Id 3 is free, so the message cannot be the one for duplicates.
        NoteEntry added = entry_with(engine, 3);
        c.change(added);
        EXPECT_EQ(message_of([&] { engine.add_note(added); }), "Invalid text note") << c.name;
        NoteEntry updated = entry_with(engine, 7, U"changed");
        c.change(updated);
        // The two id cases no longer address note 7, so an update with them would not test the
        // same rule.
        if (updated.id == 7) {
            EXPECT_EQ(message_of([&] { engine.update_note(updated); }), "Invalid text note")
                << c.name;
        }
        // Stops here on a mismatch, because the next line reads element 0.
        ASSERT_EQ(ids_of(engine), std::vector<uint64_t>{7}) << c.name;
        EXPECT_EQ(engine.notes()[0].layout->text, U"Note") << c.name;
        EXPECT_EQ(engine.detail_levels().size(), 1u);
    }

    // The limits themselves are accepted.
    NoteEntry largest = entry_with(engine, 8);
    largest.size = 1e12;
    largest.anchor_origin = {1e12, -1e12};
    EXPECT_NO_THROW(engine.add_note(largest));
    // The placeholder id is the highest one accepted; one more was refused above.
    EXPECT_NO_THROW(engine.add_note(entry_with(engine, placeholder_note_id)));
}

TEST(TextEngine, KeepsNotesInUnsignedIdOrderWithParallelDetailLevels) {
    TextEngine engine;
    // The result is the index at which the note was inserted: 5 goes to 0, 2 goes in front of it
    // at 0, and 9 goes behind both at 2.
    EXPECT_EQ(engine.add_note(entry_with(engine, 5)), 0u);
    EXPECT_EQ(engine.add_note(entry_with(engine, 2)), 0u);
    EXPECT_EQ(engine.add_note(entry_with(engine, 9)), 2u);
    EXPECT_EQ(ids_of(engine), (std::vector<uint64_t>{2, 5, 9}));
    // A new note starts at level -1.
    EXPECT_EQ(engine.detail_levels(), (std::vector<int32_t>{-1, -1, -1}));

    // Above 2^63 the ids still sort as unsigned numbers; the placeholder goes last.
    EXPECT_EQ(engine.add_note(entry_with(engine, placeholder_note_id)), 3u);
    // Inserted at 3, which pushes the placeholder to 4. Compared as signed numbers, this id would
    // be negative and land at 0.
    EXPECT_EQ(engine.add_note(entry_with(engine, 0x8000000000000000u)), 3u);
    EXPECT_EQ(ids_of(engine),
              (std::vector<uint64_t>{2, 5, 9, 0x8000000000000000u, placeholder_note_id}));

    EXPECT_EQ(message_of([&] { engine.add_note(entry_with(engine, 5, U"again")); }),
              "Duplicate text note ID");
    EXPECT_EQ(engine.notes().size(), 5u);
    EXPECT_EQ(engine.find_note(5)->layout->text, U"Note");

    // An update keeps the level the rasteriser chose; an unknown id changes nothing.
    engine.detail_levels() = {0, 1, 2, 3, -1};
    NoteEntry moved = *engine.find_note(9);
    moved.anchor = {40, 50};
    engine.update_note(moved);
    EXPECT_EQ(engine.find_note(9)->anchor, (Vec2{40, 50}));
    EXPECT_EQ(engine.find_note(9)->layout, moved.layout);  // shared, not copied
    EXPECT_EQ(engine.detail_levels(), (std::vector<int32_t>{0, 1, 2, 3, -1}));
    EXPECT_EQ(message_of([&] { engine.update_note(entry_with(engine, 4)); }),
              "Unknown text note ID");

    // Removing an unknown id does nothing, whereas updating one throws.
    engine.remove_note(4);
    EXPECT_EQ(engine.notes().size(), 5u);
    engine.remove_note(5);
    EXPECT_EQ(ids_of(engine),
              (std::vector<uint64_t>{2, 9, 0x8000000000000000u, placeholder_note_id}));
    // Note 5 stood at index 1, so level 1 goes with it and the later levels move up by one.
    EXPECT_EQ(engine.detail_levels(), (std::vector<int32_t>{0, 2, 3, -1}));
    EXPECT_EQ(engine.find_note(5), nullptr);
}

TEST(TextEngine, CompensatedSumKeepsWhatPlainAdditionLoses) {
    const double a = 1e16, b = 1.0, c = -1e16, d = 1.0;
    // Doubles near 1e16 are 2 apart, so 1e16 + 1 rounds back to 1e16. The first 1 is lost and the
    // plain sum is 1 instead of 2.
    EXPECT_EQ(((a + b) + c) + d, 1.0);
    EXPECT_EQ(compensated_sum4(a, b, c, d), 2.0);
    // Here a small term comes before the large one, so the correction must also work when the new
    // term is larger than the running sum.
    EXPECT_EQ(compensated_sum4(1.0, 1e16, 1.0, -1e16), 2.0);
    EXPECT_EQ(compensated_sum4(0.25, -0.5, 3.0, 7.0), 9.75);
}

// A note far from the world origin, seen at every zoom from its own position: a point about
// 100 pixels from the note's origin lands where the exact placement puts it, and maps back.
TEST(TextEngine, PlacesNotesPreciselyAtEveryZoomFarFromTheOrigin) {
    TextEngine engine;
    NoteEntry note = entry_with(engine, 1);
    // The note's world position is about (6.2e11, -6.0e11), where neighbouring doubles lie 2^-13
    // apart, roughly 1.2e-4 units. At zoom 1e12 that is over 1e8 pixels, so the large terms have
    // to cancel before the zoom is applied.
    note.anchor = {123456789012.25, -98765432109.5};
    note.anchor_origin = {-3e11, 4e11};
    note.size = 45;
    const Vec2 origin{2e11, -1e11};
    // The note's world position, exact in doubles.
    const Vec2 position{origin.x + note.anchor.x - note.anchor_origin.x,
                        origin.y + note.anchor.y - note.anchor_origin.y};
    const int32_t width = 800, height = 600;
    for (const double angle : {0.0, 30.0, -135.0}) {
        for (const double rotation : {0.0, 20.0}) {
            note.angle = angle;
            for (int exponent = -12; exponent <= 12; exponent += 3) {
                const double zoom = std::pow(10.0, exponent);
                const CanvasView view{position.x, position.y, zoom, rotation};
                // Layout units equal world units at size 18, so size 45 gives k = 2.5. At zoom 1
                // the local point is (40, 24), which shows 100 and 60 pixels from the origin
                // before rotation.
                const double k = note.size / 18.0;
                const Vec2 local{100 / (k * zoom), 60 / (k * zoom)};
                const Vec2 client = note_local_to_client(note, local, view, origin, width, height);
                // Rotated by the note's angle, then by minus the view's, about the centre.
                const double a = (angle - rotation) * std::numbers::pi / 180.0;
                // For angle 30 and rotation 20, a is 10 degrees and the point is expected near
                // (488.06, 376.45).
                const Vec2 expected{400 + std::cos(a) * 100 - std::sin(a) * 60,
                                    300 + std::sin(a) * 100 + std::cos(a) * 60};
                EXPECT_NEAR(client.x, expected.x, 1e-6) << zoom << " " << angle;
                EXPECT_NEAR(client.y, expected.y, 1e-6) << zoom << " " << angle;
                const Vec2 back = client_to_note_local(note, client, view, origin, width, height);
                // The tolerance is relative because local.x runs from 4e-11 at zoom 1e12 to 4e13
                // at zoom 1e-12.
                EXPECT_NEAR(back.x, local.x, std::abs(local.x) * 1e-9) << zoom << " " << angle;
                EXPECT_NEAR(back.y, local.y, std::abs(local.y) * 1e-9) << zoom << " " << angle;

                // Moving the world origin moves every note with it: the same view, moved by
                // the same amount, shows the note at the same place.
                const Vec2 shift{-4096.0, 1048576.0};
                const CanvasView moved_view{view.center_x + shift.x, view.center_y + shift.y, zoom,
                                            rotation};
                const Vec2 moved =
                    note_local_to_client(note, local, moved_view,
                                         {origin.x + shift.x, origin.y + shift.y}, width, height);
                EXPECT_NEAR(moved.x, client.x, 1e-6);
                EXPECT_NEAR(moved.y, client.y, 1e-6);
            }
        }
    }

    // A note whose anchor equals its anchor origin sits at the world origin.
    NoteEntry at_origin = entry_with(engine, 2);
    at_origin.anchor = at_origin.anchor_origin = {7e11, -3e11};
    const Vec2 centre = note_local_to_client(
        at_origin, {0, 0}, CanvasView{origin.x, origin.y, 1e9, 0}, origin, width, height);
    // Compared without a tolerance: the four terms must cancel to exactly zero, or zoom 1e9 would
    // magnify what remains.
    EXPECT_EQ(centre, (Vec2{400, 300}));
}

TEST(TextEngine, PlacementMatchesTheViewTransformStepByStep) {
    TextEngine engine;
    NoteEntry note = entry_with(engine, 1);
    note.anchor = {10.5, -20.25};
    note.anchor_origin = {3, 4};
    note.size = 27;
    note.angle = 17;
    const Vec2 origin{1.5, -2};
    // An unsanitised view: the mapping sanitises it as world_to_client does.
    const CanvasView view{nan_value, 5, 2.5, 370};
    const Vec2 local{33.25, -12.5};
    CanvasView relative = sanitize_canvas_view(view);
    // The note sits at origin + anchor - anchor_origin, so the view centre relative to it needs
    // the signs reversed. With a centre of 5, y becomes 5 + 2 + 4 + 20.25 = 31.25.
    relative.center_x =
        compensated_sum4(relative.center_x, -origin.x, note.anchor_origin.x, -note.anchor.x);
    relative.center_y =
        compensated_sum4(relative.center_y, -origin.y, note.anchor_origin.y, -note.anchor.y);
    const double a = note.angle * std::numbers::pi / 180;
    const double k = note.size / 18;
    // The order of the multiplications matters: floating-point products are not associative, and
    // the result is compared for exact equality below.
    const Vec2 q{std::cos(a) * local.x * k - std::sin(a) * local.y * k,
                 std::cos(a) * local.y * k + std::sin(a) * local.x * k};
    const Vec2 client = note_local_to_client(note, local, view, origin, 640, 480);
    EXPECT_EQ(client, world_to_client(relative, q, 640, 480));

    const Vec2 w = client_to_world(relative, client, 640, 480);
    const double b = -note.angle * std::numbers::pi / 180;
    // The inverse undoes the steps backwards, first the rotation by -17 degrees and then the
    // scale, with 18 / 27 for the 27 / 18 used on the way out.
    const Vec2 expected{(std::cos(b) * w.x - std::sin(b) * w.y) * (18 / note.size),
                        (std::cos(b) * w.y + std::sin(b) * w.x) * (18 / note.size)};
    EXPECT_EQ(client_to_note_local(note, client, view, origin, 640, 480), expected);
}

TEST(TextEngine, MakesDocumentNotesTheDocumentAccepts) {
    TextEngine engine;
    NoteEntry entry;
    entry.layout = layout_text(engine, U"Bold words\nand more", 300, {"DejaVu Sans", 1, 0});
    entry.id = 42;
    entry.anchor = {-5, 6.5};
    entry.anchor_origin = {1e12, -1e12};
    entry.size = 31;
    entry.angle = -12;
    entry.argb = 0x80112233u;
    entry.visible = 0;
    const TextNote note = make_text_note(entry);
    EXPECT_TRUE(note.is_valid());
    EXPECT_EQ(note.id, 42u);
    EXPECT_EQ(note.text, U"Bold words\nand more");
    EXPECT_EQ(note.font_family, "DejaVu Sans");
    EXPECT_TRUE(note.bold);
    EXPECT_FALSE(note.italic);
    EXPECT_EQ(note.wrap_width, 300);
    EXPECT_EQ(note.anchor, entry.anchor);
    EXPECT_EQ(note.anchor_origin, entry.anchor_origin);
    EXPECT_EQ(note.size, 31);
    EXPECT_EQ(note.angle, -12);
    EXPECT_EQ(note.argb, 0x80112233u);
    EXPECT_FALSE(note.visible);
    const InkBounds& ink = entry.layout->ink_bounds;
    // The box is the layout's ink in layout units; the size of 31 does not scale it.
    EXPECT_EQ(note.box, (WorldRect{ink.min_x, ink.min_y, ink.max_x, ink.max_y}));
    // Guards against the comparison above passing with two empty boxes.
    EXPECT_LT(note.box.min_x, note.box.max_x);

    // Text without ink gives an all-zero box, which the document accepts.
    entry.layout = layout_text(engine, U"   ", 540, sans);
    const TextNote blank = make_text_note(entry);
    EXPECT_EQ(blank.box, (WorldRect{0, 0, 0, 0}));
    EXPECT_TRUE(blank.is_valid());
    // Only the layout was replaced since the bold note, so this shows that the font flags are
    // taken from the layout.
    EXPECT_FALSE(blank.bold);
}

}  // namespace
}  // namespace tarnwick::text
