#include "app/shell/main_frame.h"

#include "app/shell/interface_scale.h"
#include "app/shell/side_panes.h"
#include "app/shell/status_pane_layout.h"
#include "app/shell/toolbar_strip.h"
#include "tests/app/shell/dpi_scale.h"

#include "app/view/command_ids.h"
#include "app/view/dialogs.h"
#include "app/view/dpi_provider.h"
#include "tests/app/shell/frame_fixture.h"
#include "tests/app/shell/shell_test_support.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QDockWidget>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QScreen>
#include <QSettings>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolBar>
#include <QWindow>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

QString action_text(CMainFrame& frame, int id) {
    QAction* action = frame.router().find_action(id);
    return action ? action->text() : QStringLiteral("<no action>");
}

TEST(MainFrame, StatusPanesHaveTheirTextsWidthsAndTooltips) {
    FrameFixture fixture;
    fixture.frame.resize(1200, 800);
    fixture.frame.show();
    QApplication::processEvents();
    struct Case {
        int indicator;
        const char* text;
        int width;  // 0 for a pane that stretches
        bool grey;
        const char* tooltip_start;
    };
    const Case cases[] = {
        {ID_INDICATOR_MESSAGE, "", 0, false, ""},
        {ID_INDICATOR_TOOL, "Pen  6 px  100%", 220, false, ""},
        {ID_INDICATOR_ZOOM, "Zoom 100.0%", 110, false, ""},
        {ID_INDICATOR_SCALE,
         "1 screen pixel = 1 trillion pixels  264583 km  the distance to the Moon", 0, true,
         "How many document pixels one screen pixel covers"},
        {ID_INDICATOR_EXTENT,
         "view 1.12 x 0.65 quadrillion pixels (2.01 x 1.36 Earth-Sun distances)", 450, true,
         "How much of the canvas the window is showing"},
        {ID_INDICATOR_COORDINATES, "Coordinates: 27967, 27967 light years", 250, true,
         "Where the middle of the window is"},
    };
    const QColor normal_text =
        fixture.frame.palette().color(QPalette::Active, QPalette::WindowText);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.indicator);
        QLabel* pane = fixture.frame.status_pane(c.indicator);
        ASSERT_NE(pane, nullptr);
        EXPECT_EQ(pane->text(), QString::fromUtf8(c.text));
        if (c.width > 0) {
            EXPECT_EQ(pane->width(), c.width);
        }
        EXPECT_EQ(pane->palette().color(QPalette::Active, QPalette::WindowText) != normal_text,
                  c.grey);
        if (*c.tooltip_start) {
            EXPECT_TRUE(pane->toolTip().startsWith(QString::fromUtf8(c.tooltip_start)));
        } else {
            EXPECT_TRUE(pane->toolTip().isEmpty());
        }
    }
    EXPECT_TRUE(fixture.frame.status_pane(ID_INDICATOR_COORDINATES)
                    ->toolTip()
                    .endsWith(QStringLiteral("55,933 light years across at 96 dpi")));
    EXPECT_EQ(fixture.frame.status_pane(12345), nullptr);

    // The information bar sits above the main bar.
    const QPoint scale =
        fixture.frame.status_pane(ID_INDICATOR_SCALE)->mapTo(&fixture.frame, QPoint());
    const QPoint tool =
        fixture.frame.status_pane(ID_INDICATOR_TOOL)->mapTo(&fixture.frame, QPoint());
    EXPECT_LT(scale.y(), tool.y());

    fixture.frame.set_status_pane(ID_INDICATOR_ZOOM, QStringLiteral("Zoom 250.0%"));
    EXPECT_EQ(fixture.frame.status_pane(ID_INDICATOR_ZOOM)->text(), "Zoom 250.0%");
    fixture.frame.set_status_pane(4242, QStringLiteral("nowhere"));  // unknown: nothing
}

// Each pane's width is given in pixels at 96 dpi: at another scale it is
// that many pixels times the scale, so its text is not cut. A pane that
// stretches takes at least that much in a window with room for it.
TEST(MainFrame, StatusPaneWidthsScaleWithTheWindow) {
    struct Case {
        int indicator;
        int width;  // the least width for a pane that stretches
        bool stretches;
    };
    const Case cases[] = {
        {ID_INDICATOR_MESSAGE, 180, true}, {ID_INDICATOR_TOOL, 220, false},
        {ID_INDICATOR_ZOOM, 110, false},   {ID_INDICATOR_SCALE, 260, true},
        {ID_INDICATOR_EXTENT, 450, false}, {ID_INDICATOR_COORDINATES, 250, false},
    };
    for (const char* scale : {"1", "1.5", "2"}) {
        SCOPED_TRACE(scale);
        DpiScale dpi(scale);
        const double s = std::atof(scale);
        FrameFixture fixture;
        fixture.show_at(QSize(static_cast<int>(1300 * s), 800));
        for (const Case& c : cases) {
            SCOPED_TRACE(c.indicator);
            const QLabel* pane = fixture.frame.status_pane(c.indicator);
            ASSERT_NE(pane, nullptr);
            const int expected = static_cast<int>(std::lround(c.width * s));
            if (c.stretches) {
                EXPECT_GE(pane->width(), expected);
            } else {
                EXPECT_EQ(pane->width(), expected);
            }
        }
        EXPECT_EQ(fixture.frame.pane(ID_VIEW_RIGHT_PANEL)->minimumSize(),
                  QSize(static_cast<int>(220 * s), static_cast<int>(120 * s)));
    }
}

