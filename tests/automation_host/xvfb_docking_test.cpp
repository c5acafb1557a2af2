// Hiding panes automatically and smart docking in the real program, with a
// window manager (openbox) and real input (xdotool's mouse and keys): the
// Tools pane pinned away by its "Auto Hide" button (its name a balloon while
// the pointer rests on it), slid out by pointing at its tab, typed past into
// a note and given Ctrl+Z with the focus inside it; dragged by its caption
// onto the left edge's marker and onto the centre of the Output pane. The
// automation server only reads the state.
//
// Points are where the program's first window (1200 x 800 at a DPI scale of
// 1, the project's fonts) has its parts.

#include "tests/automation_host/xvfb_host_support.h"

#include <QRect>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using agentdrive::JsonValue;
using host_test::ConnectedEditor;
using host_test::text_at;
using xvfb_test::matches_hash;
using xvfb_test::XvfbSession;
constexpr auto run = host_test::run_xdotool;

// The Tools pane's "Auto Hide" button, left of its float button.
constexpr int pin_x = 1164;
constexpr int pin_y = 70;
// Its tab in the strip at the window's right edge once it hides.
constexpr int tab_x = 1190;
constexpr int tab_y = 90;
// A point of the pane's tool strip, docked at the right or slid out, and of
// the tool strip of the pane docked at the left.
constexpr int right_strip_x = 1100;
constexpr int left_strip_x = 100;
constexpr int strip_y = 100;
// The Brush list, slid out (the sheet lies left of the strip of tabs).
constexpr int sheet_brush_list_x = 1036;
constexpr int sheet_brush_list_y = 161;
// The caption of the Tools pane docked at the right, and docked at the left.
constexpr int right_caption_x = 1000;
constexpr int left_caption_x = 100;
constexpr int caption_y = 70;
// The marker at the middle of the frame's left edge; the centre of the cross
// over the Output pane, shown at the bottom with Tools docked at the left.
constexpr int left_marker_x = 24;
constexpr int left_marker_y = 412;
constexpr int output_centre_x = 604;
constexpr int output_centre_y = 675;
// A point of the tool strip of Tools shown as a tab of Output.
constexpr int tabbed_strip_y = 655;

// The background of the panes' tool strips.
const QColor strip_colour(243, 244, 246);

// Pictures of the window: Tools docked at the left; Tools tabbed onto Output.
constexpr const char* docked_left_hash = "07d4b6a8fba9fd071512d3ed6328c73f";
constexpr const char* tabbed_hash = "87375adcd4dc72099e77b1ae691959a5";

std::vector<std::string> move_to(const std::string& window, int x, int y) {
    return {"mousemove", "--window", window, std::to_string(x), std::to_string(y)};
}

// A drag with the left button from one point of the window to another, in
// steps a user's hand would make.
std::vector<std::vector<std::string>> drag(const std::string& window, int from_x, int from_y,
                                           int to_x, int to_y) {
    std::vector<std::vector<std::string>> commands{move_to(window, from_x, from_y),
                                                   {"mousedown", "1"}};
    constexpr int steps = 12;
    for (int step = 1; step <= steps; ++step) {
        commands.push_back(move_to(window, from_x + (to_x - from_x) * step / steps,
                                   from_y + (to_y - from_y) * step / steps));
        commands.push_back({"sleep", "0.03"});
    }
    commands.push_back({"mouseup", "1"});
    return commands;
}

class XvfbDocking : public ::testing::Test {
protected:
    void SetUp() override {
        if (!session.unavailable_reason().empty()) GTEST_SKIP() << session.unavailable_reason();
        if (!session.start_window_manager()) GTEST_SKIP() << "no window manager (openbox)";
        editor.start(session);
    }

    int64_t view_width() { return editor.result("dump").at_path("view.width")->integer; }

