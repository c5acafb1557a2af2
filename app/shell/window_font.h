#pragma once

// System fonts at the program's own DPI. Qt's scaling is off, so a font given
// in points or in screen pixels is turned into pixels at the window's DPI.

#include <QFont>

class QWidget;

// `font` with a pixel size for `window_dpi`: a point size becomes points x
// DPI / 72, a pixel size (one at the screen's DPI, read from `widget`'s
// screen) is scaled by DPI / screen DPI; at least 1 pixel.
QFont font_at_window_dpi(QFont font, int window_dpi, const QWidget* widget);
