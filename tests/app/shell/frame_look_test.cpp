#include "app/shell/frame_look.h"

#include "app/shell/frame_look_style.h"
#include "app/shell/main_frame.h"
#include "app/shell/output_pane.h"
#include "app/view/command_ids.h"
#include "tests/app/shell/dpi_scale.h"
#include "tests/app/shell/shell_test_support.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDockWidget>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QStatusBar>
#include <QStyleFactory>
#include <QTabBar>
#include <QTabWidget>
#include <QToolBar>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// The look is the application's for one test, and plain Fusion again after.
struct LookInUse {
    LookInUse() { use_frame_look(); }
    ~LookInUse() { QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion"))); }
};

// A window as start-up makes it (it puts the look in use), with a view that
// takes the focus, shown and active.
struct LookFrame {
    LookFrame() : frame(&document, {}) {
        EXPECT_TRUE(frame.create());
        view = new RecordingView();
        view->setFocusPolicy(Qt::StrongFocus);
        view->set_document(&document);
        frame.set_view(view);
        frame.resize(1200, 800);
        frame.show();
        frame.activateWindow();
        QApplication::processEvents();
    }
    ~LookFrame() { QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion"))); }

    FakeDocument document;
    CMainFrame frame;
    RecordingView* view = nullptr;
};

QColor colour_at(const QImage& image, int x, int y) {
    return QColor(image.pixel(x, y));
}

// Whether two colours agree within `tolerance` in every channel.
bool near(const QColor& a, const QColor& b, int tolerance = 2) {
    return std::abs(a.red() - b.red()) <= tolerance &&
           std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

std::string describe(const QColor& colour) {
    return std::to_string(colour.red()) + ", " + std::to_string(colour.green()) + ", " +
           std::to_string(colour.blue());
}

// How many pixels of a row span lie within `tolerance` of `colour`.
int pixels_near(const QImage& image, const QRect& area, const QColor& colour, int tolerance) {
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x)
            count += near(colour_at(image, x, y), colour, tolerance);
    }
    return count;
}

int darkest(const QImage& image, const QRect& area) {
    int least = 255;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x)
            least = std::min(least, colour_at(image, x, y).lightness());
    }
    return least;
}

QImage caption_picture(const QPalette& palette, PaneActivity activity) {
    QImage picture(200, 20, QImage::Format_RGB32);
    QPainter painter(&picture);
    draw_caption_background(painter, picture.rect(), activity, palette);
    return picture;
}

// The active caption runs from the desktop's highlight colour at its left to
// a lighter shade, under the highlighted-text colour; the others run lighter,
// under the window text, whatever the highlight colour is.
TEST(FrameLook, CaptionsTakeTheDesktopsHighlightForTheActivePaneOnly) {
    const QPalette desktop = QApplication::palette();
    QPalette red = desktop;
    red.setColor(QPalette::Highlight, QColor(160, 30, 40));
    red.setColor(QPalette::HighlightedText, QColor(255, 255, 0));
    for (const QPalette& palette : {desktop, red}) {
        const QColor highlight = palette.color(QPalette::Active, QPalette::Highlight);
        SCOPED_TRACE(describe(highlight));
        const QImage active = caption_picture(palette, PaneActivity::active);
        const QImage inactive = caption_picture(palette, PaneActivity::inactive);
        EXPECT_TRUE(near(colour_at(active, 0, 10), highlight))
            << describe(colour_at(active, 0, 10));
        EXPECT_GT(colour_at(active, 199, 10).lightness(),
                  colour_at(active, 0, 10).lightness() + 30);
        EXPECT_GT(colour_at(inactive, 0, 10).lightness(), colour_at(active, 0, 10).lightness());
        EXPECT_GT(colour_at(inactive, 199, 10).lightness(), colour_at(inactive, 0, 10).lightness());
        EXPECT_EQ(caption_text_colour(PaneActivity::active, palette),
                  palette.color(QPalette::Active, QPalette::HighlightedText));
        EXPECT_EQ(caption_text_colour(PaneActivity::inactive, palette),
                  palette.color(QPalette::Active, QPalette::WindowText));
    }
    EXPECT_EQ(caption_picture(desktop, PaneActivity::inactive),
              caption_picture(red, PaneActivity::inactive));
}