    // Whether the window shows a tool strip at (x, y), waiting for it to
    // come (or go) for a few seconds.
    bool strip_at(int x, int y, bool shown) {
        for (int attempt = 0; attempt < 40; ++attempt) {
            const QImage picture =
                session.capture_window(editor.window, XvfbSession::PointerPlace::where_it_is);
            if (!picture.isNull() && (picture.pixelColor(x, y) == strip_colour) == shown)
                return true;
            std::this_thread::sleep_for(100ms);
        }
        return false;
    }

    XvfbSession session;
    ConnectedEditor editor;  // after the session: it closes its connection before the program ends
};

TEST_F(XvfbDocking, APinnedPaneSlidesOutTakesTypingPastItAndCtrlZWithTheFocusInIt) {
    const std::string& window = editor.window;
    const int64_t docked_width = view_width();
    editor.result("stroke 100 100 300 200 500 120");

    // Resting on the pin, the pointer brings its name in a balloon below it,
    // no wider than such a short tip needs.
    ASSERT_TRUE(session.pointer_to(window, pin_x, pin_y));
    ASSERT_TRUE(session.pointer_to(window, pin_x + 1, pin_y));
    ASSERT_TRUE(session.wait_for_visible_windows(2, 10s)) << "no tip on the pin";
    const std::optional<QRect> frame = session.window_geometry(window);
    std::optional<QRect> tip;
    for (const std::string& id : session.visible_windows()) {
        if (id != window) tip = session.window_geometry(id);
    }
    ASSERT_TRUE(frame && tip);
    EXPECT_GT(tip->top(), frame->top() + pin_y);
    EXPECT_LT(tip->top(), frame->top() + pin_y + 40);
    EXPECT_LT(tip->width(), 120);
    ASSERT_TRUE(session.pointer_to(window, 300, 300));
    ASSERT_TRUE(session.wait_for_visible_windows(1, 5s)) << "the tip stayed";

    // Pinned away, the canvas takes the pane's room.
    ASSERT_TRUE(session.pointer_to(window, pin_x, pin_y, 1));
    const JsonValue pinned = editor.poll("dump", [&](const JsonValue& dump) {
        return dump.at_path("view.width")->integer > docked_width + 200;
    });
    const int64_t pinned_width = pinned.at_path("view.width")->integer;
    ASSERT_GT(pinned_width, docked_width + 200) << pinned.dump();
    EXPECT_TRUE(strip_at(right_strip_x, strip_y, false));

    // A note in its edit, then the pane pointed at: it slides out over the
    // canvas, which keeps its size, and what is typed reaches the note.
    ASSERT_TRUE(session.focus_and_type(window, {"t"}));
    ASSERT_TRUE(session.pointer_to(window, 300, 300, 1));
    ASSERT_TRUE(session.xdotool({"type", "--delay", "30", "ab"}));
    ASSERT_TRUE(session.pointer_to(window, tab_x, tab_y));
    ASSERT_TRUE(strip_at(right_strip_x, strip_y, true)) << "the pane did not slide out";
    EXPECT_EQ(view_width(), pinned_width);
    ASSERT_TRUE(session.xdotool({"type", "--delay", "30", "cd"}));
    ASSERT_TRUE(session.xdotool({"key", "ctrl+Return"}));
    const JsonValue typed = editor.poll("dump", [](const JsonValue& dump) {
        const JsonValue* notes = dump.at_path("doc.text");
        return notes && notes->items.size() == 1 &&
               notes->items[0].find("characters")->integer == 4 &&
               !dump.at_path("doc.text_editing")->boolean;
    });
    ASSERT_EQ(typed.at_path("doc.text")->items.size(), 1u) << typed.dump();
    EXPECT_EQ(typed.at_path("doc.text")->items[0].find("characters")->integer, 4);
    EXPECT_TRUE(strip_at(right_strip_x, strip_y, true)) << "the pane went while pointed at";

    // The focus in the pane (its Brush list, opened and closed again): the
    // pane stays out with the pointer away, and Ctrl+Z undoes the note.
    ASSERT_TRUE(session.pointer_to(window, sheet_brush_list_x, sheet_brush_list_y, 1));
    ASSERT_TRUE(session.wait_for_visible_windows(2, 5s)) << "the Brush list did not open";
    ASSERT_TRUE(session.type_keys({"Escape"}));
    ASSERT_TRUE(session.wait_for_visible_windows(1, 5s));
    ASSERT_TRUE(session.pointer_to(window, 300, 500));
    std::this_thread::sleep_for(1500ms);
    EXPECT_TRUE(strip_at(right_strip_x, strip_y, true)) << "the pane went with the focus in it";
    ASSERT_TRUE(session.type_keys({"ctrl+z"}));
    const JsonValue undone = editor.poll("dump", [&](const JsonValue& dump) {
        return dump.at_path("doc.text_notes")->integer == 0;
    });
    EXPECT_EQ(undone.at_path("doc.text_notes")->integer, 0) << undone.dump();
    EXPECT_EQ(undone.at_path("doc.strokes")->integer, 1) << "one step";
    EXPECT_TRUE(undone.at_path("doc.can_redo")->boolean);
    EXPECT_TRUE(strip_at(right_strip_x, strip_y, true));

    // The focus back on the canvas: the pane slides back.
    ASSERT_TRUE(session.pointer_to(window, 300, 500, 1));
    EXPECT_TRUE(strip_at(right_strip_x, strip_y, false)) << "the pane stayed out";
    EXPECT_EQ(view_width(), pinned_width);
}

