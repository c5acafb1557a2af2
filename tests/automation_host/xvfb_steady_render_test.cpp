// The frame a script renders after `wait idle` depends only on the drawing
// and the requests: the same script of small text notes, views near the
// notes' level thresholds, wheel steps and an undo that flies renders the
// same hashes in the real program on a quiet machine and with a
// reduced-resolution preview forced on every frame that may show one.

#include "tests/automation_host/xvfb_host_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using agentdrive::JsonValue;
using host_test::ConnectedEditor;
using xvfb_test::XvfbSession;

std::string number(double value) {
    std::string text = std::to_string(value);
    while (text.size() > 1 && text.back() == '0') text.pop_back();
    if (text.back() == '.') text.pop_back();
    return text;
}

// Thirty notes made at zooms from 4 to 8, so that at zoom 1 they are 2.25 to
// 4.5 units tall: some well above the outline threshold, many inside the
// band where the level they were last drawn at decides.
void make_notes(ConnectedEditor& editor) {
    editor.result("new");
    for (int k = 0; k < 30; ++k) {
        const double x = -270.0 + 60.0 * (k % 10);
        const double y = -90.0 + 60.0 * (k / 10);
        const double zoom = 4.0 + (k % 5);
        editor.result("view set " + number(x) + " " + number(y) + " " + number(zoom));
        const JsonValue made = editor.result("text create 40 40 \"note " + std::to_string(k) +
                                             " with a few short words\"");
        ASSERT_NE(made.find("text_id"), nullptr) << made.dump();
    }
}

// The script both runs send: open, views near the thresholds, the wheel, an
// edit that an undo has to fly back to; a render after each settled step.
std::vector<std::string> run_script(ConnectedEditor& editor, const std::string& drawing,
                                    int* preview_factor) {
    std::vector<std::string> hashes;
    const auto render = [&](const std::string& name) {
        editor.result("wait idle");
        const JsonValue rendered = editor.result("render " + name + ".png");
        const JsonValue* hash = rendered.find("hash");
        hashes.push_back(name + " " + (hash ? hash->text : std::string("(no hash)")));
    };
    editor.result("open " + drawing);
    render("opened");
    for (const char* zoom : {"1", "0.8", "1.05", "0.9", "1.3", "0.75"}) {
        editor.result(std::string("view set 0 0 ") + zoom);
        if (hashes.size() == 2) {
            *preview_factor =
                static_cast<int>(editor.result("perf").find("nav_preview_downsample")->integer);
        }
        render(std::string("zoom ") + zoom);
    }
    // Views passed through without a render of their own.
    for (const char* zoom : {"1.2", "0.7", "1.1", "0.85"}) {
        editor.result(std::string("view set 0 0 ") + zoom);
    }
    render("after views passed through");
    for (const char* notches : {"-1", "-1", "2", "1", "-2"}) {
        editor.result(std::string("wheel 300 200 ") + notches);
    }
    render("after the wheel");
    editor.result("view set 0 0 1");
    editor.result("text create 200 150 \"an edit to fly back to\"");
    render("edited");
    editor.result("view set 4000 -3000 0.9");
    render("far away");
    const JsonValue undo = editor.result("undo");
    EXPECT_TRUE(undo.find("undo_pending") && undo.find("undo_pending")->boolean) << undo.dump();
    // The fly's steps are drawn by the wall clock while the wait pumps the program.
    const JsonValue flown = editor.result("wait state view.animating false --timeout 10000");
    EXPECT_NE(flown.find("waited_ms"), nullptr) << flown.dump();
    render("flown to the edit");
    editor.result("undo");
    render("undone");
    return hashes;
}

TEST(XvfbSteadyRender, AScriptOfNotesRendersAlikeWithPreviewsOnEveryFrame) {
    std::string drawing_bytes;
    std::vector<std::vector<std::string>> runs;
    std::vector<int> factors;
    for (const bool forced : {false, true}) {
        SCOPED_TRACE(forced ? "preview forced" : "quiet");
        XvfbSession session;
        if (!session.unavailable_reason().empty()) GTEST_SKIP() << session.unavailable_reason();
        ConnectedEditor editor;
        if (forced) {
            editor.start(session, {"DRAWMERE_PREVIEW_FACTOR=4"});
        } else {
            editor.start(session);
        }
        if (HasFatalFailure()) return;
        const std::filesystem::path drawing = session.folder() / "notes.dmr";
        if (!forced) {
            make_notes(editor);
            if (HasFatalFailure()) return;
            editor.result("save " + drawing.string());
            std::ifstream in(drawing, std::ios::binary);
            drawing_bytes.assign(std::istreambuf_iterator<char>(in),
                                 std::istreambuf_iterator<char>());
            ASSERT_FALSE(drawing_bytes.empty());
        } else {
            std::ofstream(drawing, std::ios::binary) << drawing_bytes;
        }
        int factor = 0;
        runs.push_back(run_script(editor, drawing.string(), &factor));
        factors.push_back(factor);
        editor.result("exit");
        EXPECT_TRUE(session.wait_for_exit(30s));
    }
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(factors[1], 4) << "the preview was not forced";
    EXPECT_EQ(runs[0], runs[1]);
}

}  // namespace
