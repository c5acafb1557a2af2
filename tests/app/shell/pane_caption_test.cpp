// The panes' caption: where Qt's own title bar had its parts, and the pin.

#include "app/shell/pane_caption.h"

#include "app/shell/frame_look.h"
#include "app/shell/frame_look_style.h"
#include "app/shell/interface_scale.h"
#include "tests/app/shell/dpi_scale.h"
#include "tests/app/shell/program_style.h"
#include "tests/app/shell/shell_test_support.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDockWidget>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleFactory>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

class RecordingHost : public PaneCaptionHost {
public:
    void auto_hide_clicked(QDockWidget& pane) override { pinned.push_back(&pane); }
    void caption_drag_started(QDockWidget& pane, QPoint press, QPoint now) override {
        started = &pane;
        start_press = press;
        moves.push_back(now);
    }
    void caption_drag_moved(QPoint now) override { moves.push_back(now); }
    void caption_drag_released(QPoint now) override { released = now; }
    void caption_drag_lost() override { ++lost; }

    std::vector<QDockWidget*> pinned;
    QDockWidget* started = nullptr;
    QPoint start_press;
    std::vector<QPoint> moves;
    QPoint released;
    int lost = 0;
};

QDockWidget* make_pane(QMainWindow& window, const char* title) {
    auto* pane = new QDockWidget(QString::fromUtf8(title), &window);
    pane->setObjectName(QString::fromUtf8(title));
    auto* content = new QLabel(QStringLiteral("content"));
    content->setMinimumSize(200, 200);
    pane->setWidget(content);
    return pane;
}

// The geometry of a child button of Qt's title bar, in the pane's coordinates.
QRect stock_button(QDockWidget& pane, const char* name) {
    auto* button = pane.findChild<QAbstractButton*>(QString::fromUtf8(name));
    return button && button->isVisible() ? button->geometry() : QRect();
}

QRect in_pane(QWidget& pane, QWidget* part) {
    return part && part->isVisible() ? QRect(part->mapTo(&pane, QPoint(0, 0)), part->size())
                                     : QRect();
}

// A window with one pane, "Tools", docked at its right under the caption.
struct CaptionWindow {
    CaptionWindow() {
        window.setCentralWidget(new QLabel(QStringLiteral("canvas")));
        pane = make_pane(window, "Tools");
        caption = new PaneCaption(pane, host, PaneCaption::Place::title_bar, pane);
        pane->setTitleBarWidget(caption);
        window.addDockWidget(Qt::RightDockWidgetArea, pane);
        window.resize(800, 600);
        window.show();
        QApplication::processEvents();
    }
    QMainWindow window;
    RecordingHost host;
    QDockWidget* pane = nullptr;
    PaneCaption* caption = nullptr;
};

// Qt's own title bar and the program's caption side by side in one window at
// the scale in use: "Tools" docked at the right under Qt's title bar, and at
// the left under the caption, over `content` (a label when null). The canvas
// between them takes the focus.
struct SideBySide {
    explicit SideBySide(QWidget* content = nullptr) {
        apply_interface_scale(&window);
        canvas = new QLabel(QStringLiteral("canvas"));
        canvas->setFocusPolicy(Qt::StrongFocus);
        window.setCentralWidget(canvas);
        stock = make_pane(window, "Tools");
        ours = make_pane(window, "Tools");
        if (content) ours->setWidget(content);
        caption = new PaneCaption(ours, host, PaneCaption::Place::title_bar, ours);
        ours->setTitleBarWidget(caption);
        window.addDockWidget(Qt::RightDockWidgetArea, stock);
        window.addDockWidget(Qt::LeftDockWidgetArea, ours);
        window.resize(1000, 700);
        window.show();
    }
    RecordingHost host;
    QMainWindow window;
    QLabel* canvas = nullptr;
    QDockWidget* stock = nullptr;
    QDockWidget* ours = nullptr;
    PaneCaption* caption = nullptr;
};

