// The real program under Xvfb on a desktop that scales by 2: through
// QT_SCREEN_SCALE_FACTORS, as a KDE Plasma session on X11 does, the program
// takes the scale 2 and draws its canvas at the screen's own resolution,
// twice the size it has on a plain screen; through Xft.dpi 192 (kept by the
// server, started with -noreset), its window, status panes and dialogs are
// twice their size at 100 % and 100 % is zoom 1; a window moved between
// monitors of scales 1 and 2 doubles and halves, and one left across their
// edge settles.

#include "engine/brush_settings.h"
#include "engine/document.h"
#include "persist/document_file.h"
#include "tests/automation_host/xvfb_desktop_support.h"
#include "tests/automation_host/xvfb_host_support.h"

#include <QColor>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QSize>

#include <gtest/gtest.h>

#include <unistd.h>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using agentdrive::JsonValue;
using host_test::ConnectedEditor;
using host_test::framed_geometry;
using xvfb_test::XvfbSession;
using namespace desktop_test;

// Three bold strokes across world (-200, -60) .. (200, 60), stored with the
// view centred on them at zoom 1.
void write_drawing(const std::filesystem::path& path) {
    tarnwick::Document document(128.0, 0.0, 4096);
    for (const double y : {-60.0, 0.0, 60.0}) {
        const std::array<tarnwick::PointerSample, 3> samples{{
            {-200.0, y, 0.00, 1.0, 0.0, 0.0},
            {0.0, y, 0.05, 1.0, 0.0, 0.0},
            {200.0, y, 0.10, 1.0, 0.0, 0.0},
        }};
        tarnwick::BrushSettings brush = tarnwick::brush_preset(1);
        brush.size = 8.0;
        ASSERT_GT(tarnwick::Document::add_stroke(&document, samples, {0.1, 0.15, 0.3}, brush,
                                                 document.active_layer),
                  0);
    }
    document.stored_view = {0.0, 0.0, 1.0, 0.0};
    ASSERT_TRUE(tarnwick::save_document_file(document, path.string()));
}

struct CanvasReading {
    double dpi = 0;
    double zoom = 0;
    int64_t frame_width = 0;
    int64_t frame_height = 0;
    int ink_width = 0;  // the dark pixels' bounding box
    int ink_height = 0;
};

// Opens the drawing in the program started with `environment` and reads the
// state and a render of the canvas.
CanvasReading read_canvas(const std::vector<std::string>& environment) {
    CanvasReading reading;
    XvfbSession session(2600, 1800);
    if (!session.unavailable_reason().empty()) {
        ADD_FAILURE() << session.unavailable_reason();
        return reading;
    }
    const std::filesystem::path drawing = session.folder() / "strokes.dmr";
    write_drawing(drawing);
    ConnectedEditor editor;
    editor.start(session, environment);
    if (testing::Test::HasFatalFailure()) return reading;
    editor.result("open " + drawing.string());
    editor.result("wait idle");
    const JsonValue render = editor.result("render canvas.png");
    const JsonValue dump = editor.result("dump");
    const JsonValue* dpi = dump.at_path("tool.dpi");
    // The reply carries the state too.
    const JsonValue* zoom = render.find("zoom");
    const JsonValue* frame_width = render.find("frame_width");
    const JsonValue* frame_height = render.find("frame_height");
    if (!dpi || !zoom || !frame_width || !frame_height) {
        ADD_FAILURE() << render.dump();
        return reading;
    }
    reading.dpi = dpi->number;
    reading.zoom = zoom->number;
    reading.frame_width = frame_width->integer;
    reading.frame_height = frame_height->integer;
    const QImage picture(QString::fromStdString((editor.out / "canvas.png").string()));
    int left = picture.width(), top = picture.height(), right = -1, bottom = -1;
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            if (QColor(picture.pixel(x, y)).lightness() >= 120) continue;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    }
    reading.ink_width = right - left + 1;
    reading.ink_height = bottom - top + 1;
    editor.result("exit");
    EXPECT_TRUE(session.wait_for_exit(30s));
    return reading;
}

