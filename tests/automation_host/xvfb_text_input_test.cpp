// Text notes in the real program with real input (xdotool's mouse and keys):
// keys typed into a note reach it whatever the tool palette was clicked
// meanwhile, the Save As dialog opened while the jog wheel holds a size step
// saves the note the window shows, and a jog drag whose release goes to a
// popup or past a tool switch holds nothing. With a window manager and the
// Tools pane floated into a window of its own, no typed key and no shortcut is
// lost whichever window the manager activates. The server only reads the state.
//
// The palette's controls are found where the program's first window (1200 x
// 800 at a DPI scale of 1, the project's fonts) places them.

#include "engine/document.h"
#include "persist/document_file.h"
#include "tests/automation_host/xvfb_host_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using agentdrive::JsonValue;
using host_test::ConnectedEditor;
using host_test::text_at;
using xvfb_test::XvfbSession;
constexpr auto run = host_test::run_xdotool;

// Window points of the palette, unscrolled.
constexpr int jog_y = 364;
constexpr int jog_x = 1000;
constexpr int opacity_x = 1060;
constexpr int opacity_y = 464;
// After five notches of the mouse wheel over the palette.
constexpr int triangle_x = 1080;
constexpr int triangle_y = 540;
constexpr int lightness_box_x = 1150;
constexpr int lightness_box_y = 730;

// A drag of the jog wheel by `pixels` from (x, y) of the window, the button pressed as a user
// would, and held.
std::vector<std::vector<std::string>> jog_drag(const std::string& window, int pixels, int x = jog_x,
                                               int y = jog_y) {
    std::vector<std::vector<std::string>> commands{
        {"mousemove", "--window", window, std::to_string(x), std::to_string(y)},
        {"mousedown", "1"}};
    for (int moved = 10; moved <= pixels; moved += 10) {
        commands.push_back(
            {"mousemove", "--window", window, std::to_string(x + moved), std::to_string(y)});
    }
    return commands;
}

// The result of a request sent while a dialog is up. The server answers with the dialog when
// the request has not finished soon after it (a loaded machine, a file dialog still filling
// its list); the request still runs, and its outcome is read once it has.
JsonValue result_behind_dialog(ConnectedEditor& editor, const std::string& line) {
    const JsonValue reply = editor.reply(line);
    const JsonValue* ok = reply.find("ok");
    EXPECT_TRUE(ok && ok->boolean) << line << " -> " << reply.dump();
    if (text_at(reply, "state") == "dialog") {
        const JsonValue outcome = editor.finished_outcome(text_at(reply, "result.outcome"));
        const JsonValue* result = outcome.at_path("reply.result");
        EXPECT_NE(result, nullptr) << line << " -> " << outcome.dump();
        return result ? *result : JsonValue();
    }
    const JsonValue* result = reply.find("result");
    return result ? *result : JsonValue();
}

// Ctrl+S while a drag of the jog wheel holds a size step on a new drawing: Save As opens, and
// once the button goes up (to the dialog), the note is back at the drawing's size and the
// window draws `drawn`, read while the dialog is still up.
void save_as_ends_the_held_step(XvfbSession& session, ConnectedEditor& editor,
                                const std::string& drawn) {
    // Not type_keys: its --clearmodifiers would let the mouse button go first.
    ASSERT_TRUE(session.xdotool({"key", "ctrl+s"}));
    const JsonValue modal = editor.wait_for_modal_titled("Save As");
    ASSERT_EQ(text_at(modal, "modal.title"), "Save As") << modal.dump();
    ASSERT_TRUE(session.xdotool({"mouseup", "1"}));
    const JsonValue during = result_behind_dialog(editor, "dump");
    ASSERT_NE(during.at_path("tool.size_notches"), nullptr) << during.dump();
    EXPECT_EQ(during.at_path("tool.size_notches")->integer, 0);
    EXPECT_DOUBLE_EQ(during.at_path("tool.size_px")->number, 18);
    EXPECT_EQ(text_at(result_behind_dialog(editor, "render during.png"), "hash"), drawn);
}

