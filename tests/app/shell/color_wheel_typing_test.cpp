// The colour wheel inside the main frame, with the application's key filter
// installed: digits typed into a value box reach the box, not the view (where
// they would switch brush presets).

#include "app/shell/color_wheel.h"
#include "app/shell/key_filter.h"
#include "app/shell/main_frame.h"
#include "app/view/command_ids.h"
#include "tests/app/shell/shell_test_support.h"

#include <QApplication>
#include <QDockWidget>
#include <QMouseEvent>

#include <gtest/gtest.h>

namespace {

class NoCommands : public CommandTarget {
public:
    bool has_command(int) const override { return false; }
    void on_command(int) override {}
};

struct FrameWithWheel {
    FrameWithWheel() : frame(&document, {&target}), filter(frame) {
        EXPECT_TRUE(frame.create());
        view = new RecordingView();
        view->setFocusPolicy(Qt::StrongFocus);
        view->set_document(&document);
        frame.set_view(view);
        wheel = new CColorWheelWnd(frame.pane(ID_VIEW_RIGHT_PANEL)->widget());
        wheel->setGeometry(0, 0, 216, 360);
        frame.show();
        frame.activateWindow();
        QApplication::processEvents();
        qApp->installEventFilter(&filter);
        // The slider mode comes from the profile, which earlier tests may have left in RGB.
        if (wheel->mode() != CColorWheelWnd::slider_hsl) {
            const ColorWheelLayout layout = compute_color_wheel_layout(216, 360, 0.0f, false);
            click(layout.hsl_label.center().toPoint());
        }
    }
    ~FrameWithWheel() { qApp->removeEventFilter(&filter); }

    void click(QPoint point) {
        for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
            QMouseEvent event(
                type, QPointF(point), wheel->mapToGlobal(QPointF(point)), Qt::LeftButton,
                type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
            QApplication::sendEvent(wheel, &event);
        }
        QApplication::processEvents();
    }
    // Sends a key to the focus widget as the platform would.
    void press(int key, const QString& text = QString()) {
        QWidget* focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr);
        QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier, text);
        QApplication::sendEvent(focus, &event);
    }
    void type_digits(const char* digits) {
        for (const char* digit = digits; *digit; ++digit)
            press(Qt::Key_0 + (*digit - '0'), QString(QChar(*digit)));
    }

    FakeDocument document;
    NoCommands target;
    CMainFrame frame;
    KeyFilter filter;
    RecordingView* view = nullptr;
    CColorWheelWnd* wheel = nullptr;
};

TEST(ColorWheelTyping, DigitsInAValueBoxSetTheHueNotThePreset) {
    FrameWithWheel fixture;
    fixture.wheel->set_rgb(255, 0, 0);
    const ColorWheelLayout layout = compute_color_wheel_layout(216, 360, 0.0f, false);
    const QPoint box(static_cast<int>(layout.box_x) + 21, static_cast<int>(layout.row_y[0]));

    // The wheel has the focus but is not typing: a digit is the view's.
    fixture.wheel->setFocus();
    QApplication::processEvents();
    ASSERT_EQ(QApplication::focusWidget(), fixture.wheel);
    fixture.type_digits("3");
    ASSERT_EQ(fixture.view->keys.size(), 1u);
    EXPECT_EQ(fixture.view->keys[0].virtual_key, '3');

    fixture.view->keys.clear();
    fixture.click(box);
    ASSERT_EQ(QApplication::focusWidget(), fixture.wheel);
    fixture.type_digits("200");
    fixture.press(Qt::Key_Return);
    EXPECT_TRUE(fixture.view->keys.empty());
    EXPECT_FLOAT_EQ(fixture.wheel->hsl().hue, 200.0f);

    // Typing ends with the commit, and digits go to the view again.
    fixture.type_digits("5");
    EXPECT_EQ(fixture.view->keys.size(), 1u);
}

TEST(ColorWheelTyping, LosingTheFocusCommits) {
    FrameWithWheel fixture;
    fixture.wheel->set_rgb(255, 0, 0);
    const ColorWheelLayout layout = compute_color_wheel_layout(216, 360, 0.0f, false);
    fixture.click(QPoint(static_cast<int>(layout.box_x) + 21, static_cast<int>(layout.row_y[0])));
    fixture.type_digits("90");
    fixture.view->setFocus();
    QApplication::processEvents();
    EXPECT_FLOAT_EQ(fixture.wheel->hsl().hue, 90.0f);
    EXPECT_EQ(fixture.wheel->typing_row(), 0);
    EXPECT_TRUE(fixture.view->keys.empty());
}

// With a gate that says no (the palette's while a note is in its edit), a click on the ring, the
// triangle, a bar or a mode label changes the colour and leaves the focus where it was, and Qt
// gives the wheel none of its own accord on a click; a click into a value box takes it, since
// the box takes the digits. With the gate saying yes, any click takes the focus.
TEST(ColorWheelTyping, AGateKeepsTheFocusOffTheWheelExceptForAValueBox) {
    FrameWithWheel fixture;
    bool allow = false;
    fixture.wheel->set_click_focus_gate([&] { return allow; });
    EXPECT_FALSE(fixture.wheel->focusPolicy() & Qt::ClickFocus);
    EXPECT_TRUE(fixture.wheel->focusPolicy() & Qt::TabFocus);
    fixture.wheel->set_rgb(200, 40, 40);
    const ColorWheelLayout layout =
        compute_color_wheel_layout(216, 360, fixture.wheel->hsl().hue, false);
    const float ring = (layout.inner_radius + layout.outer_radius) / 2;
    const QPointF centroid = (layout.vertices[0] + layout.vertices[1] + layout.vertices[2]) / 3.0;
    struct Case {
        const char* name;
        QPoint point;
    };
    const Case cases[] = {
        {"the ring", (layout.centre + QPointF(0, ring)).toPoint()},
        {"the triangle", centroid.toPoint()},
        {"a bar", QPoint(static_cast<int>(layout.bar_x + layout.bar_width / 2),
                         static_cast<int>(layout.row_y[2]))},
        {"a mode label", layout.rgb_label.center().toPoint()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fixture.view->setFocus();
        QApplication::processEvents();
        const Rgb before = fixture.wheel->rgb();
        const int mode = fixture.wheel->mode();
        fixture.click(c.point);
        EXPECT_EQ(QApplication::focusWidget(), fixture.view);
        EXPECT_TRUE(fixture.wheel->rgb() != before || fixture.wheel->mode() != mode)
            << "the click did its work";
    }
    const QPoint box(static_cast<int>(layout.box_x) + 21, static_cast<int>(layout.row_y[0]));
    fixture.view->setFocus();
    fixture.click(box);
    EXPECT_EQ(QApplication::focusWidget(), fixture.wheel);
    EXPECT_EQ(fixture.wheel->typing_row(), 1);
    fixture.press(Qt::Key_Escape);

    allow = true;
    fixture.view->setFocus();
    fixture.click(cases[0].point);
    EXPECT_EQ(QApplication::focusWidget(), fixture.wheel);
    fixture.wheel->set_click_focus_gate({});
    EXPECT_EQ(fixture.wheel->focusPolicy(), Qt::StrongFocus);
    // The slider mode is kept in the profile; later tests start from HSL.
    fixture.click(layout.hsl_label.center().toPoint());
}

}  // namespace
