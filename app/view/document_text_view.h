#pragma once

// What the drawing document asks of a view that edits text notes. The view
// owns the text-note controller and its edit session; the document only needs
// to drop the controller when the drawing is replaced, to end an edit and a
// held size step before a save or an automated open, and to know whether the
// edit in progress would change the drawing.

enum class TextEditEnd {
    commit,  // keep the typed text in the drawing
    cancel,  // drop it
};

enum class TextEditState {
    none,       // no edit session
    unchanged,  // a session that would change nothing (a new note of blanks only, or no typing)
    changed,    // a session whose text differs from the drawing's
};

class DocumentTextView {
public:
    virtual ~DocumentTextView() = default;

    // Destroys the text-note controller; the view builds a new one for the
    // next generation of the document.
    virtual void drop_text_controller() = 0;
    // Ends a running edit session, refreshes the text overlay and repaints
    // without erasing; nothing without a session.
    virtual void end_text_edit(TextEditEnd how) = 0;
    virtual TextEditState text_edit_state() const = 0;
    // Ends a size gesture whose last steps are held (not committed): the note
    // and the tool's text size go back to what the drawing holds, and the
    // palette shows no steps; nothing without a held step.
    virtual void drop_held_text_size() = 0;
};