// Where the panes of a bar go in a bar of a given width: the stretching pane
// takes the rest, gives way first when there is too little, and then the
// panes are cut at the right edge, never laid over one another.
TEST(StatusPaneLayout, PlacesPanesLeftToRightAndCutsAtTheRightEdge) {
    using Placement = StatusPaneLayout::Placement;
    const QList<StatusPaneLayout::Want> main_bar = {{180, true}, {220, false}, {110, false}};
    struct Case {
        const char* name;
        QList<StatusPaneLayout::Want> wants;
        int width;
        QList<std::pair<int, int>> expected;  // x and width of each pane
    };
    const Case cases[] = {
        {"room to spare", main_bar, 800, {{0, 466}, {468, 220}, {690, 110}}},
        {"just room for the least widths", main_bar, 514, {{0, 180}, {182, 220}, {404, 110}}},
        {"the stretching pane gives way", main_bar, 400, {{0, 66}, {68, 220}, {290, 110}}},
        {"then goes", main_bar, 300, {{0, 0}, {0, 220}, {222, 78}}},
        {"a pane beyond the edge is not shown", main_bar, 200, {{0, 0}, {0, 200}, {200, 0}}},
        {"a pane grown for its text",
         {{180, true}, {220, false}, {300, false}},
         800,
         {{0, 276}, {278, 220}, {500, 300}}},
        {"no stretching pane", {{450, false}, {250, false}}, 600, {{0, 450}, {452, 148}}},
        {"no room at all", main_bar, 0, {{0, 0}, {0, 0}, {0, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QList<Placement> placed = StatusPaneLayout::place(c.wants, c.width, 2);
        ASSERT_EQ(placed.size(), c.expected.size());
        for (int i = 0; i < placed.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(placed[i].x, c.expected[i].first);
            EXPECT_EQ(placed[i].width, c.expected[i].second);
        }
    }
}

// The shown panes of each bar, left to right: never one over another, none
// past the bar's right end; the stretching pane gives way before another is
// cut, and only the last shown pane is cut.
void expect_panes_side_by_side(CMainFrame& frame, const char* bar_name,
                               const std::vector<int>& indicators) {
    SCOPED_TRACE(bar_name);
    const QWidget* bar = frame.status_pane(indicators.front())->parentWidget();
    int right = -1;
    bool cut = false;
    for (size_t i = 0; i < indicators.size(); ++i) {
        SCOPED_TRACE(indicators[i]);
        const QLabel* pane = frame.status_pane(indicators[i]);
        ASSERT_EQ(pane->parentWidget(), bar);
        const QRect place = pane->geometry();
        if (place.width() <= 0) continue;
        EXPECT_FALSE(cut) << "a pane after a cut one is shown";
        EXPECT_GT(place.left(), right);
        EXPECT_LE(place.right(), bar->width() - 1);
        right = place.right();
        const bool whole = place.width() >= pane->sizeHint().width();
        if (i > 0 && !whole) cut = true;
        if (i > 0 && frame.status_pane(indicators[0])->width() > 0) {
            EXPECT_TRUE(whole) << "cut while the stretching pane still has room";
        }
    }
}

TEST(MainFrame, StatusPanesNeverLieOverOneAnotherInANarrowWindow) {
    for (const char* scale : {"1", "1.5"}) {
        SCOPED_TRACE(scale);
        DpiScale dpi(scale);
        FrameFixture fixture;
        fixture.show_at(QSize(1200, 600));
        for (const int width : {1200, 900, 700, 520, 400}) {
            SCOPED_TRACE(width);
            fixture.frame.resize(width, 600);
            QApplication::processEvents();
            ASSERT_EQ(fixture.frame.width(), width) << "the panes hold the window no wider";
            expect_panes_side_by_side(
                fixture.frame, "information",
                {ID_INDICATOR_SCALE, ID_INDICATOR_EXTENT, ID_INDICATOR_COORDINATES});
            expect_panes_side_by_side(fixture.frame, "main",
                                      {ID_INDICATOR_MESSAGE, ID_INDICATOR_TOOL, ID_INDICATOR_ZOOM});
        }
    }
}

// A pane whose text needs more than its width grows to show it whole, and
// goes back to its width when its text fits again; the window stays as it is.
TEST(MainFrame, AStatusPaneGrowsForItsTextAndBack) {
    FrameFixture fixture;
    fixture.show_at(QSize(1200, 800));
    QLabel* zoom = fixture.frame.status_pane(ID_INDICATOR_ZOOM);
    QLabel* tool = fixture.frame.status_pane(ID_INDICATOR_TOOL);
    ASSERT_EQ(zoom->width(), 110);
    const QString texts[] = {
        QStringLiteral("Zoom 100000000000000%"),
        QStringLiteral("Zoom 3518%  (max 3518% here: beyond the sheet edge)"),
    };
    for (const QString& text : texts) {
        SCOPED_TRACE(text.toStdString());
        fixture.frame.set_status_pane(ID_INDICATOR_ZOOM, text);
        QApplication::processEvents();
        EXPECT_GE(zoom->width(), zoom->sizeHint().width());
        EXPECT_GT(zoom->width(), 110);
        EXPECT_EQ(tool->width(), 220);
        EXPECT_EQ(zoom->geometry().right(), tool->geometry().right() + 2 + zoom->width());
    }
    fixture.frame.set_status_pane(
        ID_INDICATOR_TOOL, QStringLiteral("Text  editing 12 characters | side grips: width | top "
                                          "grip: move | Ctrl+Enter: finish | Esc: cancel"));
    fixture.frame.set_status_pane(ID_INDICATOR_ZOOM, QStringLiteral("Zoom 100.0%"));
    QApplication::processEvents();
    EXPECT_GE(tool->width(), tool->sizeHint().width());
    EXPECT_GT(tool->width(), 220);
    EXPECT_EQ(zoom->width(), 110);
    fixture.frame.set_status_pane(ID_INDICATOR_TOOL, QStringLiteral("Pen  6 px  100%"));
    QApplication::processEvents();
    EXPECT_EQ(tool->width(), 220);
    EXPECT_EQ(fixture.frame.size(), QSize(1200, 800));
}

// What a move to a screen of another DPI does: the window, its panes and its
// status panes keep their sizes in 96-dpi terms, and come back on the way back.
TEST(MainFrame, AWindowThatChangesScaleKeepsItsSizeIn96DpiTerms) {
    FrameFixture fixture;
    fixture.frame.resize(500, 400);
    fixture.frame.show();
    QApplication::processEvents();
    ASSERT_EQ(fixture.frame.size(), QSize(500, 400));
    QDockWidget* tools = fixture.frame.pane(ID_VIEW_RIGHT_PANEL);
    const int tools_width = tools->width();
    ASSERT_GT(tools_width, 200);
    const auto screen_changed = [&fixture] {
        QEvent changed(QEvent::ScreenChangeInternal);
        QApplication::sendEvent(&fixture.frame, &changed);
        QApplication::processEvents();
    };
    {
        DpiScale scale("2");
        screen_changed();
        EXPECT_EQ(fixture.frame.size(), QSize(1000, 800));
        EXPECT_EQ(fixture.frame.layout_dpi(), 192);
        EXPECT_EQ(tools->width(), 2 * tools_width);
        EXPECT_EQ(fixture.frame.status_pane(ID_INDICATOR_ZOOM)->width(), 220);
        EXPECT_EQ(tools->minimumWidth(), 440);
        // A change that is no change of scale leaves everything.
        screen_changed();
        EXPECT_EQ(fixture.frame.size(), QSize(1000, 800));
    }
    screen_changed();
    EXPECT_EQ(fixture.frame.size(), QSize(500, 400));
    EXPECT_EQ(tools->width(), tools_width);
    EXPECT_EQ(fixture.frame.status_pane(ID_INDICATOR_ZOOM)->width(), 110);
}

// The profile keeps the scale a layout was saved at; a profile without it
// counts as saved at scale 1.
TEST(MainFrame, ALayoutComesBackAtTheSameSizeIn96DpiTermsAtAnyScale) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString file = folder.filePath(QStringLiteral("profile.ini"));
    int saved_tools_width = 0;
    {
        FrameFixture fixture;
        fixture.frame.resize(360, 250);
        fixture.frame.show();
        QApplication::processEvents();
        saved_tools_width = fixture.frame.pane(ID_VIEW_RIGHT_PANEL)->width();
        QSettings profile(file, QSettings::IniFormat);
        fixture.frame.save_layout(profile);
        EXPECT_EQ(profile.value(QStringLiteral("Workspace/Scale")).toDouble(), 1.0);
    }
    struct Case {
        const char* scale;
        bool without_scale;  // as a profile written before the scale was kept
        QSize size;
    };
    const Case cases[] = {
        {"1", false, {360, 250}},
        {"2", false, {720, 500}},
        {"1.5", false, {540, 375}},
        {"2", true, {720, 500}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.scale) + (c.without_scale ? " without a scale" : ""));
        DpiScale dpi(c.scale);
        QSettings profile(file, QSettings::IniFormat);
        if (c.without_scale) profile.remove(QStringLiteral("Workspace/Scale"));
        FrameFixture fixture;
        fixture.frame.restore_layout(profile);
        EXPECT_EQ(fixture.frame.size(), c.size);
        fixture.frame.show();
        QApplication::processEvents();
        EXPECT_EQ(fixture.frame.size(), c.size);
        EXPECT_EQ(fixture.frame.pane(ID_VIEW_RIGHT_PANEL)->width(),
                  std::lround(saved_tools_width * std::atof(c.scale)));
        QSettings again(folder.filePath(QStringLiteral("again.ini")), QSettings::IniFormat);
        fixture.frame.save_layout(again);
        EXPECT_EQ(again.value(QStringLiteral("Workspace/Scale")).toDouble(), std::atof(c.scale));
    }
}

// A window closed maximised comes back maximised, and the size it is to have when it is restored
// is the one it had before it was maximised, in 96-dpi terms at the scale it comes back at. (The
// window manager restores it to that size; this platform keeps one of its own.)
TEST(MainFrame, AMaximisedLayoutComesBackWithItsRestoredSizeIn96DpiTerms) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString file = folder.filePath(QStringLiteral("profile.ini"));
    {
        FrameFixture fixture;
        fixture.show_at(QSize(360, 250));
        fixture.frame.showMaximized();
        QApplication::processEvents();
        ASSERT_TRUE(fixture.frame.isMaximized());
        QSettings profile(file, QSettings::IniFormat);
        fixture.frame.save_layout(profile);
    }
    for (const auto& [scale, size] : {std::pair{"1", QSize(360, 250)}, {"2", QSize(720, 500)}}) {
        SCOPED_TRACE(scale);
        DpiScale dpi(scale);
        QSettings profile(file, QSettings::IniFormat);
        FrameFixture fixture;
        fixture.frame.restore_layout(profile);
        fixture.frame.show();
        QApplication::processEvents();
        EXPECT_TRUE(fixture.frame.isMaximized());
        EXPECT_EQ(fixture.frame.normalGeometry().size(), size);
    }
}

