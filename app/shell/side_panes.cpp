/*
 * Fills the side docking panes and ties the tool palette to the document and view it works on. A
 * DialogPane keeps one child widget at its full size, and the two left panels differ only in the
 * dialog they hand it. The right pane divides its area between the command strip and the palette
 * in layout_children, which runs at construction and again on resize, show and screen change. The
 * palette gets a set of callbacks that forward brush choices to the document and text-note work to
 * the view.
 */
#include "app/shell/side_panes.h"

#include "app/shell/panel_dialogs.h"
#include "app/shell/right_panel_dlg.h"
#include "app/shell/toolbar_strip.h"
#include "app/view/command_ids.h"
#include "app/view/dpi_provider.h"
#include "app/view/drawmere_doc.h"
#include "app/view/drawmere_view.h"

#include <QEvent>

namespace {

// The first size of Panel A and Panel B, in pixels.
const QSize left_panel_first_size(260, 320);
// The first size of the Tools pane, in pixels at 96 DPI.
const QSize tools_first_size(260, 420);

// The palette's brush choices go to the document window's own library and
// carried brushes.
ToolPaletteLinks document_brush_links() {
    // The links for the active document, the active view and the brush editor stay empty, so the
    // palette uses its frame's own and exec(). The lambdas capture nothing: each acts on the
    // document or view passed in, so the links stay usable when the active document changes.
    ToolPaletteLinks links;
    links.brush_library = [](CDrawmereDoc& document) { return &document.brush_library; };
    links.list_document_brushes = [](CDrawmereDoc& document) {
        return document.list_document_brushes();
    };
    links.use_library_brush = [](CDrawmereDoc& document, std::int64_t index, std::string* error) {
        return document.use_library_brush(index, error);
    };
    links.use_document_brush = [](CDrawmereDoc& document, const tarnwick::BrushHash& hash,
                                  std::string* error) {
        return document.use_document_brush(hash, error);
    };
    links.text_selection_active = [](CDrawmereView& view) {
        // The controller is tested first because a view may have none; it then reports no
        // selection. An open session counts even while active_id is 0.
        return view.text_controller &&
               (view.text_controller->active_id != 0 || view.text_controller->session);
    };
    links.text_size_step_count = [](CDrawmereView& view) { return view.text_size_step_count(); };
    links.step_text_size = [](CDrawmereView& view, int steps, bool commit) {
        view.step_text_size(steps, commit);
    };
    links.drop_held_text_size = [](CDrawmereView& view) { view.drop_held_text_size(); };
    links.text_editing = [](CDrawmereView& view) {
        return view.text_edit_state() != TextEditState::none;
    };
    links.end_text_edit = [](CDrawmereView& view) { view.end_text_edit(TextEditEnd::commit); };
    return links;
}

}  // namespace

QSize DialogPane::sizeHint() const {
    return left_panel_first_size;
}

void DialogPane::set_dialog(QWidget* content) {
    dialog = content;
    dialog->setGeometry(rect());
    dialog->show();
}

void DialogPane::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // A resize can arrive before set_dialog has run, while there is no dialog yet; set_dialog then
    // takes the pane's size itself.
    if (dialog) dialog->setGeometry(rect());
}

CLeftPanelA::CLeftPanelA(QWidget* parent) : DialogPane(parent) {
    set_dialog(new CLeftPanelADlg(this));
}

CLeftPanelB::CLeftPanelB(QWidget* parent) : DialogPane(parent) {
    set_dialog(new CLeftPanelBDlg(this));
}

void CRightPane::add_strip_button(std::vector<ToolbarItem>& items, int command_id,
                                  const char* icon_file, const char* label, const char* tooltip) {
    ToolbarItem item;
    item.kind = ToolbarItem::button;
    item.command_id = command_id;
    item.icon_name = QString::fromUtf8(icon_file);
    item.label = QString::fromUtf8(label);
    item.tooltip = QString::fromUtf8(tooltip);
    items.push_back(std::move(item));
}

CRightPane::CRightPane(QWidget* parent, CommandRouter* router) : QWidget(parent) {
    setObjectName(QStringLiteral("ToolsPane"));
    tool_strip = new CToolbarHostWnd(this, 2);
    tool_strip->set_command_router(router);
    palette = new CRightPanelDlg(this, document_brush_links());
    tool_strip->set_bar_height(bar_height);
    tool_strip->set_theme();

    std::vector<ToolbarItem> items;
    add_strip_button(items, ID_TOOL_PEN, "pen.png", "Pen", "Draw with the current brush (B)");
    add_strip_button(items, ID_TOOL_ERASER, "eraser.png", "Eraser", "Erase strokes (E)");
    ToolbarItem separator;
    separator.kind = ToolbarItem::separator;
    separator.separator_size = 8;
    items.push_back(separator);
    add_strip_button(items, ID_TOOL_COLOUR, "colour.png", "Colour", "Choose the pen colour (C)");
    tool_strip->set_items(items);
    tool_strip->update_command_states();
    tool_strip->show();
    palette->show();
    // Reads the strip's scaled height and places both children, so it must come after both exist
    // and the bar height is set.
    layout_children();
}

QWidget* CRightPane::palette_dialog() const {
    return palette;
}

QSize CRightPane::sizeHint() const {
    // The hint follows the DPI of the pane's window: at 144 DPI, 260 by 420 becomes 390 by 630.
    const int dpi = get_window_dpi(window_handle(this));
    return {scale_px(tools_first_size.width(), dpi), scale_px(tools_first_size.height(), dpi)};
}

void CRightPane::layout_children() {
    const QRect client = rect();
    const int strip_height = tool_strip->scaled_bar_height();
    tool_strip->setGeometry(client.left(), client.top(), client.width(), strip_height);
    // The palette gets what the strip leaves, but never a negative height: in a pane 30 pixels
    // high under a 40 pixel strip it gets 0, not -10.
    palette->setGeometry(client.left(), client.top() + strip_height, client.width(),
                         std::max(0, client.height() - strip_height));
}

bool CRightPane::event(QEvent* event) {
    const bool handled = QWidget::event(event);
    // On another screen the strip's scaled height may differ.
    if (event->type() == QEvent::ScreenChangeInternal) layout_children();
    return handled;
}

void CRightPane::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layout_children();
}

void CRightPane::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The constructor's layout ran before the pane was shown, so it is repeated with the size and
    // strip height that hold now.
    layout_children();
}