// The pane that holds the focus has the active caption, its text and its
// buttons' glyphs (the pin's among them) in the highlighted-text colour, also
// while the menu bar has the focus for a walk through the menus; when the
// focus goes elsewhere, its caption is painted again, inactive, in the window
// text.
TEST(FrameLookStyle, TheCaptionOfThePaneWithTheFocusIsActive) {
    LookFrame window;
    ASSERT_NE(dynamic_cast<FrameLookStyle*>(QApplication::style()), nullptr);
    QDockWidget* tools = window.frame.pane(ID_VIEW_RIGHT_PANEL);
    // The buttons of the caption the pane shows.
    QWidget* title_bar = tools->titleBarWidget();
    ASSERT_NE(title_bar, nullptr);
    auto* close =
        title_bar->findChild<QAbstractButton*>(QStringLiteral("qt_dockwidget_closebutton"));
    ASSERT_NE(close, nullptr);
    auto* pin = title_bar->findChild<QAbstractButton*>(
        QStringLiteral("drawmere_dockwidget_autohidebutton"));
    ASSERT_NE(pin, nullptr);
    const int caption_height = tools->widget()->y();
    ASSERT_GT(caption_height, 10);
    const QRect caption(0, 0, tools->width(), caption_height);
    const FrameLookColours colours = frame_look_colours(tools->palette());

    auto* combo = tools->findChild<QComboBox*>();
    ASSERT_NE(combo, nullptr);
    combo->setFocus();
    QApplication::processEvents();
    ASSERT_EQ(pane_with_focus(), tools);
    QImage picture = tools->grab().toImage();
    EXPECT_TRUE(near(colour_at(picture, 0, caption_height / 2), colours.active_caption_dark))
        << describe(colour_at(picture, 0, caption_height / 2));
    const QRect title_text(0, 0, 60, caption_height);
    EXPECT_GT(pixels_near(picture, title_text, colours.active_caption_text, 40), 10);
    QImage button = close->grab().toImage();
    EXPECT_GT(pixels_near(button, button.rect(), colours.active_caption_text, 40), 4);
    QImage pin_picture = pin->grab().toImage();
    EXPECT_GT(pixels_near(pin_picture, pin_picture.rect(), colours.active_caption_text, 40), 4);

    // Walking the menus with the keys lends the focus to the menu bar for a
    // while, and an open menu takes it: the pane keeps its caption.
    window.frame.menuBar()->setFocus();
    QApplication::processEvents();
    picture = tools->grab().toImage();
    EXPECT_TRUE(near(colour_at(picture, 0, caption_height / 2), colours.active_caption_dark));
    QMenu menu;
    menu.addAction(QStringLiteral("An item"));
    menu.popup(QPoint(10, 10));
    menu.setFocus();
    QApplication::processEvents();
    picture = tools->grab().toImage();
    EXPECT_TRUE(near(colour_at(picture, 0, caption_height / 2), colours.active_caption_dark));
    menu.close();
    combo->setFocus();
    QApplication::processEvents();

    PaintCounter counter;
    window.view->setFocus();
    settle_paints();
    EXPECT_EQ(pane_with_focus(), nullptr);
    EXPECT_GE(counter.of(tools), 1) << "the caption is painted again";
    picture = tools->grab().toImage();
    EXPECT_TRUE(near(colour_at(picture, 0, caption_height / 2), colours.inactive_caption_dark))
        << describe(colour_at(picture, 0, caption_height / 2));
    EXPECT_EQ(pixels_near(picture, caption, colours.active_caption_dark, 10), 0);
    EXPECT_LT(darkest(picture, title_text), 80) << "the title in the window text";
    button = close->grab().toImage();
    EXPECT_LT(darkest(button, button.rect()), 80);
    pin_picture = pin->grab().toImage();
    EXPECT_LT(darkest(pin_picture, pin_picture.rect()), 80);
}

