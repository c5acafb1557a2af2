#pragma once

// The application-wide key filter (installed on qApp), which stands in for the
// frame's pre-translation of key messages. The frame's windows are the main
// window and a pane floated into a window of its own: keys meant for either go
// the same way, so the shortcuts work wherever the frame's focus is. For a key
// press or release meant for them:
//   0. while a note is in its edit, a key whose focus takes no keys of its own
//      (a pane's window, a slider, a button, the palette) goes to the view as
//      though the view had the focus, so that what is typed reaches the note
//      whichever of the frame's windows the window manager activated last; the
//      view's window is then activated again (once no mouse button is down), so
//      that its caret shows;
//   1. the view does not see it when the focus is in a text field (line and
//      text edits, read-only ones too, an editable combo box, or a widget that
//      has the dynamic property `drawmere_typing` set), in a list (a combo box
//      that is not editable, or its list) or in a spin box: plain keys such as
//      digits and letters stay with that control;
//   2. otherwise the active view gets it with its virtual-key code
//      (auto-repeat releases are dropped, so a held key reads as held);
//   3. a press the view did not see or did not take is looked up in the
//      accelerator table and run through the command router, as the menu item
//      would be. In a text field only Ctrl+N, Ctrl+O and Ctrl+S are, since the
//      field has its own undo and clipboard keys. In a list or a spin box every
//      entry of the table is, so that Ctrl+Z still undoes after a brush was
//      picked from a list; there an entry whose command no target has (the
//      clipboard keys, F6) is left to the control.
// While a drag runs on the canvas, keys with Alt do not reach the menu bar's
// shortcuts, so that no menu opens and takes the pointer from the drag.
// Keys for other top-level windows (dialogs, menus) are never touched.

#include <QObject>

class CMainFrame;
class CViewBase;
class QKeyEvent;
class QWidget;

struct Accelerator {
    int virtual_key;
    bool ctrl;
    bool shift;
    bool alt;
    int command;
};

// The frame's accelerator table; 0 when the combination is not in it.
int accelerator_command(int virtual_key, bool ctrl, bool shift, bool alt);

// Who keys go to first while `focus` has the focus (step 1 above).
enum class FocusKeys {
    view,  // the active view, then the accelerator table
    list,  // the accelerators some target handles, then the control
    text,  // the file accelerators, then the control
};
FocusKeys focus_keys(const QWidget* focus);

class KeyFilter : public QObject {
public:
    explicit KeyFilter(CMainFrame& frame, QObject* parent = nullptr);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool filter_key(QWidget* receiver, QKeyEvent& event);
    // Keeps the menu bar's keys from opening a menu while a drag runs on the canvas.
    bool hold_menu_keys(QEvent& event);
    // Steps 2 and 3 for a key whose focus gives it to `owner`.
    bool take_key(FocusKeys owner, QKeyEvent& event, int virtual_key);
    // Step 0: the key as the view would get it with the focus; always taken.
    bool give_to_note(CViewBase& view, QKeyEvent& event, int virtual_key);

    CMainFrame& frame;
};
