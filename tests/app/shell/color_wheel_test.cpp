/*
 * Tests the colour wheel from its arithmetic up to the live widget: the conversions between HSL
 * and bytes, the layout with the images drawn from it, and the answers to mouse and keys. The
 * fixture sends events straight to a wheel of fixed size, finds its targets from the layout for
 * the current hue, and records the drag code and bytes at each change it is told of. The slider
 * mode lives in the settings and passes from one widget to the next, so tests that depend on it
 * set it first. Setting the mode also empties the recorded changes, so later counts start at zero.
 */
#include "app/shell/color_wheel.h"

#include "foundation/window_dpi.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QSettings>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

// Colours are compared as text so that a failure prints the channels readably. Eight digits and
// the terminator fit in the 16 bytes.
std::string hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%08X", value);
    return text;
}

TEST(ColorWheelColors, HslToArgb) {
    struct Case {
        float hue, saturation, lightness;
        uint32_t expected;
    };
    // Channels are truncated, not rounded: 0.5 * 255 = 127.5 gives 7F. For (200, 0.85, 0.45) the
    // chroma is 0.9 * 0.85 = 0.765, so the largest channel is 0.45 + 0.3825 = 0.8325, or 212 (D4),
    // and the smallest 0.0675, or 17 (11). Hues wrap, so -120 equals 240. Saturation 2 counts as
    // 1, and lightness -0.5 as 0.
    const Case cases[] = {
        {0, 1, 0.5f, 0xFFFF0000},   {120, 1, 0.5f, 0xFF00FF00},     {240, 1, 0.5f, 0xFF0000FF},
        {360, 1, 0.5f, 0xFFFF0000}, {-120, 1, 0.5f, 0xFF0000FF},    {200, 0.85f, 0.45f, 0xFF1193D4},
        {77, 0, 0.5f, 0xFF7F7F7F},  {300, 1e-7f, 0.2f, 0xFF333333}, {10, 1, 1, 0xFFFFFFFF},
        {10, 1, 0, 0xFF000000},     {30, 2, 0.5f, 0xFFFF7F00},      {0, 1, -0.5f, 0xFF000000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.hue) + ", " + std::to_string(c.saturation) + ", " +
                     std::to_string(c.lightness));
        EXPECT_EQ(hex(hsl_to_argb(c.hue, c.saturation, c.lightness)), hex(c.expected));
    }
}

TEST(ColorWheelColors, RgbToHsl) {
    struct Case {
        uint8_t r, g, b;
        float hue, saturation, lightness;
    };
    // Greys have no hue and report 0 for hue and saturation. For (255, 128, 128) the lightness is
    // (1 + 0.50196) / 2 = 0.75098, and the channel spread of 0.49804 is the largest possible
    // there, so the saturation is 1.
    const Case cases[] = {
        {128, 128, 128, 0, 0, 128 / 255.0f},
        {0, 0, 0, 0, 0, 0},
        {255, 255, 255, 0, 0, 1},
        {255, 0, 0, 0, 1, 0.5f},
        {0, 0, 255, 240, 1, 0.5f},
        {255, 0, 255, 300, 1, 0.5f},
        {0, 255, 0, 120, 1, 0.5f},
        {255, 128, 128, 0, 1, 0.75098f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.r) + ", " + std::to_string(c.g) + ", " + std::to_string(c.b));
        const Hsl hsl = rgb_to_hsl(c.r, c.g, c.b);
        EXPECT_NEAR(hsl.hue, c.hue, 1e-3);
        EXPECT_NEAR(hsl.saturation, c.saturation, 1e-5);
        EXPECT_NEAR(hsl.lightness, c.lightness, 1e-5);
    }
    // The conversions truncate, so many byte colours do not come back; the
    // wheel keeps the bytes themselves for that reason.
    const Hsl back = rgb_to_hsl(17, 147, 212);
    EXPECT_EQ(hex(hsl_to_argb(back.hue, back.saturation, back.lightness)), "FF1092D4");
}

TEST(ColorWheelGeometry, HeightForWidth) {
    struct Case {
        int width;
        int height;
    };
    // The heights fit 0.92 * width + 144, rounded, with widths below 16 treated as 16: 216 gives
    // 342.72, so 343, and 0 gives 158.72, so 159.
    const Case cases[] = {{-5, 159}, {0, 159}, {16, 159}, {17, 160}, {216, 343}, {300, 420}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        EXPECT_EQ(CColorWheelWnd::height_for_width(c.width), c.height);
    }
}

