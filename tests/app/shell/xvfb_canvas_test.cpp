// The drawing on screen in a real X server (Xvfb), as a new user meets it:
// start the program with a saved drawing, dismiss the welcome box, see the
// strokes on the paper, then make the window larger and see the frame follow
// it with no band left unpainted.

#include "engine/brush_settings.h"
#include "engine/document.h"
#include "persist/document_file.h"
#include "tests/app/shell/xvfb_session.h"

#include <QImage>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <map>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

namespace {

using namespace std::chrono_literals;
using xvfb_test::XvfbSession;

// Twelve bold dark strokes across world (-300, -120) .. (300, 120), stored
// with the view centred on them at zoom 1.
void write_canvas_drawing(const std::filesystem::path& path) {
    tarnwick::Document document(128.0, 0.0, 4096);
    for (int index = 0; index < 12; ++index) {
        const double y = -110.0 + 20.0 * index;
        const std::array<tarnwick::PointerSample, 4> samples{{
            {-300.0, y, 0.00, 1.0, 0.0, 0.0},
            {-100.0, y + 8.0, 0.05, 1.0, 0.0, 0.0},
            {100.0, y - 8.0, 0.10, 1.0, 0.0, 0.0},
            {300.0, y, 0.15, 1.0, 0.0, 0.0},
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

struct Box {
    int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
    bool empty() const { return right < left; }
    void add(int x, int y) {
        left = std::min(left, x);
        top = std::min(top, y);
        right = std::max(right, x);
        bottom = std::max(bottom, y);
    }
};

// The longest run of `colour` along a line of `length` pixels; begin and end (exclusive).
template <typename PixelAt>
std::pair<int, int> longest_run(int length, QRgb colour, PixelAt pixel_at) {
    std::pair<int, int> best{0, 0};
    int start = -1;
    for (int i = 0; i <= length; ++i) {
        const bool inside = i < length && (pixel_at(i) & 0xFFFFFFu) == colour;
        if (inside && start < 0) start = i;
        if (!inside && start >= 0) {
            if (i - start > best.second - best.first) best = {start, i};
            start = -1;
        }
    }
    return best;
}

// What the window shows of the canvas: the paper is the window's most common
// colour; the canvas is found from its first row that is mostly paper and
// from its left column, whose longest run of paper starts at that row (a
// bar's gradient may pass through the paper's colour in a row of its own);
// the ink is the dark pixels inside it.
struct CanvasPicture {
    QRgb paper = 0;
    Box canvas;
    Box ink;
    int foreign = 0;  // canvas pixels that are neither paper nor a shade of the strokes
};

CanvasPicture read_canvas(const QImage& window) {
    CanvasPicture picture;
    std::map<QRgb, int> counts;
    for (int y = 0; y < window.height(); ++y) {
        for (int x = 0; x < window.width(); ++x) ++counts[window.pixel(x, y) & 0xFFFFFFu];
    }
    int most = 0;
    for (const auto& [colour, count] : counts) {
        if (count > most) {
            most = count;
            picture.paper = colour;
        }
    }
    for (int y = 0; y < window.height() && picture.canvas.empty(); ++y) {
        const auto row =
            longest_run(window.width(), picture.paper, [&](int x) { return window.pixel(x, y); });
        if (row.second - row.first < window.width() / 2) continue;
        const int x = row.first;
        const auto column = longest_run(window.height(), picture.paper,
                                        [&](int y2) { return window.pixel(x, y2); });
        if (column.first != y) continue;
        picture.canvas.add(row.first, column.first);
        picture.canvas.add(row.second - 1, column.second - 1);
    }
    if (picture.canvas.empty()) return picture;
    for (int y = picture.canvas.top; y <= picture.canvas.bottom; ++y) {
        for (int x = picture.canvas.left; x <= picture.canvas.right; ++x) {
            const QRgb pixel = window.pixel(x, y);
            if ((pixel & 0xFFFFFFu) == picture.paper) continue;
            // The strokes' blue over the grey paper: blue never below red.
            if (qBlue(pixel) >= qRed(pixel) && qRed(pixel) < 245) {
                if (qRed(pixel) < 120) picture.ink.add(x, y);
            } else {
                ++picture.foreign;
            }
        }
    }
    return picture;
}

// Where the real-window tests leave the pictures of their failures.
void save_failure_picture(const QImage& picture, const std::string& name) {
    const std::filesystem::path folder = std::filesystem::current_path() / "xvfb_failures";
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    const std::filesystem::path file = folder / (name + ".png");
    picture.save(QString::fromStdString(file.string()));
    ADD_FAILURE() << "picture written to " << file.string();
}

void expect_drawing_centred(const CanvasPicture& picture, const char* when) {
    SCOPED_TRACE(when);
    ASSERT_FALSE(picture.canvas.empty());
    ASSERT_FALSE(picture.ink.empty()) << "no strokes on the paper";
    EXPECT_EQ(picture.foreign, 0) << "pixels the frame did not paint";
    // 600 x 240 world units at zoom 1, plus the brush.
    EXPECT_NEAR(picture.ink.right - picture.ink.left, 606, 6);
    EXPECT_NEAR(picture.ink.bottom - picture.ink.top, 236, 12);
    const double canvas_x = (picture.canvas.left + picture.canvas.right + 1) / 2.0;
    const double canvas_y = (picture.canvas.top + picture.canvas.bottom + 1) / 2.0;
    EXPECT_NEAR((picture.ink.left + picture.ink.right + 1) / 2.0, canvas_x, 2.0);
    EXPECT_NEAR((picture.ink.top + picture.ink.bottom + 1) / 2.0, canvas_y, 2.0);
}

TEST(XvfbCanvas, ASavedDrawingShowsAndFollowsAResize) {
    XvfbSession session;
    if (!session.unavailable_reason().empty()) GTEST_SKIP() << session.unavailable_reason();
    const std::filesystem::path drawing = session.folder() / "strokes.dmr";
    write_canvas_drawing(drawing);

    ASSERT_TRUE(session.start_program({drawing.string()}));
    const auto box = session.find_window("^Lumenfold - proof of concept$", 15s);
    ASSERT_TRUE(box) << session.program_errors();
    ASSERT_TRUE(session.focus_and_type(*box, {"Return"}));
    const auto window = session.find_window("^strokes\\.dmr - Lumenfold$", 15s);
    ASSERT_TRUE(window) << session.program_errors();
    ASSERT_TRUE(session.wait_for_log("[INFO] PERF Frame full=1", 15s)) << session.program_output();

    const QImage first = session.capture_window(*window);
    const CanvasPicture before = read_canvas(first);
    expect_drawing_centred(before, "as opened");
    if (HasFailure()) save_failure_picture(first, "canvas-opened");

    // A larger window: the frame grows with the canvas and stays centred.
    ASSERT_TRUE(session.xdotool({"windowsize", *window, std::to_string(first.width() + 60),
                                 std::to_string(first.height() + 90)}));
    QImage larger;
    CanvasPicture after;
    for (int attempt = 0; attempt < 100; ++attempt) {
        larger = session.capture_window(*window);
        after = read_canvas(larger);
        if (larger.width() == first.width() + 60 && !after.canvas.empty() &&
            after.canvas.right - after.canvas.left > before.canvas.right - before.canvas.left) {
            break;
        }
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_EQ(larger.width(), first.width() + 60);
    EXPECT_GT(after.canvas.right - after.canvas.left, before.canvas.right - before.canvas.left);
    EXPECT_GT(after.canvas.bottom - after.canvas.top, before.canvas.bottom - before.canvas.top);
    expect_drawing_centred(after, "after the resize");
    if (HasFailure()) save_failure_picture(larger, "canvas-resized");

    ASSERT_TRUE(session.focus_and_type(*window, {"alt+f"}));
    ASSERT_TRUE(session.wait_for_visible_windows(2, 5s));
    ASSERT_TRUE(session.type_keys({"x"}));
    const auto status = session.wait_for_exit(10s);
    ASSERT_TRUE(status) << "still running";
    EXPECT_EQ(*status, 0);
}

// The ink box once painting and refinement have settled.
Box settled_ink(XvfbSession& session, const std::string& window) {
    std::this_thread::sleep_for(600ms);
    return read_canvas(session.capture_window(window)).ink;
}

void expect_box_near(const Box& actual, const Box& expected, double tolerance, const char* what) {
    SCOPED_TRACE(what);
    EXPECT_NEAR(actual.left, expected.left, tolerance);
    EXPECT_NEAR(actual.top, expected.top, tolerance);
    EXPECT_NEAR(actual.right, expected.right, tolerance);
    EXPECT_NEAR(actual.bottom, expected.bottom, tolerance);
}

// Starts the program without a file, closes its welcome box and waits for the
// first full frame; the main window's id, or empty after a failure.
std::string open_untitled_window(XvfbSession& session) {
    if (!session.start_program({})) return {};
    const auto box = session.find_window("^Lumenfold - proof of concept$", 15s);
    if (!box || !session.focus_and_type(*box, {"Return"})) {
        ADD_FAILURE() << "no welcome box: " << session.program_errors();
        return {};
    }
    const auto window = session.find_window("^Untitled - Lumenfold$", 15s);
    if (!window) {
        ADD_FAILURE() << "no main window: " << session.program_errors();
        return {};
    }
    if (!session.wait_for_log("[INFO] PERF Frame full=1", 15s)) {
        ADD_FAILURE() << "no first frame: " << session.program_output();
        return {};
    }
    return *window;
}

bool mouse_to(XvfbSession& session, const std::string& window, int x, int y) {
    return session.xdotool({"mousemove", "--window", window, std::to_string(x), std::to_string(y)})
        .has_value();
}

Box moved_box(const Box& box, int dx, int dy) {
    Box moved = box;
    moved.left += dx;
    moved.right += dx;
    moved.top += dy;
    moved.bottom += dy;
    return moved;
}

TEST(XvfbCanvas, DrawWithTheMouseThenZoomAndPan) {
    XvfbSession session;
    if (!session.unavailable_reason().empty()) GTEST_SKIP() << session.unavailable_reason();
    const std::string window = open_untitled_window(session);
    ASSERT_FALSE(window.empty());
    const QImage empty = session.capture_window(window);
    const CanvasPicture blank = read_canvas(empty);
    ASSERT_FALSE(blank.canvas.empty());
    ASSERT_TRUE(blank.ink.empty());

    // A zig-zag with the left button, as a hand would draw it.
    const int x0 = blank.canvas.left + 150;
    const int y0 = blank.canvas.top + 150;
    auto move_to = [&](int x, int y) { return mouse_to(session, window, x, y); };
    ASSERT_TRUE(move_to(x0, y0));
    ASSERT_TRUE(session.xdotool({"mousedown", "1"}));
    for (int i = 1; i <= 16; ++i) {
        ASSERT_TRUE(move_to(x0 + 10 * i, y0 + (i % 4 == 1 || i % 4 == 2 ? 40 : 0)));
        std::this_thread::sleep_for(10ms);
    }
    ASSERT_TRUE(session.xdotool({"mouseup", "1"}));
    ASSERT_TRUE(session.wait_for_log("PERF Stroke end", 5s)) << session.program_output();
    const Box line = settled_ink(session, window);
    ASSERT_FALSE(line.empty()) << "the line does not show";
    EXPECT_NEAR(line.left, x0, 5);
    EXPECT_NEAR(line.right, x0 + 160, 5);
    EXPECT_GT(line.bottom - line.top, 20);

    // Three wheel notches over the line's first point zoom 1.2^3 about it.
    ASSERT_TRUE(move_to(x0, y0));
    for (int notch = 0; notch < 3; ++notch) ASSERT_TRUE(session.xdotool({"click", "4"}));
    const Box zoomed = settled_ink(session, window);
    const double factor = 1.728;
    Box expected;
    expected.left = static_cast<int>(std::lround(x0 + (line.left - x0) * factor));
    expected.right = static_cast<int>(std::lround(x0 + (line.right - x0) * factor));
    expected.top = static_cast<int>(std::lround(y0 + (line.top - y0) * factor));
    expected.bottom = static_cast<int>(std::lround(y0 + (line.bottom - y0) * factor));
    expect_box_near(zoomed, expected, 2.0, "three notches");

    // A middle-button drag moves the drawing by the dragged pixels.
    ASSERT_TRUE(move_to(x0 + 60, y0 + 200));
    ASSERT_TRUE(session.xdotool({"mousedown", "2"}));
    ASSERT_TRUE(move_to(x0 + 80, y0 + 210));
    ASSERT_TRUE(move_to(x0 + 100, y0 + 225));
    ASSERT_TRUE(session.xdotool({"mouseup", "2"}));
    const Box panned = settled_ink(session, window);
    expect_box_near(panned, moved_box(zoomed, 40, 25), 1.0, "middle drag");

    // So does a left drag with Space held, and it draws nothing.
    ASSERT_TRUE(session.xdotool({"windowfocus", "--sync", window}));
    ASSERT_TRUE(move_to(x0 + 300, y0 + 250));
    ASSERT_TRUE(session.xdotool({"keydown", "space"}));
    ASSERT_TRUE(session.xdotool({"mousedown", "1"}));
    ASSERT_TRUE(move_to(x0 + 285, y0 + 260));
    ASSERT_TRUE(move_to(x0 + 270, y0 + 270));
    ASSERT_TRUE(session.xdotool({"mouseup", "1"}));
    ASSERT_TRUE(session.xdotool({"keyup", "space"}));
    const Box space_panned = settled_ink(session, window);
    expect_box_near(space_panned, moved_box(panned, -30, 20), 1.0, "Space drag");
    const std::string output = session.program_output();
    size_t strokes = 0;
    for (size_t at = output.find("PERF Stroke begin"); at != std::string::npos;
         at = output.find("PERF Stroke begin", at + 1)) {
        ++strokes;
    }
    EXPECT_EQ(strokes, 1u);
    if (HasFailure()) save_failure_picture(session.capture_window(window), "draw-zoom-pan");
}

}  // namespace

// A menu's key pressed while the mouse draws leaves the stroke whole: the
// menu does not open and take the pointer from the stroke, which would remove
// all of it.
TEST(XvfbCanvas, AMenuKeyDuringAMouseStrokeKeepsTheWholeStroke) {
    XvfbSession session;
    if (!session.unavailable_reason().empty()) GTEST_SKIP() << session.unavailable_reason();
    const std::string window = open_untitled_window(session);
    ASSERT_FALSE(window.empty());
    const CanvasPicture blank = read_canvas(session.capture_window(window));
    ASSERT_FALSE(blank.canvas.empty());

    const int x0 = blank.canvas.left + 100;
    const int y0 = blank.canvas.top + 100;
    auto move_to = [&](int x, int y) { return mouse_to(session, window, x, y); };
    ASSERT_TRUE(move_to(x0, y0));
    ASSERT_TRUE(session.xdotool({"mousedown", "1"}));
    for (int i = 1; i <= 8; ++i) {
        ASSERT_TRUE(move_to(x0 + 10 * i, y0));
        std::this_thread::sleep_for(10ms);
    }
    ASSERT_TRUE(session.xdotool({"key", "alt+v"}));
    ASSERT_TRUE(session.xdotool({"key", "F10"}));
    ASSERT_TRUE(session.xdotool({"key", "shift+F10"}));
    ASSERT_TRUE(session.xdotool({"key", "Menu"}));
    ASSERT_TRUE(session.xdotool({"key", "alt"}));
    std::this_thread::sleep_for(100ms);
    for (int i = 1; i <= 8; ++i) {
        ASSERT_TRUE(move_to(x0 + 80, y0 + 10 * i));
        std::this_thread::sleep_for(10ms);
    }
    ASSERT_TRUE(session.xdotool({"mouseup", "1"}));
    ASSERT_TRUE(session.wait_for_log("PERF Stroke end", 5s)) << session.program_output();
    EXPECT_EQ(session.program_output().find("Live stroke cancelled"), std::string::npos);
    // Nothing is left open to take the next keys.
    EXPECT_TRUE(session.wait_for_visible_windows(1, 2s));
    const Box line = settled_ink(session, window);
    ASSERT_FALSE(line.empty()) << "the stroke was removed";
    EXPECT_NEAR(line.left, x0, 5);
    EXPECT_NEAR(line.right, x0 + 80, 5);
    EXPECT_NEAR(line.bottom, y0 + 80, 5);
    if (HasFailure()) save_failure_picture(session.capture_window(window), "menu-key-mid-stroke");
}
