#pragma once

// The desktop around the real program in the host's Xvfb tests: the X
// resources and monitors a session gives it, and its windows' places as the
// X server and the window manager see them.

#include "tests/automation_host/xvfb_host_support.h"

#include <QImage>
#include <QRect>

#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

namespace desktop_test {

using host_test::ConnectedEditor;
using host_test::framed_geometry;
using xvfb_test::XvfbSession;

inline bool has_x_tools() {
    return access("/usr/bin/xrdb", X_OK) == 0 && access("/usr/bin/xrandr", X_OK) == 0;
}

// The clients framed_geometry reads a window manager's frame with.
inline bool has_frame_tools() {
    return access("/usr/bin/xwininfo", X_OK) == 0 && access("/usr/bin/xprop", X_OK) == 0;
}

// The desktop's Xft.dpi, as a session's resources give it; 0 removes it.
inline void set_xft_dpi(XvfbSession& session, int dpi) {
    if (dpi == 0) {
        ASSERT_TRUE(session.run_client({"/usr/bin/xrdb", "-remove"}));
        return;
    }
    const std::filesystem::path resources = session.folder() / "resources";
    std::ofstream(resources) << "Xft.dpi: " << dpi << "\n";
    ASSERT_TRUE(session.run_client({"/usr/bin/xrdb", "-nocpp", "-load", resources.string()}));
}

// Waits until the window has the size (the program answers a move to another
// screen a moment later); the size it has then.
inline std::optional<QRect> wait_for_window_size(XvfbSession& session, const std::string& window,
                                                 int width, int height) {
    std::optional<QRect> geometry;
    for (int attempt = 0; attempt < 200; ++attempt) {
        geometry = session.window_geometry(window);
        if (geometry && geometry->width() == width && geometry->height() == height) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return geometry;
}

// The canvas's height once its frame has followed the last layout: the same
// in two renders a little apart.
inline int64_t canvas_height(ConnectedEditor& editor) {
    int64_t last = -1;
    for (int look = 0; look < 40; ++look) {
        const agentdrive::JsonValue render = editor.result("render canvas.png");
        const agentdrive::JsonValue* height = render.find("frame_height");
        const int64_t now = height ? height->integer : 0;
        if (now == last) break;
        last = now;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return last;
}

// The log view's dark area in a picture of the window; empty when the log is not shown.
inline QRect log_view_area(const QImage& window) {
    const QRgb base = qRgb(16, 16, 16);
    QRect dark;
    for (int y = 0; y < window.height(); ++y) {
        int count = 0;
        int first = -1;
        int last = -1;
        for (int x = 0; x < window.width(); ++x) {
            if ((window.pixel(x, y) | 0xff000000u) != base) continue;
            ++count;
            if (first < 0) first = x;
            last = x;
        }
        // A row of the log view, not a dark pixel of some glyph elsewhere.
        if (count >= 50) dark |= QRect(first, y, last - first + 1, 1);
    }
    return dark;
}

// Whether a pixel of the log view is of its green text.
inline bool is_log_text(QRgb pixel) {
    return qGreen(pixel) > 100 && qGreen(pixel) > qRed(pixel) + 40;
}

// The program on a desktop of two monitors side by side, LEFT (1600 x 1800)
// of scale 1 and RIGHT (2600 x 1800) of scale 2, its window on LEFT.
inline void start_on_monitors_of_scales_1_and_2(XvfbSession& session, ConnectedEditor& editor) {
    ASSERT_TRUE(session.run_client(
        {"/usr/bin/xrandr", "--setmonitor", "LEFT", "1600/400x1800/450+0+0", "none"}));
    ASSERT_TRUE(session.run_client(
        {"/usr/bin/xrandr", "--setmonitor", "RIGHT", "2600/650x1800/450+1600+0", "none"}));
    set_xft_dpi(session, 0);
    if (testing::Test::HasFatalFailure()) return;
    editor.start(session, {"DRAWMERE_DPI_SCALE=", "QT_SCREEN_SCALE_FACTORS=LEFT=1;RIGHT=2"});
}

}  // namespace desktop_test