TEST(ColorWheelGeometry, LayoutAtTwoSizes) {
    struct Case {
        int width, height;
        float outer, centre_y, first_row;
        float bar_width, box_x;
    };
    // The radii fit 0.46 times a side: 200 * 0.46 = 92 for the tall window, and 150 * 0.46 = 69 at
    // the floor. In both cases the centre lies 30 px below the ring's radius, the bar is 70 px
    // narrower than the window, and the value box starts 44 px from the right edge.
    const Case cases[] = {
        // Tall: the width limits the ring.
        {216, 360, 92.0f, 122.0f, 92.0f + 122.0f + 12.0f + 35.0f, 146.0f, 172.0f},
        // Short and wide: the ring keeps its 150 px floor; rows start at 180.
        {400, 200, 69.0f, 99.0f, 215.0f, 330.0f, 356.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        const ColorWheelLayout layout = compute_color_wheel_layout(c.width, c.height, 0.0f, true);
        EXPECT_FLOAT_EQ(layout.outer_radius, c.outer);
        EXPECT_FLOAT_EQ(layout.inner_radius, 0.7f * c.outer);
        // The triangle keeps 4 px clear of the ring: 64.4 - 4 = 60.4 for the tall window.
        EXPECT_FLOAT_EQ(layout.triangle_radius, 0.7f * c.outer - 4.0f);
        EXPECT_DOUBLE_EQ(layout.centre.x(), c.width / 2.0);
        EXPECT_FLOAT_EQ(static_cast<float>(layout.centre.y()), c.centre_y);
        // The slider rows are 26 px apart: 261, 287 and 313 for the tall window.
        for (int k = 0; k < 3; ++k) EXPECT_FLOAT_EQ(layout.row_y[k], c.first_row + 26.0f * k);
        EXPECT_FLOAT_EQ(layout.bar_width, c.bar_width);
        EXPECT_FLOAT_EQ(layout.box_x, c.box_x);
        EXPECT_FLOAT_EQ(static_cast<float>(layout.hsl_label.top()), c.first_row - 37.0f);
        EXPECT_EQ(layout.previous_swatch, QPointF(36.35, 36.35));
        // Hue 0 puts the hue vertex to the right, then white and black clockwise.
        EXPECT_NEAR(layout.vertices[0].x(), c.width / 2.0 + layout.triangle_radius, 1e-4);
        EXPECT_NEAR(layout.vertices[1].y(), c.centre_y + layout.triangle_radius * std::sqrt(0.75),
                    1e-3);
    }
    EXPECT_EQ(compute_color_wheel_layout(216, 360, 0, false).previous_swatch, QPointF(25.5, 25.5));
}

TEST(ColorWheelGeometry, ThemeChoice) {
    struct Case {
        int r, g, b;
        bool dark;
    };
    // For greys the switch lies between 140, still dark, and 141, already light.
    const Case cases[] = {
        {240, 240, 240, false}, {40, 43, 49, true},    {0, 0, 0, true},
        {255, 255, 255, false}, {140, 140, 140, true}, {141, 141, 141, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.r) + ", " + std::to_string(c.g) + ", " + std::to_string(c.b));
        // Compares addresses: the function has to return one of the two shared themes, not a copy
        // with equal colours.
        EXPECT_EQ(&color_wheel_theme_for_background(c.r, c.g, c.b),
                  c.dark ? &color_wheel_dark_theme : &color_wheel_light_theme);
    }
    CColorWheelWnd wheel;
    // A new wheel starts with the dark theme until it is told its background.
    EXPECT_EQ(wheel.colors()[0], 0xFF282B31u);
    wheel.set_theme_from_background(240, 240, 240);
    EXPECT_EQ(wheel.colors()[0], 0xFFF4F5F8u);
}

