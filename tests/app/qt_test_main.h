#pragma once

// The main of the widget test programs: they run on Qt's offscreen platform,
// at 96 DPI, with non-native dialogs and a profile folder of their own, so no
// display is needed and no user setting leaks in or out.

#include <QApplication>
#include <QStyleFactory>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

inline int run_qt_tests(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("QT_ENABLE_HIGHDPI_SCALING", "0", 1);
    setenv("DRAWMERE_DPI_SCALE", "1", 1);
    char profile_template[] = "/tmp/drawmere-qt-test-XXXXXX";
    const char* profile_folder = mkdtemp(profile_template);
    if (profile_folder) setenv("XDG_CONFIG_HOME", profile_folder, 1);

    QApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    QApplication application(argc, argv);
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    if (profile_folder) {
        std::error_code ignored;
        std::filesystem::remove_all(profile_folder, ignored);
    }
    return result;
}
