#include "app/shell/balloon_tooltip.h"

#include "app/shell/main_frame.h"
#include "app/shell/pane_caption.h"
#include "app/shell/pane_docking.h"
#include "app/shell/toolbar_strip.h"
#include "app/view/command_ids.h"
#include "tests/app/shell/dpi_scale.h"
#include "tests/app/shell/shell_test_support.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDockWidget>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QScreen>
#include <QTabBar>
#include <QToolTip>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>

namespace {

// The first information pane's tip, the longest the frame has.
const char* const long_tip =
    "How many document pixels one screen pixel covers, and what that would measure printed at "
    "96 dpi. A document pixel is the finest the canvas holds: one screen pixel at full "
    "magnification.";

// A tooltip request as Qt sends one when the mouse rests on `position`: to
// the widget through the application, so that it goes up to the parents
// while no one answers it. Whether someone answered it.
bool request_tooltip(QWidget& widget, QPoint position) {
    QHelpEvent event(QEvent::ToolTip, position, widget.mapToGlobal(position));
    QApplication::sendEvent(&widget, &event);
    return event.isAccepted();
}

int scaled(int px, double scale) {
    return static_cast<int>(std::lround(px * scale));
}

// A window with one widget that has a tip.
struct TipWindow {
    explicit TipWindow(const QString& tip) {
        window.resize(300, 200);
        item = new QLabel(QStringLiteral("item"), &window);
        item->setGeometry(20, 20, 120, 30);
        item->setToolTip(tip);
        other = new QLabel(QStringLiteral("other"), &window);
        other->setGeometry(20, 100, 120, 30);
        window.show();
        QApplication::processEvents();
    }
    QWidget window;
    QLabel* item;
    QLabel* other;
};

// A long tip wraps into lines no wider than 200 pixels at 96 DPI (400 at a
// scale of 2), as wide as that limit lets them be, in the tooltip font but
// never bold; Qt's own tip does not show.
TEST(BalloonTooltip, ALongTipWrapsWithin200PixelsTimesTheScaleInATitleThatIsNotBold) {
    const QFont desktop_tip_font = QApplication::font("QTipLabel");
    QFont bold = desktop_tip_font;
    bold.setBold(true);
    QApplication::setFont(bold, "QTipLabel");
    struct Case {
        const char* scale;
        int limit;
    };
    for (const Case& c : {Case{"1", 200}, Case{"2", 400}}) {
        SCOPED_TRACE(c.scale);
        DpiScale scale(c.scale);
        const double factor = std::atof(c.scale);
        BalloonTooltips tips;
        TipWindow window(QString::fromUtf8(long_tip));
        EXPECT_TRUE(request_tooltip(*window.item, QPoint(10, 10)));
        const BalloonTooltip* balloon = tips.shown_balloon();
        ASSERT_NE(balloon, nullptr);
        EXPECT_FALSE(QToolTip::isVisible());
        EXPECT_EQ(balloon->text(), QString::fromUtf8(long_tip));
        EXPECT_EQ(balloon_text_width_limit(factor), c.limit);
        const QRect text = balloon->layout().text;
        EXPECT_LE(text.width(), c.limit);
        EXPECT_GT(text.width(), c.limit * 3 / 4) << "the lines fill the width they may take";
        EXPECT_GE(balloon->line_count(), 3);
        // The window: the text and its margins of 6 pixels at 96 DPI each side.
        EXPECT_EQ(balloon->width(), text.width() + 2 * scaled(6, factor));
        EXPECT_LE(balloon->width(), c.limit + 2 * scaled(6, factor));
        EXPECT_FALSE(balloon->font().bold());
        EXPECT_EQ(balloon->font().family(), bold.family());
    }
    QApplication::setFont(desktop_tip_font, "QTipLabel");
}

// A short tip takes the width its text needs, on one line.
TEST(BalloonTooltip, AShortTipIsAsWideAsItsText) {
    BalloonTooltips tips;
    TipWindow window(QStringLiteral("Close"));
    ASSERT_TRUE(request_tooltip(*window.item, QPoint(5, 5)));
    const BalloonTooltip* balloon = tips.shown_balloon();
    ASSERT_NE(balloon, nullptr);
    EXPECT_EQ(balloon->line_count(), 1);
    const int text_width = QFontMetrics(balloon->font()).horizontalAdvance(QStringLiteral("Close"));
    EXPECT_NEAR(balloon->layout().text.width(), text_width, 1);
}

// The window is cut to the balloon's shape: its corners show what lies
// beneath, the body and the pointer do not; the balloon opens below the
// mouse's arrow, the pointer's tip at the arrow's foot, and leaves the point
// the mouse rests on to the item under it.
TEST(BalloonTooltip, IsCutToARoundedBodyWithItsPointerOnThePoint) {
    for (const char* scale_text : {"1", "2"}) {
        SCOPED_TRACE(scale_text);
        DpiScale scale(scale_text);
        const double factor = std::atof(scale_text);
        BalloonTooltips tips;
        TipWindow window(QString::fromUtf8(long_tip));
        const QPoint position(30, 12);
        ASSERT_TRUE(request_tooltip(*window.item, position));
        const BalloonTooltip* balloon = tips.shown_balloon();
        ASSERT_NE(balloon, nullptr);
        const BalloonLayout& parts = balloon->layout();
        ASSERT_TRUE(parts.pointer_above);
        const QRegion shape = balloon->mask();
        const QRect window_rect = balloon->rect();
        for (const QPoint corner : {window_rect.topLeft(), window_rect.topRight(),
                                    window_rect.bottomLeft(), window_rect.bottomRight()})
            EXPECT_FALSE(shape.contains(corner)) << corner.x() << ", " << corner.y();
        EXPECT_TRUE(shape.contains(parts.body.center()));
        EXPECT_TRUE(shape.contains(parts.text));
        EXPECT_TRUE(shape.contains(parts.pointer[2]));
        // Under the mouse's arrow, 16 pixels (at 96 DPI) below the point.
        EXPECT_EQ(balloon->mapToGlobal(parts.pointer[2]),
                  window.item->mapToGlobal(position) + QPoint(0, scaled(16, factor)));
        EXPECT_FALSE(balloon->geometry().contains(window.item->mapToGlobal(position)));
    }
}

// The contrast of two colours as the web's accessibility guidelines measure
// it: 1 for the same lightness, 21 for black on white.
double contrast(const QColor& a, const QColor& b) {
    const auto luminance = [](const QColor& colour) {
        const auto linear = [](double channel) {
            channel /= 255.0;
            return channel <= 0.03928 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * linear(colour.red()) + 0.7152 * linear(colour.green()) +
               0.0722 * linear(colour.blue());
    };
    const double first = luminance(a);
    const double second = luminance(b);
    return (std::max(first, second) + 0.05) / (std::min(first, second) + 0.05);
}

// The application's palette for one part of a test.
struct PaletteInUse {
    explicit PaletteInUse(const QPalette& palette) { QApplication::setPalette(palette); }
    ~PaletteInUse() { QApplication::setPalette(kept); }
    QPalette kept = QApplication::palette();
};

// A balloon's text reads on its fill, from the top of its first line to the
// foot of its last, whatever the desktop's palette: the light one, a dark one
// as Qt makes one from a single colour (its tooltip colours stay black on
// light yellow), and a dark window with light fields.
TEST(BalloonTooltip, ItsTextReadsOnItsFillWithAnyPalette) {
    QPalette hybrid = QApplication::palette();
    hybrid.setColor(QPalette::Window, QColor(60, 60, 60));
    hybrid.setColor(QPalette::WindowText, Qt::white);
    hybrid.setColor(QPalette::Light, QColor(90, 90, 90));
    hybrid.setColor(QPalette::Dark, QColor(30, 30, 30));
    struct Case {
        const char* name;
        QPalette palette;
    };
    const Case cases[] = {
        {"light", QApplication::palette()},
        {"dark from one colour", QPalette(QColor(53, 53, 53))},
        {"dark window, light fields", hybrid},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PaletteInUse palette(c.palette);
        TipWindow window(QString::fromUtf8(long_tip));
        BalloonTooltip balloon;
        balloon.show_text(QString::fromUtf8(long_tip), window.item->mapToGlobal(QPoint(10, 10)),
                          *window.item);
        QApplication::processEvents();
        const QImage picture = balloon.grab().toImage();
        const QRect text = balloon.layout().text;
        ASSERT_GT(text.height(), 0);
        // The fill in the margin beside the first line's top and the last line's foot.
        const QColor top(picture.pixel(text.left() - 2, text.top()));
        const QColor foot(picture.pixel(text.left() - 2, text.bottom()));
        // The ink: the text's pixel that stands out most from the fill.
        QColor ink = top;
        for (int y = text.top(); y <= text.bottom(); ++y) {
            for (int x = text.left(); x <= text.right(); ++x) {
                const QColor pixel(picture.pixel(x, y));
                if (contrast(pixel, top) > contrast(ink, top)) ink = pixel;
            }
        }
        EXPECT_GE(contrast(ink, top), 7.0) << "the text on the fill at the top";
        EXPECT_GE(contrast(ink, foot), 7.0) << "the text on the fill at the foot";
    }
}

// Where the balloon lies for a point anywhere on the screen: below the
// mouse's arrow where there is room, above the point at the screen's bottom,
// sideways within the screen; the pointer's base on the body's straight edge
// and its tip at the arrow's foot or just above the point, never on it.
TEST(BalloonTooltip, LiesWithinTheScreenWithItsPointerOnThePoint) {
    const QRect screen(0, 0, 1280, 1024);
    const QSize text(180, 60);
    struct Case {
        const char* name;
        QPoint anchor;
        bool pointer_above;
    };
    const Case cases[] = {
        {"middle", {600, 500}, true},
        {"bottom", {600, 1000}, false},
        {"right edge", {1275, 300}, true},
        {"left edge", {2, 300}, true},
        {"bottom right corner", {1279, 1010}, false},
    };
    for (double scale : {1.0, 2.0}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(scale));
            const BalloonLayout parts = balloon_layout(text, c.anchor, screen, scale);
            EXPECT_EQ(parts.pointer_above, c.pointer_above);
            EXPECT_TRUE(screen.contains(parts.window))
                << parts.window.x() << ", " << parts.window.y();
            const QPoint tip = parts.pointer_above ? c.anchor + QPoint(0, scaled(16, scale))
                                                   : c.anchor - QPoint(0, scaled(2, scale));
            EXPECT_EQ(parts.window.topLeft() + parts.pointer[2], tip);
            EXPECT_FALSE(parts.window.contains(c.anchor));
            const int edge = parts.pointer_above ? parts.body.top() : parts.body.bottom() + 1;
            EXPECT_EQ(parts.pointer[0].y(), edge);
            EXPECT_EQ(parts.pointer[1].y(), edge);
            const int radius = scaled(6, scale);
            EXPECT_GE(parts.pointer[0].x(), radius);
            EXPECT_LE(parts.pointer[1].x(), parts.body.width() - radius);
            EXPECT_EQ(parts.text.size(), text);
            EXPECT_TRUE(parts.body.contains(parts.text));
        }
    }
}

