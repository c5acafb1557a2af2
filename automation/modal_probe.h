#pragma once

// Sees and works a modal dialog of this process. The editor installs an
// implementation over its widgets; the tests install fakes.
//
// Threads: `modal_present` and `describe_modal` may be called from any
// thread (the request executor calls them from the server thread while the
// user-interface thread sits in a dialog's loop); every other operation runs
// on the user-interface thread only, where it looks at the dialog afresh.
// A dialog is named by a handle: a number the implementation gives a window
// once and never gives to another, so a handle of a closed dialog can never
// name a newer one.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "automation/json_value.h"

namespace agentdrive {

// 0 names no window.
using DialogHandle = uint64_t;

struct DialogRect {
    int32_t x = 0;
    int32_t y = 0;
    int32_t w = 0;
    int32_t h = 0;
};

// One control of a dialog.
struct DialogControl {
    DialogHandle window = 0;
    int32_t id = 0;
    std::string class_name;
    // "button", "checkbox", "radio", "group", "static", "edit", "combo",
    // "list", "tree" or "other".
    std::string kind;
    // As the control shows it, mnemonic "&" kept; empty for lists and trees.
    std::string text;
    bool enabled = true;
    bool visible = true;
    // In the dialog's own coordinates: the origin of clicks and captures.
    DialogRect rect;
    DialogRect screen_rect;
    // -1 unless a check box or radio button: 0 unchecked, 1 checked, 2 partly.
    int32_t checked = -1;
    // The selected item of a list or combo box; empty otherwise.
    std::string value;
};

// The description of one dialog; `present` false means no dialog.
struct DialogInfo {
    bool present = false;
    DialogHandle window = 0;
    std::string title;
    std::string class_name;
    // Visible non-empty static texts in control order, then the names only
    // the accessibility scan found.
    std::vector<std::string> texts;
    // Depth first, in the dialog's child order.
    std::vector<DialogControl> controls;
    // Button names the accessibility scan found that no button control shows.
    std::vector<std::string> uia_buttons;
    DialogRect screen_rect;
    int32_t width = 0;
    int32_t height = 0;
};

enum class DialogKey { enter, escape, tab };

class IModalProbe {
public:
    virtual ~IModalProbe() = default;

    // Any thread. Whether a modal dialog of this process is up.
    virtual bool modal_present() = 0;
    // Any thread. The JSON form of the modal dialog that is up, completed by
    // the accessibility scan, or none.
    virtual std::optional<JsonValue> describe_modal() = 0;

    // The topmost modal dialog, described from its controls alone (no
    // accessibility scan); false, with `out` left empty, when none is up.
    // A null `out` only asks whether one is up.
    virtual bool find_modal_dialog(DialogInfo* out) = 0;
    // Describes the window `window` names; false when it is gone.
    virtual bool describe(DialogHandle window, DialogInfo* out) = 0;
    // Adds the names the accessibility scan reads (see merge_accessible_names);
    // true when the scan delivered at least one name.
    virtual bool enrich(DialogInfo& dialog) = 0;
    // Whether `window` still exists, is shown and belongs to this process.
    virtual bool is_live(DialogHandle window) = 0;

    // The actions queue input for the dialog and return at once; the dialog
    // handles it after the current task returns. False when nothing was
    // queued (the dialog or control is gone, or the input cannot be made).
    virtual bool post_key(const DialogInfo& dialog, DialogKey key) = 0;
    // A left click at (x, y) in the dialog's own coordinates.
    virtual bool post_click(const DialogInfo& dialog, int64_t x, int64_t y) = 0;
    // Presses a button control as its own command would (not by pointer).
    virtual bool press_button(const DialogInfo& dialog, const DialogControl& control) = 0;
    // Replaces the text of an edit or combo field (UTF-8); false when the
    // control is gone or does not take that text.
    virtual bool set_text(const DialogControl& control, std::string_view text) = 0;
    // The whole dialog as R,G,B,A bytes (alpha 255), rows top-down without
    // gaps, in the dialog's own coordinates; false when it cannot be drawn.
    virtual bool capture(const DialogInfo& dialog, std::vector<uint8_t>* rgba, int32_t* width,
                         int32_t* height) = 0;
};

}  // namespace agentdrive