// The program's caption against Qt's own title bar, side by side in one window
// at each scale: the same height (the content begins at the same row) and the
// float and close buttons in the same places, so that everything below the
// caption, and the buttons, are where they were. (Floating, Qt leaves the
// title to the window manager on this platform; under X it draws it as
// docked, and the real-window tests see the caption there.)
TEST(PaneCaption, HasTheHeightAndButtonPlacesOfQtsTitleBar) {
    for (const char* scale : {"1", "1.5", "2"}) {
        SCOPED_TRACE(scale);
        // The style goes after the scale, so that it sets the scale of 1 again.
        ProgramStyle style;
        DpiScale dpi(scale);
        SideBySide shown;
        QDockWidget* stock = shown.stock;
        QDockWidget* ours = shown.ours;
        PaneCaption* caption = shown.caption;
        QApplication::processEvents();
        ASSERT_EQ(stock->width(), ours->width());
        EXPECT_EQ(stock->widget()->y(), ours->widget()->y());
        EXPECT_EQ(stock_button(*stock, "qt_dockwidget_floatbutton"),
                  in_pane(*ours, caption->float_button()));
        EXPECT_EQ(stock_button(*stock, "qt_dockwidget_closebutton"),
                  in_pane(*ours, caption->close_button()));
        // The pin lies left of the float button, as large.
        const QRect pin = in_pane(*ours, caption->auto_hide_button());
        const QRect float_button = in_pane(*ours, caption->float_button());
        EXPECT_EQ(pin.size(), float_button.size());
        EXPECT_EQ(pin.top(), float_button.top());
        EXPECT_EQ(pin.right() + 1, float_button.left());
        // A floating pane has none; its other buttons stay.
        ours->setFloating(true);
        QApplication::processEvents();
        EXPECT_TRUE(in_pane(*ours, caption->auto_hide_button()).isNull());
        EXPECT_FALSE(in_pane(*ours, caption->float_button()).isNull());
        EXPECT_FALSE(in_pane(*ours, caption->close_button()).isNull());
    }
}

// The frame's look over the program's style for one part of a test, plain
// Fusion at scale 1 again afterwards.
struct ProgramLook {
    ProgramLook() { QApplication::setStyle(new FrameLookStyle(new InterfaceScaleStyle)); }
    ~ProgramLook() {
        apply_interface_scale(nullptr);
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    }
    ProgramLook(const ProgramLook&) = delete;
    ProgramLook& operator=(const ProgramLook&) = delete;
};

bool near(QRgb pixel, const QColor& colour, int tolerance) {
    return std::abs(qRed(pixel) - colour.red()) <= tolerance &&
           std::abs(qGreen(pixel) - colour.green()) <= tolerance &&
           std::abs(qBlue(pixel) - colour.blue()) <= tolerance;
}

int pixels_near(const QImage& image, const QColor& colour, int tolerance) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) count += near(image.pixel(x, y), colour, tolerance);
    }
    return count;
}

// The caption is the look's caption of Qt's own title bar: left of its
// buttons it shows the very pixels the look gives Qt's title bar (the
// gradient across the whole caption, the title), inactive while the focus is
// elsewhere. With the focus in its pane it turns active: the dark end of the
// gradient, the title and every button's glyph, the pin's too, in the active
// text colour; Qt's title bar beside it stays inactive.
TEST(PaneCaption, IsTheLooksCaptionAndActiveWithTheFocusInItsPane) {
    for (const char* scale : {"1", "2"}) {
        SCOPED_TRACE(scale);
        ProgramLook look;
        DpiScale dpi(scale);
        auto* field = new QLineEdit;
        field->setMinimumSize(200, 200);
        SideBySide shown(field);
        QDockWidget* stock = shown.stock;
        QDockWidget* ours = shown.ours;
        PaneCaption* caption = shown.caption;
        shown.window.activateWindow();
        settle_paints();
        shown.window.resizeDocks({stock, ours}, {stock->width(), stock->width()}, Qt::Horizontal);
        shown.canvas->setFocus();
        settle_paints();
        ASSERT_EQ(pane_with_focus(), nullptr);
        ASSERT_EQ(stock->width(), ours->width());
        const int height = caption->height();
        ASSERT_EQ(stock->widget()->y(), height);
        const QRect before_buttons(0, 0, caption->auto_hide_button()->x(), height);
        const QImage stock_caption = stock->grab(before_buttons).toImage();
        EXPECT_EQ(ours->grab(before_buttons).toImage(), stock_caption);
        const FrameLookColours colours = frame_look_colours(ours->palette());
        EXPECT_TRUE(near(stock_caption.pixel(0, height / 2), colours.inactive_caption_dark, 2));

        field->setFocus();
        settle_paints();
        ASSERT_EQ(pane_with_focus(), ours);
        const QImage active = ours->grab(before_buttons).toImage();
        EXPECT_TRUE(near(active.pixel(0, height / 2), colours.active_caption_dark, 2));
        EXPECT_GT(pixels_near(active, colours.active_caption_text, 40), 10) << "the title";
        EXPECT_EQ(stock->grab(before_buttons).toImage(), stock_caption);
        QImage gradient(caption->size(), QImage::Format_RGB32);
        QPainter painter(&gradient);
        draw_caption_background(painter, gradient.rect(), PaneActivity::active, ours->palette());
        painter.end();
        for (QAbstractButton* button : {static_cast<QAbstractButton*>(caption->auto_hide_button()),
                                        static_cast<QAbstractButton*>(caption->float_button()),
                                        static_cast<QAbstractButton*>(caption->close_button())}) {
            SCOPED_TRACE(button->accessibleName().toStdString());
            const QImage glyph = caption->grab(button->geometry()).toImage();
            EXPECT_GT(pixels_near(glyph, colours.active_caption_text, 40), 4);
            EXPECT_EQ(glyph.pixel(0, 0), gradient.pixel(button->pos())) << "on the gradient";
        }
    }
}

