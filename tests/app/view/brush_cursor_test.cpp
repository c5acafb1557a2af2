// Cursor shapes over the canvas and the pixels of the brush ring.

#include "app/view/brush_cursor.h"
#include "app/view/view_frame_rules.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

namespace {

TEST(BrushCursor, CursorShapes) {
    struct Case {
        const char* name;
        CursorInputs inputs;
        Qt::CursorShape expected;
    };
    // The braces fill panning, space held, document present, tool, ring size in pixels and pointer
    // in view. The space row has no document and still expects the move cursor, so that check has
    // to come before the one for a document.
    const Case cases[] = {
        {"panning wins", {true, false, true, ToolKind::pen, 20, true}, Qt::SizeAllCursor},
        {"space held", {false, true, false, ToolKind::pen, 20, true}, Qt::SizeAllCursor},
        {"no document", {false, false, false, ToolKind::pen, 20, true}, Qt::CrossCursor},
        {"pen of 12 px", {false, false, true, ToolKind::pen, 12, true}, Qt::BlankCursor},
        {"eraser of 40 px", {false, false, true, ToolKind::eraser, 40, true}, Qt::BlankCursor},
        {"pen of 11.99 px", {false, false, true, ToolKind::pen, 11.99, true}, Qt::CrossCursor},
        {"pen outside the view", {false, false, true, ToolKind::pen, 20, false}, Qt::CrossCursor},
        {"arrow", {false, false, true, ToolKind::arrow, 20, true}, Qt::CrossCursor},
        {"rectangle", {false, false, true, ToolKind::rect, 20, true}, Qt::CrossCursor},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(view_cursor_shape(c.inputs), c.expected);
    }
}

// The text tool's cursor follows the grip under the pointer, resize cursors
// turned with the edited note against the view.
TEST(BrushCursor, TextToolGripCursors) {
    struct Case {
        const char* name;
        bool tool_active;
        // 0 is no grip, 3 moves the note, 4 and 5 are side grips.
        int32_t grip;
        double angle;
        Qt::CursorShape expected;
    };
    // A side grip looks the same after half a turn, so angles fold by 180 degrees and then go to
    // the nearest step of 45: 170 becomes -10 and stays horizontal, 135 becomes -45 and gives the
    // rising diagonal. 22.4 lies just under the 22.5 where the next step begins. The first row has
    // a grip too, which must not count while the tool is inactive.
    const Case cases[] = {
        {"tool not active", false, 3, 0, Qt::CrossCursor},
        {"move grip", true, 3, 0, Qt::SizeAllCursor},
        {"side grip, level", true, 4, 0, Qt::SizeHorCursor},
        {"side grip, 22.4", true, 5, 22.4, Qt::SizeHorCursor},
        {"side grip, 45", true, 4, 45, Qt::SizeFDiagCursor},
        {"side grip, -45", true, 4, -45, Qt::SizeBDiagCursor},
        {"side grip, 90", true, 5, 90, Qt::SizeVerCursor},
        {"side grip, 170 is -10", true, 4, 170, Qt::SizeHorCursor},
        {"side grip, 200 is 20", true, 4, 200, Qt::SizeHorCursor},
        {"side grip, 135 is -45", true, 4, 135, Qt::SizeBDiagCursor},
        {"no grip", true, 0, 0, Qt::IBeamCursor},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CursorInputs inputs{false, false, true, ToolKind::text, 20, true};
        inputs.text_controller = true;
        inputs.text_tool_active = c.tool_active;
        inputs.text_grip = c.grip;
        inputs.text_grip_angle_deg = c.angle;
        EXPECT_EQ(view_cursor_shape(inputs), c.expected);
    }
    // The text fields keep their defaults here, which must mean no controller; panning then still
    // wins over the text tool.
    CursorInputs without{false, false, true, ToolKind::text, 20, true};
    EXPECT_EQ(view_cursor_shape(without), Qt::CrossCursor) << "no controller yet";
    without.panning = true;
    EXPECT_EQ(view_cursor_shape(without), Qt::SizeAllCursor);
}

TEST(BrushCursor, RingShown) {
    struct Case {
        const char* name;
        bool has_document, in_view, panning;
        ToolKind tool;
        double size;
        bool expected;
    };
    // The limit of 12 is the one at which view_cursor_shape gives a blank cursor. Were the two
    // limits to differ, sizes between them would show both a crosshair and a ring, or neither.
    const Case cases[] = {
        {"pen 12", true, true, false, ToolKind::pen, 12.0, true},
        {"pen 11.99", true, true, false, ToolKind::pen, 11.99, false},
        {"eraser 12", true, true, false, ToolKind::eraser, 12.0, true},
        {"arrow", true, true, false, ToolKind::arrow, 50.0, false},
        {"rectangle", true, true, false, ToolKind::rect, 50.0, false},
        {"text", true, true, false, ToolKind::text, 50.0, false},
        {"panning", true, true, true, ToolKind::pen, 50.0, false},
        {"outside", true, false, false, ToolKind::pen, 50.0, false},
        {"no document", false, true, false, ToolKind::pen, 50.0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(brush_ring_shown(c.has_document, c.in_view, c.panning, c.tool, c.size),
                  c.expected);
    }
}

struct Extent {
    // The bounds start inside out so that the first pixel added sets all four; 1000 and -1 lie
    // outside the 64 x 64 image. Right and bottom are the last pixels hit, not one past them.
    int left = 1000, top = 1000, right = -1, bottom = -1;
    int count = 0;
    void add(int x, int y) {
        left = std::min(left, x);
        top = std::min(top, y);
        right = std::max(right, x);
        bottom = std::max(bottom, y);
        ++count;
    }
};

// Ring pixels on a grey image: the white circle spans x - r - 1 .. x + r + 1
// and the black one x - r .. x + r, as the boxes with right and bottom
// excluded ask; the cross reaches 3 pixels each way.
TEST(BrushCursor, RingPixels) {
    for (const RingCross cross : {RingCross::none, RingCross::eraser}) {
        // Half of 16 gives 8, so white should span 21 to 39 across and 16 to 34 down, clear of the
        // image's edges.
        const int x = 30, y = 25, r = brush_ring_radius(1.0, 16.0);
        QImage image(64, 64, QImage::Format_RGB32);
        image.fill(QColor(128, 128, 128));
        {
            QPainter painter(&image);
            painter.setPen(QColor(1, 2, 3));
            draw_brush_ring(painter, x, y, r, cross);
            EXPECT_EQ(painter.pen().color(), QColor(1, 2, 3)) << "painter state kept";
        }
        Extent white, black, inner;
        for (int py = 0; py < image.height(); ++py) {
            for (int px = 0; px < image.width(); ++px) {
                const QRgb pixel = image.pixel(px, py);
                if (pixel == qRgb(255, 255, 255)) white.add(px, py);
                if (pixel == qRgb(0, 0, 0)) {
                    black.add(px, py);
                    // The window is one pixel wider each way than the cross, so an arm that is too
                    // long is counted. Its corners are under 6 pixels from the centre, so the ring
                    // at 8 stays out.
                    if (std::abs(px - x) <= 4 && std::abs(py - y) <= 4) inner.add(px, py);
                }
                // Only pure white, pure black or the background may appear. The assertion ends the
                // test at the first blended pixel instead of reporting each one.
                ASSERT_TRUE(pixel == qRgb(255, 255, 255) || pixel == qRgb(0, 0, 0) ||
                            pixel == qRgb(128, 128, 128))
                    << "aliased: " << px << "," << py;
            }
        }
        EXPECT_EQ(r, 8);
        EXPECT_EQ(white.left, x - r - 1);
        EXPECT_EQ(white.right, x + r + 1);
        EXPECT_EQ(white.top, y - r - 1);
        EXPECT_EQ(white.bottom, y + r + 1);
        EXPECT_EQ(black.left, x - r);
        EXPECT_EQ(black.right, x + r);
        EXPECT_EQ(black.top, y - r);
        EXPECT_EQ(black.bottom, y + r);
        if (cross == RingCross::eraser) {
            EXPECT_EQ(inner.count, 13);  // two 7-pixel lines sharing the centre
            EXPECT_EQ(inner.left, x - 3);
            EXPECT_EQ(inner.right, x + 3);
            EXPECT_EQ(inner.top, y - 3);
            EXPECT_EQ(inner.bottom, y + 3);
        } else {
            EXPECT_EQ(inner.count, 0);
        }
        // The ring stays inside the box the view invalidates around the pointer.
        const PixelBox box = brush_cursor_box(x, y, 1.0, 16.0);
        EXPECT_LE(box.left, white.left);
        EXPECT_LE(box.top, white.top);
        // The box excludes its right and bottom edges, so they must lie past the last white pixel:
        // at least 40 where white ends at 39.
        EXPECT_GT(box.right, white.right);
        EXPECT_GT(box.bottom, white.bottom);
    }
}

}  // namespace
