#include "app/shell/interface_scale.h"

#include "app/view/dpi_provider.h"

#include <QApplication>
#include <QEvent>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace {

// The ratio that the application's fonts and the style's metrics carry now.
double current_ratio = 1.0;

// The classes that Qt's platform themes may give fonts of their own.
constexpr const char* themed_classes[] = {
    "QMenu",      "QMenuBar",    "QMenuItem",  "QMessageBox",    "QLabel",
    "QTipLabel",  "QStatusBar",  "QTabButton", "QToolButton",    "QAbstractItemView",
    "QListView",  "QHeaderView", "QListBox",   "QComboMenuItem", "QComboLineEditFont",
    "QSmallFont", "QMiniFont",
};

struct DesktopFonts {
    QFont default_font;
    // The themed classes' fonts, for the classes that have one.
    std::vector<std::pair<const char*, QFont>> class_fonts;
};

// The fonts as the desktop gave them, kept before the first change.
std::optional<DesktopFonts> desktop_fonts;

void keep_desktop_fonts() {
    if (desktop_fonts) return;
    DesktopFonts fonts;
    fonts.default_font = QApplication::font();
    for (const char* name : themed_classes) {
        // A class without a font of its own answers with the default font itself.
        const QFont font = QApplication::font(name);
        if (!font.isCopyOf(fonts.default_font)) fonts.class_fonts.emplace_back(name, font);
    }
    desktop_fonts = std::move(fonts);
}

QFont scaled_font(QFont font, double ratio) {
    if (font.pointSizeF() > 0) {
        font.setPointSizeF(font.pointSizeF() * ratio);
    } else if (font.pixelSize() > 0) {
        font.setPixelSize(std::max(1, static_cast<int>(std::lround(font.pixelSize() * ratio))));
    }
    return font;
}

}  // namespace

InterfaceScaleStyle::InterfaceScaleStyle() : QProxyStyle(QStringLiteral("Fusion")) {}

int InterfaceScaleStyle::pixelMetric(PixelMetric metric, const QStyleOption* option,
                                     const QWidget* widget) const {
    const int value = QProxyStyle::pixelMetric(metric, option, widget);
    if (current_ratio == 1.0) return value;
    return static_cast<int>(std::lround(value * current_ratio));
}

double interface_ratio_for(const QWidget* window) {
    const QScreen* screen = window ? window->screen() : QGuiApplication::primaryScreen();
    const double qt_dpi = screen ? screen->logicalDotsPerInchY() : 96.0;
    return get_window_dpi(window_handle(window)) / (qt_dpi >= 1 ? qt_dpi : 96.0);
}

void apply_interface_scale(const QWidget* window) {
    const double ratio = interface_ratio_for(window);
    if (std::fabs(ratio - current_ratio) < 1e-9) return;
    keep_desktop_fonts();
    current_ratio = ratio;
    QApplication::setFont(scaled_font(desktop_fonts->default_font, ratio));
    for (const auto& [name, font] : desktop_fonts->class_fonts)
        QApplication::setFont(scaled_font(font, ratio), name);
    // The widgets take the new fonts from events that Qt posts; the new metrics
    // only where a style change is announced, posted after those so that the
    // widgets lay themselves out again with both.
    for (QWidget* widget : QApplication::allWidgets())
        QCoreApplication::postEvent(widget, new QEvent(QEvent::StyleChange));
}

void follow_interface_scale(QWidget* window) {
    apply_interface_scale(window);
    if (QWindow* handle = window->windowHandle()) {
        QObject::connect(handle, &QWindow::screenChanged, window,
                         [window](QScreen*) { apply_interface_scale(window); });
    }
}

double current_interface_ratio() {
    return current_ratio;
}

QFont desktop_font(const char* class_name) {
    if (!desktop_fonts) return class_name ? QApplication::font(class_name) : QApplication::font();
    if (class_name) {
        for (const auto& [name, font] : desktop_fonts->class_fonts) {
            if (std::string_view(name) == class_name) return font;
        }
    }
    return desktop_fonts->default_font;
}