TEST(XvfbDesktopScale, AScreenFactorOf2DrawsTheCanvasAtTwiceTheSize) {
    if (!XvfbSession(320, 200).unavailable_reason().empty()) GTEST_SKIP() << "no Xvfb";
    // No DPI override: the scale comes from the desktop's settings alone.
    const CanvasReading plain = read_canvas({"DRAWMERE_DPI_SCALE="});
    if (HasFatalFailure()) return;
    const CanvasReading scaled = read_canvas({"DRAWMERE_DPI_SCALE=", "QT_SCREEN_SCALE_FACTORS=2"});
    if (HasFatalFailure()) return;

    EXPECT_EQ(plain.dpi, 1.0);
    EXPECT_EQ(scaled.dpi, 2.0);
    // The zoom the user sees is 100 % on both.
    EXPECT_EQ(plain.zoom, 1.0);
    EXPECT_EQ(scaled.zoom, 1.0);
    // A world unit is two screen pixels: the strokes are twice as large.
    ASSERT_GT(plain.ink_width, 400);
    EXPECT_NEAR(scaled.ink_width, 2 * plain.ink_width, 4);
    EXPECT_NEAR(scaled.ink_height, 2 * plain.ink_height, 4);
    // The window is twice as large and so, within what the menu bar, the status
    // bar and the panes' own rounding take, is the canvas.
    ASSERT_GT(plain.frame_width, 400);
    EXPECT_NEAR(static_cast<double>(scaled.frame_width) / plain.frame_width, 2.0, 0.04);
    EXPECT_NEAR(static_cast<double>(scaled.frame_height) / plain.frame_height, 2.0, 0.04);
}

// The widths of the main status bar's tool and zoom panes, from their sunken
// frames at the bottom of the window: each pane's left edge is a vertical line
// in Fusion's dark frame colour, its right edge one in the light colour,
// longer than anything in the text. 0, 0 when they are not found.
std::pair<int, int> status_pane_widths(const QImage& window, double scale) {
    // The main bar and a little of the information bar above it.
    const int band = static_cast<int>(24 * scale);
    std::vector<int> left_edges;
    std::vector<int> right_edges;
    for (const host_test::PaneEdge& edge : host_test::pane_edges(
             window, window.height() - band, window.height() - 1, static_cast<int>(14 * scale))) {
        (edge.left ? left_edges : right_edges).push_back(edge.x);
    }
    // The message, tool and zoom panes, left to right.
    if (left_edges.size() < 3 || right_edges.size() < 3) return {0, 0};
    const auto last = [](const std::vector<int>& edges, size_t from_end) {
        return edges[edges.size() - from_end];
    };
    return {last(right_edges, 2) - last(left_edges, 2) + 1,
            last(right_edges, 1) - last(left_edges, 1) + 1};
}

struct ScaleReading {
    double dpi = 0;
    QRect window;
    std::pair<int, int> status_panes;
    int save_as_width = 0;
    int save_as_height = 0;
    int error_box_width = 0;
    int error_box_height = 0;
    // Qt's own question in Save As, whether to replace a file.
    int replace_question_width = 0;
    int replace_question_height = 0;
    double zoom_at_start = 0;
    double zoom_after_new = 0;
    double zoom_after_reset = 0;
};

// The width and height of the modal dialog a request waits behind, which is
// then closed with `button`.
std::pair<int, int> dialog_size(ConnectedEditor& editor, const std::string& line,
                                const std::string& title, const std::string& button) {
    const JsonValue reply = editor.reply(line);
    EXPECT_EQ(host_test::text_at(reply, "modal.title"), title) << reply.dump();
    const JsonValue* width = reply.at_path("modal.width");
    const JsonValue* height = reply.at_path("modal.height");
    const std::string key = host_test::text_at(reply, "result.outcome");
    editor.result("dialog");
    editor.result("dialog click " + button);
    editor.finished_outcome(key);
    if (!width || !height) return {0, 0};
    return {static_cast<int>(width->integer), static_cast<int>(height->integer)};
}

// The description of the dialog on top once it is of the Qt class.
JsonValue read_dialog_of_class(ConnectedEditor& editor, const std::string& qt_class) {
    return editor.poll("dialog", [&](const JsonValue& dialog) {
        return host_test::text_at(dialog, "class") == qt_class;
    });
}

std::pair<int, int> described_size(const JsonValue& dialog) {
    const JsonValue* width = dialog.find("width");
    const JsonValue* height = dialog.find("height");
    if (!width || !height) return {0, 0};
    return {static_cast<int>(width->integer), static_cast<int>(height->integer)};
}