std::vector<std::string> click_at(const std::string& window, int x, int y) {
    return {"mousemove", "--window", window, std::to_string(x), std::to_string(y), "click", "1"};
}

std::vector<std::string> typed(const std::string& text) {
    return {"type", "--delay", "30", text};
}

const JsonValue* notes_of(const JsonValue& dump) {
    return dump.at_path("doc.text");
}

// The program in an X server of its own, its welcome box answered and its server connected; the
// test is skipped where no X server can start.
class XvfbTextInput : public ::testing::Test {
protected:
    void SetUp() override {
        if (!session.unavailable_reason().empty()) GTEST_SKIP() << session.unavailable_reason();
        editor.start(session);
    }

    XvfbSession session;
    ConnectedEditor editor;  // after the session: it closes its connection before the program ends
};

// The Tools pane's float button in the main window, and points of the floating pane's window.
constexpr int float_button_x = 1175;
constexpr int float_button_y = 70;
constexpr int pane_jog_x = 60;
constexpr int pane_jog_y = 304;

// The same under a window manager (openbox), which activates the window a click lands on, with
// the Tools pane floated by its float button, as users of painting programs do on a second
// monitor. Skipped where no window manager can start.
class XvfbFloatingTools : public ::testing::Test {
protected:
    void SetUp() override {
        if (!session.unavailable_reason().empty()) GTEST_SKIP() << session.unavailable_reason();
        if (!session.start_window_manager()) GTEST_SKIP() << "no window manager (openbox)";
        editor.start(session);
        if (HasFatalFailure()) return;
        ASSERT_TRUE(session.pointer_to(editor.window, float_button_x, float_button_y, 1));
        const auto found = session.find_window("^Tools$", 15s);
        ASSERT_TRUE(found) << "the pane floats in a window of its own";
        pane = *found;
    }

    // The window that has the X focus.
    std::string focused_window() {
        std::string focused = session.xdotool({"getwindowfocus"}).value_or("");
        while (!focused.empty() && focused.back() == '\n') focused.pop_back();
        return focused;
    }
    // Waits until the X focus is on `window`, for `limit` at most.
    bool wait_for_focus(const std::string& window, std::chrono::milliseconds limit) {
        const auto until = std::chrono::steady_clock::now() + limit;
        while (focused_window() != window) {
            if (std::chrono::steady_clock::now() > until) return false;
            std::this_thread::sleep_for(20ms);
        }
        return true;
    }

    XvfbSession session;
    ConnectedEditor editor;
    std::string pane;  // the floating pane's window
};

// Threads that spin beside the program until the test stops them (or for `limit` at most), so
// that the program, the window manager and the X server run late, as on a loaded machine.
class BusyLoops {
public:
    BusyLoops(unsigned count, std::chrono::seconds limit) {
        const auto until = std::chrono::steady_clock::now() + limit;
        for (unsigned index = 0; index < count; ++index) {
            threads.emplace_back([this, until] {
                while (!stop.load(std::memory_order_relaxed) &&
                       std::chrono::steady_clock::now() < until) {
                }
            });
        }
    }
    ~BusyLoops() {
        stop = true;
        for (std::thread& thread : threads) thread.join();
    }

private:
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
};