TEST(ColorWheelGeometry, RingAndTriangleImages) {
    const ColorWheelLayout layout = compute_color_wheel_layout(216, 360, 0.0f, false);
    const QImage ring = render_hue_ring(216, 360, layout);
    // Halfway between the edges, (64.4 + 92) / 2 = 78.2 px out, so the samples stay clear of the
    // soft or transparent rims.
    const double middle = (layout.inner_radius + layout.outer_radius) / 2.0;
    const auto ring_at = [&](double degrees) {
        const double radians = degrees * M_PI / 180.0;
        return ring.pixel(static_cast<int>(layout.centre.x() + std::cos(radians) * middle),
                          static_cast<int>(layout.centre.y() + std::sin(radians) * middle));
    };
    EXPECT_EQ(qAlpha(ring_at(0.5)), 255);
    // The sample falls on a whole pixel that is not exactly on the angle asked for, so the
    // channels are given some room.
    EXPECT_GT(qRed(ring_at(0.5)), 250);
    EXPECT_LT(qGreen(ring_at(0.5)), 10);
    EXPECT_EQ(qAlpha(ring_at(120)), 255);
    EXPECT_GT(qGreen(ring_at(120)), 250);
    EXPECT_EQ(qAlpha(ring.pixel(108, 122)), 0);  // the hole
    EXPECT_EQ(qAlpha(ring.pixel(0, 0)), 0);

    const QImage triangle = render_hsl_triangle(216, 360, layout, 0.0f);
    // At the centroid every vertex weighs a third: (255 + 255) / 3 red.
    const QPointF centroid = (layout.vertices[0] + layout.vertices[1] + layout.vertices[2]) / 3.0;
    // Rounded to a pixel near the true centroid, hence the tolerance of 3. Green gets 255 from the
    // white vertex alone: 255 / 3 = 85.
    const QRgb at_centroid = triangle.pixel(centroid.toPoint());
    EXPECT_EQ(qAlpha(at_centroid), 255);
    EXPECT_NEAR(qRed(at_centroid), 170, 3);
    EXPECT_NEAR(qGreen(at_centroid), 85, 3);
    // 62 px above the centre lies within the ring's hole, which reaches 64.4 px, but beyond the
    // triangle's radius of 60.4, so nothing is drawn there.
    EXPECT_EQ(qAlpha(triangle.pixel(108, 122 - 62)), 0);  // above the triangle, inside the ring
}

// A wheel of 216 x 360 whose owner records every change it is told of.
struct WheelFixture {
    WheelFixture() {
        wheel.resize(216, 360);
        // The handler holds the fixture's address, so a fixture must not be copied or moved. It
        // reads drag and bytes during the call, which gives their values at that moment and not at
        // the end of the gesture.
        wheel.set_changed_handler([this](CColorWheelWnd& sender) {
            changes.push_back({sender.drag(), sender.rgb()});
        });
    }
    // Worked out anew at each call, because the triangle's corners turn with the hue.
    ColorWheelLayout layout() const {
        return compute_color_wheel_layout(216, 360, wheel.hsl().hue, false);
    }
    void mouse(QEvent::Type type, QPointF point) {
        // Qt describes a move with the held button in the button set and none as the cause, and a
        // release with the cause named and the set empty. The event is built to match.
        const bool down = type != QEvent::MouseButtonRelease;
        QMouseEvent event(type, point, wheel.mapToGlobal(point),
                          type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                          down ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(&wheel, &event);
    }
    // The saved mode may be either one, so the label is clicked only when the mode differs.
    // Clearing afterwards drops whatever the click reported.
    void ensure_mode(int mode) {
        if (wheel.mode() != mode) click_mode(mode);
        changes.clear();
    }
    void press(QPointF point) { mouse(QEvent::MouseButtonPress, point); }
    void move(QPointF point) { mouse(QEvent::MouseMove, point); }
    void release(QPointF point) { mouse(QEvent::MouseButtonRelease, point); }
    void click(QPointF point) {
        press(point);
        release(point);
    }
    // Takes a row from 0 to 2 and aims 21 px into its value box, rounded down to a whole pixel.
    void click_value_box(int row) {
        const ColorWheelLayout current = layout();
        click(QPointF(std::floor(current.box_x + 21.0f), std::floor(current.row_y[row])));
    }
    void click_mode(int mode) {
        const ColorWheelLayout current = layout();
        // Mode 0 is HSL and any other value picks the RGB label.
        click((mode == 0 ? current.hsl_label : current.rgb_label).center().toPoint());
    }
    // Goes straight to the wheel, so no window has to be shown or have the focus.
    void key(int key, const QString& text = QString()) {
        QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier, text);
        QApplication::sendEvent(&wheel, &event);
    }
    // Understands digits, x, backspace, tab, return and escape. Other characters are skipped
    // without an error, so a new kind of key has to be added here before a case can use it.
    void type(const std::string& keys) {
        for (char character : keys) {
            if (character >= '0' && character <= '9')
                key(Qt::Key_0 + (character - '0'), QString(QChar(character)));
            else if (character == 'x')
                key(Qt::Key_X, QStringLiteral("x"));
            else if (character == '\b')
                key(Qt::Key_Backspace);
            else if (character == '\t')
                key(Qt::Key_Tab);
            else if (character == '\n')
                key(Qt::Key_Return);
            else if (character == '\x1b')
                key(Qt::Key_Escape);
        }
    }