// The size of the question Save As asks before it replaces `existing`,
// which is answered No; Save As is then cancelled.
std::pair<int, int> replace_question_size(ConnectedEditor& editor,
                                          const std::filesystem::path& existing) {
    const JsonValue reply = editor.reply("menu saveas");
    const std::string key = host_test::text_at(reply, "result.outcome");
    EXPECT_EQ(host_test::text_at(read_dialog_of_class(editor, "QFileDialog"), "class"),
              "QFileDialog");
    editor.result("dialog type \"" + existing.string() + "\"");
    editor.result("dialog key enter");
    const JsonValue question = read_dialog_of_class(editor, "QMessageBox");
    EXPECT_NE(question.dump().find("already exists"), std::string::npos) << question.dump();
    editor.result("dialog click No");
    read_dialog_of_class(editor, "QFileDialog");
    editor.result("dialog click Cancel");
    editor.finished_outcome(key);
    return described_size(question);
}

double state_zoom(const JsonValue& result) {
    const JsonValue* zoom = result.find("zoom");
    return zoom ? zoom->number : 0;
}

// The program as a user meets it at Xft.dpi `xft_dpi`, in the session's one
// profile: its window, its status panes, Save As, an error box and the zoom
// of the start-up view, a new drawing and Reset view.
ScaleReading read_at_xft_dpi(XvfbSession& session, int xft_dpi) {
    ScaleReading reading;
    set_xft_dpi(session, xft_dpi);
    ConnectedEditor editor;
    editor.start(session, {"DRAWMERE_DPI_SCALE="});
    if (testing::Test::HasFatalFailure()) return reading;
    const JsonValue dump = editor.result("dump");
    const JsonValue* dpi = dump.at_path("tool.dpi");
    const JsonValue* zoom = dump.at_path("view.zoom");
    reading.dpi = dpi ? dpi->number : 0;
    reading.zoom_at_start = zoom ? zoom->number : 0;
    reading.window = session.window_geometry(editor.window).value_or(QRect());
    editor.result("wait idle");
    reading.status_panes = status_pane_widths(session.capture_window(editor.window), reading.dpi);
    std::tie(reading.save_as_width, reading.save_as_height) =
        dialog_size(editor, "menu saveas", "Save As", "Cancel");
    std::tie(reading.error_box_width, reading.error_box_height) = dialog_size(
        editor, "open " + (session.folder() / "no such drawing.dmr").string(), "Drawmere", "OK");
    const std::filesystem::path existing = session.folder() / "existing.dmr";
    editor.result("save \"" + existing.string() + "\"");
    std::tie(reading.replace_question_width, reading.replace_question_height) =
        replace_question_size(editor, existing);
    editor.result("view zoom 2.5");
    reading.zoom_after_new = state_zoom(editor.result("menu new"));
    editor.result("view zoom 2.5");
    reading.zoom_after_reset = state_zoom(editor.result("view reset"));
    // Exit saves the window's layout in the profile.
    editor.result("exit");
    EXPECT_TRUE(session.wait_for_exit(30s));
    return reading;
}

TEST(XvfbDesktopScale, AtXftDpi192TheWindowPanesAndDialogsAreTwiceTheirSizeAt100Percent) {
    if (!has_x_tools()) GTEST_SKIP() << "xrdb or xrandr is not installed";
    XvfbSession session(2600, 1800);
    if (!session.unavailable_reason().empty()) GTEST_SKIP() << session.unavailable_reason();
    const ScaleReading plain = read_at_xft_dpi(session, 96);
    if (HasFatalFailure()) return;
    // The same profile: the layout closed at 100 % comes back at 200 %.
    const ScaleReading doubled = read_at_xft_dpi(session, 192);
    if (HasFatalFailure()) return;

    EXPECT_EQ(plain.dpi, 1.0);
    EXPECT_EQ(doubled.dpi, 2.0);
    EXPECT_EQ(plain.window.width(), 1200);
    EXPECT_EQ(plain.window.height(), 800);
    EXPECT_EQ(doubled.window.width(), 2 * plain.window.width());
    EXPECT_EQ(doubled.window.height(), 2 * plain.window.height());
    // The tool and zoom panes: 220 and 110 pixels at 100 %.
    EXPECT_EQ(plain.status_panes, std::make_pair(220, 110));
    EXPECT_EQ(doubled.status_panes, std::make_pair(440, 220));
    ASSERT_GT(plain.save_as_width, 0);
    EXPECT_GE(doubled.save_as_width, 2 * plain.save_as_width);
    EXPECT_GE(doubled.save_as_height, 2 * plain.save_as_height);
    ASSERT_GT(plain.error_box_width, 0);
    EXPECT_GE(doubled.error_box_width, 2 * plain.error_box_width);
    EXPECT_GE(doubled.error_box_height, 2 * plain.error_box_height);
    ASSERT_GT(plain.replace_question_width, 0);
    EXPECT_GE(doubled.replace_question_width, 2 * plain.replace_question_width);
    EXPECT_GE(doubled.replace_question_height, 2 * plain.replace_question_height);
    // 100 % is zoom 1 in the state at both scales.
    for (const ScaleReading* reading : {&plain, &doubled}) {
        EXPECT_EQ(reading->zoom_at_start, 1.0);
        EXPECT_EQ(reading->zoom_after_new, 1.0);
        EXPECT_EQ(reading->zoom_after_reset, 1.0);
    }
}