// A note typed in three parts around a drag of the jog wheel, a click on a slider and a click on
// the colour wheel holds every character, at the size the drag gave it, in the colour clicked.
// A click into a colour value box then ends the next note's edit with its text, and the value
// typed there colours it.
TEST_F(XvfbTextInput, KeysTypedIntoANoteReachItWhateverThePaletteClicked) {
    const std::string& window = editor.window;

    ASSERT_TRUE(session.focus_and_type(window, {"t"}));
    std::vector<std::vector<std::string>> commands{click_at(window, 200, 300), typed("abc")};
    for (auto& command : jog_drag(window, 20)) commands.push_back(std::move(command));
    commands.push_back({"mouseup", "1"});
    commands.push_back(typed("de"));
    commands.push_back(click_at(window, opacity_x, opacity_y));
    commands.push_back(typed("fg"));
    commands.push_back({"mousemove", "--window", window, std::to_string(opacity_x), "400", "click",
                        "--repeat", "5", "5"});
    commands.push_back(click_at(window, triangle_x, triangle_y));
    commands.push_back(typed("hi"));
    commands.push_back({"key", "ctrl+Return"});
    ASSERT_TRUE(run(session, commands));

    const JsonValue first = editor.poll("dump", [](const JsonValue& dump) {
        const JsonValue* notes = notes_of(dump);
        return notes && notes->items.size() == 1 && !dump.at_path("doc.text_editing")->boolean;
    });
    ASSERT_EQ(notes_of(first)->items.size(), 1u) << first.dump();
    const JsonValue& note = notes_of(first)->items[0];
    EXPECT_EQ(note.find("characters")->integer, 9);
    EXPECT_DOUBLE_EQ(note.find("font_size")->number, 18 * std::exp2(2 / 12.0)) << "two steps";
    EXPECT_GT(note.find("color_r")->number, 0.3) << "the triangle's red";

    // Type a second note, click into the lightness box, type 80 and Enter.
    ASSERT_TRUE(run(session, {click_at(window, 200, 500), typed("jk"),
                              click_at(window, lightness_box_x, lightness_box_y)}));
    const JsonValue second = editor.poll("dump", [](const JsonValue& dump) {
        const JsonValue* notes = notes_of(dump);
        return notes && notes->items.size() == 2;
    });
    ASSERT_EQ(notes_of(second)->items.size(), 2u) << second.dump();
    EXPECT_FALSE(second.at_path("doc.text_editing")->boolean) << "the edit ended";
    EXPECT_EQ(notes_of(second)->items[1].find("characters")->integer, 2);
    ASSERT_TRUE(run(session, {typed("80"), {"key", "Return"}}));
    // Lightness 80 %: the brightest channel and the darkest add up to 1.6 (the triangle's
    // colour, clicked near its middle, has about 50 %).
    const auto lightness_sum = [](const JsonValue& dump) {
        const JsonValue& made = notes_of(dump)->items[1];
        return made.find("color_r")->number + made.find("color_b")->number;
    };
    const JsonValue coloured =
        editor.poll("dump", [&](const JsonValue& dump) { return lightness_sum(dump) > 1.4; });
    EXPECT_NEAR(lightness_sum(coloured), 1.6, 2.5 / 255) << coloured.dump();

    const std::string path = (session.folder() / "typed.dmr").string();
    const JsonValue saved_reply = editor.result("save \"" + path + "\"");
    tarnwick::Document saved;
    ASSERT_TRUE(tarnwick::load_document_file(path, &saved)) << saved_reply.dump();
    ASSERT_EQ(saved.text_notes.size(), 2u);
    EXPECT_EQ(saved.text_notes[0].text, U"abcdefghi");
    EXPECT_EQ(saved.text_notes[1].text, U"jk");

    editor.result("exit");
    EXPECT_TRUE(session.wait_for_exit(30s));
}

