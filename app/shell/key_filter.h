#pragma once

// The application-wide key filter (installed on qApp), which stands in for the
// frame's pre-translation of key messages. For a key press or release meant
// for the main frame's window:
//   1. it is left to the widget when the focus is in a text field (line and
//      text edits, read-only ones too), a combo box or its list, a spin box,
//      or a widget that has the dynamic property `drawmere_typing` set;
//   2. otherwise the active view gets it with its virtual-key code
//      (auto-repeat releases are dropped, so a held key reads as held);
//   3. a press the view did not take is looked up in the accelerator table
//      and run through the command router; in text fields only Ctrl+N, Ctrl+O
//      and Ctrl+S are, since the field has its own undo and clipboard keys.
// Keys for other top-level windows (dialogs) are never touched.

#include <QObject>

class CMainFrame;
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

// Whether keys typed while `focus` has the focus belong to it (step 1 above).
bool focus_takes_typing(const QWidget* focus);

class KeyFilter : public QObject {
public:
    explicit KeyFilter(CMainFrame& frame, QObject* parent = nullptr);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool filter_key(QWidget* receiver, QKeyEvent& event);

    CMainFrame& frame;
};