TEST(XvfbDesktopScale, AWindowMovedToAMonitorOfScale2AndBackDoublesAndHalvesItsSize) {
    if (!has_x_tools()) GTEST_SKIP() << "xrdb or xrandr is not installed";
    XvfbSession session(4200, 1800);
    if (!session.unavailable_reason().empty()) GTEST_SKIP() << session.unavailable_reason();
    ConnectedEditor editor;
    start_on_monitors_of_scales_1_and_2(session, editor);
    if (HasFatalFailure()) return;
    const auto scale_and_zoom = [&editor] {
        const JsonValue dump = editor.result("dump");
        const JsonValue* dpi = dump.at_path("tool.dpi");
        const JsonValue* zoom = dump.at_path("view.zoom");
        return std::make_pair(dpi ? dpi->number : 0, zoom ? zoom->number : 0);
    };
    const auto start = session.window_geometry(editor.window);
    ASSERT_TRUE(start);
    EXPECT_EQ(start->width(), 1200);
    EXPECT_EQ(start->height(), 800);
    EXPECT_EQ(scale_and_zoom(), std::make_pair(1.0, 1.0));

    // To the right monitor and back; the drawing keeps its size on the desktop: 100 % is still
    // zoom 1.
    struct Move {
        int x;
        int width;
        int height;
        double scale;
    };
    for (const Move& m : {Move{1700, 2400, 1600, 2.0}, Move{0, 1200, 800, 1.0}}) {
        SCOPED_TRACE("moved to x " + std::to_string(m.x));
        ASSERT_TRUE(
            session.xdotool({"windowmove", "--sync", editor.window, std::to_string(m.x), "0"}));
        const auto moved = wait_for_window_size(session, editor.window, m.width, m.height);
        ASSERT_TRUE(moved);
        EXPECT_EQ(moved->width(), m.width);
        EXPECT_EQ(moved->height(), m.height);
        EXPECT_EQ(moved->x(), m.x);
        EXPECT_EQ(scale_and_zoom(), std::make_pair(m.scale, 1.0));
    }
    editor.result("exit");
    EXPECT_TRUE(session.wait_for_exit(30s));
}