// The frame's tips are balloons: the status panes' tips, the names of the
// panes' caption buttons, and a docked pane's tab when its label does not
// fit (Qt gives those tabs no tip while they fit). The toolbar strips answer
// their own requests with their own tips.
TEST(BalloonTooltips, TheFramesTipsAreBalloonsAndTheStripsKeepTheirOwn) {
    FakeDocument document;
    CMainFrame frame(&document, {});
    ASSERT_TRUE(frame.create());
    frame.resize(1200, 800);
    frame.show();
    QApplication::processEvents();
    BalloonTooltips tips;

    QLabel* scale_pane = frame.status_pane(ID_INDICATOR_SCALE);
    ASSERT_TRUE(request_tooltip(*scale_pane, QPoint(5, 5)));
    ASSERT_NE(tips.shown_balloon(), nullptr);
    EXPECT_EQ(tips.shown_balloon()->text(), scale_pane->toolTip());
    EXPECT_FALSE(QToolTip::isVisible());

    // The buttons of a pane's caption, the pin among them.
    PaneCaption* caption = frame.docking().caption_of(*frame.pane(ID_VIEW_RIGHT_PANEL));
    ASSERT_NE(caption, nullptr);
    for (QAbstractButton* button : {static_cast<QAbstractButton*>(caption->auto_hide_button()),
                                    static_cast<QAbstractButton*>(caption->float_button()),
                                    static_cast<QAbstractButton*>(caption->close_button())}) {
        SCOPED_TRACE(button->accessibleName().toStdString());
        ASSERT_TRUE(request_tooltip(*button, QPoint(2, 2)));
        ASSERT_NE(tips.shown_balloon(), nullptr);
        EXPECT_EQ(tips.shown_balloon()->text(), button->accessibleName());
        EXPECT_FALSE(QToolTip::isVisible());
    }
    EXPECT_EQ(tips.shown_balloon()->text(), QStringLiteral("Close"));
    QAbstractButton* close = caption->close_button();

    // A button of the application strip: the strip's own tip, no balloon.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(close, &leave);
    EXPECT_EQ(tips.shown_balloon(), nullptr);
    CToolbarHostWnd* strip = frame.application_strip();
    const QRect save = strip->item_view(2).rect;
    ASSERT_FALSE(save.isEmpty());
    EXPECT_TRUE(request_tooltip(*strip, save.center()));
    EXPECT_NE(strip->tooltip_window(), nullptr);
    EXPECT_EQ(tips.shown_balloon(), nullptr);

    // Panel A and Panel B share a tab bar.
    frame.on_command(ID_VIEW_PANEL_A);
    frame.on_command(ID_VIEW_PANEL_B);
    QApplication::processEvents();
    QTabBar* tabs = nullptr;
    for (QTabBar* bar : frame.findChildren<QTabBar*>()) {
        if (bar->isVisible() && bar->parentWidget() == &frame) tabs = bar;
    }
    ASSERT_NE(tabs, nullptr);
    ASSERT_EQ(tabs->count(), 2);
    tabs->resize(tabs->sizeHint());
    EXPECT_TRUE(request_tooltip(*tabs, tabs->tabRect(0).center())) << "answered, with no tip";
    EXPECT_EQ(tips.shown_balloon(), nullptr);
    EXPECT_FALSE(QToolTip::isVisible());
    tabs->resize(tabs->sizeHint().width() / 3, tabs->height());
    ASSERT_TRUE(request_tooltip(*tabs, tabs->tabRect(0).center()));
    ASSERT_NE(tips.shown_balloon(), nullptr);
    EXPECT_EQ(tips.shown_balloon()->text(), tabs->tabText(0));
}

