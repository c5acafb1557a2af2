// The view's tool commands: pen, eraser, colour, size and opacity steps,
// brush presets, the view commands, and the context menu that offers some of
// them. Each change of the tool settings ends in tool_settings_changed, which
// normalises them and tells the frame once.

#include "app/view/command_ids.h"
#include "app/view/dialogs.h"
#include "app/view/drawmere_doc.h"
#include "app/view/drawmere_view.h"
#include "app/view/frame_services.h"
#include "app/view/tool_commands.h"

#include <QMenu>

namespace {

// Relies on the tool command ids being contiguous from pen to opacity down; an id added outside
// that range would not be claimed by has_command.
bool is_tool_command(int id) {
    return id >= ID_TOOL_PEN && id <= ID_TOOL_OPACITY_DOWN;
}

// The range is wider than the preset table, so an id can pass here and still select nothing in
// preset_command.
bool is_preset_command(int id) {
    return id >= ID_BRUSH_PRESET_FIRST && id <= ID_BRUSH_PRESET_LAST;
}

// The context menu's items in order; 0 is a separator.
constexpr int context_menu_ids[] = {
    ID_EDIT_UNDO,     ID_EDIT_REDO,   0,           ID_TOOL_PEN,
    ID_TOOL_ERASER,   ID_TOOL_COLOUR, 0,           ID_VIEW_ZOOM_IN,
    ID_VIEW_ZOOM_OUT, ID_VIEW_RESET,  ID_VIEW_FIT,
};

// The default case stands for ID_VIEW_FIT, so a new id in context_menu_ids needs its own case or
// it shows as "Fit drawing".
const char* context_menu_text(int id) {
    switch (id) {
        case ID_EDIT_UNDO:
            return "&Undo\tCtrl+Z";
        case ID_EDIT_REDO:
            return "&Redo\tCtrl+Y";
        case ID_TOOL_PEN:
            return "&Pen\tB";
        case ID_TOOL_ERASER:
            return "&Eraser\tE";
        case ID_TOOL_COLOUR:
            return "&Colour...\tC";
        case ID_VIEW_ZOOM_IN:
            return "Zoom &in\t+";
        case ID_VIEW_ZOOM_OUT:
            return "Zoom &out\t-";
        case ID_VIEW_RESET:
            return "&Reset view\tCtrl+R";
        default:
            return "&Fit drawing\tCtrl+Shift+R";
    }
}

}  // namespace

void CDrawmereView::tool_settings_changed() {
    CDrawmereDoc* doc = GetDocument();
    if (!doc) return;
    // Normalising comes first so that the frame, the brush cursor and the status bar are told
    // after the values are back in range.
    doc->tool_settings.normalize();
    // The frame is null while the document has none.
    if (FrameServices* frame = frame_services()) frame->post_tool_state(false);
    invalidate_brush_cursor(cursor_pos);
    if (operations.update_status_bar) operations.update_status_bar();
}

void CDrawmereView::size_step(int direction) {
    CDrawmereDoc* doc = GetDocument();
    if (!doc) return;
    // While this reports a text target, the step goes to that text and the tool settings are left
    // alone here. The direction is reduced to 1 or -1.
    if (operations.text_size_target && operations.text_size_target()) {
        if (operations.step_text_size) operations.step_text_size(direction > 0 ? 1 : -1, true);
        return;
    }
    step_current_size(doc->tool_settings, direction);
    tool_settings_changed();
}

void CDrawmereView::opacity_step(double delta) {
    CDrawmereDoc* doc = GetDocument();
    if (!doc) return;
    // The sum may overshoot, as 0.98 + 0.05 = 1.03 does; tool_settings_changed then normalises it.
    add_to_current_opacity(doc->tool_settings, delta);
    tool_settings_changed();
}

void CDrawmereView::preset_command(int command_id) {
    CDrawmereDoc* doc = GetDocument();
    if (!doc) return;
    const std::optional<int32_t> preset = preset_of_command(command_id);
    // An id without a table entry leaves the settings as they are and tells nobody.
    if (!preset) return;
    select_brush_preset(doc->tool_settings, *preset);
    tool_settings_changed();
}

void CDrawmereView::colour_dialog() {
    CDrawmereDoc* doc = GetDocument();
    if (!doc) return;
    const QColor initial = dialog_color_of(doc->tool_settings.current_color());
    const std::optional<QColor> chosen = dialogs().color(this, initial);
    // The dialog's loop may have replaced the document.
    doc = GetDocument();
    // An empty result, an invalid colour or a missing document changes nothing. Otherwise the
    // colour goes to the document attached now, and its current tool decides which colour field
    // takes it.
    if (!chosen || !chosen->isValid() || !doc) return;
    apply_chosen_color(doc->tool_settings, *chosen);
    tool_settings_changed();
}

void CDrawmereView::select_tool_by_key(ToolKind tool) {
    // Runs while the old tool is still set, and before the document check, so a view without a
    // document cancels too.
    if (operations.cancel_shape_interaction) operations.cancel_shape_interaction();
    CDrawmereDoc* doc = GetDocument();
    if (!doc) return;
    doc->tool_settings.tool = tool;
    doc->tool_settings.normalize();
    if (FrameServices* frame = frame_services()) frame->post_tool_state(false);
    tool_settings_changed();
}

