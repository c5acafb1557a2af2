#pragma once

// What the document and the views may ask of the main frame, without knowing it.

#include <QString>

class QWidget;

class FrameServices {
public:
    virtual ~FrameServices() = default;

    // Posts WM_TOOLSTATE_CHANGED to the frame; `tracking` while a palette
    // slider is dragged (the change is not final yet).
    virtual void post_tool_state(bool tracking) = 0;
    // Sets a status pane's text by its indicator id (command_ids.h); an
    // unknown id does nothing.
    virtual void set_status_pane(int indicator_id, const QString& text) = 0;
    // Rewrites the window title from the document's name and modified state.
    virtual void refresh_title() = 0;
    // Shows the text tool's accumulated size steps on the palette's jog wheel,
    // enabled while a note is selected or edited, and refreshes the palette's
    // labels. Nothing where there is no palette.
    virtual void show_text_size_steps(int steps, bool note_selected) {
        (void)steps;
        (void)note_selected;
    }
    // The frame once the application made it its main window, else null: the
    // owner of the document's boxes and the window whose DPI it uses.
    virtual QWidget* main_window_widget() { return nullptr; }
};
