/*
 * Collects the edits a buffer records between begin and the matching end into one undo step, and
 * replays steps backwards or forwards. begin notes the caret and selection, the edits fill the
 * buffer's pending operations, and end moves these into a step that is merged into the last one or
 * pushed, clearing the redo stack. Undo and redo change the atoms directly with recording paused
 * and move the step to the other stack. Operations hold positions, so steps must be replayed in
 * strict order.
 */
#include "text/text_edit_transaction.h"

#include <cstddef>
#include <utility>

namespace tarnwick::text {

namespace {

// A space, tab or line break neither joins a step nor lets one continue, so typing ab cd makes
// three steps: ab, the space, and cd.
bool is_mergeable_character(const TextAtom& atom) {
    return atom.kind == TextAtomKind::character && atom.code_point != U' ' &&
           atom.code_point != U'\t' && atom.code_point != U'\n';
}

// Clears the buffer's recording for the life of an undo or redo, and restores it even when
// that throws.
class RecordingPause {
public:
    explicit RecordingPause(TextBuffer& buffer) : buffer(buffer), saved(buffer.record_ops) {
        buffer.record_ops = 0;
    }
    ~RecordingPause() { buffer.record_ops = saved; }
    RecordingPause(const RecordingPause&) = delete;
    RecordingPause& operator=(const RecordingPause&) = delete;

private:
    TextBuffer& buffer;
    uint8_t saved;
};

void insert_atoms(TextBuffer& buffer, uint64_t pos, const std::vector<TextAtom>& atoms) {
    buffer.atoms.insert(buffer.atoms.begin() + static_cast<std::ptrdiff_t>(pos), atoms.begin(),
                        atoms.end());
    // The atoms were changed directly, so the damage has to be marked here for the next layout to
    // know the changed range.
    buffer.mark_damage(pos, 0, atoms.size());
}

void remove_atoms(TextBuffer& buffer, uint64_t pos, uint64_t count) {
    const auto first = buffer.atoms.begin() + static_cast<std::ptrdiff_t>(pos);
    buffer.atoms.erase(first, first + static_cast<std::ptrdiff_t>(count));
    buffer.mark_damage(pos, count, 0);
}

}  // namespace

TextEditTransaction::Scope::~Scope() {
    try {
        transaction.end();
    } catch (...) {
        // Only storing the step can fail (out of memory); the level is closed either way.
    }
}

void TextEditTransaction::begin() {
    // Only the outermost level notes the starting caret; nested levels join its step.
    if (depth == 0) {
        current.ops.clear();
        current.caret_before = buffer->caret;
        current.anchor_before = buffer->anchor;
        current.focus_before = buffer->focus;
        buffer->pending_ops.clear();
    }
    ++depth;
}

void TextEditTransaction::end() {
    if (depth == 0) return;
    --depth;
    if (depth > 0) return;
    std::vector<TextEditOp> ops = std::move(buffer->pending_ops);
    buffer->pending_ops.clear();
    if (ops.empty()) {
        // Also drops the sealed flag, which would otherwise carry over into the next action.
        current = TextUndoStep{};
        return;
    }
    current.ops = std::move(ops);
    current.caret_after = buffer->caret;
    current.anchor_after = buffer->anchor;
    current.focus_after = buffer->focus;
    if (!try_merge(current)) undo_steps.push_back(std::move(current));
    current = TextUndoStep{};
    redo_steps.clear();
}

bool TextEditTransaction::try_merge(const TextUndoStep& step) {
    if (!merge_allowed || undo_steps.empty()) return false;
    TextUndoStep& previous = undo_steps.back();
    if (step.sealed || step.ops.size() != 1 || previous.sealed || previous.ops.size() != 1) {
        return false;
    }
    const TextEditOp& added = step.ops.front();
    TextEditOp& earlier = previous.ops.front();
    if (added.kind != TextEditKind::insert || earlier.kind != TextEditKind::insert) return false;
    if (added.atoms.size() != 1 || !is_mergeable_character(added.atoms.front())) return false;
    if (earlier.atoms.empty() || !is_mergeable_character(earlier.atoms.back())) return false;
    // The new character must sit right behind the earlier run: 3 atoms at 4 accept only position
    // 7.
    if (earlier.pos + earlier.atoms.size() != added.pos) return false;
    earlier.atoms.push_back(added.atoms.front());
    // The before values stay, so undo returns to the start of the run and redo to its end.
    previous.caret_after = step.caret_after;
    previous.anchor_after = step.anchor_after;
    previous.focus_after = step.focus_after;
    return true;
}

void TextEditTransaction::apply_op(const TextEditOp& op, TextBuffer& buffer) {
    if (op.kind == TextEditKind::insert) {
        insert_atoms(buffer, op.pos, op.atoms);
    } else {
        remove_atoms(buffer, op.pos, op.atoms.size());
    }
}

void TextEditTransaction::revert_op(const TextEditOp& op, TextBuffer& buffer) {
    if (op.kind == TextEditKind::insert) {
        remove_atoms(buffer, op.pos, op.atoms.size());
    } else {
        insert_atoms(buffer, op.pos, op.atoms);
    }
}

void TextEditTransaction::undo_step() {
    if (undo_steps.empty()) return;
    TextUndoStep step = std::move(undo_steps.back());
    undo_steps.pop_back();
    {
        RecordingPause pause(*buffer);
        // Each position counts on the operations before it. If 3 atoms were deleted at 2 and 1
        // inserted there, the inserted one must go first, then the 3 return.
        for (auto op = step.ops.rbegin(); op != step.ops.rend(); ++op) {
            revert_op(*op, *buffer);
            ++buffer->change_count;
        }
    }
    buffer->caret = step.caret_before;
    buffer->anchor = step.anchor_before;
    buffer->focus = step.focus_before;
    redo_steps.push_back(std::move(step));
}

void TextEditTransaction::redo_step() {
    if (redo_steps.empty()) return;
    TextUndoStep step = std::move(redo_steps.back());
    redo_steps.pop_back();
    {
        RecordingPause pause(*buffer);
        for (const TextEditOp& op : step.ops) {
            apply_op(op, *buffer);
            ++buffer->change_count;
        }
    }
    buffer->caret = step.caret_after;
    buffer->anchor = step.anchor_after;
    buffer->focus = step.focus_after;
    undo_steps.push_back(std::move(step));
}

}  // namespace tarnwick::text
