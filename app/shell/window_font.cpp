#include "app/shell/window_font.h"

#include <QScreen>
#include <QWidget>

#include <algorithm>
#include <cmath>

QFont font_at_window_dpi(QFont font, int window_dpi, const QWidget* widget) {
    if (font.pointSizeF() > 0) {
        font.setPixelSize(
            std::max(1, static_cast<int>(std::lround(font.pointSizeF() * window_dpi / 72.0))));
    } else if (font.pixelSize() > 0) {
        const QScreen* screen = widget ? widget->screen() : nullptr;
        const double screen_dpi = screen ? screen->logicalDotsPerInchY() : 96.0;
        font.setPixelSize(
            std::max(1, static_cast<int>(std::lround(font.pixelSize() * window_dpi /
                                                     (screen_dpi > 0 ? screen_dpi : 96.0)))));
    }
    return font;
}