// Tool and preset ids are claimed whether or not a document is attached. The view and undo
// commands count as present just while their operation is set, so an unset one shows disabled in
// the context menu.
bool CDrawmereView::has_command(int id) const {
    if (is_tool_command(id) || is_preset_command(id)) return true;
    switch (id) {
        case ID_VIEW_RESET:
            return static_cast<bool>(operations.reset_view);
        case ID_VIEW_ZOOM_IN:
            return static_cast<bool>(operations.zoom_in);
        case ID_VIEW_ZOOM_OUT:
            return static_cast<bool>(operations.zoom_out);
        case ID_VIEW_FIT:
            return static_cast<bool>(operations.fit_drawing);
        case ID_EDIT_UNDO:
        case ID_EDIT_REDO:
            return static_cast<bool>(operations.undo_redo);
        default:
            return false;
    }
}

void CDrawmereView::on_command(int id) {
    // Presets are a range of ids rather than cases of the switch, so they are handled before it.
    if (is_preset_command(id)) {
        preset_command(id);
        return;
    }
    // May be null. The view and undo commands do not need it here, and the step and colour methods
    // fetch and check the document themselves.
    CDrawmereDoc* doc = GetDocument();
    switch (id) {
        case ID_TOOL_PEN:
        case ID_TOOL_ERASER:
            if (!doc) return;
            doc->tool_settings.tool = id == ID_TOOL_PEN ? ToolKind::pen : ToolKind::eraser;
            tool_settings_changed();
            break;
        case ID_TOOL_COLOUR:
            colour_dialog();
            break;
        case ID_TOOL_SIZE_UP:
            size_step(1);
            break;
        case ID_TOOL_SIZE_DOWN:
            size_step(-1);
            break;
        case ID_TOOL_OPACITY_UP:
            // Twenty such steps cover the range from 0 to 1.
            opacity_step(0.05);
            break;
        case ID_TOOL_OPACITY_DOWN:
            opacity_step(-0.05);
            break;
        case ID_VIEW_RESET:
            if (operations.reset_view) operations.reset_view();
            break;
        case ID_VIEW_ZOOM_IN:
            if (operations.zoom_in) operations.zoom_in();
            break;
        case ID_VIEW_ZOOM_OUT:
            if (operations.zoom_out) operations.zoom_out();
            break;
        case ID_VIEW_FIT:
            if (operations.fit_drawing) operations.fit_drawing();
            break;
        case ID_EDIT_UNDO:
        case ID_EDIT_REDO:
            // One operation serves both directions; its argument is true for redo.
            if (operations.undo_redo) operations.undo_redo(id == ID_EDIT_REDO);
            break;
        default:
            break;
    }
}

// Writes just the fields a command has a say in and leaves the others as the caller set them, so
// `state` must arrive with sensible defaults.
void CDrawmereView::update_command_state(int id, CommandState& state) {
    if (id == ID_EDIT_UNDO || id == ID_EDIT_REDO) {
        undo_command_state(id, state);
        return;
    }
    if (id == ID_VIEW_FIT) {
        // Without a can_fit_drawing operation the command is disabled.
        state.enabled = operations.can_fit_drawing && operations.can_fit_drawing();
        return;
    }
    const CDrawmereDoc* doc = GetDocument();
    if (!doc) return;
    const ToolSettings& tools = doc->tool_settings;
    if (id == ID_TOOL_PEN) {
        state.checked = tools.tool == ToolKind::pen;
    } else if (id == ID_TOOL_ERASER) {
        state.checked = tools.tool == ToolKind::eraser;
    } else if (is_preset_command(id)) {
        const std::optional<int32_t> preset = preset_of_command(id);
        // The preset number alone is not enough: choosing the eraser in on_command does not itself
        // clear tools.preset, so the pen must be the current tool as well. An id without a preset
        // is unchecked.
        state.checked = preset && *preset == tools.preset && tools.tool == ToolKind::pen;
    }
}

// Checks the state again at the moment of the call, because it may have changed since a menu was
// filled. True means that the command was handed to on_command, not that it changed something.
bool CDrawmereView::run_view_command(int id) {
    if (!has_command(id)) return false;
    CommandState state;
    update_command_state(id, state);
    if (!state.enabled) return false;
    on_command(id);
    return true;
}

void CDrawmereView::show_context_menu(QPoint client_point) {
    // The menu would take the pointer from a drag, and a stroke that loses
    // the pointer is removed whole: the menu key waits for the drag to end.
    if (is_busy()) return;
    // The menu is built at the first showing and then reused; as a child of the view it is deleted
    // with it.
    if (!view_menu) {
        view_menu = new QMenu(this);
        for (const int id : context_menu_ids) {
            if (id == 0) {
                view_menu->addSeparator();
                continue;
            }
            // The text after the tab shows as the shortcut column.
            QAction* action = view_menu->addAction(QString::fromUtf8(context_menu_text(id)));
            // The id lets the refresh loop below find the command that belongs to each action.
            action->setData(id);
            action->setCheckable(id == ID_TOOL_PEN || id == ID_TOOL_ERASER);
            // The id is captured by value because the loop variable is gone by the time the action
            // triggers.
            connect(action, &QAction::triggered, this, [this, id] { run_view_command(id); });
        }
    }
    // Enabled and checked states are brought up to date at each showing, since the menu outlives
    // the tool and document state it was last filled from.
    for (QAction* action : view_menu->actions()) {
        if (action->isSeparator()) continue;
        const int id = action->data().toInt();
        CommandState state;
        state.enabled = has_command(id);
        // Skipped for a command the view does not have, so that update_command_state cannot enable
        // it again.
        if (state.enabled) update_command_state(id, state);
        action->setEnabled(state.enabled);
        // setChecked does not emit triggered, so refreshing a check mark does not run its command.
        if (action->isCheckable()) action->setChecked(state.checked);
    }
    // popup takes screen coordinates and returns at once; the choice arrives later through the
    // triggered connection.
    view_menu->popup(mapToGlobal(client_point));
}
