#include "app/shell/window_icons.h"

#include "app/shell/drawmere_app.h"
#include "app/shell/main_frame.h"
#include "app/view/command_ids.h"
#include "tests/app/shell/dpi_scale.h"
#include "tests/app/shell/shell_test_support.h"

#include <QApplication>
#include <QDir>
#include <QDockWidget>
#include <QImage>
#include <QTabBar>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <span>
#include <string>
#include <vector>

namespace {

QString shipped_pictures() {
    return QDir::cleanPath(
        QStringLiteral(DRAWMERE_TEST_DATA_DIR "/../../../../app/shell/resources"));
}

// Reads the pictures from the source tree while it lives.
struct ShippedPictures {
    ShippedPictures() { set_window_icon_folder(shipped_pictures()); }
    ~ShippedPictures() { set_window_icon_folder(QStringLiteral("resources")); }
};

// Pixmaps keep their pixels premultiplied; pictures are compared that way.
QImage picture(const QString& name) {
    return QImage(shipped_pictures() + QLatin1Char('/') + name)
        .convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

QImage icon_picture(const QIcon& icon, int size) {
    return icon.pixmap(size, size).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

testing::AssertionResult same_pixels(const QImage& got, const QImage& wanted) {
    if (got.size() != wanted.size())
        return testing::AssertionFailure()
               << "size " << got.width() << " x " << got.height() << ", wanted " << wanted.width()
               << " x " << wanted.height();
    for (int y = 0; y < got.height(); ++y) {
        for (int x = 0; x < got.width(); ++x) {
            if (got.pixel(x, y) != wanted.pixel(x, y))
                return testing::AssertionFailure()
                       << "pixel " << x << ", " << y << " is " << std::hex << got.pixel(x, y)
                       << ", wanted " << wanted.pixel(x, y);
        }
    }
    return testing::AssertionSuccess();
}

std::vector<QSize> square_sizes(std::span<const int> sizes) {
    std::vector<QSize> squares;
    for (const int size : sizes) squares.emplace_back(size, size);
    return squares;
}

std::vector<QSize> sizes_of(const QIcon& icon) {
    const QList<QSize> sizes = icon.availableSizes();
    return {sizes.begin(), sizes.end()};
}

// A frame over a fake document, made while an application object with the
// given choice of icons exists, as start-up makes it.
struct FrameWithIcons {
    explicit FrameWithIcons(int hi_color_icons) : app(ApplicationParts{}), frame(&document, {}) {
        app.hi_color_icons = hi_color_icons;
        EXPECT_TRUE(frame.create());
    }
    ~FrameWithIcons() { document.set_frame(nullptr); }

    CDrawmereApp app;
    FakeDocument document;
    CMainFrame frame;
};

struct PaneCase {
    int id;
    const char* picture;
};
constexpr PaneCase pane_cases[] = {
    {ID_VIEW_PANEL_A, "panel-a"},
    {ID_VIEW_PANEL_B, "panel-b"},
    {ID_VIEW_OUTPUT, "output"},
    {ID_VIEW_RIGHT_PANEL, "tools"},
};

TEST(WindowIcons, TheProgramsIconHoldsEverySizeItIsDrawnIn) {
    ShippedPictures shipped;
    const QIcon icon = program_icon();
    EXPECT_EQ(sizes_of(icon), square_sizes(program_icon_sizes));
    for (const int size : program_icon_sizes) {
        SCOPED_TRACE(size);
        EXPECT_EQ(icon_picture(icon, size), picture(QStringLiteral("program-%1.png").arg(size)));
    }
    // A scale between the drawn sizes gets a picture of the size asked for.
    EXPECT_EQ(icon.pixmap(36, 36).size(), QSize(36, 36));
}

// Each pane carries its own icon from the set hi_color_icons chooses, in
// every size; the two sets differ.
TEST(WindowIcons, EachPaneHasItsOwnIconFromTheChosenSet) {
    ShippedPictures shipped;
    struct SetCase {
        int hi_color_icons;
        const char* set;
    };
    const SetCase set_cases[] = {{1, "high"}, {0, "plain"}, {7, "high"}};
    for (const SetCase& set_case : set_cases) {
        SCOPED_TRACE(set_case.hi_color_icons);
        FrameWithIcons made(set_case.hi_color_icons);
        std::vector<QImage> smallest;
        for (const PaneCase& pane : pane_cases) {
            SCOPED_TRACE(pane.picture);
            QDockWidget* dock = made.frame.pane(pane.id);
            ASSERT_NE(dock, nullptr);
            const QIcon icon = dock->windowIcon();
            EXPECT_EQ(sizes_of(icon), square_sizes(pane_icon_sizes));
            for (const int size : pane_icon_sizes) {
                SCOPED_TRACE(size);
                EXPECT_EQ(icon_picture(icon, size), picture(QStringLiteral("pane-%1-%2-%3.png")
                                                                .arg(QLatin1String(pane.picture))
                                                                .arg(QLatin1String(set_case.set))
                                                                .arg(size)));
            }
            smallest.push_back(icon_picture(icon, pane_small_icon_size));
        }
        for (size_t one = 0; one < smallest.size(); ++one)
            for (size_t other = one + 1; other < smallest.size(); ++other)
                EXPECT_FALSE(same_pixels(smallest[one], smallest[other]))
                    << one << " and " << other;
    }
    for (const PaneCase& pane : pane_cases) {
        SCOPED_TRACE(pane.picture);
        for (const int size : pane_icon_sizes) {
            EXPECT_FALSE(
                same_pixels(icon_picture(pane_icon(pane.id, PaneIconSet::high_colour), size),
                            icon_picture(pane_icon(pane.id, PaneIconSet::plain), size)))
                << size;
        }
    }
}

TEST(WindowIcons, WithoutThePicturesThereAreNoIconsAndThePanesStillWork) {
    QTemporaryDir empty;
    ASSERT_TRUE(empty.isValid());
    set_window_icon_folder(empty.path());
    EXPECT_TRUE(program_icon().isNull());
    EXPECT_TRUE(pane_icon(ID_VIEW_OUTPUT, PaneIconSet::high_colour).isNull());
    {
        FrameWithIcons made(1);
        made.frame.resize(1200, 800);
        made.frame.show();
        made.frame.pane(ID_VIEW_PANEL_A)->show();
        made.frame.pane(ID_VIEW_PANEL_B)->show();
        settle_paints();
        for (QTabBar* bar : made.frame.findChildren<QTabBar*>(Qt::FindDirectChildrenOnly)) {
            for (int index = 0; index < bar->count(); ++index)
                EXPECT_TRUE(bar->tabIcon(index).isNull()) << bar->tabText(index).toStdString();
        }
    }
    set_window_icon_folder(QStringLiteral("resources"));
    // An unknown pane has no picture.
    ShippedPictures shipped;
    EXPECT_TRUE(pane_icon(ID_VIEW_RESET, PaneIconSet::high_colour).isNull());
}

// The tabs of Panel A and Panel B (Qt's own tab bar) show the panes' icons at
// the small size for the window's DPI, also after Qt made a tab again.
TEST(WindowIcons, TabbedPanesShowTheirIconsAtTheSmallSize) {
    ShippedPictures shipped;
    struct Case {
        const char* scale;
        int icon_size;
    };
    const Case cases[] = {{"1", 16}, {"1.5", 24}, {"2", 32}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scale);
        DpiScale scale(c.scale);
        FrameWithIcons made(1);
        QDockWidget* panel_a = made.frame.pane(ID_VIEW_PANEL_A);
        QDockWidget* panel_b = made.frame.pane(ID_VIEW_PANEL_B);
        made.frame.resize(1800, 1200);
        made.frame.show();
        panel_a->show();
        panel_b->show();
        const auto check_tabs = [&] {
            settle_paints();
            QTabBar* shown = nullptr;
            for (QTabBar* bar : made.frame.findChildren<QTabBar*>(Qt::FindDirectChildrenOnly)) {
                if (bar->isVisible() && bar->count() == 2) shown = bar;
            }
            ASSERT_NE(shown, nullptr);
            EXPECT_EQ(shown->iconSize(), QSize(c.icon_size, c.icon_size));
            for (int index = 0; index < shown->count(); ++index) {
                const QString title = shown->tabText(index);
                SCOPED_TRACE(title.toStdString());
                QDockWidget* dock = title == panel_a->windowTitle() ? panel_a : panel_b;
                EXPECT_TRUE(same_pixels(icon_picture(shown->tabIcon(index), c.icon_size),
                                        icon_picture(dock->windowIcon(), c.icon_size)));
            }
        };
        check_tabs();
        // Hidden and shown again, Panel B's tab is made anew.
        panel_b->hide();
        settle_paints();
        panel_b->show();
        check_tabs();
    }
}

}  // namespace
