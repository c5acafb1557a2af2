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

class QWidget;

// Fusion with its pixel metrics multiplied by the interface ratio.
class InterfaceScaleStyle : public QProxyStyle {
public:
    InterfaceScaleStyle();
    int pixelMetric(PixelMetric metric, const QStyleOption* option = nullptr,
                    const QWidget* widget = nullptr) const override;
};

// The program's DPI for `window` over the logical DPI Qt uses for it (null:
// the primary screen).
double interface_ratio_for(const QWidget* window);

// Scales the application's fonts and the style's metrics by
// interface_ratio_for(window); nothing changes while the ratio stays what it was.
void apply_interface_scale(const QWidget* window);

// The ratio the application's fonts and the style's metrics carry now (1 until
// apply_interface_scale changes it): fonts that the program sets in points
// multiply their size by it.
double current_interface_ratio();

// Applies the scale for `window` now and again whenever the window moves to
// another screen. `window` must be shown (it has its native window).
void follow_interface_scale(QWidget* window);

// The desktop's font for widgets of the class (the default font for null), as
// it was before the program scaled the application's fonts: the base of sizes
// that the program scales by DPI itself.
QFont desktop_font(const char* class_name = nullptr);
