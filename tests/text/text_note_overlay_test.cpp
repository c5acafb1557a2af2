/*
 * Checks the overlay geometry at two levels. Random segments and polygons are clipped to a small
 * window and compared with sampled points, using distance and containment helpers that share no
 * code with the clipping functions. The other tests bring a controller into a chosen state through
 * the fixture, call draw_overlay() and examine the frame, grips, handle, caret and selection it
 * returns. That result is a snapshot, so a test that changes the state has to ask for a new
 * overlay, and may compare it with the earlier one.
 */
#include "text/text_note_overlay.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "tests/text/text_tool_fixture.h"
#include "text/text_note_controller.h"

namespace tarnwick::text {
namespace {

using text_test::TextTool;

// The sides differ, so clipping with width and height swapped would fail the bounds checks.
constexpr int32_t window_w = 200;
constexpr int32_t window_h = 120;

// Projects p onto the line and limits the parameter to the segment, so past an end the distance is
// to that end. For p (13, 4) and the segment (0, 0) to (10, 0), t is 1.3, limited to 1, and the
// result is hypot(3, 4) = 5.
double distance_to_segment(Vec2 p, Vec2 a, Vec2 b) {
    const double dx = b.x - a.x;
    const double dy = b.y - a.y;
    const double length_squared = dx * dx + dy * dy;
    double t = 0;
    // A segment of length zero keeps t at 0, which gives the distance to a and avoids dividing
    // zero by zero.
    if (length_squared > 0) {
        t = std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / length_squared, 0.0, 1.0);
    }
    return std::hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
}

bool strictly_inside_window(Vec2 p, double margin) {
    return p.x > margin && p.x < window_w - margin && p.y > margin && p.y < window_h - margin;
}

// Even-odd point in polygon.
bool contains(const std::vector<Vec2>& polygon, Vec2 p) {
    bool in = false;
    // j trails i by one and starts at the last vertex, so the closing edge is included. For an
    // empty polygon size() - 1 wraps around, but the body never runs and the result is false.
    for (size_t i = 0, j = polygon.size() - 1; i < polygon.size(); j = i++) {
        const Vec2 a = polygon[i];
        const Vec2 b = polygon[j];
        // The strict comparison on one side only counts a vertex level with p once for two edges
        // passing through it. It also skips horizontal edges, so the divisor b.y - a.y is never
        // zero.
        if ((a.y > p.y) != (b.y > p.y) && p.x < (b.x - a.x) * (p.y - a.y) / (b.y - a.y) + a.x) {
            in = !in;
        }
    }
    return in;
}

// The modulo adds the edge from the last vertex back to the first. Callers use this to leave out
// points so near an edge that rounding could decide the even-odd answer.
double distance_to_outline(const std::vector<Vec2>& polygon, Vec2 p) {
    double best = 1e300;
    for (size_t i = 0; i < polygon.size(); ++i) {
        best =
            std::min(best, distance_to_segment(p, polygon[i], polygon[(i + 1) % polygon.size()]));
    }
    return best;
}

TEST(TextNoteOverlay, ClipSegmentAgreesWithSamplingTheSegment) {
    std::mt19937_64 random(45);
    // The range reaches 150 or more beyond the window on every side, so segments may miss it,
    // cross it or lie inside.
    std::uniform_real_distribution<double> coordinate(-150, 350);
    int visible = 0;
    for (int round = 0; round < 4000; ++round) {
        const Vec2 a{coordinate(random), coordinate(random)};
        const Vec2 b{coordinate(random), coordinate(random)};
        // clip_segment moves the ends it is given, so it works on copies and a and b stay
        // available for comparison.
        Vec2 p0 = a;
        Vec2 p1 = b;
        const bool kept = clip_segment(p0, p1, window_w, window_h);
        bool sample_inside = false;
        // Takes 401 samples, both ends included. A sample inside the window must lie on the
        // clipped segment, so cutting off too much fails as surely as rejecting the segment.
        for (int i = 0; i <= 400; ++i) {
            const double t = i / 400.0;
            const Vec2 p{a.x + t * (b.x - a.x), a.y + t * (b.y - a.y)};
            if (!strictly_inside_window(p, 1e-6)) continue;
            sample_inside = true;
            ASSERT_TRUE(kept) << a.x << "," << a.y << " " << b.x << "," << b.y;
            ASSERT_LT(distance_to_segment(p, p0, p1), 1e-7);
        }
        // A kept segment without an inside sample is no failure: it may cross a corner between two
        // samples or run along an edge.
        if (!kept) continue;
        ++visible;
        for (const Vec2 end : {p0, p1}) {
            EXPECT_GE(end.x, -1e-9);
            EXPECT_LE(end.x, window_w + 1e-9);
            EXPECT_GE(end.y, -1e-9);
            EXPECT_LE(end.y, window_h + 1e-9);
        }
        // The clipped ends lie on the segment, in its direction.
        EXPECT_LT(distance_to_segment(p0, a, b), 1e-7);
        EXPECT_LT(distance_to_segment(p1, a, b), 1e-7);
        (void)sample_inside;
    }
    // The checks of the clipped ends run only for kept segments, so this makes sure that enough
    // rounds reached them.
    EXPECT_GT(visible, 1000);
}

TEST(TextNoteOverlay, ClipSegmentOfLengthZeroAndOnTheBoundary) {
    struct Case {
        const char* name;
        Vec2 a, b;
        bool kept;
    };
    // The window's edges count as inside: y = 0 is kept and y = -0.001 is not. A NaN coordinate
    // means the segment is rejected.
    const Case cases[] = {
        {"a point inside", {10, 10}, {10, 10}, true},
        {"a point on the edge", {0, 50}, {0, 50}, true},
        {"a point outside", {-1, 50}, {-1, 50}, false},
        {"along the top edge", {-10, 0}, {300, 0}, true},
        {"just above the top edge", {-10, -0.001}, {300, -0.001}, false},
        {"a NaN end", {10, 10}, {std::nan(""), 10}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Vec2 p0 = c.a;
        Vec2 p1 = c.b;
        EXPECT_EQ(clip_segment(p0, p1, window_w, window_h), c.kept);
    }
}

TEST(TextNoteOverlay, ClipPolygonAgreesWithSamplingThePolygon) {
    std::mt19937_64 random(46);
    std::uniform_real_distribution<double> coordinate(-120, 320);
    std::uniform_real_distribution<double> inside_x(0, window_w);
    std::uniform_real_distribution<double> inside_y(0, window_h);
    for (int round = 0; round < 600; ++round) {
        // Quadrilaterals, as the selection fills them, and some other convex shapes.
        const int sides = 3 + round % 4;
        const Vec2 centre{coordinate(random), coordinate(random)};
        // The radius runs from 20 to just under 340, so a polygon may fit inside the window or
        // cover all of it.
        const double radius = 20 + std::abs(coordinate(random));
        const double turn = coordinate(random);
        std::vector<Vec2> polygon;
        for (int i = 0; i < sides; ++i) {
            const double angle = turn + i * 2 * 3.141592653589793 / sides;
            polygon.push_back(
                {centre.x + radius * std::cos(angle), centre.y + radius * std::sin(angle)});
        }
        const std::vector<Vec2> clipped = clip_polygon(polygon, window_w, window_h);
        // These bounds have no tolerance, unlike those for segments: a vertex outside by a single
        // rounding error fails.
        for (const Vec2& p : clipped) {
            ASSERT_GE(p.x, 0);
            ASSERT_LE(p.x, window_w);
            ASSERT_GE(p.y, 0);
            ASSERT_LE(p.y, window_h);
        }
        for (int i = 0; i < 200; ++i) {
            const Vec2 p{inside_x(random), inside_y(random)};
            if (distance_to_outline(polygon, p) < 1e-6) continue;
            if (clipped.size() >= 3 && distance_to_outline(clipped, p) < 1e-6) continue;
            const bool expected = contains(polygon, p);
            // Fewer than three vertices enclose no area, so such a result must mean that the point
            // is outside the original polygon too.
            ASSERT_EQ(clipped.size() >= 3 && contains(clipped, p), expected)
                << "round " << round << " point " << p.x << "," << p.y;
        }
    }
}

TEST(TextNoteOverlay, FillClippedPolygonRoundsAfterClipping) {
    // A square straddling the left edge: the crossing lies exactly on x = 0, then is rounded.
    const std::vector<OverlayPoint> points =
        fill_clipped_polygon({{-10.4, 10.4}, {20.6, 10.4}, {20.6, 30.5}, {-10.4, 30.5}}, 200, 120);
    // 30.5 becomes 31, so a half is rounded up here and not to the even neighbour 30.
    const std::vector<OverlayPoint> expected = {{0, 10}, {21, 10}, {21, 31}, {0, 31}};
    EXPECT_EQ(points, expected);
    EXPECT_TRUE(fill_clipped_polygon({{-50, -50}, {-10, -50}, {-10, -10}}, 200, 120).empty());
    // Both points lie inside the window, yet two vertices make no polygon and nothing is filled.
    EXPECT_TRUE(fill_clipped_polygon({{5, 5}, {6, 6}}, 200, 120).empty());
}

// The overlay of a note edited at DPI scale 1 in an 800 x 600 window.
struct Editing {
    explicit Editing(double size = 18, double scale = 1) {
        // The scale is set first, so that storing the note and beginning the edit both happen
        // under it.
        tool.controller->dpi_scale = scale;
        id = tool.store_note(U"overlay text\nsecond line", {-100, -50}, size, 0xFF24384Au, true,
                             300);
        tool.controller->begin_edit(id, tool.client_of(id, {0, 5}), false, false);
        tool.calls = {};
    }
    TextOverlay overlay() const { return tool.controller->draw_overlay(); }
    TextTool tool;
    uint64_t id = 0;
};

TEST(TextNoteOverlay, AnEditedNoteShowsFrameGripsHandleAndCaret) {
    Editing e;
    const TextOverlay o = e.overlay();
    EXPECT_EQ(o.frame_edges.size(), 4u);
    EXPECT_EQ(o.grips.size(), 2u);
    EXPECT_TRUE(o.handle_shown);
    EXPECT_TRUE(o.caret_shown);
    EXPECT_EQ(o.caret_width, 1);
    EXPECT_TRUE(o.selection.empty());
    // The first line and its newline take 13 characters, so offset 15 lies two characters into the
    // second line and the selection touches both.
    e.tool.controller->session->select_range(0, 15);
    const TextOverlay selected = e.overlay();
    EXPECT_EQ(selected.selection.size(), 2u) << "one polygon per line";
    for (const auto& polygon : selected.selection) EXPECT_GE(polygon.size(), 3u);
    // Tool off: nothing.
    e.tool.controller->tool_active = 0;
    // The edit session is still open; clearing tool_active is enough to empty the overlay.
    const TextOverlay off = e.overlay();
    EXPECT_TRUE(off.frame_edges.empty() && off.grips.empty() && !off.caret_shown);
}

TEST(TextNoteOverlay, TheCaretHides) {
    struct Case {
        const char* name;
        // A plain function pointer accepts only lambdas without captures, so a case must do its
        // work through the controller argument.
        void (*hide)(TextNoteController&);
    };
    const Case cases[] = {
        {"blink phase", [](TextNoteController& c) { c.caret_visible = 0; }},
        {"focus lost", [](TextNoteController& c) { c.has_focus = 0; }},
        {"geometry edit open", [](TextNoteController& c) { c.session->begin_geometry_edit(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh edit for each case keeps the conditions apart, so each must hide the caret by
        // itself while the frame stays.
        Editing e;
        c.hide(*e.tool.controller);
        const TextOverlay o = e.overlay();
        EXPECT_FALSE(o.caret_shown);
        EXPECT_EQ(o.frame_edges.size(), 4u);
    }
}

TEST(TextNoteOverlay, SizesAtDpiScaleTwo) {
    Editing e(18, 2);
    const TextOverlay o = e.overlay();
    EXPECT_EQ(o.caret_width, 2);
    ASSERT_EQ(o.grips.size(), 2u);
    EXPECT_EQ(o.grips[0].half_size * 2, 14);
    ASSERT_TRUE(o.handle_shown);
    const auto length = [](Vec2 a, Vec2 b) { return std::hypot(b.x - a.x, b.y - a.y); };
    // Corners follow one another around the quad: 0 to 1 is the long side and 1 to 2 the short
    // one.
    EXPECT_NEAR(length(o.handle_quad[0], o.handle_quad[1]), 72, 1e-9);
    EXPECT_NEAR(length(o.handle_quad[1], o.handle_quad[2]), 16, 1e-9);
}

TEST(TextNoteOverlay, ASmallNoteHasAFrameButNoGrips) {
    Editing e(18);
    // Text of size 18 is then 5.9 pixels tall on screen. The zoom changes after the edit began, so
    // the overlay must follow the current view.
    e.tool.view.zoom = 5.9 / 18;
    const TextOverlay o = e.overlay();
    EXPECT_FALSE(o.frame_edges.empty());
    EXPECT_TRUE(o.grips.empty());
    EXPECT_FALSE(o.handle_shown);
}

TEST(TextNoteOverlay, CreatingShowsOnlyThePlaceholdersFrame) {
    TextTool tool;
    ASSERT_TRUE(tool.controller->on_pointer_down({300, 200}, false, false, false));
    // No release follows, so the overlay is taken while the creating drag is still under way.
    tool.controller->on_pointer_move({500, 200});
    const TextOverlay o = tool.controller->draw_overlay();
    EXPECT_EQ(o.frame_edges.size(), 4u);
    EXPECT_TRUE(o.grips.empty());
    EXPECT_FALSE(o.handle_shown);
    EXPECT_FALSE(o.caret_shown);
    EXPECT_TRUE(o.selection.empty());
    // The frame spans the dragged width plus the 6-pixel margin.
    EXPECT_NEAR(o.frame_edges[0][1].x - o.frame_edges[0][0].x, 200 + 12, 1e-9);
}

TEST(TextNoteOverlay, AMoveDragShowsThePreviewWithoutSelectionOrCaret) {
    Editing e;
    TextNoteController& c = *e.tool.controller;
    c.session->select_range(0, 5);
    c.live_preview = 0;
    const TextOverlay before = e.overlay();
    // This point is on the frame's top edge, 6 pixels above the box, and away from the middle at x
    // = 150 where the handle sits.
    const Vec2 top = e.tool.client_of(e.id, {100, -6});
    ASSERT_TRUE(c.on_pointer_down(top, false, false, false));
    ASSERT_EQ(c.drag_mode, TextDragMode::move);
    c.live_preview = 0;  // only the frame follows the pointer
    c.on_pointer_move({top.x + 30, top.y + 20});
    const TextOverlay o = e.overlay();
    EXPECT_TRUE(o.selection.empty());
    EXPECT_FALSE(o.caret_shown);
    ASSERT_EQ(o.frame_edges.size(), 4u);
    // The frame must shift by exactly the pointer's movement since the press, (30, 20), with no
    // jump at the start of the drag.
    EXPECT_NEAR(o.frame_edges[0][0].x - before.frame_edges[0][0].x, 30, 1e-9);
    EXPECT_NEAR(o.frame_edges[0][0].y - before.frame_edges[0][0].y, 20, 1e-9);
    EXPECT_TRUE(o.handle_shown);
}

TEST(TextNoteOverlay, TheHandleShowsOnlyNearTheWindow) {
    struct Case {
        const char* name;
        Vec2 top_middle;  // client point of the top edge's middle
        bool handle;
    };
    // The pairs bracket the limits: between 39 and 41 pixels sideways, and between 19 and 21
    // vertically. In the 800 x 600 window, x = 841 is 41 past the right side and y = 621 is 21
    // past the bottom.
    const Case cases[] = {
        {"inside", {400, 300}, true},
        {"39 px left of the window", {-39, 300}, true},
        {"41 px left of the window", {-41, 300}, false},
        {"41 px right of the window", {841, 300}, false},
        {"19 px above the window", {400, -19}, true},
        {"21 px above the window", {400, -21}, false},
        {"21 px below the window", {400, 621}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TextTool tool;
        // Wrap 300 at zoom 1 and size 18; the frame lies 6 px outside the box.
        const Vec2 origin{c.top_middle.x - 150, c.top_middle.y + 6};
        // The note is stored in world coordinates, so the client origin is converted first. A top
        // middle of (400, 300) gives the client origin (250, 306).
        const uint64_t id =
            tool.store_note(U"Handle", client_to_world(tool.view, origin, tool.width, tool.height),
                            18, 0xFF24384Au, true, 300);
        // Selecting the note is enough for the handle to show; no edit is begun.
        tool.controller->select_note(id);
        const TextOverlay o = tool.controller->draw_overlay();
        EXPECT_EQ(o.handle_shown, c.handle);
        if (o.handle_shown) {
            // The mean of two opposite corners is the centre of the quad, whichever way it is
            // turned.
            const Vec2 centre{(o.handle_quad[0].x + o.handle_quad[2].x) / 2,
                              (o.handle_quad[0].y + o.handle_quad[2].y) / 2};
            EXPECT_NEAR(centre.x, c.top_middle.x, 1e-9);
            EXPECT_NEAR(centre.y, c.top_middle.y, 1e-9);
        }
    }
}

}  // namespace
}  // namespace tarnwick::text