// A balloon goes as Qt's tips go: when the mouse leaves its widget or moves
// off its item, at a click, a key that is not a modifier, the wheel, or a
// change of focus; not while the mouse moves over its item or a modifier is
// pressed.
TEST(BalloonTooltips, GoWhenTheMouseLeavesOrAKeyOrButtonIsPressed) {
    struct Case {
        const char* name;
        std::function<void(TipWindow&)> act;
        bool stays;
    };
    const auto move_to = [](QWidget& widget, QPoint point) {
        QMouseEvent move(QEvent::MouseMove, QPointF(point), widget.mapToGlobal(QPointF(point)),
                         Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(&widget, &move);
    };
    const auto key = [](QWidget& widget, int code) {
        QKeyEvent press(QEvent::KeyPress, code, Qt::NoModifier);
        QApplication::sendEvent(&widget, &press);
    };
    const Case cases[] = {
        {"leave",
         [](TipWindow& w) {
             QEvent leave(QEvent::Leave);
             QApplication::sendEvent(w.item, &leave);
         },
         false},
        {"move over the item", [&](TipWindow& w) { move_to(*w.item, QPoint(60, 15)); }, true},
        {"move off the item", [&](TipWindow& w) { move_to(*w.other, QPoint(5, 5)); }, false},
        {"click",
         [](TipWindow& w) {
             QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5),
                               w.other->mapToGlobal(QPointF(5, 5)), Qt::LeftButton, Qt::LeftButton,
                               Qt::NoModifier);
             QApplication::sendEvent(w.other, &press);
         },
         false},
        {"shift", [&](TipWindow& w) { key(*w.item, Qt::Key_Shift); }, true},
        {"a key", [&](TipWindow& w) { key(*w.item, Qt::Key_A); }, false},
        {"wheel",
         [](TipWindow& w) {
             QWheelEvent wheel(QPointF(5, 5), w.item->mapToGlobal(QPointF(5, 5)), QPoint(),
                               QPoint(0, 120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                               false);
             QApplication::sendEvent(w.item, &wheel);
         },
         false},
        {"focus",
         [](TipWindow& w) {
             QFocusEvent focus(QEvent::FocusIn);
             QApplication::sendEvent(w.other, &focus);
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BalloonTooltips tips;
        TipWindow window(QStringLiteral("A tip"));
        ASSERT_TRUE(request_tooltip(*window.item, QPoint(10, 10)));
        ASSERT_NE(tips.shown_balloon(), nullptr);
        c.act(window);
        EXPECT_EQ(tips.shown_balloon() != nullptr, c.stays);
    }
}

// A menu that shows its actions' tips shows those set on purpose as
// balloons, for the action's item; an action with no tip of its own shows
// nothing, and a menu that shows no tips leaves the request to Qt.
TEST(BalloonTooltips, AMenuShowsItsActionsOwnTips) {
    BalloonTooltips tips;
    QMenu menu;
    QAction* explained = menu.addAction(QStringLiteral("&Fit drawing..."));
    explained->setToolTip(QStringLiteral("Shows the whole drawing"));
    QAction* plain = menu.addAction(QStringLiteral("&Reset view..."));
    menu.popup(QPoint(100, 100));
    QApplication::processEvents();
    const QPoint on_explained = menu.actionGeometry(explained).center();
    const QPoint on_plain = menu.actionGeometry(plain).center();

    EXPECT_FALSE(request_tooltip(menu, on_explained)) << "tips are not shown: Qt's to answer";
    EXPECT_EQ(tips.shown_balloon(), nullptr);
    menu.setToolTipsVisible(true);
    ASSERT_TRUE(request_tooltip(menu, on_explained));
    ASSERT_NE(tips.shown_balloon(), nullptr);
    EXPECT_EQ(tips.shown_balloon()->text(), QStringLiteral("Shows the whole drawing"));
    EXPECT_TRUE(request_tooltip(menu, on_plain));
    EXPECT_EQ(tips.shown_balloon(), nullptr);
    EXPECT_FALSE(QToolTip::isVisible());
}

// A widget without a tip leaves the request to its parent, as Qt does: the
// parent's tip shows, for the parent's area.
TEST(BalloonTooltips, AWidgetWithoutATipShowsItsParents) {
    BalloonTooltips tips;
    TipWindow window(QStringLiteral("unused"));
    window.window.setToolTip(QStringLiteral("The window's tip"));
    EXPECT_TRUE(request_tooltip(*window.other, QPoint(5, 5)));
    ASSERT_NE(tips.shown_balloon(), nullptr);
    EXPECT_EQ(tips.shown_balloon()->text(), QStringLiteral("The window's tip"));
}

}  // namespace