// Without a saved layout the window starts at 1200 x 800 in 96-dpi terms,
// within the screen it is on with the window manager's frame: before it is
// shown, with room for the frame Qt leaves while it knows none; once shown,
// at the size the frame it has leaves (this platform frames a window by 2
// pixels all round).
TEST(MainFrame, AFirstWindowIsItsSizeIn96DpiTermsWithinTheScreenFrameIncluded) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    for (const char* scale : {"1", "2"}) {
        SCOPED_TRACE(scale);
        DpiScale dpi(scale);
        QSettings profile(folder.filePath(QStringLiteral("empty.ini")), QSettings::IniFormat);
        FrameFixture fixture;
        fixture.frame.restore_layout(profile);
        const QRect area = fixture.frame.screen()->availableGeometry();
        const QSize wanted = QSize(1200, 800) * std::atof(scale);
        EXPECT_EQ(fixture.frame.size(), wanted.boundedTo(area.size() - QSize(20, 50)));
        fixture.frame.show();
        QApplication::processEvents();
        const QMargins frame = fixture.frame.windowHandle()->frameMargins();
        ASSERT_FALSE(frame.isNull());
        EXPECT_EQ(fixture.frame.size(), wanted.boundedTo(area.size().shrunkBy(frame)));
        EXPECT_TRUE(area.contains(fixture.frame.frameGeometry()))
            << fixture.frame.frameGeometry().x() << "," << fixture.frame.frameGeometry().y();
    }
}