TEST(PaneCaption, ButtonsAreNamedAsUsersAndToolsReadThem) {
    QMainWindow window;
    QDockWidget* pane = make_pane(window, "Output");
    RecordingHost host;
    PaneCaption caption(pane, host, PaneCaption::Place::title_bar, pane);
    struct Case {
        CaptionButton* button;
        const char* name;
        const char* tooltip;
    };
    const Case cases[] = {{caption.auto_hide_button(), "Auto Hide", "Auto Hide"},
                          {caption.float_button(), "Float", "Float"},
                          {caption.close_button(), "Close", "Close"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.button->accessibleName(), QString::fromUtf8(c.name));
        EXPECT_EQ(c.button->toolTip(), QString::fromUtf8(c.tooltip));
        EXPECT_EQ(c.button->focusPolicy(), Qt::NoFocus);
    }
    EXPECT_EQ(caption.float_button()->objectName(), "qt_dockwidget_floatbutton");
    EXPECT_EQ(caption.close_button()->objectName(), "qt_dockwidget_closebutton");
}

TEST(PaneCaption, ButtonsPinFloatAndCloseThePane) {
    CaptionWindow shown;
    QDockWidget* pane = shown.pane;
    PaneCaption* caption = shown.caption;
    RecordingHost& host = shown.host;
    caption->auto_hide_button()->click();
    ASSERT_EQ(host.pinned.size(), 1u);
    EXPECT_EQ(host.pinned[0], pane);
    caption->float_button()->click();
    EXPECT_TRUE(pane->isFloating());
    caption->refresh();
    EXPECT_TRUE(caption->auto_hide_button()->isHidden());
    caption->float_button()->click();
    EXPECT_FALSE(pane->isFloating());
    caption->close_button()->click();
    EXPECT_TRUE(pane->isHidden());
}

void send_mouse(QWidget& widget, QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
    const Qt::MouseButton button =
        type == QEvent::MouseMove ? Qt::NoButton : Qt::MouseButton(Qt::LeftButton);
    QMouseEvent event(type, QPointF(at), QPointF(widget.mapToGlobal(at)), button, buttons,
                      Qt::NoModifier);
    QApplication::sendEvent(&widget, &event);
}

// A drag begins once the pointer has moved the drag distance with the button
// down; the host sees where it was pressed and every move; a move without the
// button (its release went elsewhere) ends it as lost. The slid-out caption
// does not drag.
TEST(PaneCaption, ADragBeginsPastTheDragDistanceAndReportsEveryMove) {
    CaptionWindow shown;
    QDockWidget* pane = shown.pane;
    PaneCaption* caption = shown.caption;
    RecordingHost& host = shown.host;
    const QPoint press(20, caption->height() / 2);
    const int distance = QApplication::startDragDistance();
    send_mouse(*caption, QEvent::MouseButtonPress, press, Qt::LeftButton);
    send_mouse(*caption, QEvent::MouseMove, press + QPoint(distance - 1, 0), Qt::LeftButton);
    EXPECT_EQ(host.started, nullptr);
    send_mouse(*caption, QEvent::MouseMove, press + QPoint(distance + 3, 0), Qt::LeftButton);
    EXPECT_EQ(host.started, pane);
    EXPECT_EQ(host.start_press, caption->mapToGlobal(press));
    send_mouse(*caption, QEvent::MouseMove, press + QPoint(-200, 40), Qt::LeftButton);
    ASSERT_EQ(host.moves.size(), 2u);
    EXPECT_EQ(host.moves[1], caption->mapToGlobal(press + QPoint(-200, 40)));
    send_mouse(*caption, QEvent::MouseButtonRelease, press + QPoint(-210, 40), Qt::NoButton);
    EXPECT_EQ(host.released, caption->mapToGlobal(press + QPoint(-210, 40)));

    host = RecordingHost();
    send_mouse(*caption, QEvent::MouseButtonPress, press, Qt::LeftButton);
    send_mouse(*caption, QEvent::MouseMove, press + QPoint(30, 0), Qt::LeftButton);
    send_mouse(*caption, QEvent::MouseMove, press + QPoint(40, 0), Qt::NoButton);
    EXPECT_EQ(host.lost, 1);

    host = RecordingHost();
    PaneCaption slid_out(pane, host, PaneCaption::Place::slid_out, nullptr);
    slid_out.resize(300, caption->height());
    send_mouse(slid_out, QEvent::MouseButtonPress, press, Qt::LeftButton);
    send_mouse(slid_out, QEvent::MouseMove, press + QPoint(50, 0), Qt::LeftButton);
    EXPECT_EQ(host.started, nullptr);
}

