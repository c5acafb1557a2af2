// Scripted strokes in the real program under Xvfb, with the default tool
// settings: the same script draws the same pixels in every run, in one
// program and in another, on a busy machine and with pauses between the
// requests; and a zigzag is drawn through its corners.

#include "tests/automation_host/xvfb_host_support.h"

#include <QColor>
#include <QImage>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using agentdrive::JsonValue;
using host_test::ConnectedEditor;
using xvfb_test::XvfbSession;

// Threads that keep every core busy until the hog goes out of scope.
class CpuHog {
public:
    CpuHog() {
        const unsigned count = std::clamp(std::thread::hardware_concurrency(), 2u, 8u);
        for (unsigned i = 0; i < count; ++i) {
            threads.emplace_back([this] {
                uint64_t spin = 0;
                while (!stop.load(std::memory_order_relaxed))
                    spin = spin * 6364136223846793005u + 1;
                sink.fetch_add(spin, std::memory_order_relaxed);
            });
        }
    }
    ~CpuHog() {
        stop = true;
        for (std::thread& thread : threads) thread.join();
    }
    CpuHog(const CpuHog&) = delete;
    CpuHog& operator=(const CpuHog&) = delete;

private:
    std::atomic<bool> stop{false};
    std::atomic<uint64_t> sink{0};
    std::vector<std::thread> threads;
};

std::string hash_of(ConnectedEditor& editor, const std::string& file) {
    const JsonValue rendered = editor.result("render " + file);
    const JsonValue* hash = rendered.find("hash");
    return hash ? hash->text : std::string("(no hash)");
}

TEST(XvfbScriptedStroke, TheSameScriptRendersAlikeInEveryRunUnderLoad) {
    const CpuHog hog;
    // Per kind of script, the hashes of every run in both programs.
    std::map<std::string, std::vector<std::string>> hashes;
    std::string blank;
    for (int program = 0; program < 2; ++program) {
        SCOPED_TRACE(testing::Message() << "program " << program);
        XvfbSession session;
        if (!session.unavailable_reason().empty()) GTEST_SKIP() << session.unavailable_reason();
        ConnectedEditor editor;
        editor.start(session);
        if (HasFatalFailure()) return;
        const auto fresh = [&editor] {
            editor.result("new");
            editor.result("view set 0 0 1");
        };
        fresh();
        blank = hash_of(editor, "blank.png");
        for (int run = 0; run < 3; ++run) {
            fresh();
            editor.result("stroke 100 200 200 300 300 200 400 300 500 200 600 300");
            hashes["stroke"].push_back(hash_of(editor, "stroke.png"));
        }
        for (int run = 0; run < 2; ++run) {
            fresh();
            editor.result("pointer drag 100 500 700 400");
            hashes["drag"].push_back(hash_of(editor, "drag.png"));
        }
        for (int run = 0; run < 2; ++run) {
            fresh();
            editor.result("pointer down 150 150");
            std::this_thread::sleep_for(40ms);
            editor.result("pointer move 250 260");
            std::this_thread::sleep_for(150ms);
            editor.result("pointer move 380 180 0.6");
            std::this_thread::sleep_for(25ms);
            editor.result("pointer up 420 250");
            hashes["down, moves, up"].push_back(hash_of(editor, "sequence.png"));
        }
        editor.result("exit");
        EXPECT_TRUE(session.wait_for_exit(30s));
    }
    for (const auto& [kind, list] : hashes) {
        SCOPED_TRACE(kind);
        ASSERT_FALSE(list.empty());
        EXPECT_NE(list.front(), blank) << "the script drew something";
        for (const std::string& hash : list) EXPECT_EQ(hash, list.front());
    }
}

// Pixels of a render that are darker than the paper within `radius` of a
// client point.
int dark_pixels_near(const QImage& picture, QPoint centre, int radius) {
    int count = 0;
    for (int y = centre.y() - radius; y <= centre.y() + radius; ++y) {
        for (int x = centre.x() - radius; x <= centre.x() + radius; ++x) {
            const int dx = x - centre.x();
            const int dy = y - centre.y();
            if (dx * dx + dy * dy > radius * radius || !picture.valid(x, y)) continue;
            if (QColor(picture.pixel(x, y)).lightness() < 160) ++count;
        }
    }
    return count;
}

// The zigzag used to come out as a nearly straight line, with no ink within
// 8 px of its corners, also with 600 steps a segment.
TEST(XvfbScriptedStroke, AZigzagIsDrawnThroughItsCorners) {
    XvfbSession session;
    if (!session.unavailable_reason().empty()) GTEST_SKIP() << session.unavailable_reason();
    ConnectedEditor editor;
    editor.start(session);
    if (HasFatalFailure()) return;
    for (const char* steps : {"", " --steps 600"}) {
        SCOPED_TRACE(steps);
        editor.result("new");
        editor.result("view set 0 0 1");
        editor.result(std::string("stroke 100 200 200 320 300 200 400 320 500 200") + steps);
        editor.result("render zigzag.png");
        const QImage picture(QString::fromStdString((editor.out / "zigzag.png").string()));
        ASSERT_FALSE(picture.isNull());
        for (const QPoint corner : {QPoint(200, 320), QPoint(300, 200), QPoint(400, 320)}) {
            EXPECT_GT(dark_pixels_near(picture, corner, 8), 0) << corner.x() << ", " << corner.y();
        }
    }
    editor.result("exit");
    EXPECT_TRUE(session.wait_for_exit(30s));
}

}  // namespace