    struct Change {
        int drag;
        Rgb rgb;
    };
    CColorWheelWnd wheel;
    std::vector<Change> changes;
};

TEST(ColorWheel, TheOwnerReadsTheBytesItSetForEveryColour) {
    CColorWheelWnd wheel;
    // Failures are counted and checked once at the end; a check in the loop could print millions
    // of lines.
    uint32_t wrong_bytes = 0;
    uint32_t previous_moved = 0;
    Rgb before = wheel.rgb();
    // Covers all 16,777,216 byte colours. The bytes have to be stored as given, since a round trip
    // through HSL would lose some of them.
    for (uint32_t value = 0; value < (1u << 24); ++value) {
        const Rgb color{static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 8),
                        static_cast<uint8_t>(value)};
        wheel.set_rgb(color.r, color.g, color.b);
        const Hsl previous = wheel.previous_hsl();
        // Setting the colour already held must not move it into the previous colour, so the value
        // read before and after this call has to agree.
        wheel.set_rgb(color.r, color.g, color.b);
        wrong_bytes += !(wheel.rgb() == color);
        const Hsl again = wheel.previous_hsl();
        previous_moved += again.hue != previous.hue || again.saturation != previous.saturation ||
                          again.lightness != previous.lightness;
        before = color;
    }
    EXPECT_EQ(wrong_bytes, 0u);
    EXPECT_EQ(previous_moved, 0u);
    // Shows that the loop really reached its last colour, white.
    EXPECT_TRUE(before == (Rgb{255, 255, 255}));
}

TEST(ColorWheel, SetRgbKeepsThePreviousColour) {
    CColorWheelWnd wheel;
    wheel.set_rgb(255, 0, 0);
    wheel.set_rgb(0, 0, 255);
    EXPECT_FLOAT_EQ(wheel.previous_hsl().hue, 0.0f);
    EXPECT_FLOAT_EQ(wheel.hsl().hue, 240.0f);
    // Blue again is no change, so the previous colour stays red. Had it been shifted once more,
    // both would read hue 240.
    wheel.set_rgb(0, 0, 255);
    EXPECT_FLOAT_EQ(wheel.previous_hsl().hue, 0.0f);
}

TEST(ColorWheel, ClicksOnTheRingEdges) {
    // 216 x 360: centre (108, 122), inner radius 64.4, outer 92; the ring
    // takes clicks from 63.4 to 93 px out.
    struct Case {
        int dx, dy;
        int expected_drag;
    };
    // With limits of 63.4 and 93, a press 64 px out hits and 63 misses; at the outer edge 93 still
    // hits and 94 misses. The last two cases test the inner limit straight up.
    const Case cases[] = {
        {64, 0, CColorWheelWnd::drag_ring},  {63, 0, CColorWheelWnd::drag_none},
        {93, 0, CColorWheelWnd::drag_ring},  {94, 0, CColorWheelWnd::drag_none},
        {0, -64, CColorWheelWnd::drag_ring}, {0, -63, CColorWheelWnd::drag_none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.dx) + ", " + std::to_string(c.dy));
        WheelFixture fixture;
        fixture.wheel.set_rgb(0, 255, 0);  // hue 120: the triangle points away from these
        fixture.press(QPointF(108 + c.dx, 122 + c.dy));
        EXPECT_EQ(fixture.wheel.drag(), c.expected_drag);
    }
}

