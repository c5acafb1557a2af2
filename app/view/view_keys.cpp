// The program's keyboard shortcuts. Keys reach the view from the
// application's key filter wherever the focus is (except in text fields, lists
// and spin boxes, which keep them), and from the automation's key command;
// both end in handle_key, which says whether the key was taken. The view also
// takes Tab, and shows its context menu at a right-button release, on the
// menu key and on Shift+F10.

#include "app/view/command_ids.h"
#include "app/view/drawmere_doc.h"
#include "app/view/drawmere_view.h"
#include "app/view/tool_commands.h"
#include "app/view/virtual_keys.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMouseEvent>

namespace {

bool text_tool_current(const CDrawmereDoc* doc) {
    return doc && doc->tool_settings.tool == ToolKind::text;
}

bool shape_tool_current(const CDrawmereDoc* doc) {
    return doc && (doc->tool_settings.tool == ToolKind::arrow ||
                   doc->tool_settings.tool == ToolKind::rect);
}

}  // namespace

bool CDrawmereView::handle_key(int virtual_key, bool down, bool ctrl, bool shift, bool alt) {
    CDrawmereDoc* doc = GetDocument();
    const bool text_tool = text_tool_current(doc);
    const bool text_editing = text_tool && operations.text_editing && operations.text_editing();

    // Space pans while held, unless it types a blank into the edited note.
    if (virtual_key == VK_SPACE && !ctrl && !alt && !text_editing) {
        if (space_pan != down) {
            space_pan = down;
            update_cursor();
        }
        return true;
    }
    if (!down) return false;

    if (text_tool && operations.has_text_controller && operations.has_text_controller()) {
        if (alt) return false;
        if (operations.text_key_down && operations.text_key_down(virtual_key, shift, ctrl)) {
            update();
            return true;
        }
        if (text_editing && !ctrl) return false;
    }
    if (alt) return false;

    const KeyBinding binding =
        ctrl ? ctrl_key_binding(virtual_key, shift) : plain_key_binding(virtual_key, shift);
    switch (binding.action) {
        case KeyAction::none:
            return false;
        case KeyAction::fit_drawing:
            if (operations.fit_drawing) operations.fit_drawing();
            return true;
        case KeyAction::reset_view:
            if (operations.reset_view) operations.reset_view();
            return true;
        case KeyAction::undo:
        case KeyAction::redo:
            if (operations.undo_redo) operations.undo_redo(binding.action == KeyAction::redo);
            return true;
        case KeyAction::zoom_in:
            if (operations.zoom_in) operations.zoom_in();
            return true;
        case KeyAction::zoom_out:
            if (operations.zoom_out) operations.zoom_out();
            return true;
        case KeyAction::delete_shape:
            // Taken only when a shape went; otherwise the key is the rest of
            // the program's.
            return shape_tool_current(doc) && operations.delete_selected_shape &&
                   operations.delete_selected_shape();
        case KeyAction::escape:
            if (!live_stroke) return false;
            if (operations.escape_stroke) operations.escape_stroke();
            return true;
        case KeyAction::preset:
            preset_command(binding.command_id);
            return true;
        case KeyAction::arrow_tool:
            select_tool_by_key(ToolKind::arrow);
            return true;
        case KeyAction::rect_tool:
            select_tool_by_key(ToolKind::rect);
            return true;
        case KeyAction::text_tool:
            select_tool_by_key(ToolKind::text);
            return true;
        case KeyAction::pen_tool:
            on_command(ID_TOOL_PEN);
            return true;
        case KeyAction::colour_dialog:
            colour_dialog();
            return true;
        case KeyAction::eraser_tool:
            // The same as the Eraser command: the setting is normalised, the
            // frame told once, ring and status bar refreshed.
            on_command(ID_TOOL_ERASER);
            return true;
        case KeyAction::size_down:
            size_step(-1);
            return true;
        case KeyAction::size_up:
            size_step(1);
            return true;
        case KeyAction::opacity_down:
            opacity_step(-0.05);
            return true;
        case KeyAction::opacity_up:
            opacity_step(0.05);
            return true;
    }
    return false;
}

bool CDrawmereView::handle_key_message(QKeyEvent& event, int virtual_key) {
    if (event.type() != QEvent::KeyPress && event.type() != QEvent::KeyRelease) return false;
    const Qt::KeyboardModifiers modifiers = event.modifiers();
    const bool ctrl = modifiers.testFlag(Qt::ControlModifier);
    const bool shift = modifiers.testFlag(Qt::ShiftModifier);
    const bool alt = modifiers.testFlag(Qt::AltModifier);
    const bool down = event.type() == QEvent::KeyPress;
    // A release with Alt held is a system key release, which is left alone.
    if (!down && alt) return false;
    // Shift+F10 asks for the context menu as the menu key does; Qt makes a
    // context-menu event only for the latter.
    if (down && virtual_key == VK_F10 && shift && !ctrl && !alt) {
        show_context_menu(rect().center());
        return true;
    }
    return handle_key(virtual_key, down, ctrl, shift, alt);
}

bool CDrawmereView::focusNextPrevChild(bool next) {
    (void)next;
    return false;
}

bool CDrawmereView::context_menu_event(QEvent* event) {
    if (event->type() == QEvent::ContextMenu) {
        // The mouse's request comes at the press; the menu opens at the
        // release instead.
        auto* request = static_cast<QContextMenuEvent*>(event);
        if (request->reason() == QContextMenuEvent::Mouse) return true;
        show_context_menu(request->pos());
        return true;
    }
    if (event->type() == QEvent::MouseButtonRelease) {
        auto* release = static_cast<QMouseEvent*>(event);
        if (release->button() != Qt::RightButton || live_stroke || panning) return false;
        show_context_menu(release->position().toPoint());
    }
    return false;
}

void CDrawmereView::install_context_menu_watcher() {
    // Watches the view's own events ahead of its handlers, which keep seeing
    // every right-button release and every key but Tab.
    class Watcher : public QObject {
    public:
        explicit Watcher(CDrawmereView* view) : QObject(view), view(view) {}

        bool eventFilter(QObject* watched, QEvent* event) override {
            if (watched != view) return false;
            const QEvent::Type type = event->type();
            if (type == QEvent::KeyPress) return keep_tab(static_cast<QKeyEvent*>(event));
            if (type != QEvent::ContextMenu && type != QEvent::MouseButtonRelease) return false;
            return view->context_menu_event(event);
        }

        // Tab and Shift+Tab go to the view's key handler and stop there: an
        // ignored Tab would travel to the main window, which moves the focus.
        bool keep_tab(QKeyEvent* event) {
            if (event->key() != Qt::Key_Tab && event->key() != Qt::Key_Backtab) return false;
            if (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) return false;
            view->keyPressEvent(event);
            event->accept();
            return true;
        }

    private:
        CDrawmereView* view;
    };
    if (context_menu_watcher) return;
    context_menu_watcher = new Watcher(this);
    installEventFilter(context_menu_watcher);
}
