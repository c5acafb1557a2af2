// A small client for the shell's Xvfb tests: prints one line for each screen,
// "<name> <scale> <device pixel ratio>". With --qt the scale is Qt's own device
// pixel ratio, with Qt's scaling on as in any Qt 6 program; otherwise it is the
// program's scale for a window on that screen, the Qt variables taken as the
// program takes them (and the ratio Qt then draws the window at should be 1).

#include "app/view/dpi_provider.h"

#include <QApplication>
#include <QScreen>
#include <QWidget>

#include <cstdio>
#include <string_view>

int main(int argc, char** argv) {
    bool qt_scale = false;
    for (int index = 1; index < argc; ++index) qt_scale |= std::string_view(argv[index]) == "--qt";
    if (!qt_scale) take_qt_scale_variables();
    QApplication application(argc, argv);
    if (!qt_scale) install_window_dpi_provider();
    for (QScreen* screen : QGuiApplication::screens()) {
        double scale = screen->devicePixelRatio();
        if (!qt_scale) {
            QWidget window;
            window.setScreen(screen);
            scale = get_window_dpi(window_handle(&window)) / 96.0;
        }
        std::printf("%s %.6g %.6g\n", screen->name().toUtf8().constData(), scale,
                    screen->devicePixelRatio());
    }
    return 0;
}