TEST(ColorWheel, ClicksOnTheTriangleEdges) {
    // Pixels just outside the white-black edge: within 0.002 in weight they
    // still pick from the triangle.
    WheelFixture fixture;
    // At this size the triangle is 1.5 * 60.4 = 90.6 px high, so a weight of 0.002 is only about
    // 0.18 px. Suitable pixels therefore have to be searched for rather than written down.
    const ColorWheelLayout layout = fixture.layout();
    QPoint inside_tolerance(-1, -1);
    QPoint outside_tolerance(-1, -1);
    for (int y = 0; y < 360; ++y) {
        for (int x = 0; x < 216; ++x) {
            // The first weight belongs to the hue vertex. It is 0 on the white-black edge and
            // negative beyond it.
            const std::array<float, 3> w = triangle_weights(layout, QPointF(x, y));
            // Keeps to the middle of the edge; near a corner another weight could decide the
            // result.
            if (w[1] < 0.05f || w[2] < 0.05f) continue;
            // Both searches stay clear of the limit itself, at -0.0015 and -0.003, so float
            // rounding cannot tip a pixel to the other side.
            if (w[0] < 0.0f && w[0] >= -0.0015f) inside_tolerance = QPoint(x, y);
            if (w[0] < -0.003f && w[0] > -0.01f) outside_tolerance = QPoint(x, y);
        }
    }
    // Without a match the point would still be (-1, -1), and the presses below would test nothing.
    ASSERT_NE(inside_tolerance, QPoint(-1, -1));
    ASSERT_NE(outside_tolerance, QPoint(-1, -1));
    fixture.press(inside_tolerance);
    EXPECT_EQ(fixture.wheel.drag(), CColorWheelWnd::drag_triangle);
    fixture.release(inside_tolerance);
    // On the edge without the hue the saturation is gone.
    EXPECT_NEAR(fixture.wheel.hsl().saturation, 0.0f, 1e-6);
    fixture.press(outside_tolerance);
    EXPECT_EQ(fixture.wheel.drag(), CColorWheelWnd::drag_none);
}