// A view that asks for more room at scale 2 than the window's size there gives it.
class ViewTallerAtScale2 : public RecordingView {
public:
    QSize minimumSizeHint() const override {
        return {0, get_window_dpi(window_handle(this)) >= 192 ? 900 : 0};
    }
};

// A window whose size at another scale is below its least size there is made as large as that,
// and comes back at its own size in 96-dpi terms: the size it keeps is the one asked for, not
// the one its least size gave it, on every trip. An odd size halved comes back whole.
TEST(MainFrame, AWindowComesBackFromAnotherScaleAtTheSizeItKeepsIn96DpiTerms) {
    FakeDocument document;
    CMainFrame frame(&document, {});
    ASSERT_TRUE(frame.create());
    auto* view = new ViewTallerAtScale2();
    view->set_document(&document);
    frame.set_view(view);
    frame.resize(501, 301);
    frame.show();
    QApplication::processEvents();
    ASSERT_EQ(frame.size(), QSize(501, 301));
    for (int trip = 1; trip <= 2; ++trip) {
        SCOPED_TRACE("trip " + std::to_string(trip));
        {
            DpiScale scale("2");
            view->updateGeometry();  // its least size at this scale
            screen_changed(frame);
            EXPECT_EQ(frame.width(), 1002);
            EXPECT_GT(frame.height(), 900) << "as high as its least size";
        }
        view->updateGeometry();
        screen_changed(frame);
        EXPECT_EQ(frame.size(), QSize(501, 301));
    }
    document.set_frame(nullptr);

    FrameFixture fixture;
    {
        DpiScale scale("2");
        screen_changed(fixture.frame);
        fixture.frame.resize(701, 541);
        fixture.frame.show();
        QApplication::processEvents();
        ASSERT_EQ(fixture.frame.size(), QSize(701, 541));
    }
    for (int trip = 1; trip <= 2; ++trip) {
        SCOPED_TRACE("odd size, trip " + std::to_string(trip));
        screen_changed(fixture.frame);
        EXPECT_EQ(fixture.frame.size(), QSize(351, 271));
        DpiScale scale("2");
        screen_changed(fixture.frame);
        EXPECT_EQ(fixture.frame.size(), QSize(701, 541));
    }
}

// A window that a change of scale makes more than twice as high as its screen's available area
// (one higher than the area at scale 1, at scale 2: a window taken from a large monitor of scale
// 1 to a small one of scale 2) would keep its centre on the screen with its title bar above the
// screen: the main window and a floating pane are then as large as the area holds with their
// frames, and lie within it. On the way back they have their own sizes again.
TEST(MainFrame, AWindowMadeTallerThanItsScreenByItsScaleKeepsItsTitleBarOnTheScreen) {
    FrameFixture fixture;
    fixture.show_at(QSize(400, 300));
    QDockWidget* tools = fixture.frame.pane(ID_VIEW_RIGHT_PANEL);
    tools->setFloating(true);
    QApplication::processEvents();
    const QRect area = fixture.frame.screen()->availableGeometry();
    const int height = area.height() + 50;
    struct Window {
        const char* name;
        QWidget* widget;
        QSize size;
    };
    const Window windows[] = {{"the main window", &fixture.frame, {350, height}},
                              {"the floating pane", tools, {250, height}}};
    for (const Window& window : windows) {
        SCOPED_TRACE(window.name);
        window.widget->setGeometry(QRect(area.topLeft() + QPoint(10, 30), window.size));
        QApplication::processEvents();
        ASSERT_EQ(window.widget->size(), window.size);
        {
            DpiScale scale("2");
            screen_changed(*window.widget);
            const QRect framed = window.widget->frameGeometry();
            EXPECT_TRUE(area.contains(framed)) << framed.y() << " " << framed.height();
            EXPECT_EQ(window.widget->width(), 2 * window.size.width());
        }
        screen_changed(*window.widget);
        EXPECT_EQ(window.widget->size(), window.size);
    }
}