TEST_F(XvfbDocking, DraggedByItsCaptionToolsDocksAtTheLeftEdgeThenAsATabOfOutput) {
    const std::string& window = editor.window;
    const int64_t docked_width = view_width();
    ASSERT_TRUE(strip_at(right_strip_x, strip_y, true));

    // Escape before the release: the pane stays where it was.
    std::vector<std::vector<std::string>> cancelled =
        drag(window, right_caption_x, caption_y, left_marker_x, left_marker_y);
    cancelled.insert(cancelled.end() - 1, {"key", "Escape"});
    ASSERT_TRUE(run(session, cancelled));
    EXPECT_TRUE(strip_at(right_strip_x, strip_y, true)) << "moved though the drag was cancelled";
    EXPECT_TRUE(strip_at(left_strip_x, strip_y, false));
    ASSERT_TRUE(session.wait_for_visible_windows(1, 5s)) << "markers left behind";

    ASSERT_TRUE(
        run(session, drag(window, right_caption_x, caption_y, left_marker_x, left_marker_y)));
    EXPECT_TRUE(strip_at(left_strip_x, strip_y, true)) << "not docked at the left";
    EXPECT_TRUE(strip_at(right_strip_x, strip_y, false));
    EXPECT_EQ(view_width(), docked_width);
    EXPECT_TRUE(
        matches_hash(session.capture_window(window), "tools-docked-left", docked_left_hash));

    ASSERT_TRUE(session.toggle_output_pane(window));
    ASSERT_TRUE(session.wait_for_visible_windows(1, 5s));
    ASSERT_TRUE(
        run(session, drag(window, left_caption_x, caption_y, output_centre_x, output_centre_y)));
    EXPECT_TRUE(strip_at(left_strip_x, strip_y, false)) << "still at the left";
    EXPECT_TRUE(strip_at(right_strip_x, tabbed_strip_y, true)) << "not the tab shown at the bottom";
    EXPECT_TRUE(
        matches_hash(session.capture_window(window), "tools-tabbed-on-output", tabbed_hash));
}