TEST(ColorWheel, DragsSendEveryMoveAndOnceAtRelease) {
    struct Case {
        const char* name;
        int mode;
        std::function<QPointF(const ColorWheelLayout&, int step)> point;
        int expected_drag;
    };
    const Case cases[] = {
        {"ring", 0,
         [](const ColorWheelLayout& l, int step) {
             // The path starts 78 px out and moves down by 10 px a step. At step 3 it is hypot(78,
             // 30) = 83.6 px out, still between the ring's edges.
             return QPointF(l.centre.x() + 78, l.centre.y() + 10 * step);
         },
         CColorWheelWnd::drag_ring},
        {"triangle", 0,
         [](const ColorWheelLayout& l, int step) {
             const QPointF centroid = (l.vertices[0] + l.vertices[1] + l.vertices[2]) / 3.0;
             return (centroid + QPointF(step * 3, step * 2)).toPoint();
         },
         CColorWheelWnd::drag_triangle},
        {"hue slider", 0,
         [](const ColorWheelLayout& l, int step) {
             return QPointF(l.bar_x + 20 + 25 * step, std::floor(l.row_y[0]));
         },
         CColorWheelWnd::drag_first_row},
        {"lightness slider", 0,
         [](const ColorWheelLayout& l, int step) {
             // 6 px below the middle of the row, so this also shows that a slider can be caught
             // beside its centre line.
             return QPointF(l.bar_x + 30 + 20 * step, std::floor(l.row_y[2]) + 6);
         },
         CColorWheelWnd::drag_first_row + 2},
        {"green slider", 1,
         [](const ColorWheelLayout& l, int step) {
             return QPointF(l.bar_x + 10 + 30 * step, std::floor(l.row_y[1]));
         },
         CColorWheelWnd::drag_first_row + 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WheelFixture fixture;
        fixture.ensure_mode(c.mode);
        // The triangle turns with the hue; the points are taken at the press.
        const ColorWheelLayout layout = fixture.layout();
        fixture.press(c.point(layout, 0));
        EXPECT_EQ(fixture.wheel.drag(), c.expected_drag);
        for (int step = 1; step <= 3; ++step) fixture.move(c.point(layout, step));
        fixture.release(c.point(layout, 3));
        // One change for the press, three for the moves and one for the release.
        ASSERT_EQ(fixture.changes.size(), 5u);
        for (size_t i = 0; i < 4; ++i) EXPECT_EQ(fixture.changes[i].drag, c.expected_drag);
        // By the time the release is reported the drag has ended, which lets an owner tell the
        // final colour from the passing ones.
        EXPECT_EQ(fixture.changes[4].drag, 0);
        // Every step changed the colour the owner reads, and the bytes are
        // those of the colour the wheel holds.
        for (size_t i = 1; i < 4; ++i)
            EXPECT_FALSE(fixture.changes[i].rgb == fixture.changes[i - 1].rgb) << i;
        // HSL mode only: there the bytes come from the HSL colour. In RGB mode the bytes are set
        // directly, and converting back could give a value one lower.
        if (c.mode == 0) {
            const Hsl hsl = fixture.wheel.hsl();
            EXPECT_TRUE(fixture.wheel.rgb() ==
                        rgb_of_argb(hsl_to_argb(hsl.hue, hsl.saturation, hsl.lightness)));
        }
    }
}

TEST(ColorWheel, TypedValues) {
    struct Case {
        const char* name;
        int mode;
        int row;  // 0..2
        std::string keys;
        std::function<bool(const CColorWheelWnd&)> check;
        size_t changes;  // one per commit
    };
    const auto near = [](float a, float b) { return std::fabs(a - b) < 1e-5f; };
    // Hue is typed in degrees, saturation and lightness in percent, and RGB as bytes, with values
    // over the maximum cut to it. The first key replaces the shown value, and backspace as the
    // first key empties the box, which commits as 0. In the last case the first tab commits blue 9
    // and moves to red, and the second commits red and moves to green: two changes, with typing
    // row 2.
    const Case cases[] = {
        {"hue 400 is 360", 0, 0, "400\n",
         [&](const CColorWheelWnd& w) { return near(w.hsl().hue, 360.0f); }, 1},
        {"saturation 150 is 100", 0, 1, "150\n",
         [&](const CColorWheelWnd& w) { return near(w.hsl().saturation, 1.0f); }, 1},
        {"lightness 40", 0, 2, "40\n",
         [&](const CColorWheelWnd& w) { return near(w.hsl().lightness, 0.4f); }, 1},
        {"red 999 is 255", 1, 0, "999\n", [](const CColorWheelWnd& w) { return w.rgb().r == 255; },
         1},
        {"a fourth digit is ignored", 1, 1, "1234\n",
         [](const CColorWheelWnd& w) { return w.rgb().g == 123; }, 1},
        // The conversions bring (17, 147, 212) back as (16, 146, 212).
        {"red 17 stays 17", 1, 0, "17\n",
         [](const CColorWheelWnd& w) {
             // Committing one channel leaves the other two bytes alone; going through HSL would
             // have changed red and green.
             return w.rgb() == Rgb{17, 147, 212};
         },
         1},
        {"empty is 0", 1, 2, "\b\n", [](const CColorWheelWnd& w) { return w.rgb().b == 0; }, 1},
        {"backspace after typing", 0, 0, "123\b\n",
         [&](const CColorWheelWnd& w) { return near(w.hsl().hue, 12.0f); }, 1},
        {"letters are ignored", 0, 0, "9x0\n",
         [&](const CColorWheelWnd& w) { return near(w.hsl().hue, 90.0f); }, 1},
        {"escape changes nothing", 0, 0, "35\x1b",
         [&](const CColorWheelWnd& w) { return near(w.hsl().hue, 200.0f) && w.rgb().b == 212; }, 0},
        {"tab from lightness wraps to hue", 0, 2, "50\t7\n",
         [&](const CColorWheelWnd& w) {
             // Tab commits lightness 50 and return commits hue 7, hence two changes.
             return near(w.hsl().lightness, 0.5f) && near(w.hsl().hue, 7.0f);
         },
         2},
        {"tab from blue wraps to red", 1, 2, "9\t\t",
         [](const CColorWheelWnd& w) { return w.rgb().b == 9 && w.typing_row() == 2; }, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WheelFixture fixture;
        fixture.ensure_mode(c.mode);
        fixture.click_value_box(c.row);
        // The typing row counts from 1, and 0 means that nothing is being typed.
        EXPECT_EQ(fixture.wheel.typing_row(), c.row + 1);
        // The same state is also offered as a widget property, which has to rise and fall with the
        // typing row.
        EXPECT_TRUE(fixture.wheel.property("drawmere_typing").toBool());
        fixture.changes.clear();
        fixture.type(c.keys);
        EXPECT_TRUE(c.check(fixture.wheel));
        // Return and escape end typing. The case that ends with a tab leaves a box open, and its
        // own check looks at the row.
        if (c.keys.back() == '\n' || c.keys.back() == '\x1b') {
            EXPECT_EQ(fixture.wheel.typing_row(), 0);
            EXPECT_FALSE(fixture.wheel.property("drawmere_typing").toBool());
        }
        EXPECT_EQ(fixture.changes.size(), c.changes);
    }
}

TEST(ColorWheel, ClicksElsewhereCommitTypedValues) {
    WheelFixture fixture;
    fixture.ensure_mode(0);
    fixture.click_value_box(0);
    fixture.type("45");
    // The click first commits 45 to the hue and then opens the saturation box, so the typing row
    // becomes 2.
    fixture.click_value_box(1);  // another box commits the first
    EXPECT_FLOAT_EQ(fixture.wheel.hsl().hue, 45.0f);
    EXPECT_EQ(fixture.wheel.typing_row(), 2);
    fixture.type("3");
    fixture.click_mode(0);  // the active mode's label only commits
    EXPECT_FLOAT_EQ(fixture.wheel.hsl().saturation, 0.03f);
    EXPECT_EQ(fixture.wheel.mode(), 0);
    fixture.click_value_box(2);
    fixture.type("7");
    // The wheel is never shown and so has no real focus to lose; the event is sent by hand.
    QFocusEvent focus_out(QEvent::FocusOut, Qt::OtherFocusReason);
    QApplication::sendEvent(&fixture.wheel, &focus_out);
    EXPECT_FLOAT_EQ(fixture.wheel.hsl().lightness, 0.07f);
    // One for each committed value: 45, 3 and 7. Opening a box reports nothing.
    EXPECT_EQ(fixture.changes.size(), 3u);
}

TEST(ColorWheel, TheModeSurvivesANewWidget) {
    {
        // The block ends the first wheel's life, so the next one can know the mode only from the
        // settings.
        WheelFixture fixture;
        fixture.ensure_mode(0);
        fixture.click_value_box(0);
        fixture.click_mode(1);
        EXPECT_EQ(fixture.wheel.mode(), 1);
        EXPECT_EQ(fixture.wheel.typing_row(), 0);  // switching modes ends typing
    }
    // Organisation, application and key have to match what the wheel writes. QSettings objects for
    // one place in the same process see each other's changes at once.
    QSettings profile(QStringLiteral("Tarnwick"), QStringLiteral("DrawmereTemplate"));
    EXPECT_EQ(profile.value(QStringLiteral("Drawmere/ColorWheel/SliderMode")).toInt(), 1);
    {
        WheelFixture fixture;
        EXPECT_EQ(fixture.wheel.mode(), 1);
        // Goes back to 0 to test the other direction as well, which also leaves later tests with
        // the HSL sliders.
        fixture.click_mode(0);
    }
    CColorWheelWnd wheel;
    EXPECT_EQ(wheel.mode(), 0);
}

TEST(ColorWheel, DrawsInRawPixelsWhateverTheDpiScale) {
    // The palette gives the wheel its size in pixels; its text follows the
    // painted widget's own DPI, so the program's DPI scale changes nothing.
    const auto picture = [] {
        CColorWheelWnd wheel;
        wheel.resize(216, 360);
        return wheel.grab().toImage();
    };
    const QImage at_one = picture();
    setenv("DRAWMERE_DPI_SCALE", "2", 1);
    // The scale is cached, so changing the variable has no effect until the cache is reset. The
    // same pair of steps afterwards puts scale 1 back for the tests that follow.
    reset_dpi_override_cache();
    const QImage at_two = picture();
    setenv("DRAWMERE_DPI_SCALE", "1", 1);
    reset_dpi_override_cache();
    // Image comparison covers size and pixels, so text drawn at another size would fail here.
    EXPECT_EQ(at_one, at_two);
}

TEST(ColorWheel, LooksLikeAColourPicker) {
    WheelFixture fixture;
    fixture.wheel.set_show_previous(true);
    fixture.wheel.set_rgb(230, 120, 40);
    // The box is left open with an uncommitted 6, so the picture shows typing in progress while
    // the colour stays (230, 120, 40).
    fixture.click_value_box(1);
    fixture.type("6");
    const QImage image = fixture.wheel.grab().toImage();
    if (const char* out = std::getenv("DRAWMERE_WIDGET_SHOTS"))
        image.save(QString::fromUtf8(out) + QStringLiteral("/color_wheel.png"));
    // The current swatch shows the bytes the owner reads.
    EXPECT_EQ(image.pixel(20, 20), qRgb(230, 120, 40));
    EXPECT_EQ(image.pixel(2, 358), 0xFF282B31u);  // dark background
}

}  // namespace