// Ctrl+S on a new drawing while a drag of the jog wheel holds a size step: from the moment the
// Save As dialog shows, the window draws the note as the drawing holds it; the file saved holds
// that note, and a bare click of the jog wheel afterwards commits nothing.
TEST_F(XvfbTextInput, SaveAsOpenedDuringAJogDragSavesWhatTheWindowShows) {
    const std::string& window = editor.window;

    editor.result("tool text");
    ASSERT_EQ(editor.result("text create 200 200 Abc").find("text_id")->integer, 1);
    const std::string drawn = text_at(editor.result("render drawn.png"), "hash");
    ASSERT_TRUE(session.xdotool({"windowfocus", "--sync", window}));
    ASSERT_TRUE(run(session, jog_drag(window, 50)));
    editor.poll("dump", [](const JsonValue& dump) {
        return dump.at_path("tool.size_notches")->integer == 6;
    });
    EXPECT_NE(text_at(editor.result("render held.png"), "hash"), drawn) << "the step shows";

    save_as_ends_the_held_step(session, editor, drawn);
    if (HasFatalFailure()) return;

    const std::string path = (session.folder() / "held.dmr").string();
    editor.result("dialog");
    EXPECT_EQ(text_at(editor.result("dialog type \"" + path + "\""), "typed"), path);
    editor.result("dialog click Save");
    const JsonValue gone = editor.result("wait dialog gone");
    EXPECT_FALSE(gone.find("present")->boolean) << gone.dump();
    const JsonValue saved = editor.poll(
        "dump", [&](const JsonValue& dump) { return text_at(dump, "doc.path") == path; });
    ASSERT_EQ(text_at(saved, "doc.path"), path) << saved.dump();
    EXPECT_DOUBLE_EQ(notes_of(saved)->items[0].find("font_size")->number, 18);
    EXPECT_EQ(text_at(editor.result("render saved.png"), "hash"), drawn);

    // A bare click of the jog wheel has nothing to commit: a notch of the mouse wheel after it
    // steps from the size the file holds, as the one change since the save.
    ASSERT_TRUE(run(session, {click_at(window, jog_x, jog_y), {"click", "4"}}));
    const JsonValue stepped = editor.poll("dump", [](const JsonValue& dump) {
        return notes_of(dump)->items[0].find("font_size")->number != 18;
    });
    EXPECT_DOUBLE_EQ(notes_of(stepped)->items[0].find("font_size")->number,
                     18 * std::exp2(1 / 12.0));
    // The main window takes the keys again only once it is focused: without a window manager
    // nothing gives it back the focus the dialog had.
    ASSERT_TRUE(session.focus_and_type(window, {"ctrl+z"}));
    const JsonValue undone = editor.poll("dump", [](const JsonValue& dump) {
        return notes_of(dump)->items[0].find("font_size")->number == 18;
    });
    EXPECT_DOUBLE_EQ(notes_of(undone)->items[0].find("font_size")->number, 18) << "one step";

    // The file opens to the picture the window showed.
    editor.result("new");
    EXPECT_EQ(text_at(editor.result("open \"" + path + "\""), "path"), path);
    EXPECT_EQ(text_at(editor.result("render reopened.png"), "hash"), drawn);

    editor.result("exit");
    EXPECT_TRUE(session.wait_for_exit(30s));
}

