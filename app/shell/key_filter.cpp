#include "app/shell/key_filter.h"

#include "app/shell/main_frame.h"
#include "app/view/command_ids.h"
#include "app/view/document_text_view.h"
#include "app/view/drawmere_view.h"
#include "app/view/key_state.h"
#include "app/view/view_base.h"
#include "app/view/virtual_keys.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QDockWidget>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTabletEvent>
#include <QTextEdit>

namespace {

constexpr Accelerator accelerator_table[] = {
    {'N', true, false, false, ID_FILE_NEW},        {'O', true, false, false, ID_FILE_OPEN},
    {'S', true, false, false, ID_FILE_SAVE},       {'Z', true, false, false, ID_EDIT_UNDO},
    {'Y', true, false, false, ID_EDIT_REDO},       {'X', true, false, false, ID_EDIT_CUT},
    {'C', true, false, false, ID_EDIT_COPY},       {'V', true, false, false, ID_EDIT_PASTE},
    {VK_BACK, false, false, true, ID_EDIT_UNDO},   {VK_DELETE, false, true, false, ID_EDIT_CUT},
    {VK_INSERT, true, false, false, ID_EDIT_COPY}, {VK_INSERT, false, true, false, ID_EDIT_PASTE},
    {VK_F6, false, false, false, ID_NEXT_PANE},    {VK_F6, false, true, false, ID_PREV_PANE},
};

// Accelerators that still work while a text field has the focus.
bool works_in_text_fields(int command) {
    return command == ID_FILE_NEW || command == ID_FILE_OPEN || command == ID_FILE_SAVE;
}

// The frame's windows: the frame itself and its panes floated into windows of
// their own (a floating pane stays the frame's child). A combo box's dropped
// list in either is a popup window of its own, parented to the box, and still
// answers to the frame's accelerators.
bool in_frame(const QWidget& receiver, const QWidget& frame) {
    const QWidget* window = receiver.window();
    if (window->windowType() == Qt::Popup) {
        const QWidget* owner = window->parentWidget();
        if (!qobject_cast<const QComboBox*>(owner)) return false;
        window = owner->window();
    }
    return window == &frame ||
           (qobject_cast<const QDockWidget*>(window) && window->parentWidget() == &frame);
}

bool note_in_edit(const CViewBase& view) {
    const auto* text_view = dynamic_cast<const DocumentTextView*>(&view);
    return text_view && text_view->text_edit_state() != TextEditState::none;
}

}  // namespace

int accelerator_command(int virtual_key, bool ctrl, bool shift, bool alt) {
    for (const Accelerator& entry : accelerator_table) {
        if (entry.virtual_key == virtual_key && entry.ctrl == ctrl && entry.shift == shift &&
            entry.alt == alt)
            return entry.command;
    }
    return 0;
}

FocusKeys focus_keys(const QWidget* focus) {
    // A combo box's list lives in a popup whose parent chain reaches the box;
    // a spin box's and an editable combo box's text field sit inside the box.
    for (const QWidget* widget = focus; widget; widget = widget->parentWidget()) {
        if (widget->property("drawmere_typing").toBool()) return FocusKeys::text;
        if (qobject_cast<const QAbstractSpinBox*>(widget)) return FocusKeys::list;
        if (const auto* combo = qobject_cast<const QComboBox*>(widget))
            return combo->isEditable() ? FocusKeys::text : FocusKeys::list;
        const bool field = qobject_cast<const QLineEdit*>(widget) ||
                           qobject_cast<const QTextEdit*>(widget) ||
                           qobject_cast<const QPlainTextEdit*>(widget);
        // A field inside a spin box or a combo box is that box's, found next.
        if (field) {
            const QWidget* parent = widget->parentWidget();
            if (!qobject_cast<const QAbstractSpinBox*>(parent) &&
                !qobject_cast<const QComboBox*>(parent))
                return FocusKeys::text;
        }
    }
    return FocusKeys::view;
}

KeyFilter::KeyFilter(CMainFrame& frame, QObject* parent) : QObject(parent), frame(frame) {}

