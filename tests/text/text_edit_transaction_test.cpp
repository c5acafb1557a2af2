/*
 * Checks how a transaction groups a buffer's operations into undo steps, and that undo and redo
 * restore the text, caret and selection. The Editor helper sets the merge and seal flags around
 * each action, opens a scope, changes the buffer inside it and lets the scope's end close the
 * step. Fixed tables and small tests cover the merge rules, nesting and failures. A seeded run
 * applies the same edits to a plain string model, then walks back through all the steps and
 * forward again, comparing each state with a log of the actions.
 */
#include "text/text_edit_transaction.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace tarnwick::text {
namespace {

// Drives a buffer and its transaction the way the edit session does: typing may merge only
// while no other action or caret move came between; pastes and deletions are sealed.
class Editor {
public:
    Editor() : transaction(&buffer) {}

    // Runs an action as a step that typing cannot join from either side: merge_allowed keeps it
    // off the step before, and the seals keep later typing off it. The scope closes the step
    // whether the action returns or throws, and the action's own result is passed on.
    template <typename Action>
    auto sealed_action(Action action) {
        transaction.merge_allowed = 0;
        typing_sealed = true;
        TextEditTransaction::Scope scope(transaction);
        // Marks the step now being collected, so it is set while the scope is open and before the
        // action runs. An action that throws therefore still leaves a sealed step.
        transaction.current.sealed = 1;
        return action();
    }

    // The flag left by the previous action decides whether this character may merge. On a new
    // editor "a" opens a step, clears the flag, and a following "b" is then allowed to join it.
    void type(char32_t c) {
        transaction.merge_allowed = !typing_sealed;
        TextEditTransaction::Scope scope(transaction);
        buffer.insert_text(std::u32string_view(&c, 1), buffer.base_style);
        typing_sealed = false;
    }
    void type_text(std::u32string_view text) {
        for (const char32_t c : text) type(c);
    }
    void paste(std::u32string_view text) {
        sealed_action([&] { buffer.insert_text(text, buffer.base_style); });
    }
    bool backspace() {
        return sealed_action([&] { return buffer.backspace(); });
    }
    bool delete_forward() {
        return sealed_action([&] { return buffer.delete_forward(); });
    }
    // Throws what erase_range throws, after the scope has closed the action.
    void erase(uint64_t start, uint64_t end) {
        sealed_action([&] {
            // erase_range works on offsets and not on the selection, so the caret is placed by
            // hand where the erased text was. If the range is refused, the exception leaves caret
            // and selection as they were.
            const uint64_t at = buffer.erase_range(start, end);
            buffer.caret = buffer.anchor = buffer.focus = at;
        });
    }
    // Seals even when the position does not change, so moving away and back still splits the
    // typing.
    void set_caret(uint64_t position) {
        buffer.set_caret(position);
        typing_sealed = true;
    }
    // The caret goes with the focus, and the anchor may be the larger of the two, which gives a
    // backward selection.
    void select(uint64_t anchor, uint64_t focus) {
        buffer.anchor = anchor;
        buffer.focus = buffer.caret = focus;
        typing_sealed = true;
    }
    // Seals the typing, because after an undo the step on top is an older one that new characters
    // must not extend.
    void undo() {
        transaction.undo_step();
        typing_sealed = true;
    }
    void redo() {
        transaction.redo_step();
        typing_sealed = true;
    }

    size_t undo_count() const { return transaction.undo_steps.size(); }