// A press on the caption makes its pane the active one, as a press on a
// framework pane's caption does, also when it goes on to drag the pane: the
// focus goes back to the control in the pane that had it last, or to the
// pane's content when none had, and the caption turns active.
TEST(PaneCaption, APressOnTheCaptionMakesItsPaneActive) {
    ProgramLook look;
    auto* content = new QWidget;
    auto* layout = new QVBoxLayout(content);
    auto* first = new QLineEdit;
    auto* second = new QLineEdit;
    layout->addWidget(first);
    layout->addWidget(second);
    SideBySide shown(content);
    shown.window.activateWindow();
    shown.canvas->setFocus();
    settle_paints();
    ASSERT_EQ(pane_with_focus(), nullptr);
    ASSERT_EQ(pane_activity(shown.ours), PaneActivity::inactive);
    const QPoint on_title(6, shown.caption->height() / 2);

    send_mouse(*shown.caption, QEvent::MouseButtonPress, on_title, Qt::LeftButton);
    send_mouse(*shown.caption, QEvent::MouseButtonRelease, on_title, Qt::NoButton);
    settle_paints();
    EXPECT_EQ(QApplication::focusWidget(), content);
    EXPECT_EQ(pane_activity(shown.ours), PaneActivity::active);

    second->setFocus();
    shown.canvas->setFocus();
    settle_paints();
    ASSERT_EQ(pane_activity(shown.ours), PaneActivity::inactive);
    send_mouse(*shown.caption, QEvent::MouseButtonPress, on_title, Qt::LeftButton);
    send_mouse(*shown.caption, QEvent::MouseMove, on_title + QPoint(40, 0), Qt::LeftButton);
    send_mouse(*shown.caption, QEvent::MouseButtonRelease, on_title + QPoint(40, 0), Qt::NoButton);
    settle_paints();
    EXPECT_EQ(shown.host.started, shown.ours) << "the press went on to a drag";
    EXPECT_EQ(QApplication::focusWidget(), second);
    EXPECT_EQ(pane_activity(shown.ours), PaneActivity::active);
}

// The slid-out caption has the pin, lying, in the float button's place, and
// its close button; no float button.
TEST(PaneCaption, TheSlidOutCaptionHasItsPinWhereTheFloatButtonWas) {
    CaptionWindow shown;
    QDockWidget* pane = shown.pane;
    PaneCaption* docked = shown.caption;
    RecordingHost& host = shown.host;
    PaneCaption slid_out(pane, host, PaneCaption::Place::slid_out, nullptr);
    slid_out.resize(docked->size());
    slid_out.show();
    QApplication::processEvents();
    EXPECT_TRUE(slid_out.float_button()->isHidden());
    EXPECT_EQ(slid_out.auto_hide_button()->geometry(), docked->float_button()->geometry());
    EXPECT_EQ(slid_out.close_button()->geometry(), docked->close_button()->geometry());
    EXPECT_EQ(slid_out.auto_hide_button()->pin_state(), PinState::auto_hidden);
    EXPECT_EQ(docked->auto_hide_button()->pin_state(), PinState::docked);
    slid_out.auto_hide_button()->click();
    ASSERT_EQ(host.pinned.size(), 1u);
}

// The pin is the same drawing turned a quarter: upright it is taller than
// wide, lying wider than tall, and at twice the scale it is twice as large,
// centred in its button like the other glyphs.
TEST(PaneCaption, ThePinStandsDockedAndLiesHidingAutomatically) {
    const auto ink = [](CaptionGlyph glyph, int side, double scale) {
        QImage picture(side, side, QImage::Format_ARGB32_Premultiplied);
        picture.fill(Qt::transparent);
        QPainter painter(&picture);
        draw_caption_button(painter, picture.rect(), glyph, PaneActivity::inactive,
                            ButtonLook::normal, QApplication::palette(), scale);
        painter.end();
        QRect box;
        for (int y = 0; y < side; ++y) {
            for (int x = 0; x < side; ++x) {
                if (qAlpha(picture.pixel(x, y)) > 0) box |= QRect(x, y, 1, 1);
            }
        }
        return box;
    };
    const QRect upright = ink(CaptionGlyph::pin_upright, 16, 1);
    const QRect lying = ink(CaptionGlyph::pin_lying, 16, 1);
    EXPECT_GT(upright.height(), upright.width());
    EXPECT_GT(lying.width(), lying.height());
    EXPECT_EQ(upright.size().transposed(), lying.size());
    EXPECT_LE(std::abs(upright.center().x() - 8), 1);
    EXPECT_LE(std::abs(upright.center().y() - 8), 1);
    const QRect large = ink(CaptionGlyph::pin_upright, 32, 2);
    EXPECT_EQ(large.size(), 2 * upright.size());
}

}  // namespace