// A menu: a border, the column for icons and check marks shaded down its left
// with a line at its right, a checked item's mark in a square in the column
// and no box for an unchecked one, separators right of the column, and the
// highlighted item on the look's light highlight with its text still dark.
TEST(FrameLookStyle, MenusHaveAShadedColumnAndALightHighlight) {
    LookInUse look;
    QMenu menu;
    QAction* plain = menu.addAction(QStringLiteral("Plain item"));
    QAction* checked = menu.addAction(QStringLiteral("Checked item"));
    checked->setCheckable(true);
    checked->setChecked(true);
    QAction* unchecked = menu.addAction(QStringLiteral("Unchecked item"));
    unchecked->setCheckable(true);
    QAction* separator = menu.addSeparator();
    menu.addAction(QStringLiteral("Last item"));
    menu.popup(QPoint(100, 100));
    QApplication::processEvents();
    menu.setActiveAction(plain);
    const QImage picture = menu.grab().toImage();
    const FrameLookColours colours = frame_look_colours(menu.palette());
    const int gutter_end = menu_gutter_end(menu);
    ASSERT_GT(gutter_end, 10);
    const auto row = [&](QAction* action) { return menu.actionGeometry(action).center().y(); };

    EXPECT_EQ(colour_at(picture, 0, row(unchecked)), colours.menu_border);
    EXPECT_EQ(colour_at(picture, picture.width() - 1, row(unchecked)), colours.menu_border);
    EXPECT_EQ(colour_at(picture, picture.width() - 4, row(unchecked)), colours.menu_background);
    // The column: its gradient and its line, nothing in it for an unchecked item.
    const QRect unchecked_column(1, row(unchecked) - 4, gutter_end - 2, 9);
    EXPECT_GE(darkest(picture, unchecked_column), colours.gutter_line.lightness());
    EXPECT_TRUE(near(colour_at(picture, 1, row(unchecked)), colours.gutter_light));
    EXPECT_EQ(colour_at(picture, gutter_end - 1, row(unchecked)), colours.gutter_line);
    // A checked item: a square in the column, with a dark mark.
    const QRect checked_column(1, menu.actionGeometry(checked).top(), gutter_end - 2,
                               menu.actionGeometry(checked).height());
    EXPECT_GT(pixels_near(picture, checked_column, colours.check_fill, 0), 20);
    EXPECT_LT(darkest(picture, checked_column), 100);
    // A separator right of the column.
    EXPECT_GT(pixels_near(
                  picture,
                  QRect(gutter_end + 10, menu.actionGeometry(separator).top(),
                        picture.width() - gutter_end - 20, menu.actionGeometry(separator).height()),
                  colours.gutter_line, 0),
              10);
    // The highlighted item: the look's light highlight over the column too,
    // framed, its text dark.
    const QRect highlighted = menu.actionGeometry(plain);
    const QColor fill = colour_at(picture, picture.width() - 10, highlighted.center().y());
    EXPECT_GT(fill.lightness(), colours.highlight_dark.lightness() - 3) << describe(fill);
    EXPECT_LT(fill.lightness(), colours.highlight_light.lightness() + 3) << describe(fill);
    EXPECT_NE(fill, menu.palette().color(QPalette::Highlight));
    EXPECT_GT(pixels_near(picture, QRect(1, highlighted.top(), gutter_end, highlighted.height()),
                          colours.highlight_frame, 0),
              highlighted.height() / 2);
    EXPECT_LT(darkest(picture, QRect(gutter_end, highlighted.top(), 80, highlighted.height())), 90);
}

