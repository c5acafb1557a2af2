#pragma once

// The windowing side of get_window_dpi: a widget's DPI is the logical dots per
// inch of the screen it is on (Qt's own high-DPI scaling is off, so the program
// scales its sizes by DPI / 96 itself).

#include "foundation/window_dpi.h"

class QWidget;

// Installs the provider; call on the user-interface thread once QApplication exists.
void install_window_dpi_provider();

// The handle get_window_dpi takes for a widget (null means the primary screen).
inline WindowHandle window_handle(const QWidget* widget) {
    return widget;
}

// A size in 96-DPI pixels scaled to `dpi`: max(lround(px * dpi / 96), 1).
int scale_px(int px, int dpi);
