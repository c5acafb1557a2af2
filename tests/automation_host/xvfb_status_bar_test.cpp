// The real program's status bars under Xvfb, read from the screen as a user
// sees them: the panes' edges (the etched separators between them, light at
// a pane's left and dark at its right) in a window narrowed below what its
// panes want, and the zoom pane at the largest zoom, whose text is longer
// than the pane's width.

#include "tests/automation_host/xvfb_host_support.h"

#include <QImage>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using host_test::ConnectedEditor;
using host_test::pane_edges;
using Edge = host_test::PaneEdge;
using xvfb_test::XvfbSession;

// The rows of the main bar (the lowest) and of the information bar above it:
// each bar has a line along its top.
struct BarRows {
    int main_top = 0;
    int main_bottom = 0;
    int information_top = 0;
    int information_bottom = 0;
};

std::optional<BarRows> bar_rows(const QImage& window) {
    // Rows whose run of the line's colour is at least a third of the window.
    const QRgb line = host_test::status_bar_line();
    std::vector<int> lines;
    for (int y = window.height() - 1; y >= window.height() - 80 && y >= 0; --y) {
        int run = 0, longest = 0;
        for (int x = 0; x < window.width(); ++x) {
            run = (window.pixel(x, y) | 0xff000000u) == line ? run + 1 : 0;
            longest = std::max(longest, run);
        }
        if (longest >= window.width() / 3) lines.push_back(y);
        if (lines.size() == 2) break;
    }
    if (lines.size() < 2) return std::nullopt;
    BarRows rows;
    rows.main_top = lines[0] + 1;
    rows.main_bottom = window.height() - 1;
    rows.information_top = lines[1] + 1;
    rows.information_bottom = lines[0] - 1;
    return rows;
}

// Waits until the window has the size; false when it never does.
bool wait_for_width(XvfbSession& session, const std::string& window, int width) {
    for (int attempt = 0; attempt < 200; ++attempt) {
        const auto geometry = session.xdotool({"getwindowgeometry", window});
        if (geometry &&
            geometry->find("Geometry: " + std::to_string(width) + "x") != std::string::npos) {
            return true;
        }
        std::this_thread::sleep_for(25ms);
    }
    return false;
}

std::string describe(const std::vector<Edge>& edges) {
    std::string text;
    for (const Edge& edge : edges) text += (edge.left ? " L" : " R") + std::to_string(edge.x);
    return text;
}

class XvfbStatusBar : public testing::Test {
protected:
    void SetUp() override {
        if (!session.unavailable_reason().empty()) GTEST_SKIP() << session.unavailable_reason();
        editor.start(session);
        if (HasFatalFailure()) return;
        editor.result("wait idle");
    }
    // The window as a user sees it once it has `width` pixels and is drawn.
    QImage window_at_width(int width) {
        EXPECT_TRUE(session.xdotool({"windowsize", editor.window, std::to_string(width), "700"}));
        EXPECT_TRUE(wait_for_width(session, editor.window, width));
        editor.result("wait idle");
        return session.capture_window(editor.window);
    }

    XvfbSession session{1600, 1000};
    ConnectedEditor editor;
};

// Every pane of a bar starts right of where the pane before it ends: between
// two left edges there is always a right edge. A pane cut at the window's
// right edge has no right edge, so only the last left edge may lack one.
TEST_F(XvfbStatusBar, InANarrowWindowNoTwoPanesOfABarOverlap) {
    for (const int width : {520, 700}) {
        SCOPED_TRACE(width);
        const QImage window = window_at_width(width);
        ASSERT_EQ(window.width(), width);
        const std::optional<BarRows> rows = bar_rows(window);
        ASSERT_TRUE(rows) << "no status bar found";
        const std::vector<std::pair<const char*, std::vector<Edge>>> bars = {
            {"information",
             pane_edges(window, rows->information_top, rows->information_bottom, 14)},
            {"main", pane_edges(window, rows->main_top, rows->main_bottom, 14)},
        };
        for (const auto& [name, edges] : bars) {
            SCOPED_TRACE(name + describe(edges));
            ASSERT_FALSE(edges.empty());
            EXPECT_TRUE(edges.front().left);
            int lefts = 0;
            bool open = false;
            for (const Edge& edge : edges) {
                if (edge.left) {
                    EXPECT_FALSE(open) << "a pane begins at " << edge.x << " inside another";
                    open = true;
                    ++lefts;
                } else {
                    open = false;
                }
            }
            EXPECT_GE(lefts, 2);
        }
    }
}

// At the largest zoom the zoom pane reads "Zoom 100000000000000%": wider than
// its 110 pixels, with the whole text inside its frame, clear of its right
// edge (a cut text runs into it).
TEST_F(XvfbStatusBar, AtTheLargestZoomTheZoomPaneHoldsItsWholeText) {
    editor.result("view set 0 0 1e12");
    const QImage window = window_at_width(1200);
    const std::optional<BarRows> rows = bar_rows(window);
    ASSERT_TRUE(rows) << "no status bar found";
    const std::vector<Edge> edges = pane_edges(window, rows->main_top, rows->main_bottom, 14);
    SCOPED_TRACE(describe(edges));
    ASSERT_GE(edges.size(), 2u);
    // The zoom pane is the last one, before the size grip.
    const Edge right = edges.back();
    ASSERT_FALSE(right.left);
    const auto left =
        std::find_if(edges.rbegin(), edges.rend(), [](const Edge& e) { return e.left; });
    ASSERT_NE(left, edges.rend());
    EXPECT_GT(right.x - left->x + 1, 110);
    // The text's ink: pixels much darker than the bar, inside the frame.
    int ink_left = -1, ink_right = -1;
    for (int x = left->x + 1; x < right.x; ++x) {
        for (int y = rows->main_top + 1; y < rows->main_bottom; ++y) {
            if (qGray(window.pixel(x, y)) < 100) {
                if (ink_left < 0) ink_left = x;
                ink_right = x;
                break;
            }
        }
    }
    ASSERT_GE(ink_left, 0) << "no text in the zoom pane";
    EXPECT_LE(ink_right, right.x - 2) << "the text runs into the pane's right edge";
}

}  // namespace