// The menu bar and the status bars lie on gradients from light at the top to
// darker at the bottom; each status bar has a line along its top, and its
// panes an etched separator between them instead of a sunken frame: dark at a
// pane's right end, light at the next one's left.
TEST(FrameLookStyle, BarsLieOnLightGradients) {
    LookFrame window;
    const FrameLookColours colours = frame_look_colours(window.frame.palette());

    QMenuBar* bar = window.frame.menuBar();
    const QImage menu_bar = bar->grab().toImage();
    const int empty_x = menu_bar.width() - 5;
    EXPECT_TRUE(near(colour_at(menu_bar, empty_x, 0), colours.bar_light, 3))
        << describe(colour_at(menu_bar, empty_x, 0));
    EXPECT_GT(colour_at(menu_bar, empty_x, 0).lightness(),
              colour_at(menu_bar, empty_x, menu_bar.height() - 1).lightness() + 8);

    QStatusBar* status = window.frame.statusBar();
    const QImage bars = status->grab().toImage();
    QLabel* extent = window.frame.status_pane(ID_INDICATOR_EXTENT);
    QLabel* zoom = window.frame.status_pane(ID_INDICATOR_ZOOM);
    for (QLabel* pane : {extent, zoom}) {
        SCOPED_TRACE(pane->text().toStdString());
        const QWidget* row = pane->parentWidget();
        const QRect row_area(row->mapTo(status, QPoint()), row->size());
        const int x = row_area.left() + 2;
        EXPECT_EQ(colour_at(bars, x, row_area.top()), colours.bar_line);
        EXPECT_GT(colour_at(bars, x, row_area.top() + 1).lightness(),
                  colour_at(bars, x, row_area.bottom()).lightness());
        const QRect frame(pane->mapTo(status, QPoint()), pane->size());
        const int middle = frame.center().y();
        EXPECT_EQ(colour_at(bars, frame.right(), middle), colours.bar_line);
        EXPECT_EQ(colour_at(bars, frame.left(), middle),
                  window.frame.palette().color(QPalette::Active, QPalette::Light));
        // The pane's inside is the bar's gradient.
        const QColor inside = colour_at(bars, frame.left() + 1, middle);
        EXPECT_GE(inside.lightness(), colours.bar_dark.lightness() - 1) << describe(inside);
    }
}

// Tabs: the selected one filled and framed, the others on the pane's
// background with their text lighter.
TEST(FrameLookStyle, TheSelectedTabIsFilledAndFramed) {
    LookFrame window;
    window.frame.on_command(ID_VIEW_OUTPUT);
    QApplication::processEvents();
    auto* tabs = window.frame.output_pane()->findChild<QTabWidget*>();
    ASSERT_NE(tabs, nullptr);
    QTabBar* bar = tabs->tabBar();
    ASSERT_EQ(bar->count(), 2);
    const FrameLookColours colours = frame_look_colours(bar->palette());
    const QImage picture = bar->grab().toImage();
    const int selected = bar->currentIndex();
    const int other = 1 - selected;
    const QRect chosen = bar->tabRect(selected);
    const QRect unchosen = bar->tabRect(other);
    EXPECT_EQ(colour_at(picture, chosen.left() + 3, chosen.center().y()), colours.tab_fill);
    EXPECT_EQ(colour_at(picture, chosen.left(), chosen.center().y()), colours.tab_border);
    EXPECT_EQ(pixels_near(picture, unchosen.adjusted(2, 2, -2, -2), colours.tab_fill, 0), 0);
    EXPECT_LT(darkest(picture, chosen), darkest(picture, unchosen))
        << "the other tabs' text is lighter";
}

// A mouse move without a button, as Qt delivers one to a widget under the
// mouse.
void move_mouse(QWidget& widget, QPoint position) {
    QMouseEvent move(QEvent::MouseMove, position, widget.mapToGlobal(position), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&widget, &move);
}

