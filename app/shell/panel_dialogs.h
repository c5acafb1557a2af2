#pragma once

// The small dialogs that fill the side panes and the About box. Each is laid
// out from a template in dialog units: a horizontal unit is a quarter of the
// dialog font's average character width and a vertical unit an eighth of its
// height. The base units are those of an 8-point dialog font at 96 DPI (6 x 13
// pixels) scaled by the window's DPI / 96, so the layout depends on the DPI
// only, never on the fonts installed.

#include <QDialog>
#include <QRect>
#include <QWidget>

#include <vector>

// The id a static text control carries (the resource compiler's IDC_STATIC).
inline constexpr int static_control_id = -1;
// The id of a dialog's OK button.
inline constexpr int ok_control_id = 1;

struct DialogControl {
    enum class Kind { static_text, default_button };
    Kind kind = Kind::static_text;
    int id = static_control_id;
    const char* text = "";
    // Position and size in dialog units.
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

struct DialogTemplate {
    int id = 0;
    // Client size in dialog units.
    int width = 0;
    int height = 0;
    std::vector<DialogControl> controls;
};

// The templates of the placeholder panels and the About box.
const DialogTemplate& left_panel_a_template();  // 310
const DialogTemplate& tool_palette_template();  // 311
const DialogTemplate& left_panel_b_template();  // 312
const DialogTemplate& bottom_panel_template();  // 314
const DialogTemplate& about_box_template();     // 100

// Dialog base units at `dpi`: 6 x 13 scaled by dpi / 96 (multiply-divide, rounded).
QSize dialog_base_units(int dpi);
// A rectangle in dialog units converted to pixels at `dpi`.
QRect dialog_units_to_pixels(const QRect& units, int dpi);

// Creates the template's controls as children of `dialog` at the DPI of its
// window; each control keeps its id in the property "control_id". Returns the
// template's client size in pixels.
QSize build_dialog_controls(QWidget& dialog, const DialogTemplate& dialog_template);

// A child dialog that shows its template's controls and nothing else.
class PanelDialog : public QWidget {
public:
    PanelDialog(const DialogTemplate& dialog_template, QWidget* parent);

    QSize sizeHint() const override { return template_size; }

private:
    QSize template_size;
};

class CLeftPanelADlg : public PanelDialog {
public:
    explicit CLeftPanelADlg(QWidget* parent) : PanelDialog(left_panel_a_template(), parent) {}
};

class CLeftPanelBDlg : public PanelDialog {
public:
    explicit CLeftPanelBDlg(QWidget* parent) : PanelDialog(left_panel_b_template(), parent) {}
};

class CBottomPanelDlg : public PanelDialog {
public:
    explicit CBottomPanelDlg(QWidget* parent) : PanelDialog(bottom_panel_template(), parent) {}
};

// The modal About box: the product line and OK.
class CAboutDlg : public QDialog {
public:
    explicit CAboutDlg(QWidget* owner);
};

// Shows the About box modally over `owner`.
void show_about_box(QWidget* owner);