// A new user's first start under a window manager that draws title bars:
// the window, frame included, lies on the screen, so its title bar and its
// status bar are seen, and the welcome box opens centred on it, frame and
// OK button on the screen, also at the largest scale on a screen where the
// box at 100 % times the scale would be wider than the screen. Before, the
// window's client area took the whole screen height and the frame ran 25
// pixels below it; at scale 8 the box was 4000 pixels wide.
TEST(XvfbDesktopScale, AFirstWindowAndItsWelcomeBoxLieOnTheScreenFrameIncluded) {
    if (!has_x_tools() || !has_frame_tools())
        GTEST_SKIP() << "xrdb, xrandr, xwininfo or xprop is not installed";
    struct Case {
        QSize screen;
        int xft_dpi;
        bool box_centred;  // the box fits beside the window's centre
    };
    const Case cases[] = {
        {{1366, 768}, 96, true},
        {{1366, 768}, 192, true},
        // A window far smaller than its screen, which the manager places
        // after the box was first laid out.
        {{3840, 2160}, 96, true},
        // Scale 8, the largest.
        {{3840, 2160}, 10000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("Xft.dpi " + std::to_string(c.xft_dpi));
        XvfbSession session(c.screen.width(), c.screen.height());
        if (!session.unavailable_reason().empty()) GTEST_SKIP() << session.unavailable_reason();
        if (!session.start_window_manager()) GTEST_SKIP() << "no window manager";
        set_xft_dpi(session, c.xft_dpi);
        if (HasFatalFailure()) return;
        ASSERT_TRUE(session.start_program({}, {"DRAWMERE_DPI_SCALE="}));
        const auto box = session.find_window("^Lumenfold - proof of concept$", 30s);
        ASSERT_TRUE(box) << session.program_errors();
        const auto window = session.find_window("^Untitled - Lumenfold$", 15s);
        ASSERT_TRUE(window);
        const QRect screen(QPoint(0, 0), c.screen);
        // The program fits the window once the manager has framed it, and
        // centres the box on where the window then is.
        std::optional<QRect> framed_window;
        std::optional<QRect> framed_box;
        const auto centred = [&] {
            const QPoint offset = framed_box->center() - framed_window->center();
            return std::abs(offset.x()) <= 1 && std::abs(offset.y()) <= 3;
        };
        for (int look = 0; look < 100; ++look) {
            framed_window = framed_geometry(session, *window);
            framed_box = framed_geometry(session, *box);
            if (framed_window && framed_box && screen.contains(*framed_window) &&
                screen.contains(*framed_box) && (!c.box_centred || centred()))
                break;
            std::this_thread::sleep_for(50ms);
        }
        ASSERT_TRUE(framed_window && framed_box);
        const auto text = [](const QRect& r) {
            return std::to_string(r.width()) + "x" + std::to_string(r.height()) + "+" +
                   std::to_string(r.x()) + "+" + std::to_string(r.y());
        };
        EXPECT_TRUE(screen.contains(*framed_window)) << text(*framed_window);
        EXPECT_TRUE(screen.contains(*framed_box)) << text(*framed_box);
        if (c.box_centred) {
            EXPECT_TRUE(centred()) << text(*framed_box) << " " << text(*framed_window);
        }
        ASSERT_TRUE(session.focus_and_type(*box, {"Return"}));
        EXPECT_TRUE(session.wait_for_log("Startup initialized", 15s)) << "the box is not closed";
    }
}

// The Output pane keeps its height in 96-dpi terms on every trip between
// monitors of scales 1 and 2, the first included, also when it was first
// shown on the monitor of scale 2. Its height is what the canvas gains when
// it is hidden. Before, the first trip back to scale 1 left it at about its
// height at scale 2 (125 pixels became 234), where it then stayed.
TEST(XvfbDesktopScale, TheOutputPaneKeepsItsHeightIn96DpiTermsOnEveryTripBetweenMonitors) {
    if (!has_x_tools()) GTEST_SKIP() << "xrdb or xrandr is not installed";
    XvfbSession session(4200, 1800);
    if (!session.unavailable_reason().empty()) GTEST_SKIP() << session.unavailable_reason();
    ConnectedEditor editor;
    start_on_monitors_of_scales_1_and_2(session, editor);
    if (HasFatalFailure()) return;
    struct Monitor {
        int x;
        QSize window;
        int scale;
        int64_t canvas_without_pane = 0;
    };
    Monitor left{0, {1200, 800}, 1};
    Monitor right{1700, {2400, 1600}, 2};
    const auto move_to = [&](const Monitor& monitor) {
        ASSERT_TRUE(session.xdotool(
            {"windowmove", "--sync", editor.window, std::to_string(monitor.x), "0"}));
        const auto moved = wait_for_window_size(session, editor.window, monitor.window.width(),
                                                monitor.window.height());
        ASSERT_TRUE(moved && moved->width() == monitor.window.width());
    };
    // The pane's height (with the separator above it) in pixels of 96 dpi:
    // what the canvas has less than without it.
    const auto output_height = [&](const Monitor& monitor) {
        return static_cast<double>(monitor.canvas_without_pane - canvas_height(editor)) /
               monitor.scale;
    };
    left.canvas_without_pane = canvas_height(editor);
    move_to(right);
    if (HasFatalFailure()) return;
    right.canvas_without_pane = canvas_height(editor);
    ASSERT_TRUE(session.toggle_output_pane(editor.window));
    const double first = output_height(right);
    ASSERT_GT(first, 40);
    // Shown first here, the pane has its least height at scale 2, a little
    // less than its least height at scale 1 in 96-dpi terms; from the first
    // trip on it is the same everywhere.
    std::optional<double> after_first_trip;
    int trip = 0;
    for (const Monitor* monitor : {&left, &right, &left, &right, &left}) {
        SCOPED_TRACE("move " + std::to_string(++trip));
        move_to(*monitor);
        if (HasFatalFailure()) return;
        const double height = output_height(*monitor);
        if (!after_first_trip) after_first_trip = height;
        EXPECT_NEAR(height, first, 4.0);
        EXPECT_NEAR(height, *after_first_trip, 0.5);
    }
    editor.result("exit");
    EXPECT_TRUE(session.wait_for_exit(30s));
}

// What File > Open shows and leaves of Qt's file-dialog settings, in a
// program started with Qt's settings remembering a folder that is gone.
struct OpenReading {
    std::string first_start;   // the "Look in" box of the first Open
    std::string second_start;  // and of the second
    bool settings_kept_while_up = true;
    std::string remembered_after;  // Qt's remembered folder once the program has ended
};

OpenReading two_opens(XvfbSession& session, const std::string& scale,
                      const std::filesystem::path& qt_settings, const std::string& preset) {
    OpenReading reading;
    std::ofstream(qt_settings) << preset;
    const auto read_settings = [&qt_settings] {
        std::ifstream file(qt_settings);
        return std::string(std::istreambuf_iterator<char>(file), {});
    };
    ConnectedEditor editor;
    editor.start(session, {"DRAWMERE_DPI_SCALE=" + scale});
    if (testing::Test::HasFatalFailure()) return reading;
    for (std::string* start : {&reading.first_start, &reading.second_start}) {
        const std::string before = read_settings();
        const std::string key = host_test::text_at(editor.reply("menu open"), "result.outcome");
        const JsonValue dialog = read_dialog_of_class(editor, "QFileDialog");
        reading.settings_kept_while_up &= read_settings() == before;
        // The "Look in" box is the dialog's first combo box.
        if (const JsonValue* controls = dialog.find("controls")) {
            for (const JsonValue& control : controls->items) {
                if (host_test::text_at(control, "kind") != "combo") continue;
                *start = host_test::text_at(control, "value");
                break;
            }
        }
        editor.result("dialog click Cancel");
        editor.finished_outcome(key);
    }
    editor.result("exit");
    EXPECT_TRUE(session.wait_for_exit(30s));
    const std::string after = read_settings();
    const size_t line = after.find("lastVisited=");
    if (line != std::string::npos)
        reading.remembered_after = after.substr(line, after.find('\n', line) - line);
    return reading;
}

// Opening a file dialog at scale 2 measures one more like it at 100 %; that
// one leaves no trace: Qt's settings for file dialogs (shared by every Qt
// program of the user) are not written while Open is up, and the folder Qt
// remembers stays what it was, as at scale 1, even when it is gone.
TEST(XvfbDesktopScale, OpenAtScale2LeavesQtsFileDialogSettingsAsAtScale1) {
    XvfbSession session;
    if (!session.unavailable_reason().empty()) GTEST_SKIP() << session.unavailable_reason();
    const std::filesystem::path qt_settings =
        session.folder() / "home" / ".config" / "QtProject.conf";
    const std::string gone = (session.folder() / "gone" / "inner").string();
    const std::string preset = "[FileDialog]\nhistory=file://" + gone + "\nlastVisited=file://" +
                               gone + "\nqtVersion=6.4.2\nsidebarWidth=90\nviewMode=Detail\n";
    const OpenReading plain = two_opens(session, "1", qt_settings, preset);
    if (HasFatalFailure()) return;
    const OpenReading doubled = two_opens(session, "2", qt_settings, preset);
    if (HasFatalFailure()) return;
    for (const OpenReading* reading : {&plain, &doubled}) {
        EXPECT_TRUE(reading->settings_kept_while_up);
        EXPECT_FALSE(reading->first_start.empty());
        EXPECT_EQ(reading->second_start, reading->first_start);
    }
    EXPECT_EQ(doubled.first_start, plain.first_start);
    EXPECT_EQ(doubled.remembered_after, plain.remembered_after);
}

// A window left across the edge between monitors of scales 2 and 1 settles:
// Qt counts it on the monitor that holds its centre, and a window that takes
// a monitor's scale keeps its centre on that monitor, with the monitor of
// scale 2 on the left and above alike. Before, a window doubled on the left
// monitor found its centre on the right one, halved, found it back on the
// left, and so on, every few milliseconds.
TEST(XvfbDesktopScale, AWindowAcrossTheEdgeOfAMonitorOfScale2SettlesWithItsCentreOnIt) {
    if (!has_x_tools()) GTEST_SKIP() << "xrdb or xrandr is not installed";
    struct Monitor {
        const char* name;
        QRect area;
    };
    struct Case {
        const char* arrangement;
        QSize desktop;
        Monitor doubled;  // scale 2
        Monitor plain;    // scale 1
        QPoint on_plain;  // a place wholly on the plain monitor
        // Places where a window at scale 1 has its centre on the doubled
        // monitor, and where one at scale 2 has it on the plain one, and
        // either at the other size would have it on the other monitor.
        QPoint small_across;
        QPoint large_across;
    };
    const Case cases[] = {
        {"side by side",
         {4200, 1800},
         {"LEFT", {0, 0, 2600, 1800}},
         {"RIGHT", {2600, 0, 1600, 1800}},
         {2700, 0},
         {1950, 0},
         {1500, 0}},
        {"one above the other",
         {2600, 3400},
         {"TOP", {0, 0, 2600, 1800}},
         {"BOTTOM", {0, 1800, 2600, 1600}},
         {0, 1900},
         {0, 1200},
         {0, 1100}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arrangement);
        XvfbSession session(c.desktop.width(), c.desktop.height());
        if (!session.unavailable_reason().empty()) GTEST_SKIP() << session.unavailable_reason();
        for (const Monitor& monitor : {c.doubled, c.plain}) {
            const QRect& a = monitor.area;
            // Millimetres at 96 dpi, as Xvfb gives its screen.
            const std::string geometry =
                std::to_string(a.width()) + "/" + std::to_string(a.width() / 4) + "x" +
                std::to_string(a.height()) + "/" + std::to_string(a.height() / 4) + "+" +
                std::to_string(a.x()) + "+" + std::to_string(a.y());
            ASSERT_TRUE(session.run_client(
                {"/usr/bin/xrandr", "--setmonitor", monitor.name, geometry, "none"}));
        }
        set_xft_dpi(session, 0);
        if (HasFatalFailure()) return;
        ConnectedEditor editor;
        editor.start(session,
                     {"DRAWMERE_DPI_SCALE=", std::string("QT_SCREEN_SCALE_FACTORS=") +
                                                 c.doubled.name + "=2;" + c.plain.name + "=1"});
        if (HasFatalFailure()) return;
        const auto move_to = [&](QPoint place) {
            return session.xdotool({"windowmove", "--sync", editor.window,
                                    std::to_string(place.x()), std::to_string(place.y())});
        };
        // Where the window rests: the same geometry in six looks over half a
        // second, at the size it should have.
        const auto settled = [&](QSize size) -> std::optional<QRect> {
            const auto first =
                wait_for_window_size(session, editor.window, size.width(), size.height());
            if (!first || first->width() != size.width()) return std::nullopt;
            std::optional<QRect> kept;
            for (int look = 0; look < 6; ++look) {
                std::this_thread::sleep_for(80ms);
                const auto now = session.window_geometry(editor.window);
                if (!now) return std::nullopt;
                const QRect rect = *now;
                if (kept && rect != *kept) {
                    ADD_FAILURE() << "the window still changes after " << look << " looks";
                    return std::nullopt;
                }
                kept = rect;
            }
            return kept;
        };

        ASSERT_TRUE(move_to(c.on_plain));
        const auto plain = wait_for_window_size(session, editor.window, 1200, 800);
        ASSERT_TRUE(plain && plain->width() == 1200);

        ASSERT_TRUE(move_to(c.small_across));
        const std::optional<QRect> doubled = settled({2400, 1600});
        ASSERT_TRUE(doubled);
        EXPECT_TRUE(c.doubled.area.contains(doubled->center()))
            << doubled->x() << "," << doubled->y();
        const JsonValue dump = editor.result("dump");
        const JsonValue* dpi = dump.at_path("tool.dpi");
        EXPECT_EQ(dpi ? dpi->number : 0, 2.0);

        ASSERT_TRUE(move_to(c.large_across));
        const std::optional<QRect> halved = settled({1200, 800});
        ASSERT_TRUE(halved);
        EXPECT_TRUE(c.plain.area.contains(halved->center())) << halved->x() << "," << halved->y();
        editor.result("exit");
        EXPECT_TRUE(session.wait_for_exit(30s));
    }
}

}  // namespace
