/*
 * Pins down two methods of TextNote: is_valid, which holds a note to limits on its text, font,
 * layout and position, and equals, which compares two notes field by field. Both tests walk a
 * table of small changes, each applied to a fresh copy of a starting note, so a result can be
 * traced to the one change made. The validity table starts from a default note, which must itself
 * be valid, and the equality table from a filled one.
 */
#include "engine/text_note.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <limits>

#include "record_fields.h"

namespace tarnwick {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr uint64_t kMaxId = std::numeric_limits<uint64_t>::max();

TEST(TextNoteTest, ValidityLimits) {
    struct Case {
        const char* name;
        void (*change)(TextNote&);
        bool valid;
    };
    const Case cases[] = {
        {"default note", [](TextNote&) {}, true},
        {"2,000,000 code points", [](TextNote& n) { n.text.assign(2000000, U'a'); }, true},
        {"2,000,001 code points", [](TextNote& n) { n.text.assign(2000001, U'a'); }, false},
        {"255-byte family", [](TextNote& n) { n.font_family.assign(255, 'f'); }, true},
        {"256-byte family", [](TextNote& n) { n.font_family.assign(256, 'f'); }, false},
        {"wrap 1", [](TextNote& n) { n.wrap_width = 1; }, true},
        {"wrap 1,000,000", [](TextNote& n) { n.wrap_width = 1e6; }, true},
        {"wrap 0.5", [](TextNote& n) { n.wrap_width = 0.5; }, false},
        {"wrap above 1,000,000", [](TextNote& n) { n.wrap_width = 1000000.5; }, false},
        {"wrap NaN", [](TextNote& n) { n.wrap_width = kNaN; }, false},
        {"any finite anchor",
         [](TextNote& n) {
             // The anchor only has to be finite, unlike anchor_origin, which is held to a range.
             n.anchor = {-1e300, 1e300};
         },
         true},
        {"anchor infinite", [](TextNote& n) { n.anchor.y = INFINITY; }, false},
        {"anchor origin 1e12 + 1",
         [](TextNote& n) {
             // The limit of 1e12 has some slack: one unit beyond it still passes, while 1.1e12
             // does not.
             n.anchor_origin = {-1000000000001.0, 1000000000001.0};
         },
         true},
        {"anchor origin 1.1e12", [](TextNote& n) { n.anchor_origin.x = 1.1e12; }, false},
        {"anchor origin NaN", [](TextNote& n) { n.anchor_origin.y = kNaN; }, false},
        {"size 1e12", [](TextNote& n) { n.size = 1e12; }, true},
        {"size 0", [](TextNote& n) { n.size = 0; }, false},
        {"size negative", [](TextNote& n) { n.size = -18; }, false},
        {"size above 1e12", [](TextNote& n) { n.size = 1.0000001e12; }, false},
        {"angle infinite", [](TextNote& n) { n.angle = -INFINITY; }, false},
        {"box NaN", [](TextNote& n) { n.box.max_y = kNaN; }, false},
        {"box unordered",
         [](TextNote& n) {
             // The box must be free of NaN but need not be ordered, so a valid note may have a
             // minimum above its maximum.
             n.box = {10, 10, 0, 0};
         },
         true},
        {"id, colour and flags unchecked",
         [](TextNote& n) {
             n.id = kMaxId;
             n.argb = 0;
             n.visible = false;
             n.bold = true;
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TextNote note;
        c.change(note);
        EXPECT_EQ(note.is_valid(), c.valid);
    }
}

TEST(TextNoteTest, EqualityComparesEveryFieldAsNumbers) {
    TextNote a;
    a.id = 3;
    a.text = U"note";
    a.anchor = {100, 50};
    a.box = {0, 0, 120, 24};
    TextNote b = a;
    EXPECT_TRUE(a.equals(b));
    // -0.0 and 0.0 are equal as numbers but differ in their bits, so a bytewise comparison would
    // fail here.
    b.box.min_x = -0.0;
    EXPECT_TRUE(a.equals(b));

    // One change per field, in field order; a note that gains a field fails to compile here
    // until its change is listed, so equals can never skip a field unnoticed.
    using Change = void (*)(TextNote&);
    constexpr Change changes[] = {
        [](TextNote& n) { n.id = 4; },
        [](TextNote& n) { n.text += U'\0'; },  // same prefix, different length
        [](TextNote& n) { n.font_family = "Segoe UI "; },
        [](TextNote& n) { n.bold = true; },
        [](TextNote& n) { n.italic = true; },
        [](TextNote& n) { n.wrap_width = 541; },
        [](TextNote& n) { n.anchor.y = 50.5; },
        [](TextNote& n) { n.anchor_origin.y = 1e-300; },
        [](TextNote& n) { n.size = 18.5; },
        [](TextNote& n) { n.angle = 1; },
        [](TextNote& n) { n.argb = 0xFF24384Bu; },
        [](TextNote& n) { n.visible = false; },
        [](TextNote& n) { n.box.max_y = 25; },
    };
    // Only the counts are compared. Two entries that change the same field would go unnoticed, so
    // a new entry must change the new field.
    static_assert(std::size(changes) == test::field_count<TextNote>());
    for (size_t i = 0; i < std::size(changes); ++i) {
        SCOPED_TRACE(testing::Message() << "field " << i);
        // Copying a again undoes the previous change, so exactly one field differs.
        b = a;
        changes[i](b);
        EXPECT_FALSE(a.equals(b));
        EXPECT_FALSE(b.equals(a));
    }
    // NaN differs from itself, so equals may not take a shortcut when both sides are the same
    // object.
    TextNote nan = a;
    nan.angle = kNaN;
    EXPECT_FALSE(nan.equals(nan));
}

}  // namespace
}  // namespace tarnwick
