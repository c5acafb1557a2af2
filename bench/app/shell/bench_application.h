#pragma once

// The one QApplication of the shell's benchmarks: offscreen, and left unscaled by Qt, whichever
// benchmark makes it first.

#include <QApplication>

#include <cstdlib>

namespace shell_bench {

inline QApplication& application() {
    static int argc = 1;
    static char name[] = "app_shell_bench";
    static char* argv[] = {name, nullptr};
    if (auto* existing = qobject_cast<QApplication*>(QCoreApplication::instance()))
        return *existing;
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("QT_ENABLE_HIGHDPI_SCALING", "0", 1);
    static QApplication made(argc, argv);
    return made;
}

}  // namespace shell_bench
