/*
 * Builds small dialogs from templates measured in dialog units. A template goes through
 * build_dialog_controls, which reads the DPI of the dialog's window, sets the font, turns each
 * rectangle into pixels and creates child widgets there, then returns the template's own size in
 * pixels. PanelDialog stores that size, while CAboutDlg fixes itself to it and finds its button by
 * the "control_id" property the builder left on it.
 */
#include "app/shell/panel_dialogs.h"

#include "app/view/dpi_provider.h"

#include <QLabel>
#include <QPushButton>

#include <algorithm>

namespace {

using Kind = DialogControl::Kind;

// MulDiv: a * b / c rounded half away from zero, for the non-negative values here.
int multiply_divide(int a, int b, int c) {
    // Adding half the divisor before the division rounds to nearest, and the long long product
    // cannot overflow: 6 * 120 / 96 is (720 + 48) / 96 = 8, where plain division gives 7.
    return static_cast<int>((static_cast<long long>(a) * b + c / 2) / c);
}

}  // namespace

const DialogTemplate& left_panel_a_template() {
    static const DialogTemplate made{
        310, 156, 176, {{Kind::static_text, static_control_id, "Left Pane", 55, 46, 32, 8}}};
    return made;
}

const DialogTemplate& tool_palette_template() {
    static const DialogTemplate made{
        311, 156, 176, {{Kind::static_text, static_control_id, "Right Pane", 55, 46, 36, 8}}};
    return made;
}

const DialogTemplate& left_panel_b_template() {
    static const DialogTemplate made{
        312, 156, 176, {{Kind::static_text, static_control_id, "Left Pane 2", 55, 46, 38, 8}}};
    return made;
}

const DialogTemplate& bottom_panel_template() {
    static const DialogTemplate made{
        314, 156, 85, {{Kind::static_text, static_control_id, "Bottom Panel", 50, 23, 46, 8}}};
    return made;
}

const DialogTemplate& about_box_template() {
    // The classic About layout without its icon and copyright line.
    static const DialogTemplate made{
        100,
        170,
        62,
        {{Kind::static_text, static_control_id, "Drawmere, Version 1.0", 14, 14, 142, 8},
         {Kind::default_button, ok_control_id, "OK", 113, 41, 50, 14}}};
    return made;
}

QSize dialog_base_units(int dpi) {
    return {multiply_divide(6, dpi, 96), multiply_divide(13, dpi, 96)};
}

// Four horizontal units make one base width and eight vertical units one base height. At 96 DPI
// the base is 6 by 13, so 156 by 176 units become 234 by 286 pixels. Position and size are rounded
// separately.
QRect dialog_units_to_pixels(const QRect& units, int dpi) {
    const QSize base = dialog_base_units(dpi);
    const auto x = [&](int value) { return multiply_divide(value, base.width(), 4); };
    const auto y = [&](int value) { return multiply_divide(value, base.height(), 8); };
    return {x(units.x()), y(units.y()), x(units.width()), y(units.height())};
}

QSize build_dialog_controls(QWidget& dialog, const DialogTemplate& dialog_template) {
    const int dpi = get_window_dpi(window_handle(&dialog));
    // The dialog font: 8 points at the window's DPI.
    QFont font = dialog.font();
    font.setPixelSize(multiply_divide(11, dpi, 96));
    // Set before any child exists, so that the children inherit it and the label's size hint below
    // is measured in this font.
    dialog.setFont(font);
    for (const DialogControl& control : dialog_template.controls) {
        const QRect place =
            dialog_units_to_pixels(QRect(control.x, control.y, control.width, control.height), dpi);
        QWidget* made = nullptr;
        if (control.kind == Kind::default_button) {
            auto* button = new QPushButton(QString::fromUtf8(control.text), &dialog);
            button->setDefault(true);
            button->setAutoDefault(true);
            made = button;
        } else {
            auto* label = new QLabel(QString::fromUtf8(control.text), &dialog);
            label->setTextFormat(Qt::PlainText);
            label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
            made = label;
        }
        made->setProperty("control_id", control.id);
        // Fonts here are wider than the one the templates were measured
        // with: a text keeps its template place but is never cut short.
        QRect fitted = place;
        // Only the width grows, to the right of the fixed left edge; a 32-unit label is 48 pixels
        // at 96 DPI unless its text needs more. The returned dialog size does not grow with it.
        if (control.kind == Kind::static_text)
            fitted.setWidth(std::max(place.width(), made->sizeHint().width()));
        made->setGeometry(fitted);
    }
    return dialog_units_to_pixels(QRect(0, 0, dialog_template.width, dialog_template.height), dpi)
        .size();
}

PanelDialog::PanelDialog(const DialogTemplate& dialog_template, QWidget* parent) : QWidget(parent) {
    setProperty("control_id", dialog_template.id);
    template_size = build_dialog_controls(*this, dialog_template);
}

CAboutDlg::CAboutDlg(QWidget* owner) : QDialog(owner) {
    setWindowTitle(QStringLiteral("About Drawmere"));
    setProperty("control_id", about_box_template().id);
    setFixedSize(build_dialog_controls(*this, about_box_template()));
    // The search works only after the controls are built, since they carry the ids.
    for (QPushButton* button : findChildren<QPushButton*>()) {
        if (button->property("control_id").toInt() == ok_control_id)
            connect(button, &QPushButton::clicked, this, &QDialog::accept);
    }
}

void show_about_box(QWidget* owner) {
    CAboutDlg box(owner);
    // Blocks in its own event loop until the box is closed, so the box can live on the stack.
    box.exec();
}