    // Declared before the transaction, whose constructor receives its address, so it is built
    // first and destroyed last.
    TextBuffer buffer;
    TextEditTransaction transaction;
    bool typing_sealed = true;
};

TEST(TextEditTransaction, TypingMergesIntoStepsAsTheRulesSay) {
    struct Case {
        const char* name;
        void (*actions)(Editor&);
        size_t steps;
        std::u32string text;
    };
    // The expected count includes each change between word characters and whitespace: "ab cd" is
    // "ab", the space and "cd", so three steps, while "a\tb\nc" alternates at each character and
    // gives five.
    const std::vector<Case> cases = {
        {"a word is one step", [](Editor& e) { e.type_text(U"hello"); }, 1, U"hello"},
        {"whitespace is a step of its own", [](Editor& e) { e.type_text(U"ab cd"); }, 3, U"ab cd"},
        {"tab and line feed too", [](Editor& e) { e.type_text(U"a\tb\nc"); }, 5, U"a\tb\nc"},
        {"caret moved away and back",
         [](Editor& e) {
             // The caret ends where it began, but the moves in between are enough to keep "b" out
             // of the first step.
             e.type(U'a');
             e.set_caret(0);
             e.set_caret(1);
             e.type(U'b');
         },
         2, U"ab"},
        {"paste then typing",
         [](Editor& e) {
             e.paste(U"xyz");
             e.type_text(U"qr");
         },
         2, U"xyzqr"},
        {"typing somewhere else",
         [](Editor& e) {
             e.type_text(U"ab");
             // Writes the caret directly, so typing stays unsealed and merging is still allowed by
             // the flag. The transaction itself has to notice that "c" goes in at 0 and not at 2,
             // where the last insertion ended.
             e.buffer.caret = e.buffer.anchor = e.buffer.focus = 0;  // no session move
             e.type(U'c');
         },
         2, U"cab"},
        {"replacing a selection",
         [](Editor& e) {
             // The steps are "hello", the replacement by "j", and "k". The replacement holds an
             // erase as well as an insert, and the next typed character does not join it.
             e.type_text(U"hello");
             e.select(0, 5);
             e.type(U'j');
             e.type(U'k');
         },
         3, U"jk"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Editor editor;
        c.actions(editor);
        EXPECT_EQ(editor.buffer.text(), c.text);
        EXPECT_EQ(editor.undo_count(), c.steps);
        EXPECT_EQ(editor.transaction.depth, 0);
        // Taking back exactly the expected number of steps must empty the buffer, and redoing as
        // many must rebuild it, so the count is checked by its effect too.
        for (size_t i = 0; i < c.steps; ++i) editor.undo();
        EXPECT_EQ(editor.buffer.text(), U"");
        EXPECT_EQ(editor.buffer.caret, 0u);
        for (size_t i = 0; i < c.steps; ++i) editor.redo();
        EXPECT_EQ(editor.buffer.text(), c.text);
    }
}

TEST(TextEditTransaction, UndoAndRedoRestoreCaretAndSelection) {
    Editor editor;
    editor.type_text(U"hello");
    editor.undo();
    EXPECT_EQ(editor.buffer.text(), U"");
    EXPECT_EQ(editor.buffer.caret, 0u);
    editor.redo();
    EXPECT_EQ(editor.buffer.text(), U"hello");
    EXPECT_EQ(editor.buffer.caret, 5u);

    // Replacing a selection: one step of two operations, undone with the selection back.
    editor.select(4, 1);
    const uint64_t count = editor.buffer.change_count;
    editor.type(U'E');
    ASSERT_EQ(editor.undo_count(), 2u);
    EXPECT_EQ(editor.transaction.undo_steps.back().ops.size(), 2u);
    EXPECT_EQ(editor.buffer.text(), U"hEo");
    // Replacing counts as two changes, the erase and the insert. Undoing them adds two more, since
    // the counter goes up when work is taken back as well.
    EXPECT_EQ(editor.buffer.change_count, count + 2);
    editor.undo();
    EXPECT_EQ(editor.buffer.text(), U"hello");
    EXPECT_EQ(editor.buffer.anchor, 4u);
    EXPECT_EQ(editor.buffer.focus, 1u);
    EXPECT_EQ(editor.buffer.caret, 1u);
    EXPECT_EQ(editor.buffer.change_count, count + 4);  // each reverted operation counts
    EXPECT_TRUE(editor.buffer.pending_ops.empty());    // nothing recorded while undoing
    // Recording is off while a step is taken back and must be on again afterwards, or the next
    // edit could not be undone.
    EXPECT_EQ(editor.buffer.record_ops, 1);
    editor.redo();
    EXPECT_EQ(editor.buffer.text(), U"hEo");
    EXPECT_EQ(editor.buffer.caret, 2u);
    EXPECT_EQ(editor.buffer.anchor, 2u);
}

TEST(TextEditTransaction, AnActionThatChangesNothingKeepsRedo) {
    Editor editor;
    editor.type_text(U"ab");
    editor.undo();
    ASSERT_EQ(editor.buffer.caret, 0u);
    // A scope is opened and closed here without any operation inside, so no step is added and the
    // redo step survives.
    EXPECT_FALSE(editor.backspace());  // at the start: nothing to delete
    EXPECT_EQ(editor.transaction.redo_steps.size(), 1u);
    editor.redo();
    EXPECT_EQ(editor.buffer.text(), U"ab");
    // A real edit after an undo drops the redo step.
    editor.undo();
    editor.type(U'z');
    EXPECT_TRUE(editor.transaction.redo_steps.empty());
    // The redo list was emptied by the new edit, so this call has nothing to apply and "z" must
    // stay as it is.
    editor.redo();
    EXPECT_EQ(editor.buffer.text(), U"z");
    // Undo and redo on empty stacks do nothing.
    Editor empty;
    empty.undo();
    empty.redo();
    EXPECT_EQ(empty.buffer.change_count, 0u);
}

TEST(TextEditTransaction, NestingAndUnbalancedEnds) {
    Editor editor;
    editor.transaction.end();  // ignored
    EXPECT_EQ(editor.transaction.depth, 0);
    {
        TextEditTransaction::Scope outer(editor.transaction);
        editor.buffer.insert_text(U"a", editor.buffer.base_style);
        {
            TextEditTransaction::Scope inner(editor.transaction);
            editor.buffer.insert_text(U"b", editor.buffer.base_style);
        }
        // Closing the inner scope only lowers the depth from 2 to 1. The step is stored when the
        // outermost scope ends, and it then holds the operations of both.
        EXPECT_EQ(editor.transaction.depth, 1);
        EXPECT_EQ(editor.undo_count(), 0u);
    }
    ASSERT_EQ(editor.undo_count(), 1u);
    EXPECT_EQ(editor.transaction.undo_steps[0].ops.size(), 2u);
}

TEST(TextEditTransaction, AFailedActionClosesAndLaterTypingIsUndoable) {
    Editor editor;
    editor.type_text(U"hello");
    const uint64_t count = editor.buffer.change_count;
    // The range is reversed and is refused before anything changes, so the scope closes without
    // operations and adds no step.
    EXPECT_THROW(editor.erase(3, 2), std::out_of_range);
    EXPECT_EQ(editor.transaction.depth, 0);
    EXPECT_EQ(editor.buffer.text(), U"hello");
    EXPECT_EQ(editor.buffer.change_count, count);
    EXPECT_EQ(editor.undo_count(), 1u);
    // An action that changed something before it threw keeps exactly that change as a step.
    EXPECT_THROW(editor.sealed_action([&] {
        editor.buffer.backspace();
        editor.buffer.erase_range(0, 99);
    }),
                 std::out_of_range);
    EXPECT_EQ(editor.buffer.text(), U"hell");
    EXPECT_EQ(editor.undo_count(), 2u);
    // The failed action had already sealed the typing, so "!" opens a third step. Two undos then
    // bring back the "o" as well.
    editor.type(U'!');
    EXPECT_EQ(editor.undo_count(), 3u);
    editor.undo();
    editor.undo();
    EXPECT_EQ(editor.buffer.text(), U"hello");
    editor.undo();
    EXPECT_EQ(editor.buffer.text(), U"");
}

// A model of the text with every code point its own cluster: the alphabet has no marks,
// joiners, indicators, jamo or CR.
struct Model {
    std::u32string text;
    uint64_t anchor = 0;
    uint64_t focus = 0;

    uint64_t start() const { return std::min(anchor, focus); }
    uint64_t end() const { return std::max(anchor, focus); }
    void collapse(uint64_t p) { anchor = focus = p; }
    // Also serves as deletion when the inserted text is empty. The range is taken from the lower
    // and upper ends, so backward selections work the same way.
    void replace_selection(std::u32string_view inserted) {
        const uint64_t at = start();
        text.erase(at, end() - at);
        text.insert(at, inserted);
        collapse(at + inserted.size());
    }
};

// Outside the changed range, the text at the last clear and the current text agree.
void expect_damage_covers(const std::u32string& cleared_text, const TextBuffer& buffer) {
    const std::u32string text = buffer.text();
    // Without a valid range the buffer claims that nothing has changed since the last clear, so
    // the texts must be equal.
    if (!buffer.damage_valid) {
        EXPECT_EQ(cleared_text, text);
        return;
    }
    // Checked first and fatally, because substr throws when its start lies beyond the end of the
    // string.
    ASSERT_LE(buffer.damage_start, buffer.damage_old_end);
    ASSERT_LE(buffer.damage_start, buffer.damage_new_end);
    ASSERT_LE(buffer.damage_old_end, cleared_text.size());
    ASSERT_LE(buffer.damage_new_end, text.size());
    // Turning "abcd" into "aXd" could give start 1, old end 3 and new end 2: both texts then begin
    // with "a" and continue with "d" after their own ends. A wider range would pass too, as only
    // missed changes count as errors.
    EXPECT_EQ(cleared_text.substr(0, buffer.damage_start), text.substr(0, buffer.damage_start));
    EXPECT_EQ(cleared_text.substr(buffer.damage_old_end), text.substr(buffer.damage_new_end));
}

TEST(TextEditTransaction, SeededEditsMatchAPlainStringAndUndoToTheStart) {
    const std::u32string alphabet = U"abcxyz_09 \t\n\u00e9\u4e2d.";
    for (const uint32_t seed : {1u, 7u, 2024u, 99991u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 random(seed);
        // Returns a value from 0 to below - 1. The argument must be at least 1, since 0 would wrap
        // round to the largest value, which is why callers choosing a position pass n + 1.
        auto pick = [&](uint64_t below) {
            return std::uniform_int_distribution<uint64_t>(0, below - 1)(random);
        };
        auto random_text = [&](size_t max_length) {
            std::u32string text;
            const size_t length = 1 + pick(max_length);
            for (size_t i = 0; i < length; ++i) text.push_back(alphabet[pick(alphabet.size())]);
            return text;
        };
        Editor editor;
        Model model;
        // What each action did, to know the text and caret each undo and redo must restore.
        struct Record {
            // Equal to steps_after when a typed character merged into the step on top. The undo
            // check uses this to tell the action that opened a step from those that joined it.
            size_t steps_before;
            size_t steps_after;
            uint64_t caret_before;
            uint64_t caret_after;
            std::u32string text_after;
        };
        std::vector<Record> records;
        std::u32string cleared_text;
        // Starts the changed range from the empty buffer, to match cleared_text, which is still
        // empty.
        editor.buffer.clear_damage();
        for (int action = 0; action < 300; ++action) {
            const std::u32string old_text = model.text;
            const size_t steps_before = editor.undo_count();
            const uint64_t caret_before = editor.buffer.caret;
            // Ranges accumulate over several actions until they are cleared.
            if (pick(3) == 0) {
                editor.buffer.clear_damage();
                // The model and the buffer hold the same text at this point, so the model's copy
                // can serve as the text at the clear.
                cleared_text = model.text;
            }
            const uint64_t n = model.text.size();
            switch (pick(8)) {
                case 0:
                case 1: {
                    const char32_t c = alphabet[pick(alphabet.size())];
                    editor.type(c);
                    model.replace_selection(std::u32string(1, c));
                    break;
                }
                case 2: {
                    const std::u32string text = random_text(6);
                    editor.paste(text);
                    model.replace_selection(text);
                    break;
                }
                case 3: {
                    const uint64_t a = pick(n + 1);
                    const uint64_t f = pick(n + 1);
                    editor.select(a, f);
                    model.anchor = a;
                    model.focus = f;
                    break;
                }
                case 4:
                    if (editor.backspace()) {
                        // With no selection, one code point to the left is marked first. With the
                        // caret at 3 the model removes the range 2 to 3, which is right only
                        // because each code point here is a cluster of its own.
                        if (model.anchor == model.focus) model.anchor = model.focus - 1;
                        model.replace_selection(U"");
                    }
                    break;
                case 5:
                    if (editor.delete_forward()) {
                        // The mirror of backspace: the selection grows to the right, so the
                        // collapsed position stays where the caret was.
                        if (model.anchor == model.focus) model.focus = model.anchor + 1;
                        model.replace_selection(U"");
                    }
                    break;
                case 6: {
                    const uint64_t a = pick(n + 1);
                    const uint64_t b = pick(n + 1);
                    const uint64_t start = std::min(a, b);
                    // The two ends may be equal. Nothing is erased then, but the caret still moves
                    // to that place, and the model follows it.
                    editor.erase(start, std::max(a, b));
                    model.text.erase(start, std::max(a, b) - start);
                    model.collapse(start);
                    break;
                }
                case 7: {
                    const uint64_t start = pick(n + 1);
                    // The end is 1 to 3 past the text, so the call must throw whatever the start
                    // is. The model is left alone because text, caret and selection must not
                    // change.
                    EXPECT_THROW(editor.erase(start, n + 1 + pick(3)), std::out_of_range);
                    break;
                }
            }
            // Fatal, because once the texts differ each later comparison would fail as well and
            // hide the action that caused it.
            ASSERT_EQ(editor.buffer.text(), model.text) << "action " << action;
            ASSERT_EQ(editor.transaction.depth, 0);
            const uint64_t size = editor.buffer.size();
            ASSERT_LE(editor.buffer.caret, size);
            ASSERT_LE(editor.buffer.anchor, size);
            ASSERT_LE(editor.buffer.focus, size);
            EXPECT_EQ(editor.buffer.anchor, model.anchor);
            EXPECT_EQ(editor.buffer.focus, model.focus);
            // The changed range covers every difference from the text at the last clear.
            expect_damage_covers(cleared_text, editor.buffer);
            if (model.text != old_text) {
                records.push_back({steps_before, editor.undo_count(), caret_before,
                                   editor.buffer.caret, model.text});
            } else {
                EXPECT_EQ(editor.undo_count(), steps_before);
            }
        }
        const std::u32string final_text = model.text;
        // Undo everything, checking every step against the action that created it.
        for (size_t steps = editor.undo_count(); steps > 0; --steps) {
            // Clearing only at even counts lets the range grow over two undos in a row, so the
            // merging of ranges is tested and not just single ones.
            if (steps % 2 == 0) {
                editor.buffer.clear_damage();
                cleared_text = editor.buffer.text();
            }
            editor.undo();
            expect_damage_covers(cleared_text, editor.buffer);
            std::u32string expected;
            uint64_t caret = 0;
            for (const Record& r : records) {
                // Has no break on purpose: several merged characters share one count, and the last
                // of them holds the step's final text. When the count is down to 0 no record
                // matches and the expected text stays empty.
                if (r.steps_after == steps - 1) expected = r.text_after;
            }
            for (const Record& r : records) {
                // Looks for the action that raised the count to this step. Characters merged later
                // have equal counts and do not match, so the caret is the one from before the
                // whole step.
                if (r.steps_before == steps - 1 && r.steps_after == steps) {
                    caret = r.caret_before;
                    break;
                }
            }
            ASSERT_EQ(editor.buffer.text(), expected) << "undone to " << steps - 1;
            EXPECT_EQ(editor.buffer.caret, caret);
        }
        EXPECT_EQ(editor.buffer.text(), U"");
        while (!editor.transaction.redo_steps.empty()) {
            // Cleared before each redo, so here the range has to cover a single step by itself.
            editor.buffer.clear_damage();
            cleared_text = editor.buffer.text();
            editor.redo();
            expect_damage_covers(cleared_text, editor.buffer);
            const size_t steps = editor.undo_count();
            const Record* last = nullptr;
            for (const Record& r : records) {
                // The last match is needed again: redoing a merged step brings back all its
                // characters at once, together with the caret after the final one.
                if (r.steps_after == steps) last = &r;
            }
            ASSERT_NE(last, nullptr);
            ASSERT_EQ(editor.buffer.text(), last->text_after);
            EXPECT_EQ(editor.buffer.caret, last->caret_after);
        }
        EXPECT_EQ(editor.buffer.text(), final_text);
    }
}

}  // namespace
}  // namespace tarnwick::text