// A floating pane is a window of its own: it keeps its size in 96-dpi terms
// by the scale of its own screen, not the main window's, also when the
// layout is saved and comes back. The Tools pane's least size goes with it.
TEST(MainFrame, AFloatingPaneFollowsTheScaleOfItsOwnScreen) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString file = folder.filePath(QStringLiteral("profile.ini"));
    // Above the Tools pane's least size, 220 x 120, at either scale.
    const QSize pane_size(300, 350);
    QSize window_size;
    {
        FrameFixture fixture;
        fixture.frame.resize(360, 250);
        fixture.frame.show();
        QDockWidget* tools = fixture.frame.pane(ID_VIEW_RIGHT_PANEL);
        tools->setFloating(true);
        tools->resize(pane_size);
        QApplication::processEvents();
        ASSERT_EQ(tools->size(), pane_size);
        window_size = fixture.frame.size();
        {
            DpiScale scale("2");
            // The pane goes to a screen of scale 2; the window stays.
            screen_changed(*tools);
            EXPECT_EQ(tools->size(), 2 * pane_size);
            EXPECT_EQ(tools->minimumSize(), QSize(440, 240));
            EXPECT_EQ(fixture.frame.size(), window_size);
            QSettings profile(file, QSettings::IniFormat);
            fixture.frame.save_layout(profile);
            EXPECT_EQ(profile.value(QStringLiteral("Workspace/Scale")).toDouble(), 1.0);
            EXPECT_EQ(
                profile.value(QStringLiteral("Workspace/FloatingPaneScales/Tools")).toDouble(),
                2.0);
            // The window follows; the pane, on that screen already, stays.
            screen_changed(fixture.frame);
            EXPECT_EQ(fixture.frame.size(), 2 * window_size);
            EXPECT_EQ(tools->size(), 2 * pane_size);
        }
        screen_changed(*tools);
        EXPECT_EQ(tools->size(), pane_size);
        EXPECT_EQ(tools->minimumSize(), QSize(220, 120));
        // Docked again, it is laid out at the window's scale.
        tools->setFloating(false);
        QApplication::processEvents();
        EXPECT_EQ(tools->minimumSize(), QSize(440, 240));
    }
    struct Case {
        const char* scale;
        bool pane_scale_kept;  // false: as a profile written before it was kept
        QSize pane;
    };
    const Case cases[] = {
        {"2", true, 2 * pane_size},
        {"1", true, pane_size},
        {"2", false, 4 * pane_size},  // counted as saved at the window's scale, 1
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.scale) + (c.pane_scale_kept ? "" : " without the pane's scale"));
        DpiScale dpi(c.scale);
        QSettings profile(file, QSettings::IniFormat);
        if (!c.pane_scale_kept) profile.remove(QStringLiteral("Workspace/FloatingPaneScales"));
        FrameFixture fixture;
        fixture.frame.restore_layout(profile);
        fixture.frame.show();
        QApplication::processEvents();
        EXPECT_EQ(fixture.frame.size(), window_size * std::atof(c.scale));
        QDockWidget* tools = fixture.frame.pane(ID_VIEW_RIGHT_PANEL);
        ASSERT_TRUE(tools->isFloating());
        EXPECT_EQ(tools->size(), c.pane);
    }
}

// A window is made on the primary screen, at its scale, before its layout comes back on the
// screen it was closed on. A layout saved on a screen of scale 1 beside a primary of scale 2
// comes back at its sizes: within the least sizes of the scale it was saved at, those of Qt's
// parts (by the application's fonts) and the Tools pane's own, not within the larger ones of the
// screen it was made on. The Output pane was kept at its least height, the floating Tools pane
// at its least width.
TEST(MainFrame, ALayoutComesBackWithinTheLeastSizesOfTheScaleItWasSavedAt) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString file = folder.filePath(QStringLiteral("profile.ini"));
    int output_height = 0;
    QSize tools_size;
    {
        FrameFixture fixture;
        fixture.show_at(QSize(700, 500));
        QDockWidget* output = fixture.frame.pane(ID_VIEW_OUTPUT);
        fixture.frame.router().execute(ID_VIEW_OUTPUT);
        QApplication::processEvents();
        fixture.frame.resizeDocks({output}, {1}, Qt::Vertical);
        QDockWidget* tools = fixture.frame.pane(ID_VIEW_RIGHT_PANEL);
        tools->setFloating(true);
        tools->resize(1, 300);
        QApplication::processEvents();
        output_height = output->height();
        tools_size = tools->size();
        ASSERT_EQ(tools_size.width(), 220) << "the pane's least width";
        QSettings profile(file, QSettings::IniFormat);
        fixture.frame.save_layout(profile);
    }
    struct BackToScale1 {
        ~BackToScale1() { apply_interface_scale(nullptr); }
    } back_to_scale_1;
    std::optional<FrameFixture> fixture;
    {
        // Start-up on the primary screen of scale 2: the application's fonts and the window.
        DpiScale primary("2");
        apply_interface_scale(nullptr);
        fixture.emplace();
    }
    QSettings profile(file, QSettings::IniFormat);
    fixture->frame.restore_layout(profile);
    fixture->frame.show();
    QApplication::processEvents();
    EXPECT_EQ(fixture->frame.pane(ID_VIEW_OUTPUT)->height(), output_height);
    EXPECT_EQ(fixture->frame.pane(ID_VIEW_RIGHT_PANEL)->size(), tools_size);
    EXPECT_EQ(fixture->frame.pane(ID_VIEW_RIGHT_PANEL)->minimumWidth(), 220);
}

TEST(MainFrame, PanesStartAsTheLayoutSays) {
    FrameFixture fixture;
    fixture.frame.show();
    QApplication::processEvents();
    struct Case {
        int id;
        const char* caption;
        Qt::DockWidgetArea area;
        bool shown;
    };
    const Case cases[] = {
        {ID_VIEW_PANEL_A, "Panel A", Qt::LeftDockWidgetArea, false},
        {ID_VIEW_PANEL_B, "Panel B", Qt::LeftDockWidgetArea, false},
        {ID_VIEW_OUTPUT, "Output", Qt::BottomDockWidgetArea, false},
        {ID_VIEW_RIGHT_PANEL, "Tools", Qt::RightDockWidgetArea, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caption);
        QDockWidget* dock = fixture.frame.pane(c.id);
        ASSERT_NE(dock, nullptr);
        EXPECT_EQ(dock->windowTitle(), c.caption);
        EXPECT_EQ(fixture.frame.dockWidgetArea(dock), c.area);
        EXPECT_EQ(dock->isVisible(), c.shown);
        EXPECT_EQ(dock->property("control_id").toInt(), c.id);
    }
    // Shown, Panel B is a tab of Panel A.
    fixture.frame.router().execute(ID_VIEW_PANEL_A);
    fixture.frame.router().execute(ID_VIEW_PANEL_B);
    QApplication::processEvents();
    const auto tabbed = fixture.frame.tabifiedDockWidgets(fixture.frame.pane(ID_VIEW_PANEL_A));
    ASSERT_EQ(tabbed.size(), 1);
    EXPECT_EQ(tabbed[0], fixture.frame.pane(ID_VIEW_PANEL_B));
    EXPECT_GE(fixture.frame.pane(ID_VIEW_RIGHT_PANEL)->minimumWidth(), 220);

    // The toolbar is fixed at the top and gives its strip the whole bar height.
    QToolBar* toolbar = fixture.frame.application_toolbar();
    EXPECT_FALSE(toolbar->isMovable());
    EXPECT_FALSE(toolbar->isFloatable());
    EXPECT_EQ(fixture.frame.toolBarArea(toolbar), Qt::TopToolBarArea);
    EXPECT_EQ(fixture.frame.toolbar_bar_height(), 40);
    EXPECT_EQ(fixture.frame.toolbar_host()->height(), 40);
    EXPECT_EQ(toolbar->height(), 42);
    EXPECT_EQ(fixture.frame.centralWidget(), fixture.view);
}