// A tab that is not the selected one is highlighted while the mouse is over
// it, as the auto-hide strips' tabs are: the Output pane's own tabs and the
// tabs of panes docked together alike. The selected tab stays as it is.
TEST(FrameLookStyle, AHoveredTabIsHighlighted) {
    LookFrame window;
    window.frame.on_command(ID_VIEW_OUTPUT);
    window.frame.on_command(ID_VIEW_PANEL_A);
    window.frame.on_command(ID_VIEW_PANEL_B);
    QApplication::processEvents();
    auto* output_tabs = window.frame.output_pane()->findChild<QTabWidget*>();
    ASSERT_NE(output_tabs, nullptr);
    QTabBar* pane_tabs = nullptr;
    for (QTabBar* bar : window.frame.findChildren<QTabBar*>(Qt::FindDirectChildrenOnly)) {
        if (bar->isVisible() && bar->count() == 2) pane_tabs = bar;
    }
    ASSERT_NE(pane_tabs, nullptr);
    for (QTabBar* bar : {output_tabs->tabBar(), pane_tabs}) {
        SCOPED_TRACE(bar->tabText(0).toStdString());
        ASSERT_EQ(bar->count(), 2);
        const FrameLookColours colours = frame_look_colours(bar->palette());
        const QRect other = bar->tabRect(1 - bar->currentIndex());
        const QRect selected = bar->tabRect(bar->currentIndex());
        const QImage before = bar->grab().toImage();
        EXPECT_EQ(pixels_near(before, other, colours.highlight_frame, 0), 0);

        move_mouse(*bar, other.center());
        const QImage hovered = bar->grab().toImage();
        EXPECT_EQ(describe(colour_at(hovered, other.left(), other.center().y())),
                  describe(colours.highlight_frame));
        EXPECT_GT(pixels_near(hovered, other.adjusted(2, 2, -2, -2), colours.highlight_dark, 8),
                  other.width())
            << "the highlight's fill";
        EXPECT_EQ(hovered.copy(selected), before.copy(selected));

        move_mouse(*bar, selected.center());
        EXPECT_EQ(bar->grab().toImage().copy(other), before.copy(other));
    }
}

// The look's lines grow with the program's scale: at 2 a menu's border and
// the line along a status bar's top are 2 pixels wide. (The status panes'
// separators keep to their frames' width, which Qt does not scale.)
TEST(FrameLookStyle, LinesGrowWithTheScale) {
    for (const char* scale_text : {"1", "2"}) {
        SCOPED_TRACE(scale_text);
        DpiScale scale(scale_text);
        const int width = std::atoi(scale_text);
        LookFrame window;
        QMenu menu;
        menu.addAction(QStringLiteral("An item"));
        menu.addAction(QStringLiteral("Another item"));
        menu.popup(QPoint(100, 100));
        QApplication::processEvents();
        const QImage menu_picture = menu.grab().toImage();
        const FrameLookColours colours = frame_look_colours(menu.palette());
        const int middle = menu_picture.height() / 2;
        for (int x = 0; x < width; ++x)
            EXPECT_EQ(colour_at(menu_picture, x, middle), colours.menu_border) << x;
        EXPECT_NE(colour_at(menu_picture, width, middle), colours.menu_border);

        QStatusBar* status = window.frame.statusBar();
        const QImage bars = status->grab().toImage();
        const QWidget* main_bar = window.frame.status_pane(ID_INDICATOR_ZOOM)->parentWidget();
        const QPoint bar_top = main_bar->mapTo(status, QPoint(2, 0));
        for (int y = bar_top.y(); y < bar_top.y() + width; ++y)
            EXPECT_EQ(colour_at(bars, bar_top.x(), y), colours.bar_line) << y;
        EXPECT_NE(colour_at(bars, bar_top.x(), bar_top.y() + width), colours.bar_line);
    }
}

// The look draws and measures nothing else: the bars, the panes and a menu
// have the sizes the style beneath gives them.
TEST(FrameLookStyle, EverySizeIsTheStyleBeneaths) {
    LookFrame window;
    QMenu menu;
    menu.addAction(QStringLiteral("Checked item"))->setCheckable(true);
    menu.addSeparator();
    menu.addAction(QStringLiteral("Item\tCtrl+I"));
    QDockWidget* tools = window.frame.pane(ID_VIEW_RIGHT_PANEL);
    const auto sizes = [&] {
        return std::vector<QSize>{window.frame.menuBar()->sizeHint(),
                                  window.frame.statusBar()->sizeHint(),
                                  window.frame.application_toolbar()->sizeHint(),
                                  tools->minimumSizeHint(), menu.sizeHint()};
    };
    const std::vector<QSize> with_look = sizes();
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QApplication::processEvents();
    EXPECT_EQ(sizes(), with_look);
}

}  // namespace
