// The real program's Output pane under Xvfb, with the project's fonts only
// (the DejaVu faces, and no font configuration that names a monospaced
// family): the log is read from the screen as a user sees it.

#include "tests/automation_host/xvfb_desktop_support.h"
#include "tests/automation_host/xvfb_host_support.h"

#include <QImage>
#include <QRect>

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using namespace std::chrono_literals;
using namespace desktop_test;

// The ink of the log's text lines, top to bottom: each line's rows run from an inked row to the
// next row without ink.
std::vector<QRect> log_lines(const QImage& window) {
    std::vector<QRect> lines;
    const QRect area = log_view_area(window);
    if (area.isEmpty()) return lines;
    QRect line;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        QRect row;
        for (int x = area.left(); x <= area.right(); ++x) {
            if (is_log_text(window.pixel(x, y))) row |= QRect(x, y, 1, 1);
        }
        if (!row.isEmpty()) {
            line |= row;
        } else if (!line.isEmpty()) {
            lines.push_back(line);
            line = QRect();
        }
    }
    if (!line.isEmpty()) lines.push_back(line);
    return lines;
}

// The log's lines once `count` of them show, the same in two looks a little apart; nothing when
// another number of lines settles.
std::optional<std::vector<QRect>> wait_for_log_lines(XvfbSession& session,
                                                     const std::string& window, size_t count) {
    std::vector<QRect> last;
    for (int look = 0; look < 40; ++look) {
        std::vector<QRect> now = log_lines(session.capture_window(window));
        if (now == last && now.size() == count) return now;
        last = std::move(now);
        std::this_thread::sleep_for(100ms);
    }
    return std::nullopt;
}

// The right edge of the ink of the one line that saving a drawing under `name` logs in the
// emptied log; nothing when another line came in with it.
std::optional<int> saved_line_end(XvfbSession& session, ConnectedEditor& editor,
                                  const std::string& name) {
    // Clear, from the log's context menu.
    if (!session.choose_log_menu_entry(editor.window, 2) ||
        !wait_for_log_lines(session, editor.window, 0))
        return std::nullopt;
    editor.result("save " + (session.folder() / name).string());
    const auto lines = wait_for_log_lines(session, editor.window, 1);
    if (!lines) return std::nullopt;
    return lines->front().right();
}

// The log is monospaced where the desktop's font configuration finds a proportional face for
// Consolas: "Saved <folder>/iiiiiiiiiiii.dmr strokes=0" is as long on the screen as the same line
// with twelve W, to the pixel. Before, the log took DejaVu Sans, and the second line was 107
// pixels longer.
TEST(XvfbLogPane, TheLogIsMonospacedWithOnlyProportionalFacesForItsFamily) {
    XvfbSession session;
    if (!session.unavailable_reason().empty()) GTEST_SKIP() << session.unavailable_reason();
    ConnectedEditor editor;
    editor.start(session);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(session.toggle_output_pane(editor.window));
    // A line that the program logs meanwhile (a frame's timing) spoils a try.
    std::optional<int> narrow;
    std::optional<int> wide;
    for (int attempt = 0; attempt < 5 && !(narrow && wide); ++attempt) {
        narrow = saved_line_end(session, editor, "iiiiiiiiiiii.dmr");
        wide = narrow ? saved_line_end(session, editor, "WWWWWWWWWWWW.dmr") : std::nullopt;
    }
    ASSERT_TRUE(narrow && wide) << "one line in the log after each save";
    EXPECT_EQ(*wide, *narrow);
    editor.result("exit");
    EXPECT_TRUE(session.wait_for_exit(30s));
}

}  // namespace
