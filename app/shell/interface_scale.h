#pragma once

// Qt's own widgets (menus, the status bar, docking pane titles, the standard
// dialogs) size themselves by their fonts and their style's pixel metrics, and
// with Qt's scaling off Qt takes both at the screen's logical DPI (the
// desktop's Xft.dpi). The program's scale can differ from that: a screen factor
// of the desktop, QT_SCALE_FACTOR or DRAWMERE_DPI_SCALE. Then the application's
// fonts and the style's pixel metrics are multiplied by the ratio of the two,
// so that those widgets and their text have the size they have in a Qt program
// at the program's scale.

#include <QFont>
#include <QProxyStyle>
#include <QSize>

#include <functional>
#include <memory>

class QDialog;
class QMessageBox;
class QWidget;

// Fusion at the program's scale where Qt lays out by another DPI: each pixel
// metric is scaled from the DPI Fusion gave it for (or from 96 DPI for one it
// keeps in fixed pixels) to the program's; Fusion draws arrows, slider
// grooves and menu items by the DPI of the font metrics it is given, which
// then carry the program's DPI; the icons it has at one size in pixels (the
// panes' float and close buttons, the message boxes' icons) come scaled by
// the program's scale. Every message box, Qt's own (a file dialog's
// questions) among them, is fitted to the scale as Qt lays it out, and every
// dialog opens centred on its parent's window with the frame the window
// manager gives the program's windows.
class InterfaceScaleStyle : public QProxyStyle {
public:
    InterfaceScaleStyle();
    void polish(QWidget* widget) override;
    void unpolish(QWidget* widget) override;
    using QProxyStyle::polish;
    using QProxyStyle::unpolish;
    int pixelMetric(PixelMetric metric, const QStyleOption* option = nullptr,
                    const QWidget* widget = nullptr) const override;
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                            QPainter* painter, const QWidget* widget = nullptr) const override;
    QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl part,
                         const QWidget* widget = nullptr) const override;
    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                           const QWidget* widget = nullptr) const override;
    QIcon standardIcon(StandardPixmap icon, const QStyleOption* option = nullptr,
                       const QWidget* widget = nullptr) const override;

protected:
    // A polished message box's showing and layout requests: Qt lays the box
    // out as it handles them, and the box is fitted after. Any dialog is
    // centred as it shows.
    bool eventFilter(QObject* watched, QEvent* event) override;
};

// The program's DPI for `window` over the logical DPI Qt uses for it (null:
// the primary screen).
double interface_ratio_for(const QWidget* window);

// Scales the application's fonts and the style's metrics by
// interface_ratio_for(window); nothing changes while the ratio stays what it was.
void apply_interface_scale(const QWidget* window);

// The same for `window` at `dpi` rather than its own DPI: the scale a layout
// was saved at, on the screen it comes back on.
void apply_interface_scale_at(const QWidget* window, int dpi);

// Applies the scale for `window` now and again whenever the window moves to
// another screen. `window` must be shown (it has its native window).
void follow_interface_scale(QWidget* window);

// The desktop's font for widgets of the class (the default font for null), as
// it was before the program scaled the application's fonts: the base of sizes
// that the program scales by DPI itself.
QFont desktop_font(const char* class_name = nullptr);

// For a dialog Qt has made at the program's scale, the least size it opens
// at: its size at 100 % (that of one more like it, which `make_like` makes
// while the dialog's class has the desktop's fonts at 96 DPI and the style
// its metrics as at 96 DPI; it stays the caller's) times the scale, rounded
// up, within the screen with the dialog's frame. The parts of Qt's dialogs that are fixed in pixels
// then have the room they have in a Qt program at that scale. An invalid size at scale 1.
QSize least_dialog_size(const QDialog& dialog, const std::function<const QDialog*()>& make_like);

// Lays a message box out as Qt does, with Qt's widths in pixels of 96 dpi
// times the program's scale, and at no less than the size at 100 % of one
// like it (made by `make_like`) times the scale, rounded up; never larger
// than its screen holds with its frame (the text wraps to the width there
// is), and centred on its parent's window. Nothing at scale 1.
// InterfaceScaleStyle does it for every message box it polishes, each time
// Qt has laid the box out.
void fit_message_box_to_scale(QMessageBox& box,
                              const std::function<std::unique_ptr<QMessageBox>()>& make_like);