TEST(MainFrame, PaneCommandsToggleAndReportTheirMarks) {
    FrameFixture fixture;
    fixture.frame.show();
    CommandRouter& router = fixture.frame.router();
    for (int id : {ID_VIEW_OUTPUT, ID_VIEW_PANEL_A, ID_VIEW_RIGHT_PANEL, ID_VIEW_STATUS_BAR,
                   ID_VIEW_APP_TOOLBAR}) {
        SCOPED_TRACE(id);
        const bool before = router.state(id).checked;
        EXPECT_TRUE(router.state(id).enabled);
        ASSERT_TRUE(router.execute(id));
        EXPECT_EQ(router.state(id).checked, !before);
        // Through the action, as the menu does: its mark follows the state.
        router.find_action(id)->trigger();
        EXPECT_EQ(router.state(id).checked, before);
        EXPECT_EQ(router.find_action(id)->isChecked(), before);
    }
    fixture.frame.pane(ID_VIEW_OUTPUT)->hide();
    EXPECT_FALSE(router.state(ID_VIEW_OUTPUT).checked);
    router.execute(ID_VIEW_OUTPUT);
    EXPECT_TRUE(fixture.frame.pane(ID_VIEW_OUTPUT)->isVisible());
}

TEST(MainFrame, MenusShowAcceleratorsAsTextAndCommandsWithoutHandlerAreDisabled) {
    FrameFixture fixture;
    struct Case {
        int id;
        const char* text;
    };
    const Case cases[] = {
        {ID_FILE_NEW, "&New\tCtrl+N"},
        {ID_FILE_OPEN, "&Open...\tCtrl+O"},
        {ID_FILE_SAVE, "&Save\tCtrl+S"},
        {ID_EDIT_UNDO, "&Undo\tCtrl+Z"},
        {ID_TOOL_PEN, "&Pen\tB"},
        {32800, "Pencil\t1"},
        {32806, "Strand brush\t7"},
        {ID_TOOL_OPACITY_DOWN, "Opacity down\t{"},
        {ID_VIEW_FIT, "&Fit drawing\tCtrl+Shift+R"},
        {ID_APP_ABOUT, "&About Drawmere..."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(action_text(fixture.frame, c.id), QString::fromUtf8(c.text));
        EXPECT_TRUE(fixture.frame.router().find_action(c.id)->shortcut().isEmpty());
    }
    // Nothing in this frame handles the tool or file commands.
    for (int id : {ID_TOOL_PEN, ID_FILE_SAVE, ID_EDIT_UNDO, ID_APP_ABOUT}) {
        EXPECT_FALSE(fixture.frame.router().state(id).enabled);
        EXPECT_FALSE(fixture.frame.router().execute(id));
    }
    // A menu updates its items when it is about to show.
    QMenu* edit = fixture.frame.menuBar()->actions()[1]->menu();
    ASSERT_NE(edit, nullptr);
    fixture.frame.router().find_action(ID_EDIT_UNDO)->setEnabled(true);
    emit edit->aboutToShow();
    EXPECT_FALSE(fixture.frame.router().find_action(ID_EDIT_UNDO)->isEnabled());
}

// The router asks view, document, frame, then the later targets, and the first
// with a handler answers.
class FixedTarget : public CommandTarget {
public:
    FixedTarget(int id, bool enabled) : id(id), enabled(enabled) {}
    bool has_command(int command) const override { return command == id; }
    void on_command(int) override { ++runs; }
    void update_command_state(int, CommandState& state) override { state.enabled = enabled; }
    int id;
    bool enabled;
    int runs = 0;
};

TEST(MainFrame, RouterAsksTargetsInOrder) {
    FakeDocument document;
    FixedTarget first(ID_EDIT_UNDO, false);
    FixedTarget second(ID_EDIT_UNDO, true);
    FixedTarget other(ID_VIEW_ZOOM_IN, true);
    CMainFrame frame(&document, {&first, &second, &other});
    ASSERT_TRUE(frame.create());
    // The first target with a handler decides, even when it disables.
    EXPECT_FALSE(frame.router().state(ID_EDIT_UNDO).enabled);
    EXPECT_FALSE(frame.router().execute(ID_EDIT_UNDO));
    EXPECT_EQ(first.runs + second.runs, 0);
    first.enabled = true;
    EXPECT_TRUE(frame.router().execute(ID_EDIT_UNDO));
    EXPECT_EQ(first.runs, 1);
    EXPECT_EQ(second.runs, 0);
    // The frame answers its pane ids before any later target.
    FixedTarget pane_thief(ID_VIEW_OUTPUT, true);
    CMainFrame frame2(&document, {&pane_thief});
    ASSERT_TRUE(frame2.create());
    frame2.router().execute(ID_VIEW_OUTPUT);
    EXPECT_EQ(pane_thief.runs, 0);
    // Idle polling runs the listeners (the title refresh among them).
    int idle_runs = 0;
    frame.router().add_idle_listener([&] { ++idle_runs; });
    frame.router().run_idle_listeners();
    EXPECT_EQ(idle_runs, 1);
}

TEST(MainFrame, TitleShowsTheDocumentAndItsModifiedMark) {
    FrameFixture fixture;
    fixture.frame.refresh_title();
    EXPECT_EQ(fixture.frame.windowTitle(), "Untitled[*] - Lumenfold");
    EXPECT_FALSE(fixture.frame.isWindowModified());
    fixture.document.SetPathName("/tmp/x/sketch.dmr");
    fixture.document.content_changed = true;
    fixture.frame.router().run_idle_listeners();  // the idle poll refreshes it
    EXPECT_EQ(fixture.frame.windowTitle(), "sketch.dmr[*] - Lumenfold");
    EXPECT_TRUE(fixture.frame.isWindowModified());
}

TEST(MainFrame, ToolStateReachesPaletteViewAndToolbarInOrderOnceMainWindow) {
    FrameFixture fixture;
    std::vector<std::string> order;
    fixture.frame.set_tool_state_listeners([&] { order.push_back("palette"); },
                                           [&] { order.push_back("toolbar"); });
    fixture.frame.post_tool_state(false);  // not the main window yet: nothing posted
    QApplication::sendPostedEvents(&fixture.frame);
    EXPECT_TRUE(order.empty());
    EXPECT_TRUE(fixture.view->tool_changes.empty());

    fixture.frame.set_main_window(true);
    fixture.frame.post_tool_state(true);
    fixture.frame.post_tool_state(true);
    fixture.frame.post_tool_state(false);
    QApplication::sendPostedEvents(&fixture.frame);
    EXPECT_EQ(fixture.view->tool_changes, (std::vector<bool>{false, false, true}));
    ASSERT_EQ(order.size(), 6u);
    EXPECT_EQ(order[0], "palette");
    EXPECT_EQ(order[1], "toolbar");
}

TEST(MainFrame, UiTasksRunOnlyWithTheAutomationServerAndThrowsAreLogged) {
    FrameFixture fixture;
    bool server = false;
    fixture.frame.set_ui_task_gate([&] { return server; });
    int runs = 0;
    auto token = std::make_shared<int>(0);
    std::weak_ptr<int> watch = token;
    post_ui_task(&fixture.frame, [token, &runs] { ++runs; });
    token.reset();
    QApplication::sendPostedEvents(&fixture.frame);
    EXPECT_EQ(runs, 0);
    EXPECT_TRUE(watch.expired()) << "a task refused for want of a server is freed";

    server = true;
    post_ui_task(&fixture.frame, [&runs] { ++runs; });
    post_ui_task(&fixture.frame, [] { throw std::runtime_error("broken handler"); });
    post_ui_task(&fixture.frame, [&runs] { ++runs; });
    testing::internal::CaptureStderr();
    QApplication::sendPostedEvents(&fixture.frame);
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_EQ(runs, 2);
    EXPECT_NE(errors.find("[ERROR] UI task failed: broken handler"), std::string::npos) << errors;
}

// After each automation task the window shows what the task changed, before
// the next task runs; a task that changed nothing paints nothing.
TEST(MainFrame, AUiTaskPaintsWhatItChangedBeforeTheNextTaskAndNothingElse) {
    FrameFixture fixture;
    fixture.frame.set_ui_task_gate([] { return true; });
    fixture.frame.resize(1200, 800);
    fixture.frame.show();
    QLabel* zoom = fixture.frame.status_pane(ID_INDICATOR_ZOOM);
    ASSERT_NE(zoom, nullptr);
    settle_paints();
    PaintCounter counter;

    for (int task = 0; task < 3; ++task) post_ui_task(&fixture.frame, [] {});
    QApplication::sendPostedEvents(&fixture.frame);
    EXPECT_EQ(counter.total(), 0) << "tasks that change nothing repaint nothing";

    // The tasks are queued together, as pipelined requests are; the second
    // looks at the window as the first left it.
    int view_paints_seen = -1;
    int zoom_paints_seen = -1;
    post_ui_task(&fixture.frame, [&] {
        fixture.frame.set_status_pane(ID_INDICATOR_ZOOM, QStringLiteral("Zoom 200.0%"));
        fixture.view->update();
    });
    post_ui_task(&fixture.frame, [&] {
        view_paints_seen = counter.of(fixture.view);
        zoom_paints_seen = counter.of(zoom);
    });
    QApplication::sendPostedEvents(&fixture.frame);
    EXPECT_EQ(view_paints_seen, 1);
    EXPECT_EQ(zoom_paints_seen, 1);
    EXPECT_EQ(counter.of(fixture.frame.application_strip()), 0) << "the toolbar did not change";
    EXPECT_EQ(counter.of(fixture.frame.right_pane()), 0) << "the Tools pane did not change";
}

TEST(MainFrame, ATaskFromAnotherThreadRunsInsideAMessageBox) {
    FrameFixture fixture;
    fixture.frame.set_ui_task_gate([] { return true; });
    fixture.frame.show();
    MessageRelay relay;
    relay.set_handler(&fixture.frame);

    std::atomic<bool> ran{false};
    bool box_was_open = false;
    std::thread poster;
    // Once the box's own loop runs, another thread posts a task; the task
    // sees the box open and closes it.
    QTimer::singleShot(0, [&] {
        poster = std::thread([&] {
            post_ui_task(&relay, [&] {
                QWidget* box = QApplication::activeModalWidget();
                box_was_open = box != nullptr;
                ran = true;
                if (box) box->close();
            });
        });
    });
    QtDialogPresenter presenter;
    QTimer fallback;  // closes the box should the task never come
    fallback.setSingleShot(true);
    QObject::connect(&fallback, &QTimer::timeout, [] {
        if (QWidget* box = QApplication::activeModalWidget()) box->close();
    });
    fallback.start(5000);
    presenter.message_box(&fixture.frame, "Drawmere", "waiting", MessageIcon::information,
                          MessageButtons::ok);
    poster.join();
    EXPECT_TRUE(ran.load());
    EXPECT_TRUE(box_was_open);
}

// Every message box takes the main window as its parent and opens centred
// on it, whether a pane floating elsewhere asks for it or nobody does.
TEST(MainFrame, AMessageBoxTakesTheMainWindowAsParentWhoeverAsks) {
    FrameFixture fixture;
    fixture.frame.setGeometry(100, 120, 500, 400);
    fixture.frame.show();
    QDockWidget* tools = fixture.frame.pane(ID_VIEW_RIGHT_PANEL);
    tools->setFloating(true);
    tools->move(520, 500);
    QApplication::processEvents();
    set_dialog_main_window(&fixture.frame);
    struct Asker {
        const char* who;
        QWidget* owner;
    };
    for (const Asker& asker :
         {Asker{"the floating Tools pane", fixture.frame.right_pane()}, Asker{"nobody", nullptr}}) {
        SCOPED_TRACE(asker.who);
        QWidget* parent = nullptr;
        QPoint offset(1000, 1000);
        QTimer::singleShot(0, [&] {
            QWidget* box = QApplication::activeModalWidget();
            if (!box) return;
            parent = box->parentWidget();
            offset = box->frameGeometry().center() - fixture.frame.frameGeometry().center();
            box->close();
        });
        QtDialogPresenter().message_box(asker.owner, "Drawmere", "Saved.", MessageIcon::information,
                                        MessageButtons::ok);
        EXPECT_EQ(parent, &fixture.frame);
        EXPECT_LE(offset.manhattanLength(), 3) << offset.x() << "," << offset.y();
    }
    set_dialog_main_window(nullptr);
}

TEST(MainFrame, TheApplicationStripHoldsTheToolbarItemsAndRunsTheirCommands) {
    FrameFixture fixture;
    fixture.frame.resize(1200, 800);
    fixture.frame.show();
    QApplication::processEvents();
    CToolbarHostWnd* strip = fixture.frame.application_strip();
    ASSERT_NE(strip, nullptr);
    EXPECT_EQ(strip->theme(), 3);
    EXPECT_EQ(strip->bar_height(), 40);
    struct Case {
        const char* title;
        const char* text;
    };
    // Separators have no tooltip.
    const Case cases[] = {{"New", "Start a new drawing (Ctrl+N)"},
                          {"Open", "Open a drawing (Ctrl+O)"},
                          {"Save", "Save the drawing (Ctrl+S)"},
                          {"", ""},
                          {"Undo", "Undo the last stroke (Ctrl+Z)"},
                          {"Redo", "Redo (Ctrl+Y)"},
                          {"", ""},
                          {"Pen", "Draw with the current brush (B)"},
                          {"Eraser", "Erase strokes (E)"},
                          {"Colour", "Choose the pen colour (C)"},
                          {"", ""},
                          {"Reset view", "Zoom 100% (Ctrl+R)"},
                          {"Tools panel", "Show or hide the tools panel"}};
    ASSERT_EQ(strip->item_count(), static_cast<int>(std::size(cases)));
    for (int index = 0; index < strip->item_count(); ++index) {
        SCOPED_TRACE(index);
        EXPECT_EQ(strip->item_view(index).tooltip_title, QString::fromUtf8(cases[index].title));
        EXPECT_EQ(strip->item_view(index).tooltip_text, QString::fromUtf8(cases[index].text));
    }
    // Separators are 12 wide; nothing in this frame handles Undo, the frame
    // handles the Tools panel command and shows its check mark.
    EXPECT_EQ(strip->item_view(3).rect.width(), 12);
    EXPECT_FALSE(strip->item_view(4).enabled);
    EXPECT_TRUE(strip->item_view(12).enabled);
    EXPECT_TRUE(strip->item_view(12).checked);

    // Clicking "Tools panel" hides the Tools pane; the idle poll clears the mark.
    QDockWidget* tools = fixture.frame.pane(ID_VIEW_RIGHT_PANEL);
    const QPoint on_button = strip->item_view(12).rect.center();
    for (bool shown : {false, true}) {
        for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
            QMouseEvent event(
                type, QPointF(on_button), QPointF(strip->mapToGlobal(on_button)), Qt::LeftButton,
                type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
            QApplication::sendEvent(strip, &event);
        }
        EXPECT_EQ(tools->isVisible(), shown);
        fixture.frame.router().run_idle_listeners();
        EXPECT_EQ(strip->item_view(12).checked, shown);
    }
    // The Tools pane's strip polls through the same router.
    EXPECT_FALSE(fixture.frame.right_pane()->strip()->item_view(0).enabled);
}

TEST(MainFrame, AtOneAndAHalfTheToolbarIs62PixelsHigh) {
    {
        DpiScale scale("1.5");
        FrameFixture fixture;
        fixture.frame.application_strip()->set_icon_folder(
            QDir::cleanPath(
                QStringLiteral(DRAWMERE_TEST_DATA_DIR "/../../../../app/shell/resources")),
            false);
        fixture.frame.resize(1800, 1200);
        fixture.frame.show();
        QApplication::processEvents();
        EXPECT_EQ(fixture.frame.toolbar_bar_height(), 60);
        EXPECT_EQ(fixture.frame.toolbar_host()->height(), 60);
        EXPECT_EQ(fixture.frame.application_toolbar()->height(), 62);
        EXPECT_EQ(fixture.frame.right_pane()->strip()->height(), 60);
        // Buttons of 64 x 64 icons: 60 wide, 45 high from 12 on.
        EXPECT_EQ(fixture.frame.application_strip()->item_view(0).rect, QRect(12, 7, 60, 45));
    }
}

}  // namespace