bool KeyFilter::eventFilter(QObject* watched, QEvent* event) {
    // A pen leaving proximity is told to the application, not to a widget.
    if (event->type() == QEvent::TabletLeaveProximity) {
        if (auto* view = dynamic_cast<CDrawmereView*>(frame.active_view())) {
            view->pen_left_proximity(*static_cast<QTabletEvent*>(event));
        }
        return false;
    }
    if (event->type() == QEvent::WindowDeactivate && watched == &frame) {
        set_space_key_held(false);
        return false;
    }
    if (event->type() == QEvent::ShortcutOverride) return hold_menu_keys(*event);
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease) return false;
    // Space is tracked before any exclusion, so that a release that a text
    // field takes cannot leave it held.
    auto* key_event = static_cast<QKeyEvent*>(event);
    if (key_event->key() == Qt::Key_Space && !key_event->isAutoRepeat()) {
        set_space_key_held(event->type() == QEvent::KeyPress);
    }
    auto* receiver = qobject_cast<QWidget*>(watched);
    if (!receiver) return false;
    // A key that a widget ignores travels up to its parents, and the filter
    // sees it again for each; only its first receiver counts.
    QWidget* first_receiver = QApplication::focusWidget();
    if (!first_receiver) first_receiver = QApplication::activeWindow();
    if (receiver != first_receiver) return false;
    return filter_key(receiver, *static_cast<QKeyEvent*>(event));
}

bool KeyFilter::hold_menu_keys(QEvent& event) {
    // A menu that a key opens while a drag runs on the canvas would take the
    // pointer from the drag, and a stroke that loses the pointer is removed
    // whole. While the drag runs, the menu bar's keys are the view's, which
    // leaves them alone; Alt+Backspace still undoes through the accelerators.
    const auto& key_event = static_cast<const QKeyEvent&>(event);
    if (!key_event.modifiers().testFlag(Qt::AltModifier) && key_event.key() != Qt::Key_Alt)
        return false;
    const auto* view = dynamic_cast<const CDrawmereView*>(frame.active_view());
    if (!view || !view->is_busy()) return false;
    event.accept();
    return true;
}

bool KeyFilter::filter_key(QWidget* receiver, QKeyEvent& event) {
    if (!in_frame(*receiver, frame)) return false;

    const int virtual_key = virtual_key_from_qt(event.key(), event.modifiers());
    const FocusKeys owner = focus_keys(receiver);
    CViewBase* view = frame.active_view();
    if (owner == FocusKeys::view && view && receiver != view && !view->isAncestorOf(receiver) &&
        note_in_edit(*view))
        return give_to_note(*view, event, virtual_key);
    return take_key(owner, event, virtual_key);
}

bool KeyFilter::give_to_note(CViewBase& view, QKeyEvent& event, int virtual_key) {
    // The frame's keys belong to the note wherever its focus is, and its typed text is the
    // view's own key event. The filter sees that event again, for a receiver that is not the
    // focus, and leaves it.
    if (!take_key(FocusKeys::view, event, virtual_key)) QApplication::sendEvent(&view, &event);
    // A key that came here shows the focus is elsewhere: the window manager activated a pane's
    // window after the focus had gone back to the view. A request made with this key's time is
    // one the manager honours. While a button is down (a drag on a pane) that window keeps it.
    if (QGuiApplication::mouseButtons() == Qt::NoButton && QApplication::focusWidget() != &view) {
        view.setFocus(Qt::OtherFocusReason);
        if (!view.window()->isActiveWindow()) view.window()->activateWindow();
    }
    return true;
}

bool KeyFilter::take_key(FocusKeys owner, QKeyEvent& event, int virtual_key) {
    if (owner == FocusKeys::view) {
        if (event.type() == QEvent::KeyRelease && event.isAutoRepeat()) return true;
        if (CViewBase* view = frame.active_view()) {
            if (virtual_key != 0 && view->handle_key_message(event, virtual_key)) return true;
        }
    }

    if (event.type() != QEvent::KeyPress || virtual_key == 0) return false;
    const Qt::KeyboardModifiers modifiers = event.modifiers();
    const int command = accelerator_command(virtual_key, modifiers.testFlag(Qt::ControlModifier),
                                            modifiers.testFlag(Qt::ShiftModifier),
                                            modifiers.testFlag(Qt::AltModifier));
    if (command == 0) return false;
    if (owner == FocusKeys::text && !works_in_text_fields(command)) return false;
    // A list or a spin box keeps the keys no command answers (its own copy).
    if (owner == FocusKeys::list && !frame.router().handler_state(command)) return false;
    // A disabled command's accelerator does nothing, and the key is still spent.
    frame.router().execute(command);
    return true;
}
