#include "app/shell/jog_wheel.h"

#include "foundation/window_dpi.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QImage>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

struct Step {
    int delta;
    bool committed;
    bool operator==(const Step&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Step& step) {
    return out << "(" << step.delta << ", " << step.committed << ")";
}

// Sets DRAWMERE_DPI_SCALE for one test and puts the test program's 1 back.
class ScopedDpiScale {
public:
    explicit ScopedDpiScale(const char* scale) {
        setenv("DRAWMERE_DPI_SCALE", scale, 1);
        reset_dpi_override_cache();
    }
    ~ScopedDpiScale() {
        setenv("DRAWMERE_DPI_SCALE", "1", 1);
        reset_dpi_override_cache();
    }
};

// A wheel whose owner records every steps message and, like the palette,
// reports the accumulated count back.
struct WheelFixture {
    WheelFixture() {
        wheel.resize(120, 24);
        wheel.set_steps_handler([this](int delta, bool committed) {
            received.push_back({delta, committed});
            total += delta;
            wheel.set_steps(total);
        });
    }
    void mouse(QEvent::Type type, int x, Qt::MouseButton button, Qt::MouseButtons buttons) {
        QMouseEvent event(type, QPointF(x, 12), wheel.mapToGlobal(QPointF(x, 12)), button, buttons,
                          Qt::NoModifier);
        QApplication::sendEvent(&wheel, &event);
    }
    void press(int x) { mouse(QEvent::MouseButtonPress, x, Qt::LeftButton, Qt::LeftButton); }
    void move(int x) { mouse(QEvent::MouseMove, x, Qt::NoButton, Qt::LeftButton); }
    void release(int x) { mouse(QEvent::MouseButtonRelease, x, Qt::LeftButton, Qt::NoButton); }
    bool turn(int delta) {
        QWheelEvent event(QPointF(10, 12), wheel.mapToGlobal(QPointF(10, 12)), QPoint(),
                          QPoint(0, delta), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        event.ignore();
        QApplication::sendEvent(&wheel, &event);
        return event.isAccepted();
    }

    CJogWheel wheel;
    std::vector<Step> received;
    int total = 0;
};

TEST(JogWheel, DragsSendWholeStepsThenACommit) {
    struct Case {
        const char* name;
        const char* dpi_scale;
        std::vector<int> moves;  // pointer x after a press at 50
        std::vector<Step> expected;
    };
    const std::vector<Step> ten_single_steps(10, Step{1, false});
    std::vector<Step> ten_then_commit = ten_single_steps;
    ten_then_commit.push_back({0, true});
    std::vector<int> every_pixel;
    for (int x = 51; x <= 70; ++x) every_pixel.push_back(x);
    const Case cases[] = {
        {"8 px per step, moved pixel by pixel",
         "1",
         every_pixel,
         {{1, false}, {1, false}, {0, true}}},
        {"a quarter scale steps every 2 px", "0.25", every_pixel, ten_then_commit},
        {"a quarter scale in one move", "0.25", {70}, {{10, false}, {0, true}}},
        {"back past the start",
         "1",
         {67, 42, 33, 30},
         {{2, false}, {-3, false}, {-1, false}, {0, true}}},
        {"a part step is no step", "1", {57, 44}, {{0, true}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedDpiScale scale(c.dpi_scale);
        WheelFixture fixture;
        fixture.press(50);
        for (int x : c.moves) fixture.move(x);
        fixture.release(c.moves.back());
        EXPECT_EQ(fixture.received, c.expected);
        EXPECT_FALSE(fixture.wheel.is_dragging());
    }
}

TEST(JogWheel, TheDrumFollowsThePointerAndSettlesOnTheOwnersCount) {
    WheelFixture fixture;
    // An owner that clamps: it never goes past one step.
    fixture.wheel.set_steps_handler([&](int delta, bool committed) {
        fixture.received.push_back({delta, committed});
        fixture.wheel.set_steps(std::min(fixture.total += delta, 1));
    });
    fixture.press(50);
    fixture.move(70);
    EXPECT_DOUBLE_EQ(fixture.wheel.position(), 2.5);  // following the pointer, not the owner
    EXPECT_EQ(fixture.wheel.reported_steps(), 1);
    fixture.release(70);
    EXPECT_DOUBLE_EQ(fixture.wheel.position(), 1.0);
}

TEST(JogWheel, MouseWheelNotchesAreCommittedSteps) {
    struct Case {
        int delta;
        std::vector<Step> expected;
    };
    const Case cases[] = {
        {120, {{1, true}}}, {-240, {{-2, true}}}, {60, {}}, {-119, {}}, {360, {{3, true}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.delta);
        WheelFixture fixture;
        EXPECT_TRUE(fixture.turn(c.delta));
        EXPECT_EQ(fixture.received, c.expected);
    }
}

TEST(JogWheel, ADisabledWheelTakesNoInput) {
    WheelFixture fixture;
    fixture.wheel.set_enabled(false);
    EXPECT_FALSE(fixture.turn(120));  // left to the palette, which scrolls
    fixture.press(50);
    fixture.move(90);
    fixture.release(90);
    EXPECT_TRUE(fixture.received.empty());
    EXPECT_EQ(fixture.wheel.cursor().shape(), Qt::ArrowCursor);
    fixture.wheel.set_enabled(true);
    EXPECT_EQ(fixture.wheel.cursor().shape(), Qt::SizeHorCursor);
}

TEST(JogWheel, DisablingMidDragEndsItWithoutACommit) {
    WheelFixture fixture;
    fixture.press(50);
    fixture.move(60);
    fixture.wheel.set_enabled(false);
    EXPECT_FALSE(fixture.wheel.is_dragging());
    fixture.wheel.set_enabled(true);
    fixture.move(90);
    fixture.release(90);
    EXPECT_EQ(fixture.received, (std::vector<Step>{{1, false}}));
}

// A drag whose release the wheel never sees ends without a commit, and the owner hears that it
// was lost, so that it drops the steps the drag held; the drum goes back to the owner's count,
// and a release that comes later commits nothing. Each way the release can go elsewhere: a
// modal window or a popup takes the pointer (real ones, shown while the button is down), the
// wheel is hidden or disabled, a pointer event finds the button up (here Qt knows of no button
// down, as after a release the wheel did not see), or the next press finds the drag running.
TEST(JogWheel, ADragThatLosesItsReleaseEndsWithoutACommit) {
    struct Case {
        const char* name;
        std::function<void(WheelFixture&)> lose;
        bool new_drag = false;  // the losing event starts a drag of its own
    };
    const auto send = [](WheelFixture& fixture, QEvent::Type type) {
        QEvent event(type);
        QApplication::sendEvent(&fixture.wheel, &event);
    };
    const Case cases[] = {
        {"a modal window opens",
         [](WheelFixture&) {
             QDialog dialog;
             dialog.setModal(true);
             QTimer::singleShot(0, &dialog, &QDialog::reject);
             dialog.exec();
         }},
        {"a popup menu opens",
         [](WheelFixture&) {
             QMenu menu;
             menu.addAction(QStringLiteral("Undo"));
             menu.popup(QPoint(200, 200));
             ASSERT_EQ(QApplication::activePopupWidget(), &menu);
             menu.close();
         }},
        {"a list's drop-down opens",
         [](WheelFixture&) {
             QComboBox list;
             list.addItems({QStringLiteral("Off"), QStringLiteral("Inertia")});
             list.show();
             list.showPopup();
             ASSERT_NE(QApplication::activePopupWidget(), nullptr);
             list.hidePopup();
         }},
        {"the wheel is hidden, then shown again",
         [](WheelFixture& fixture) {
             fixture.wheel.hide();
             QApplication::processEvents();
             fixture.wheel.show();
         }},
        {"the wheel is disabled, then enabled again",
         [](WheelFixture& fixture) {
             fixture.wheel.set_enabled(false);
             fixture.wheel.set_enabled(true);
         }},
        {"a move without the button",
         [](WheelFixture& fixture) {
             fixture.mouse(QEvent::MouseMove, 80, Qt::NoButton, Qt::NoButton);
         }},
        {"the pointer leaves, the button up", [&](WheelFixture& f) { send(f, QEvent::Leave); }},
        {"the pointer comes back, the button up", [&](WheelFixture& f) { send(f, QEvent::Enter); }},
        {"the window loses its activation, the button up",
         [&](WheelFixture& f) { send(f, QEvent::WindowDeactivate); }},
        {"the next press", [](WheelFixture& fixture) { fixture.press(70); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WheelFixture fixture;
        int lost = 0;
        fixture.wheel.set_drag_lost_handler([&] {
            ++lost;
            // The owner drops the held steps and reports none.
            fixture.total = 0;
            fixture.wheel.set_steps(0);
        });
        fixture.wheel.show();
        fixture.press(50);
        fixture.move(70);
        ASSERT_EQ(fixture.received, (std::vector<Step>{{2, false}}));
        c.lose(fixture);
        if (HasFatalFailure()) return;
        EXPECT_EQ(lost, 1);
        EXPECT_EQ(fixture.wheel.is_dragging(), c.new_drag);
        EXPECT_DOUBLE_EQ(fixture.wheel.position(), 0.0) << "the drum on the owner's count";
        // Later moves and the release step and commit nothing, except in a new drag.
        fixture.move(90);
        fixture.release(90);
        const std::vector<Step> expected =
            c.new_drag ? std::vector<Step>{{2, false}, {2, false}, {0, true}}
                       : std::vector<Step>{{2, false}};
        EXPECT_EQ(fixture.received, expected);
        EXPECT_EQ(lost, 1);
        EXPECT_DOUBLE_EQ(fixture.wheel.position(), fixture.total);
    }
}

// Without a drag, popups, crossings and hiding leave the wheel and its owner alone.
TEST(JogWheel, OutsideADragNothingIsLost) {
    WheelFixture fixture;
    int lost = 0;
    fixture.wheel.set_drag_lost_handler([&] { ++lost; });
    fixture.wheel.show();
    fixture.press(50);
    fixture.move(66);
    fixture.release(66);
    QMenu menu;
    menu.addAction(QStringLiteral("Undo"));
    menu.popup(QPoint(200, 200));
    menu.close();
    for (const QEvent::Type type : {QEvent::Enter, QEvent::Leave, QEvent::WindowDeactivate}) {
        QEvent event(type);
        QApplication::sendEvent(&fixture.wheel, &event);
    }
    fixture.wheel.hide();
    fixture.wheel.set_enabled(false);
    QApplication::processEvents();
    EXPECT_EQ(lost, 0);
    EXPECT_EQ(fixture.received, (std::vector<Step>{{2, false}, {0, true}}));
}

TEST(JogWheel, Geometry) {
    struct Case {
        double scale;
        int pixels_per_step;
        int margin;
    };
    const Case cases[] = {{1.0, 8, 2}, {0.25, 2, 1}, {0.1, 2, 1}, {1.5, 12, 3}, {2.0, 16, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scale);
        EXPECT_EQ(jog_pixels_per_step(c.scale), c.pixels_per_step);
        EXPECT_EQ(jog_drum_rect(QRect(0, 0, 100, 24), c.scale),
                  QRect(0, c.margin, 100, 24 - 2 * c.margin));
    }
}

TEST(JogWheel, RidgesSlideWithThePositionAndEveryFifthIsHeavy) {
    const QRect drum(0, 2, 120, 20);
    // Radius 60, pitch 9: K = lround(60 pi / 9) = 21 ridges either side.
    const std::vector<JogRidge> at_zero = jog_wheel_ridges(drum, 0.0, true, 1.0);
    ASSERT_FALSE(at_zero.empty());
    // k = 0 faces the viewer in the middle: major, darkest, full width.
    const auto middle = std::find_if(at_zero.begin(), at_zero.end(),
                                     [](const JogRidge& ridge) { return ridge.x == 60; });
    ASSERT_NE(middle, at_zero.end());
    EXPECT_TRUE(middle->major);
    EXPECT_EQ(middle->grey, 60);
    EXPECT_EQ(middle->inset, 1);
    // Ridges run from left to right and crowd towards the edges.
    for (size_t i = 1; i < at_zero.size(); ++i) EXPECT_GT(at_zero[i].x, at_zero[i - 1].x);
    const int first_gap = at_zero[1].x - at_zero[0].x;
    const int middle_gap = (middle + 1)->x - middle->x;
    EXPECT_LT(first_gap, middle_gap);
    size_t majors = 0;
    for (const JogRidge& ridge : at_zero) majors += ridge.major;
    EXPECT_GE(majors, 3u);

    // Half a step on, the middle ridge has moved right by r sin(pi / 42).
    const std::vector<JogRidge> at_half = jog_wheel_ridges(drum, 0.5, true, 1.0);
    EXPECT_TRUE(std::any_of(at_half.begin(), at_half.end(),
                            [](const JogRidge& ridge) { return ridge.major && ridge.x == 64; }));
    // Disabled ridges are lighter.
    for (const JogRidge& ridge : jog_wheel_ridges(drum, 0.0, false, 1.0)) {
        EXPECT_GE(ridge.grey, 150);
        EXPECT_LE(ridge.grey, 240);
    }
    // Negative positions keep every fifth ridge major (k = -5 at the centre).
    const std::vector<JogRidge> at_minus_five = jog_wheel_ridges(drum, -5.0, true, 1.0);
    EXPECT_TRUE(std::any_of(at_minus_five.begin(), at_minus_five.end(),
                            [](const JogRidge& ridge) { return ridge.major && ridge.x == 60; }));
}

TEST(JogWheel, NarrowDrumsPaint) {
    struct Case {
        int width;
        int height;
    };
    const Case cases[] = {{1, 24}, {2, 24}, {3, 5}, {40, 2}, {0, 24}};
    const QColor face(200, 0, 200);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        QImage image(std::max(c.width, 1), c.height, QImage::Format_RGB32);
        image.fill(Qt::black);
        QPainter painter(&image);
        paint_jog_wheel(painter, QRect(0, 0, c.width, c.height), face, 3.3, true, 1.0);
        painter.end();
        if (c.width == 0) continue;
        // The background shows above the drum; the drum (its border only, as
        // thin as this) is drawn below it.
        EXPECT_EQ(image.pixelColor(0, 0), face);
        if (c.height > 4) {
            EXPECT_EQ(image.pixelColor(0, 2), QColor(120, 132, 148));
        }
    }
}

TEST(JogWheel, LooksLikeARibbedDrum) {
    CJogWheel wheel;
    wheel.resize(160, 26);
    wheel.set_steps(3);
    const QImage image = wheel.grab().toImage();
    const char* out = std::getenv("DRAWMERE_WIDGET_SHOTS");
    if (out) image.save(QString::fromUtf8(out) + QStringLiteral("/jog_wheel.png"));
    // Ridges make dark columns inside the light drum.
    int dark_columns = 0;
    for (int x = 1; x < 159; ++x) dark_columns += qGray(image.pixel(x, 13)) < 170;
    int brightest = 0;
    for (int x = 1; x < 159; ++x) brightest = std::max(brightest, qGray(image.pixel(x, 13)));
    EXPECT_GE(dark_columns, 10);
    EXPECT_GT(brightest, 230);
}

}  // namespace
