#pragma once

// The window services of the text tool: pointer capture for a drag and the
// clipboard's text.

#include "text/text_note_controller.h"

#include <string>
#include <string_view>

class ViewTextWindow : public tarnwick::text::TextNoteWindow {
public:
    // The capture is a flag of the view: Qt already sends every pointer event
    // of a pressed button to the widget that took the press.
    void capture_pointer() override { captured = true; }
    void release_pointer() override { captured = false; }
    bool holds_pointer() const override { return captured; }
    bool clipboard_text(std::u16string* text) override;
    bool set_clipboard_text(std::u16string_view text) override;

private:
    bool captured = false;
};