// A drag of the jog wheel whose release goes elsewhere holds nothing. With the button down, the
// view's context menu opened by Shift+F10 or the menu key takes the pointer, and the release
// goes to the menu; B switches to the pen (the wheel goes) and T back before the release. From
// the popup's opening (and from B) the note is back at the drawing's size and the tool's text
// size with it; after the release the window shows the drawing, and nothing was committed.
TEST_F(XvfbTextInput, AJogDragThatLosesItsReleaseHoldsNothing) {
    const std::string& window = editor.window;

    // A note typed and ended with Ctrl+Enter stays selected, and the view has the keys.
    ASSERT_TRUE(session.focus_and_type(window, {"t"}));
    ASSERT_TRUE(run(session, {click_at(window, 200, 300), typed("Abc"), {"key", "ctrl+Return"}}));
    const JsonValue created = editor.poll("dump", [](const JsonValue& dump) {
        const JsonValue* notes = notes_of(dump);
        return notes && notes->items.size() == 1 && !dump.at_path("doc.text_editing")->boolean;
    });
    ASSERT_EQ(notes_of(created)->items.size(), 1u) << created.dump();
    const int64_t undo_depth = editor.result("tool text").find("undo_depth")->integer;
    const std::string drawn = text_at(editor.result("render drawn.png"), "hash");
    const auto note_size = [](const JsonValue& dump) {
        return notes_of(dump)->items[0].find("font_size")->number;
    };
    // The tool's size is the text size while the text tool is chosen.
    const auto nothing_held = [&](const JsonValue& dump) {
        return dump.at_path("tool.size_notches")->integer == 0 && note_size(dump) == 18 &&
               (text_at(dump, "tool.tool") != "text" || dump.at_path("tool.size_px")->number == 18);
    };
    struct Case {
        const char* name;
        const char* key;   // pressed with the button down
        const char* then;  // pressed after the release, or with the button still down
        bool popup;
    };
    // The tool switch last: it leaves the note deselected.
    const Case cases[] = {{"Shift+F10", "shift+F10", "Escape", true},
                          {"the menu key", "Menu", "Escape", true},
                          {"B, then T", "b", "t", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(run(session, jog_drag(window, 50)));
        const JsonValue held = editor.poll("dump", [](const JsonValue& dump) {
            return dump.at_path("tool.size_notches")->integer == 6;
        });
        ASSERT_EQ(held.at_path("tool.size_notches")->integer, 6) << held.dump();

        // Not type_keys: its --clearmodifiers would let the mouse button go first.
        ASSERT_TRUE(session.xdotool({"key", c.key}));
        if (c.popup) {
            EXPECT_TRUE(session.wait_for_visible_windows(2, 5s)) << "the menu opens";
        }
        const JsonValue lost = editor.poll("dump", nothing_held);
        EXPECT_TRUE(nothing_held(lost)) << lost.dump();
        if (c.popup) {
            ASSERT_TRUE(run(session, {{"mouseup", "1"}, {"key", c.then}}));
            EXPECT_TRUE(session.wait_for_visible_windows(1, 5s)) << "the menu closes";
        } else {
            // The wheel is back with the text tool, the button still down; moving on and letting
            // go there commits nothing.
            ASSERT_TRUE(session.xdotool({"key", c.then}));
            editor.poll("dump",
                        [](const JsonValue& dump) { return text_at(dump, "tool.tool") == "text"; });
            ASSERT_TRUE(run(session, {{"mousemove", "--window", window, std::to_string(jog_x + 80),
                                       std::to_string(jog_y)},
                                      {"mouseup", "1"}}));
        }
        // A move over the wheel after the release steps nothing.
        ASSERT_TRUE(run(session, {{"mousemove", "--window", window, std::to_string(jog_x + 20),
                                   std::to_string(jog_y)},
                                  {"mousemove", "--window", window, std::to_string(jog_x + 60),
                                   std::to_string(jog_y)}}));
        const JsonValue after = editor.result("dump");
        EXPECT_EQ(text_at(after, "tool.tool"), "text");
        EXPECT_TRUE(nothing_held(after)) << after.dump();
        EXPECT_EQ(text_at(editor.result("render after.png"), "hash"), drawn);
    }
    EXPECT_EQ(editor.result("tool text").find("undo_depth")->integer, undo_depth)
        << "nothing was committed";

    editor.result("exit");
    EXPECT_TRUE(session.wait_for_exit(30s));
}

// A note typed in two parts around a click on the floating pane holds every character after
// Ctrl+Return, whichever window the window manager activates last. The click makes the manager
// activate the pane's window while the program gives the keys back to the note's view, and the
// two race. Rather than count on many repetitions to meet the losing order, each control is
// clicked twice: once with the keys typed as things come, and once with the X focus put on the
// pane's window after the program gave it back (as the manager does when it finishes the click
// last), the order that lost the keys. The fault showed in most of the second kind, so a modest
// number of repetitions is convincing; the busy loops beside the test vary the timing of the
// first kind. Every note is checked when it is committed and in
// the file saved at the end.
TEST_F(XvfbFloatingTools, KeysTypedIntoANoteReachItWhicheverWindowTheManagerActivates) {
    const std::string& window = editor.window;
    // Points of the pane's window: the opacity slider's track, the sharp-corners box, the
    // stabiliser's track and the size label (the palette's background).
    const std::pair<int, int> palette_points[] = {{120, 403}, {18, 572}, {120, 505}, {60, 284}};
    constexpr int repetitions = 8;
    // Half the cores spin: enough to delay the program and the manager by whole time slices,
    // not so many that the test's own steps crawl.
    const BusyLoops busy(std::max(std::thread::hardware_concurrency() / 2, 1u), 60s);

    editor.result("tool text");
    std::vector<std::string> lost;
    for (int index = 0; index < repetitions; ++index) {
        const bool manager_last = index % 2 == 1;
        const auto [pane_x, pane_y] = palette_points[(index / 2) % std::size(palette_points)];
        SCOPED_TRACE("repetition " + std::to_string(index));
        ASSERT_TRUE(run(session, {click_at(window, 150, 100 + index * 50), typed("Abc"),
                                  click_at(pane, pane_x, pane_y)}));
        if (manager_last) {
            // Once the program has given the focus back (it may not: that was the fault, and the
            // pane's window then has it already), the manager's late activation puts it on the
            // pane's window again.
            wait_for_focus(window, 1s);
            ASSERT_TRUE(session.xdotool({"windowfocus", "--sync", pane}));
        } else {
            std::this_thread::sleep_for(200ms);
        }
        const std::string focus_before = focused_window() == pane ? "the pane" : "the main window";
        ASSERT_TRUE(run(session, {typed("QQ"), {"key", "ctrl+Return"}}));
        const auto until = std::chrono::steady_clock::now() + 5s;
        JsonValue dump;
        bool committed = false;
        while (!committed && std::chrono::steady_clock::now() < until) {
            dump = editor.result("dump");
            const JsonValue* notes = notes_of(dump);
            committed = notes && notes->items.size() == static_cast<size_t>(index + 1) &&
                        !dump.at_path("doc.text_editing")->boolean;
            if (!committed) std::this_thread::sleep_for(20ms);
        }
        const JsonValue* notes = notes_of(dump);
        const bool whole = committed && notes->items.back().find("characters")->integer == 5;
        if (!whole) {
            lost.push_back(std::to_string(index) +
                           (manager_last ? " (manager last" : " (as it came") + ", focus on " +
                           focus_before + ")");
            // A note left in its edit is committed by the next click on the canvas.
        }
    }
    EXPECT_TRUE(lost.empty()) << "keys lost in " << lost.size() << " of " << repetitions << ": "
                              << [&] {
                                     std::string text;
                                     for (const std::string& entry : lost) text += entry + "; ";
                                     return text;
                                 }();

    const std::string path = (session.folder() / "floating.dmr").string();
    const JsonValue saved_reply = editor.result("save \"" + path + "\"");
    tarnwick::Document saved;
    ASSERT_TRUE(tarnwick::load_document_file(path, &saved)) << saved_reply.dump();
    ASSERT_EQ(saved.text_notes.size(), static_cast<size_t>(repetitions));
    for (const auto& note : saved.text_notes) EXPECT_EQ(note.text, U"AbcQQ");

    editor.result("exit");
    EXPECT_TRUE(session.wait_for_exit(30s));
}

// The Brush list clicked in the floating pane before a note's edit stays that window's focus, and
// Qt gives it the focus again whenever the manager activates the window. A note typed a
// character at a time around clicks on the pane's sliders, check box and labels then holds every
// character, and Ctrl+Return ends it: the list took them all for good once a hand-back lost its
// race with the manager, within a few dozen clicks on a busy machine.
TEST_F(XvfbFloatingTools, ANoteKeepsItsKeysAfterTheBrushListHadTheFocus) {
    const std::string& window = editor.window;
    const std::pair<int, int> palette_points[] = {{120, 403}, {18, 572}, {120, 505}, {60, 284}};
    constexpr int clicks = 40;
    const BusyLoops busy(std::max(std::thread::hardware_concurrency() / 2, 1u), 120s);

    // The Brush list's drop-down opened by a click and closed with Escape: the list keeps the
    // focus of the pane's window.
    ASSERT_TRUE(run(session, {click_at(pane, 120, 100)}));
    std::this_thread::sleep_for(500ms);
    ASSERT_TRUE(session.xdotool({"key", "Escape"}));
    const std::string brush = text_at(editor.result("dump"), "tool.preset");
    editor.result("tool text");
    ASSERT_TRUE(run(session, {click_at(window, 200, 300), typed("abc")}));
    for (int index = 0; index < clicks; ++index) {
        const auto [x, y] = palette_points[index % std::size(palette_points)];
        ASSERT_TRUE(run(session, {click_at(pane, x, y), typed("x")}));
    }
    ASSERT_TRUE(session.xdotool({"key", "ctrl+Return"}));
    const JsonValue dump = editor.poll("dump", [](const JsonValue& state) {
        const JsonValue* notes = notes_of(state);
        return notes && notes->items.size() == 1 && !state.at_path("doc.text_editing")->boolean;
    });
    const JsonValue* notes = notes_of(dump);
    ASSERT_TRUE(notes && notes->items.size() == 1) << "Ctrl+Return ended the edit: " << dump.dump();
    EXPECT_EQ(notes->items[0].find("characters")->integer, 3 + clicks) << dump.dump();
    EXPECT_EQ(text_at(dump, "tool.preset"), brush) << "the letters chose no brush";

    editor.result("exit");
    EXPECT_TRUE(session.wait_for_exit(30s));
}

// With the floating pane's window focused, the main window's shortcuts work as they do docked:
// Ctrl+S during a held drag of the jog wheel opens Save As, and from then on the note is at the
// drawing's size and the release commits nothing; Ctrl+Z and Ctrl+Y undo and redo a step of the
// jog wheel, and B and T switch the tool.
TEST_F(XvfbFloatingTools, ShortcutsWorkWhileTheFloatingPaneHasTheFocus) {
    editor.result("tool text");
    ASSERT_EQ(editor.result("text create 200 200 Abc").find("text_id")->integer, 1);
    const int64_t undo_depth = editor.result("tool text").find("undo_depth")->integer;
    const std::string drawn = text_at(editor.result("render drawn.png"), "hash");
    const auto note_size = [](const JsonValue& dump) {
        return notes_of(dump)->items[0].find("font_size")->number;
    };

    ASSERT_TRUE(session.xdotool({"windowfocus", "--sync", pane}));
    ASSERT_TRUE(run(session, jog_drag(pane, 50, pane_jog_x, pane_jog_y)));
    const JsonValue held = editor.poll("dump", [](const JsonValue& dump) {
        return dump.at_path("tool.size_notches")->integer == 6;
    });
    ASSERT_EQ(held.at_path("tool.size_notches")->integer, 6) << held.dump();
    EXPECT_EQ(focused_window(), pane) << "the pane's window has the keys";

    save_as_ends_the_held_step(session, editor, drawn);
    if (HasFatalFailure()) return;
    editor.result("dialog");
    editor.result("dialog click Cancel");
    const JsonValue gone = editor.result("wait dialog gone");
    EXPECT_FALSE(gone.find("present")->boolean) << gone.dump();
    const JsonValue after = editor.result("dump");
    EXPECT_DOUBLE_EQ(note_size(after), 18);
    EXPECT_EQ(editor.result("tool text").find("undo_depth")->integer, undo_depth)
        << "the release committed nothing";

    // A notch of the mouse wheel over the jog wheel is one committed step; the keys that follow
    // go to the pane's window, focused again.
    ASSERT_TRUE(run(session, {{"mousemove", "--window", pane, std::to_string(pane_jog_x),
                               std::to_string(pane_jog_y)},
                              {"click", "4"}}));
    const double stepped = 18 * std::exp2(1 / 12.0);
    editor.poll("dump", [&](const JsonValue& dump) { return note_size(dump) == stepped; });
    ASSERT_TRUE(session.xdotool({"windowfocus", "--sync", pane}));
    struct Step {
        const char* key;
        double size;
    };
    for (const Step& step : {Step{"ctrl+z", 18.0}, Step{"ctrl+y", stepped}}) {
        SCOPED_TRACE(step.key);
        ASSERT_TRUE(session.type_keys({step.key}));
        const JsonValue done = editor.poll(
            "dump", [&](const JsonValue& dump) { return note_size(dump) == step.size; });
        EXPECT_DOUBLE_EQ(note_size(done), step.size) << done.dump();
    }
    for (const char* tool : {"pen", "text"}) {
        SCOPED_TRACE(tool);
        ASSERT_TRUE(session.type_keys({std::string(1, tool[0] == 'p' ? 'b' : 't')}));
        const JsonValue switched = editor.poll(
            "dump", [&](const JsonValue& dump) { return text_at(dump, "tool.tool") == tool; });
        EXPECT_EQ(text_at(switched, "tool.tool"), tool);
    }
    EXPECT_EQ(focused_window(), pane) << "the keys came from the pane's window";

    editor.result("exit");
    EXPECT_TRUE(session.wait_for_exit(30s));
}

}  // namespace
