#pragma once

// System fonts at the program's own DPI. Qt's scaling is off, so a font given
// in points or in screen pixels is turned into pixels at the window's DPI.

#include <QFont>
#include <QString>

class QWidget;

// `font` with a pixel size for `window_dpi`: a point size becomes points x
// DPI / 72, a pixel size (one at the screen's DPI, read from `widget`'s
// screen) is scaled by DPI / screen DPI; at least 1 pixel.
QFont font_at_window_dpi(QFont font, int window_dpi, const QWidget* widget);

// A font of `family` for text in columns, its size left to the caller. Where
// the family resolves to a face whose characters differ in width (it is not
// installed, and the desktop's font configuration finds a proportional face
// for it), the desktop's fixed font instead, else the first installed family
// of Latin faces whose characters are all as wide; the family asked for when
// none is.
QFont monospaced_font(const QString& family);
