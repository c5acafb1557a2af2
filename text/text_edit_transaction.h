#pragma once

// Undo steps of a note being edited: each user action is bracketed by begin and end, the
// buffer's recorded edits of the action become one step, and consecutive typing of ordinary
// characters folds into one step so that one undo removes a typed word.

#include <cstdint>
#include <vector>

#include "text/text_buffer.h"

namespace tarnwick::text {

struct TextUndoStep {
    std::vector<TextEditOp> ops;  // in the order they happened
    uint64_t caret_before = 0;
    uint64_t anchor_before = 0;
    uint64_t focus_before = 0;
    uint64_t caret_after = 0;
    uint64_t anchor_after = 0;
    uint64_t focus_after = 0;
    uint8_t sealed = 0;  // never merged with a neighbour
};

class TextEditTransaction {
public:
    // Closes one level of an action when it goes out of scope, also when an edit inside it
    // throws, so that a failed action can never leave every later one nested in it.
    class Scope {
    public:
        explicit Scope(TextEditTransaction& transaction) : transaction(transaction) {
            transaction.begin();
        }
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        TextEditTransaction& transaction;
    };

    explicit TextEditTransaction(TextBuffer* buffer) : buffer(buffer) {}

    void begin();
    // An end without a begin is ignored; the outermost end turns the collected operations into
    // an undo step, or leaves both stacks alone when there were none.
    void end();
    // Folds a closing single-character insertion into the previous step when it continues it.
    bool try_merge(const TextUndoStep& step);
    static void apply_op(const TextEditOp& op, TextBuffer& buffer);
    static void revert_op(const TextEditOp& op, TextBuffer& buffer);
    void undo_step();
    void redo_step();

    TextBuffer* buffer;
    int32_t depth = 0;
    TextUndoStep current;
    std::vector<TextUndoStep> undo_steps;
    std::vector<TextUndoStep> redo_steps;
    uint8_t merge_allowed = 1;
};

}  // namespace tarnwick::text
