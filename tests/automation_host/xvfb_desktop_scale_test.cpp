// The real program under Xvfb on a screen that the desktop scales by 2 through
// QT_SCREEN_SCALE_FACTORS, as a KDE Plasma session on X11 does: the program
// takes the scale 2, and its canvas is drawn at the screen's own resolution,
// twice the size it has on a plain screen.

#include "engine/brush_settings.h"
#include "engine/document.h"
#include "persist/document_file.h"
#include "tests/automation_host/xvfb_host_support.h"

#include <QColor>
#include <QImage>

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using agentdrive::JsonValue;
using host_test::ConnectedEditor;
using xvfb_test::XvfbSession;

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

}  // namespace
