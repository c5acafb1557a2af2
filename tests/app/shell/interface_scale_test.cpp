#include "app/shell/interface_scale.h"

#include "app/shell/main_frame.h"
#include "app/view/command_ids.h"
#include "tests/app/shell/dpi_scale.h"
#include "tests/app/shell/shell_test_support.h"

#include <QApplication>
#include <QFontInfo>
#include <QLabel>
#include <QMenuBar>
#include <QStatusBar>
#include <QStyleFactory>

#include <gtest/gtest.h>

#include <memory>

namespace {

struct FrameSizes {
    int menu_bar_height = 0;
    int status_bar_height = 0;
    int status_text_pixels = 0;
};

// The main window's own Qt widgets as laid out.
FrameSizes shown_sizes(CMainFrame& frame) {
    frame.show();
    // The widgets take the application's new fonts from a posted event.
    QCoreApplication::processEvents();
    QLabel* zoom = frame.status_pane(ID_INDICATOR_ZOOM);
    return {frame.menuBar()->height(), frame.statusBar()->height(),
            zoom ? QFontInfo(zoom->font()).pixelSize() : 0};
}

// The test programs lay out at 96 DPI: at a DPI scale of 2 the application's
// fonts and the style's metrics double, a window made then has its menu bar and
// status bar at about twice the size, and going back to 1 gives the desktop's
// fonts back as they were.
TEST(InterfaceScale, MenusStatusBarAndFontsFollowTheProgramsScale) {
    const QFont desktop = QApplication::font();
    const std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("Fusion")));
    InterfaceScaleStyle style;
    const QStyle::PixelMetric metrics[] = {QStyle::PM_SmallIconSize, QStyle::PM_ScrollBarExtent,
                                           QStyle::PM_MenuBarHMargin, QStyle::PM_ButtonMargin};
    for (const QStyle::PixelMetric metric : metrics)
        EXPECT_EQ(style.pixelMetric(metric), fusion->pixelMetric(metric)) << metric;
    EXPECT_EQ(current_interface_ratio(), 1.0);

    FakeDocument document;
    CMainFrame plain_frame(&document, {});
    ASSERT_TRUE(plain_frame.create());
    const FrameSizes plain = shown_sizes(plain_frame);
    ASSERT_GT(plain.status_text_pixels, 0);

    // Whatever fails below, the next tests find the fonts at scale 1.
    struct BackToScale1 {
        ~BackToScale1() { apply_interface_scale(nullptr); }
    } back_to_scale_1;
    {
        DpiScale scale("2");
        // As at start-up, before the window is made.
        apply_interface_scale(nullptr);
        EXPECT_EQ(current_interface_ratio(), 2.0);
        for (const QStyle::PixelMetric metric : metrics)
            EXPECT_EQ(style.pixelMetric(metric), 2 * fusion->pixelMetric(metric)) << metric;
        // The desktop's font stays the base of the sizes the program scales itself.
        EXPECT_EQ(desktop_font(), desktop);

        FakeDocument scaled_document;
        CMainFrame scaled_frame(&scaled_document, {});
        ASSERT_TRUE(scaled_frame.create());
        const FrameSizes scaled = shown_sizes(scaled_frame);
        EXPECT_NEAR(QFontInfo(QApplication::font()).pixelSize(), 2 * plain.status_text_pixels, 1);
        EXPECT_NEAR(scaled.status_text_pixels, 2 * plain.status_text_pixels, 1);
        // Text and margins double, Fusion's own constants do not.
        EXPECT_GE(scaled.menu_bar_height, 1.6 * plain.menu_bar_height);
        EXPECT_GE(scaled.status_bar_height, 1.6 * plain.status_bar_height);
    }

    // The window that stays goes back to its sizes with the desktop's fonts.
    apply_interface_scale(&plain_frame);
    EXPECT_EQ(current_interface_ratio(), 1.0);
    EXPECT_EQ(QApplication::font(), desktop);
    const FrameSizes again = shown_sizes(plain_frame);
    EXPECT_EQ(again.menu_bar_height, plain.menu_bar_height);
    EXPECT_EQ(again.status_bar_height, plain.status_bar_height);
    EXPECT_EQ(again.status_text_pixels, plain.status_text_pixels);
    for (const QStyle::PixelMetric metric : metrics)
        EXPECT_EQ(style.pixelMetric(metric), fusion->pixelMetric(metric)) << metric;
}

}  // namespace
