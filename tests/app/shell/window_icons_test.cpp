#include "app/shell/window_icons.h"

#include "app/shell/auto_hide_layer.h"
#include "app/shell/auto_hide_strip.h"
#include "app/shell/dock_markers.h"
#include "app/shell/drawmere_app.h"
#include "app/shell/main_frame.h"
#include "app/shell/pane_docking.h"
#include "app/shell/smart_docking.h"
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

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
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

// The frame shows `panes` tabbed together on one of Qt's tab bars, each tab
// with its pane's icon at `icon_size`.
void expect_tab_icons(CMainFrame& frame, const std::vector<QDockWidget*>& panes, int icon_size) {
    QTabBar* shown = nullptr;
    for (QTabBar* bar : frame.findChildren<QTabBar*>(Qt::FindDirectChildrenOnly)) {
        if (bar->isVisible() && bar->count() == static_cast<int>(panes.size())) shown = bar;
    }
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->iconSize(), QSize(icon_size, icon_size));
    for (int index = 0; index < shown->count(); ++index) {
        const QString title = shown->tabText(index);
        SCOPED_TRACE(title.toStdString());
        const auto pane = std::find_if(panes.begin(), panes.end(), [&](const QDockWidget* dock) {
            return dock->windowTitle() == title;
        });
        ASSERT_NE(pane, panes.end());
        EXPECT_TRUE(same_pixels(icon_picture(shown->tabIcon(index), icon_size),
                                icon_picture((*pane)->windowIcon(), icon_size)));
    }
}

// Whether `picture` shows `icon` at `size`: most of the icon's opaque pixels,
// colour for colour, are there (wherever and however turned the icon lies).
bool shows_icon(const QImage& picture, const QIcon& icon, int size) {
    const QImage wanted = icon_picture(icon, size);
    std::map<QRgb, int> opaque;
    int total = 0;
    for (int y = 0; y < wanted.height(); ++y) {
        for (int x = 0; x < wanted.width(); ++x) {
            if (qAlpha(wanted.pixel(x, y)) == 255) {
                ++opaque[wanted.pixel(x, y)];
                ++total;
            }
        }
    }
    const QImage seen = picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    int found = 0;
    for (int y = 0; y < seen.height(); ++y) {
        for (int x = 0; x < seen.width(); ++x) {
            const auto left = opaque.find(seen.pixel(x, y));
            if (left != opaque.end() && left->second > 0) {
                --left->second;
                ++found;
            }
        }
    }
    return total > 0 && found * 4 >= total * 3;
}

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
        settle_paints();
        expect_tab_icons(made.frame, {panel_a, panel_b}, c.icon_size);
        // Hidden and shown again, Panel B's tab is made anew.
        panel_b->hide();
        settle_paints();
        panel_b->show();
        settle_paints();
        expect_tab_icons(made.frame, {panel_a, panel_b}, c.icon_size);
    }
}

// Through the docking layer the panes keep their icons on their tabs: pinned
// away, Panel A and Panel B show theirs on their strip's tabs; docked again,
// and with Tools dropped onto Panel A's centre marker as a third tab, each
// shows its own on Qt's tab bar.
TEST(WindowIcons, TabsKeepTheirIconsWhenPanesHideAndDockAgain) {
    ShippedPictures shipped;
    FrameWithIcons made(1);
    CMainFrame& frame = made.frame;
    QDockWidget* panel_a = frame.pane(ID_VIEW_PANEL_A);
    QDockWidget* panel_b = frame.pane(ID_VIEW_PANEL_B);
    QDockWidget* tools = frame.pane(ID_VIEW_RIGHT_PANEL);
    frame.resize(1200, 800);
    frame.show();
    panel_a->show();
    panel_b->show();
    settle_paints();
    expect_tab_icons(frame, {panel_a, panel_b}, 16);

    AutoHideLayer& layer = frame.docking().auto_hide();
    panel_b->raise();
    settle_paints();
    ASSERT_TRUE(layer.pin(*panel_b));
    settle_paints();
    for (QDockWidget* pane : {panel_a, panel_b}) {
        SCOPED_TRACE(pane->windowTitle().toStdString());
        AutoHideTab* tab = layer.strip(DockSide::left)->tab_of(pane);
        ASSERT_NE(tab, nullptr);
        EXPECT_TRUE(shows_icon(tab->grab().toImage(), pane->windowIcon(), 16));
    }
    layer.unpin(*panel_b);
    settle_paints();
    expect_tab_icons(frame, {panel_a, panel_b}, 16);

    SmartDocking& docking = frame.docking().smart_docking();
    PaneCaption* caption = frame.docking().caption_of(*tools);
    ASSERT_NE(caption, nullptr);
    const QPoint press = caption->mapToGlobal(QPoint(20, caption->height() / 2));
    const QPoint over_panel = panel_b->mapToGlobal(panel_b->rect().center());
    docking.begin(*tools, press, over_panel);
    ASSERT_TRUE(docking.dragging());
    std::optional<QPoint> centre;
    for (const DockMarker& marker : docking.markers().markers) {
        if (marker.place == MarkerPlace::pane_centre)
            centre = frame.mapToGlobal(marker.rect.center());
    }
    ASSERT_TRUE(centre);
    docking.move(*centre);
    docking.release(*centre);
    settle_paints();
    EXPECT_TRUE(frame.tabifiedDockWidgets(panel_a).contains(tools));
    expect_tab_icons(frame, {panel_a, panel_b, tools}, 16);
}

}  // namespace