// The strip of a pane hiding automatically, the pane slid out (its splitter
// on the canvas's side), and the markers of a drag with the pointer on the left edge's marker, at a
// DPI scale of 1 and of 2: everything twice as large at 2, and the same on every run. The Tools
// pane hides at the right from the start, as the profile of the last run had it.
TEST(XvfbDockingPictures, TheStripASlidOutPaneAndTheMarkersAtOneAndTwice) {
    struct Case {
        const char* scale;
        QPoint tab;
        QPoint sheet_pin;  // the pin of the slid-out pane, which docks it
        QPoint caption;
        QPoint canvas;
        QPoint left_marker;
        int strip;  // the strip's thickness
        const char* strip_hash;
        const char* slid_out_hash;
        const char* markers_hash;
    };
    const Case cases[] = {
        {"1",
         {1190, 90},
         {1151, 69},
         {1000, 70},
         {400, 400},
         {24, 412},
         26,
         "4d4b1872ddbb54b54b5ed20de35aef07",
         "f8f8fd466a4fd5ae5382a5c7bcd3191f",
         "0312a39d39caabc06c9991deab537397"},
        {"2",
         {2374, 161},
         {2302, 134},
         {2000, 132},
         {800, 800},
         {48, 820},
         52,
         "d0345317e5f676b30d0fb3b51398a320",
         "9a0c2ba3c44efb9ae4efe047948a1264",
         "7d917ea1c6f77b409b0a78fd1d7525b1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scale);
        XvfbSession session(2600, 1800);
        if (!session.unavailable_reason().empty()) GTEST_SKIP() << session.unavailable_reason();
        const std::filesystem::path profile =
            session.folder() / "home" / ".config" / "Tarnwick" / "DrawmereTemplate.conf";
        std::filesystem::create_directories(profile.parent_path());
        std::ofstream(profile) << "[Drawmere]\n"
                                  "Workspace\\Scale=1\n"
                                  "Workspace\\AutoHide\\Tools\\Side=right\n"
                                  "Workspace\\AutoHide\\Tools\\Group=0\n"
                                  "Workspace\\AutoHide\\Tools\\Order=0\n"
                                  "Workspace\\AutoHide\\Tools\\Extent=260\n";
        ASSERT_TRUE(session.start_program({}, {std::string("DRAWMERE_DPI_SCALE=") + c.scale}));
        const auto box = session.find_window("^Lumenfold - proof of concept$", 30s);
        ASSERT_TRUE(box && session.focus_and_type(*box, {"Return"})) << session.program_errors();
        const auto found = session.find_window("^Untitled - Lumenfold$", 15s);
        ASSERT_TRUE(found);
        const std::string window = *found;
        ASSERT_TRUE(session.wait_for_visible_windows(1, 5s));

        const QImage strip = session.capture_window(window);
        ASSERT_FALSE(strip.isNull());
        // From the window's edge: the strip, then its line towards the canvas.
        const int row = strip.height() / 2;
        const auto run_from = [&](int x) {
            int end = x;
            while (end > 0 && strip.pixelColor(end - 1, row) == strip.pixelColor(x, row)) --end;
            return end;
        };
        const int line = run_from(strip.width() - 1) - 1;
        EXPECT_EQ(strip.width() - run_from(line), c.strip);
        EXPECT_TRUE(matches_hash(strip, std::string("strip-") + c.scale, c.strip_hash));

        // Clicked, its tab slides the pane out and gives it the focus: it
        // stays out with the pointer away.
        ASSERT_TRUE(session.pointer_to(window, c.tab.x(), c.tab.y(), 1));
        std::this_thread::sleep_for(500ms);
        EXPECT_TRUE(matches_hash(session.capture_window(window), std::string("slid-out-") + c.scale,
                                 c.slid_out_hash));

        // Docked again by its pin, the focus still in it (its caption the
        // active one), then dragged by its caption onto the left edge's marker.
        ASSERT_TRUE(session.pointer_to(window, c.sheet_pin.x(), c.sheet_pin.y(), 1));
        std::vector<std::vector<std::string>> commands{
            move_to(window, c.caption.x(), c.caption.y()), {"mousedown", "1"}};
        for (const QPoint& point : {c.caption + QPoint(-20, 20), c.canvas, c.left_marker})
            commands.push_back(move_to(window, point.x(), point.y()));
        ASSERT_TRUE(run(session, commands));
        std::this_thread::sleep_for(300ms);
        EXPECT_TRUE(
            matches_hash(session.capture_window(window, XvfbSession::PointerPlace::where_it_is),
                         std::string("markers-") + c.scale, c.markers_hash));
        ASSERT_TRUE(run(session, {{"key", "Escape"}, {"mouseup", "1"}}));
    }
}

}  // namespace
