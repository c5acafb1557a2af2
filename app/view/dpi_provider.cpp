#include "app/view/dpi_provider.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace {

// Runs on the user-interface thread, as every caller of get_window_dpi with a
// widget does; a null window asks for the primary screen.
int logical_dpi_of(WindowHandle window) {
    if (!QGuiApplication::instance()) return 0;
    const QScreen* screen = nullptr;
    if (window) screen = static_cast<const QWidget*>(window)->screen();
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (!screen) return 0;
    const double dpi = screen->logicalDotsPerInch();
    if (!(dpi >= 1 && dpi < 100000)) return 0;
    return static_cast<int>(std::lround(dpi));
}

}  // namespace

void install_window_dpi_provider() {
    set_window_dpi_provider(&logical_dpi_of);
}

int scale_px(int px, int dpi) {
    return std::max(static_cast<int>(std::lround(static_cast<double>(px) * dpi / 96.0)), 1);
}
