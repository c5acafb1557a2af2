// The real program under Xvfb with a window manager (openbox, which draws a
// title bar above a window and a thinner border below): Save As, Open and the
// program's message boxes open centred on the main window, frame included,
// at scale 1 as at 2.

#include "tests/automation_host/xvfb_desktop_support.h"
#include "tests/automation_host/xvfb_host_support.h"

#include <QPoint>
#include <QRect>
#include <QRectF>

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;
using namespace desktop_test;
using agentdrive::JsonValue;

// The framed rectangle of the visible window named `title` once it rests.
std::optional<QRect> resting_box(XvfbSession& session, const std::string& title) {
    const auto window = session.find_window("^" + title + "$", 15s);
    if (!window) return std::nullopt;
    std::optional<QRect> last;
    for (int look = 0; look < 40; ++look) {
        std::this_thread::sleep_for(100ms);
        const std::optional<QRect> now = framed_geometry(session, *window);
        if (now && last && *now == *last) return now;
        last = now;
    }
    return std::nullopt;
}

// Each box's frame has its centre on the main window's frame's centre, within
// the half pixels of an odd size and the border below that a window manager
// may draw thinner on a box. Before, at scale 1 each was 20 to 22.5 pixels
// above it: Qt centred it by the title bar alone.
TEST(XvfbBoxPlacement, BoxesOpenCentredOnTheMainWindowAtScale1AsAt2) {
    if (!has_frame_tools()) GTEST_SKIP() << "xwininfo or xprop is not installed";
    XvfbSession session(1280, 1024);
    if (!session.unavailable_reason().empty()) GTEST_SKIP() << session.unavailable_reason();
    if (!session.start_window_manager()) GTEST_SKIP() << "no window manager (openbox)";
    struct Box {
        const char* request;
        const char* title;
        const char* button;
    };
    const Box boxes[] = {
        {"menu saveas", "Save As", "Cancel"},
        {"menu open", "Open", "Cancel"},
        {"open /no/such/drawing.dmr", "Drawmere", "OK"},
    };
    for (const char* scale : {"1", "2"}) {
        SCOPED_TRACE(std::string("scale ") + scale);
        ConnectedEditor editor;
        editor.start(session, {std::string("DRAWMERE_DPI_SCALE=") + scale});
        if (HasFatalFailure()) return;
        const std::optional<QRect> main_window = framed_geometry(session, editor.window);
        ASSERT_TRUE(main_window);
        for (const Box& box : boxes) {
            SCOPED_TRACE(box.title);
            const JsonValue reply = editor.reply(box.request);
            const std::string outcome = host_test::text_at(reply, "result.outcome");
            const std::optional<QRect> framed = resting_box(session, box.title);
            ASSERT_TRUE(framed) << reply.dump();
            const QPointF offset = QRectF(*framed).center() - QRectF(*main_window).center();
            EXPECT_LE(std::abs(offset.x()), 1.0) << offset.x() << "," << offset.y();
            EXPECT_LE(std::abs(offset.y()), 2.5) << offset.x() << "," << offset.y();
            editor.result("dialog");
            editor.result(std::string("dialog click ") + box.button);
            if (!outcome.empty()) editor.finished_outcome(outcome);
            editor.result("wait dialog gone");
        }
        editor.result("exit");
        ASSERT_TRUE(session.wait_for_exit(30s));
    }
}

}  // namespace
