#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "engine/document.h"

namespace tarnwick {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr uint64_t kMaxId = std::numeric_limits<uint64_t>::max();
constexpr uint8_t kTextKind = static_cast<uint8_t>(HistoryKind::text_edit);
// Sides of a TextEdit for apply_text_edit.
constexpr int kBefore = 0;
constexpr int kAfter = 1;

TextNote make_note(uint64_t id, std::u32string text = U"note") {
    TextNote note;
    note.id = id;
    note.text = std::move(text);
    note.anchor = {100, 50};
    note.box = {0, 0, 120, 24};
    return note;
}

// What a refused or empty operation must leave alone.
struct Observed {
    std::vector<uint64_t> ids;
    uint64_t next_text_id = 0;
    size_t text_edits = 0;
    uint64_t text_edit_cursor = 0;
    std::vector<uint8_t> journal;
    uint64_t journal_cursor = 0;
    uint64_t revision = 0;
    size_t dirty_rects = 0;

    explicit Observed(const Document& d)
        : next_text_id(d.next_text_id),
          text_edits(d.text_edits.size()),
          text_edit_cursor(d.text_edit_cursor),
          journal(d.journal),
          journal_cursor(d.journal_cursor),
          revision(d.revision),
          dirty_rects(d.dirty_rects.size()) {
        for (const TextNote& note : d.text_notes) ids.push_back(note.id);
    }
    bool operator==(const Observed&) const = default;
};

std::vector<uint64_t> ids_of(const Document& d) {
    std::vector<uint64_t> ids;
    for (const TextNote& note : d.text_notes) ids.push_back(note.id);
    return ids;
}

TEST(DocumentTextNotesTest, AddTextHandsOutFreshIdsAndRecordsOneEntryEach) {
    Document doc;
    const TextNote first = make_note(77);
    const uint64_t id = doc.add_text(first);
    EXPECT_EQ(id, 1u);
    ASSERT_EQ(doc.text_notes.size(), 1u);
    EXPECT_EQ(doc.text_notes[0].id, 1u);
    EXPECT_EQ(doc.text_notes[0].text, U"note");
    EXPECT_EQ(doc.next_text_id, 2u);
    EXPECT_EQ(doc.revision, 1u);
    EXPECT_EQ(doc.journal, std::vector<uint8_t>{kTextKind});
    EXPECT_EQ(doc.journal_cursor, 1u);
    ASSERT_EQ(doc.text_edits.size(), 1u);
    EXPECT_EQ(doc.text_edit_cursor, 1u);
    const TextEdit& edit = doc.text_edits[0];
    EXPECT_EQ(edit.text_id, 1u);
    EXPECT_FALSE(edit.had_before);
    EXPECT_TRUE(edit.has_after);
    EXPECT_TRUE(edit.before.equals(TextNote{}));
    EXPECT_EQ(edit.after.id, 1u);
    // The note's area is reported as changed; text lives in the frame, not in stroke tiles.
    WorldRect bounds;
    ASSERT_TRUE(doc.text_bounds(doc.text_notes[0], &bounds));
    EXPECT_EQ(doc.dirty_rects, std::vector<WorldRect>{bounds});
    EXPECT_TRUE(doc.dirty_tiles.empty());

    EXPECT_EQ(doc.add_text(make_note(1)), 2u);
    EXPECT_EQ(doc.add_text(make_note(0)), 3u);
    // Deleting the newest note does not give its id back.
    ASSERT_TRUE(doc.delete_text(3));
    EXPECT_EQ(doc.add_text(make_note(3)), 4u);
    EXPECT_EQ(ids_of(doc), (std::vector<uint64_t>{1, 2, 4}));
    EXPECT_EQ(doc.revision, 5u);
    EXPECT_EQ(doc.journal.size(), 5u);
    EXPECT_EQ(doc.text_edits.size(), 5u);
}

TEST(DocumentTextNotesTest, PutTextKeepsUnsignedOrderAndRaisesTheNextId) {
    Document doc;
    doc.next_text_id = 3;
    ASSERT_TRUE(doc.put_text(make_note(500)));
    EXPECT_EQ(doc.next_text_id, 501u);
    ASSERT_TRUE(doc.put_text(make_note(7)));
    EXPECT_EQ(doc.next_text_id, 501u);
    // Above 2^63 an id would be negative if compared as signed; it must still sort last.
    ASSERT_TRUE(doc.put_text(make_note(0x8000000000000001u)));
    ASSERT_TRUE(doc.put_text(make_note(0)));
    EXPECT_EQ(ids_of(doc), (std::vector<uint64_t>{0, 7, 500, 0x8000000000000001u}));
    EXPECT_EQ(doc.next_text_id, 0x8000000000000002u);

    // Storing over an existing id replaces that note in place.
    ASSERT_TRUE(doc.put_text(make_note(7, U"replaced")));
    EXPECT_EQ(ids_of(doc), (std::vector<uint64_t>{0, 7, 500, 0x8000000000000001u}));
    ASSERT_NE(doc.find_text(7), nullptr);
    EXPECT_EQ(doc.find_text(7)->text, U"replaced");
    EXPECT_EQ(doc.find_text(8), nullptr);
    EXPECT_EQ(doc.find_text(kMaxId), nullptr);

    // put_text records nothing.
    EXPECT_EQ(doc.revision, 0u);
    EXPECT_TRUE(doc.journal.empty());
    EXPECT_TRUE(doc.text_edits.empty());
    EXPECT_TRUE(doc.dirty_rects.empty());
}

TEST(DocumentTextNotesTest, ReservedIdsAreNeverStoredNorHandedOut) {
    // The largest id would make next_text_id wrap to 0, and ids from first_reserved_text_id up
    // belong to the note the text engine is creating.
    for (const uint64_t id : {kMaxId, first_reserved_text_id, first_reserved_text_id + 7}) {
        SCOPED_TRACE(testing::Message() << std::hex << id);
        Document doc;
        ASSERT_TRUE(doc.put_text(make_note(5)));
        const Observed before(doc);
        EXPECT_FALSE(doc.put_text(make_note(id)));
        EXPECT_TRUE(Observed(doc) == before);
        EXPECT_EQ(doc.next_text_id, 6u);
    }

    // The last ordinary id can be stored; after it the document has no id left to give.
    Document doc;
    ASSERT_TRUE(doc.put_text(make_note(first_reserved_text_id - 1)));
    EXPECT_EQ(doc.next_text_id, first_reserved_text_id);
    const Observed before(doc);
    EXPECT_EQ(doc.add_text(make_note(0)), 0u);
    EXPECT_TRUE(Observed(doc) == before);

    // A hand-made edit that would store a reserved id is refused without any change.
    TextEdit forged;
    forged.text_id = kMaxId;
    forged.has_after = true;
    forged.after = make_note(kMaxId);
    EXPECT_FALSE(doc.apply_text_edit(forged, kAfter));
    EXPECT_TRUE(Observed(doc) == before);
}

TEST(DocumentTextNotesTest, UpdateRecordsOnlyRealChanges) {
    Document doc;
    const uint64_t id = doc.add_text(make_note(0));
    ASSERT_EQ(id, 1u);
    const TextNote stored = *doc.find_text(id);

    {
        SCOPED_TRACE("equal note");
        TextNote same = stored;
        same.angle = -0.0;  // equal to 0 as a number
        const Observed before(doc);
        EXPECT_TRUE(doc.update_text(same));
        EXPECT_TRUE(Observed(doc) == before);
    }

    struct Case {
        const char* name;
        void (*change)(TextNote&);
    };
    const Case changes[] = {
        {"visible", [](TextNote& n) { n.visible = false; }},
        {"argb", [](TextNote& n) { n.argb = 0x80FF0000u; }},
        {"one code point", [](TextNote& n) { n.text[0] = U'N'; }},
        {"box", [](TextNote& n) { n.box.max_x += 1; }},
    };
    for (const Case& c : changes) {
        SCOPED_TRACE(c.name);
        TextNote changed = *doc.find_text(id);
        const TextNote previous = changed;
        c.change(changed);
        const Observed before(doc);
        ASSERT_TRUE(doc.update_text(changed));
        EXPECT_TRUE(doc.find_text(id)->equals(changed));
        EXPECT_EQ(doc.revision, before.revision + 1);
        EXPECT_EQ(doc.text_edits.size(), before.text_edits + 1);
        EXPECT_EQ(doc.journal.size(), before.journal.size() + 1);
        EXPECT_EQ(doc.journal.back(), kTextKind);
        const TextEdit& edit = doc.text_edits.back();
        EXPECT_TRUE(edit.had_before);
        EXPECT_TRUE(edit.has_after);
        EXPECT_TRUE(edit.before.equals(previous));
        EXPECT_TRUE(edit.after.equals(changed));
        // Old and new areas are both reported.
        EXPECT_EQ(doc.dirty_rects.size(), before.dirty_rects + 2);
    }

    {
        SCOPED_TRACE("refusals");
        const Observed before(doc);
        EXPECT_FALSE(doc.update_text(make_note(99)));
        EXPECT_FALSE(doc.delete_text(99));
        TextNote invalid = *doc.find_text(id);
        invalid.size = 0;
        EXPECT_FALSE(doc.update_text(invalid));
        invalid = *doc.find_text(id);
        invalid.wrap_width = kNaN;
        EXPECT_FALSE(doc.update_text(invalid));
        EXPECT_EQ(doc.add_text(invalid), 0u);
        EXPECT_TRUE(Observed(doc) == before);
    }
}

TEST(DocumentTextNotesTest, EditsAreRefusedDuringALiveStroke) {
    Document doc;
    const uint64_t id = doc.add_text(make_note(0));
    doc.live_stroke.active = true;
    const Observed before(doc);
    EXPECT_EQ(doc.add_text(make_note(0)), 0u);
    TextNote changed = *doc.find_text(id);
    changed.text = U"changed";
    EXPECT_FALSE(doc.update_text(changed));
    EXPECT_FALSE(doc.delete_text(id));
    EXPECT_TRUE(Observed(doc) == before);
    EXPECT_EQ(doc.find_text(id)->text, U"note");

    doc.live_stroke.active = false;
    EXPECT_TRUE(doc.update_text(changed));
}

TEST(DocumentTextNotesTest, TextBoundsFollowRotationScaleAndWorldOrigin) {
    Document doc;
    TextNote note;
    note.box = {0, 0, 100, 20};
    note.size = 36;
    note.angle = 90;
    note.anchor = {10, 10};
    WorldRect r;
    ASSERT_TRUE(doc.text_bounds(note, &r));
    EXPECT_NEAR(r.min_x, -30, 1e-12);
    EXPECT_NEAR(r.max_x, 10, 1e-12);
    EXPECT_NEAR(r.min_y, 10, 1e-12);
    EXPECT_NEAR(r.max_y, 210, 1e-12);

    // Unrotated at the reference size the box simply sits at the anchor.
    note.angle = 0;
    note.size = 18;
    ASSERT_TRUE(doc.text_bounds(note, &r));
    EXPECT_EQ(r, (WorldRect{10, 10, 110, 30}));

    // Moving the world origin moves the note with it; the record does not change.
    doc.world_origin = {-1000, 250.5};
    ASSERT_TRUE(doc.text_bounds(note, &r));
    EXPECT_EQ(r, (WorldRect{-990, 260.5, -890, 280.5}));
    note.anchor_origin = {-1000, 250.5};  // placed in that origin: back where it was
    ASSERT_TRUE(doc.text_bounds(note, &r));
    EXPECT_EQ(r, (WorldRect{10, 10, 110, 30}));

    // No bounds without an ordered box, nor when the corners overflow.
    struct Case {
        const char* name;
        WorldRect box;
        double size;
    };
    const Case refusals[] = {
        {"max x below min x", {5, 0, 4, 10}, 18},
        {"max y below min y", {0, 5, 10, 4}, 18},
        {"NaN box", {kNaN, 0, 10, 10}, 18},
        {"corners overflow", {0, 0, 1e300, 1e300}, 1e12},
    };
    const WorldRect untouched{1, 2, 3, 4};
    for (const Case& c : refusals) {
        SCOPED_TRACE(c.name);
        TextNote bad;
        bad.box = c.box;
        bad.size = c.size;
        r = untouched;
        EXPECT_FALSE(doc.text_bounds(bad, &r));
        EXPECT_EQ(r, untouched);
    }

    // A note without bounds is stored and recorded, it just reports no area.
    Document fresh;
    TextNote empty_box = make_note(0);
    empty_box.box = {1, 1, 0, 0};
    ASSERT_EQ(fresh.add_text(empty_box), 1u);
    EXPECT_TRUE(fresh.dirty_rects.empty());
    EXPECT_EQ(fresh.revision, 1u);
}

TEST(DocumentTextNotesTest, ApplyingEditSidesRestoresNotesWithoutRecording) {
    Document doc;
    ASSERT_EQ(doc.add_text(make_note(0, U"a")), 1u);
    ASSERT_EQ(doc.add_text(make_note(0, U"b")), 2u);
    ASSERT_EQ(doc.add_text(make_note(0, U"c")), 3u);
    ASSERT_TRUE(doc.delete_text(2));
    const TextEdit deletion = doc.text_edits.back();
    const TextEdit addition = doc.text_edits[2];  // note 3
    const uint64_t journal_size = doc.journal.size();

    // The before side of a deletion puts the note back in id order.
    doc.dirty_rects.clear();
    uint64_t revision = doc.revision;
    EXPECT_TRUE(doc.apply_text_edit(deletion, kBefore));
    EXPECT_EQ(ids_of(doc), (std::vector<uint64_t>{1, 2, 3}));
    EXPECT_EQ(doc.find_text(2)->text, U"b");
    EXPECT_EQ(doc.revision, revision + 1);
    EXPECT_EQ(doc.dirty_rects.size(), 1u);

    // The before side of an addition removes the note; its area is reported.
    revision = doc.revision;
    EXPECT_TRUE(doc.apply_text_edit(addition, kBefore));
    EXPECT_EQ(ids_of(doc), (std::vector<uint64_t>{1, 2}));
    EXPECT_EQ(doc.revision, revision + 1);
    EXPECT_EQ(doc.dirty_rects.size(), 2u);
    EXPECT_EQ(doc.next_text_id, 4u);  // never lowered

    // The after side brings it back under the same id; applying it twice changes nothing more.
    EXPECT_TRUE(doc.apply_text_edit(addition, kAfter));
    EXPECT_TRUE(doc.apply_text_edit(addition, kAfter));
    EXPECT_EQ(ids_of(doc), (std::vector<uint64_t>{1, 2, 3}));
    EXPECT_EQ(doc.find_text(3)->text, U"c");

    // Removing a note that is not there still counts as applied.
    EXPECT_TRUE(doc.apply_text_edit(deletion, kAfter));
    EXPECT_TRUE(doc.apply_text_edit(deletion, kAfter));
    EXPECT_EQ(ids_of(doc), (std::vector<uint64_t>{1, 3}));

    // Applying edits records nothing.
    EXPECT_EQ(doc.journal.size(), journal_size);
    EXPECT_EQ(doc.text_edits.size(), 4u);
    EXPECT_EQ(doc.text_edit_cursor, 4u);
}

TEST(DocumentTextNotesTest, ChangedAreasFoldLikeEveryOtherChange) {
    Document doc;
    TextNote note = make_note(0);
    const uint64_t id = doc.add_text(note);
    for (int i = 0; i < 300; ++i) {
        note = *doc.find_text(id);
        note.anchor.x += 1;
        ASSERT_TRUE(doc.update_text(note));
    }
    EXPECT_LE(doc.dirty_rects.size(), 256u);
    WorldRect last;
    ASSERT_TRUE(doc.text_bounds(*doc.find_text(id), &last));
    EXPECT_EQ(doc.dirty_rects.back(), last);

    // While everything is invalid anyway, no rectangles are kept.
    doc.dirty_rects.clear();
    doc.full_invalidation = true;
    ASSERT_TRUE(doc.delete_text(id));
    EXPECT_TRUE(doc.dirty_rects.empty());
}

TEST(DocumentTextNotesTest, VisibleNotesWidenTheContentBounds) {
    Document doc;
    TextNote note = make_note(0);
    note.anchor = {-50, 10};
    note.box = {0, 0, 20, 10};
    ASSERT_EQ(doc.add_text(note), 1u);
    EXPECT_EQ(doc.content_bounds(), (WorldRect{-50, 10, -30, 20}));

    TextNote hidden = make_note(0);
    hidden.visible = false;
    hidden.anchor = {1000, 1000};
    ASSERT_EQ(doc.add_text(hidden), 2u);
    TextNote unbounded = make_note(0);
    unbounded.box = {1, 1, 0, 0};
    ASSERT_EQ(doc.add_text(unbounded), 3u);
    note.anchor = {70, -5};
    ASSERT_EQ(doc.add_text(note), 4u);
    EXPECT_EQ(doc.content_bounds(), (WorldRect{-50, -5, 90, 20}));
}

// Adds "a", changes it to "A", adds "b" and deletes "A": four text entries in the journal.
Document document_with_text_history() {
    Document doc;
    const uint64_t a = doc.add_text(make_note(0, U"a"));
    TextNote changed = *doc.find_text(a);
    changed.text = U"A";
    changed.angle = 30;
    EXPECT_TRUE(doc.update_text(changed));
    EXPECT_EQ(doc.add_text(make_note(0, U"b")), 2u);
    EXPECT_TRUE(doc.delete_text(a));
    return doc;
}

std::vector<std::u32string> texts_of(const Document& d) {
    std::vector<std::u32string> texts;
    for (const TextNote& note : d.text_notes) texts.push_back(note.text);
    return texts;
}

TEST(DocumentTextNotesTest, JournalUndoesAndRedoesAdditionsChangesAndDeletions) {
    Document doc = document_with_text_history();
    ASSERT_EQ(doc.journal, std::vector<uint8_t>(4, kTextKind));
    using Texts = std::vector<std::u32string>;
    // The document's notes after 0, 1, 2, 3 and 4 of the recorded changes.
    const Texts states[] = {{}, {U"a"}, {U"A"}, {U"A", U"b"}, {U"b"}};
    EXPECT_EQ(texts_of(doc), states[4]);

    for (int step = 3; step >= 0; --step) {
        SCOPED_TRACE(testing::Message() << "undo to " << step);
        const uint64_t revision = doc.revision;
        doc.dirty_rects.clear();
        ASSERT_TRUE(doc.undo());
        EXPECT_EQ(texts_of(doc), states[step]);
        EXPECT_EQ(doc.text_edit_cursor, static_cast<uint64_t>(step));
        EXPECT_EQ(doc.journal_cursor, static_cast<uint64_t>(step));
        EXPECT_EQ(doc.revision, revision + 1);
        EXPECT_FALSE(doc.dirty_rects.empty());  // the area the note left or entered
    }
    EXPECT_FALSE(doc.undo());
    EXPECT_EQ(doc.next_text_id, 3u);  // undo hands no id back

    for (int step = 1; step <= 4; ++step) {
        SCOPED_TRACE(testing::Message() << "redo to " << step);
        const uint64_t revision = doc.revision;
        ASSERT_TRUE(doc.redo());
        EXPECT_EQ(texts_of(doc), states[step]);
        EXPECT_EQ(doc.text_edit_cursor, static_cast<uint64_t>(step));
        EXPECT_EQ(doc.revision, revision + 1);
    }
    EXPECT_FALSE(doc.redo());
    // Redone notes keep their ids and every field of the recorded side.
    ASSERT_EQ(doc.text_notes.size(), 1u);
    EXPECT_TRUE(doc.text_notes[0].equals(doc.text_edits[2].after));

    // Undoing the deletion puts the note back in id order, changed fields included.
    ASSERT_TRUE(doc.undo());
    ASSERT_EQ(ids_of(doc), (std::vector<uint64_t>{1, 2}));
    EXPECT_EQ(doc.find_text(1)->angle, 30.0);
}

TEST(DocumentTextNotesTest, JournalRefusesTextUndoDuringALiveStrokeAndLosesRedoOnNewEdits) {
    Document doc = document_with_text_history();
    ASSERT_TRUE(doc.undo());
    doc.live_stroke.active = true;
    const Observed before(doc);
    EXPECT_FALSE(doc.undo());
    EXPECT_FALSE(doc.redo());
    EXPECT_TRUE(Observed(doc) == before);
    doc.live_stroke.active = false;

    // Undo the addition of "b", then add again: a fresh id, and the undone entries are gone.
    ASSERT_TRUE(doc.undo());
    EXPECT_EQ(doc.add_text(make_note(0, U"c")), 3u);
    EXPECT_EQ(doc.text_edits.size(), 3u);
    EXPECT_EQ(doc.journal.size(), 3u);
    EXPECT_FALSE(doc.redo());
    EXPECT_EQ(texts_of(doc), (std::vector<std::u32string>{U"A", U"c"}));
    ASSERT_TRUE(doc.undo());
    EXPECT_EQ(texts_of(doc), (std::vector<std::u32string>{U"A"}));
}

}  // namespace
}  // namespace tarnwick
