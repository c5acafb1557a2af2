// The File menu, save, open, undo, redo and view commands on the real drawing
// document and view, on Qt's offscreen platform. Boxes and file dialogs are
// answered by the scripted presenter, which records every box.

#include "app/shell/command_router.h"
#include "app/shell/document_cycle.h"
#include "app/view/command_ids.h"
#include "tests/app/shell/dpi_scale.h"
#include "tests/automation_host/host_fixture.h"

#include <QAction>
#include <QLabel>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using agentdrive::JsonValue;
using host_testing::keys_of;

std::string file_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class FileCommandsTest : public host_testing::HostFixture {
protected:
    void SetUp() override {
        HostFixture::SetUp();
        presenter.boxes.clear();  // the welcome box
    }
    std::filesystem::path out(const std::string& name) const {
        return std::filesystem::path(folder.path().toStdString()) / name;
    }
    std::string hash_of_render(const std::string& name) {
        const JsonValue rendered = result("render " + name);
        const JsonValue* hash = rendered.find("hash");
        return hash ? hash->text : std::string();
    }
};

TEST_F(FileCommandsTest, EdgeWordsGetTheRepliesValidationGives) {
    struct Case {
        const char* line;
        const char* reply;
    };
    const Case cases[] = {
        {"menu", "usage menu: missing argument <which> (usage: menu <new|open|save|saveas>)"},
        {"menu Save",
         "usage menu: which: expected one of new|open|save|saveas, got 'Save' (usage: menu "
         "<new|open|save|saveas>)"},
        {"menu print",
         "usage menu: which: expected one of new|open|save|saveas, got 'print' (usage: menu "
         "<new|open|save|saveas>)"},
        {"save", "usage save: missing argument <file> (usage: save <file>)"},
        {"open", "usage open: missing argument <file> (usage: open <file>)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(error_of(c.line), c.reply);
    }
    EXPECT_TRUE(presenter.boxes.empty());
    EXPECT_EQ(presenter.open_dialogs, 0);
}

TEST_F(FileCommandsTest, SaveWritesIntoTheOutputFolderOrAnAbsolutePath) {
    result("stroke 100 100 300 200");
    const JsonValue saved = result("save out.dmr");
    EXPECT_EQ(keys_of(saved).front(), "path");
    EXPECT_EQ(saved.find("path")->text, out("out.dmr").string());
    EXPECT_FALSE(saved.find("modified")->boolean);
    EXPECT_TRUE(std::filesystem::is_regular_file(out("out.dmr")));
    EXPECT_EQ(doc->path_name(), out("out.dmr").string());
    EXPECT_EQ(doc->title(), QStringLiteral("out.dmr"));
    EXPECT_TRUE(app.cycle()->recent_files().empty()) << "a save by path is no recent file";

    const std::string absolute = out("sub/abs.dmr").string();
    std::filesystem::create_directories(out("sub"));
    EXPECT_EQ(result("save " + absolute).find("path")->text, absolute);
    EXPECT_EQ(file_bytes(absolute), file_bytes(out("out.dmr")));
    EXPECT_TRUE(presenter.boxes.empty());
}

TEST_F(FileCommandsTest, AFailedSaveShowsItsBoxThenAnswersIo) {
    result("save a.dmr");
    result("stroke 100 100 300 200");
    // A folder cannot be replaced by a file.
    std::filesystem::create_directories(out("taken.dmr"));
    EXPECT_EQ(error_of("save taken.dmr"), "io save failed: " + out("taken.dmr").string());
    ASSERT_EQ(presenter.boxes.size(), 1u);
    EXPECT_EQ(presenter.boxes[0].text, QStringLiteral("Could not save \"%1\".")
                                           .arg(QString::fromStdString(out("taken.dmr").string())));
    EXPECT_EQ(presenter.boxes[0].icon, MessageIcon::error);
    // The drawing keeps its name and stays modified.
    EXPECT_EQ(doc->path_name(), out("a.dmr").string());
    EXPECT_TRUE(host.state_summary().find("modified")->boolean);
}

TEST_F(FileCommandsTest, OpenBringsTheDrawingBackAndAsksNothing) {
    result("stroke 100 100 300 200 400 120");
    const JsonValue before = host.state_summary();
    const std::string drawn = hash_of_render("a.png");
    result("save pic.dmr");
    result("new");
    EXPECT_NE(hash_of_render("c.png"), drawn);
    // Unsaved changes are given up without a question.
    result("stroke 50 50 80 90");
    const JsonValue opened = result("open pic.dmr");
    EXPECT_EQ(keys_of(opened).front(), "path");
    EXPECT_EQ(opened.find("path")->text, out("pic.dmr").string());
    EXPECT_TRUE(presenter.boxes.empty());
    EXPECT_EQ(hash_of_render("b.png"), drawn);
    const JsonValue after = host.state_summary();
    for (const char* key : {"strokes", "spans", "zoom", "center_x", "center_y"}) {
        SCOPED_TRACE(key);
        EXPECT_EQ(after.find(key)->dump(), before.find(key)->dump());
    }
    EXPECT_FALSE(after.find("modified")->boolean);
    EXPECT_EQ(doc->path_name(), out("pic.dmr").string());
    ASSERT_EQ(app.cycle()->recent_files().size(), 1u);
}

// A failed open must not leave the old file's name on the emptied drawing: a
// later Save would write the empty drawing over it.
TEST_F(FileCommandsTest, AFailedOpenLeavesAnEmptyUnnamedDrawing) {
    result("stroke 100 100 300 200");
    const std::string drawn = hash_of_render("a.png");
    result("save a.dmr");
    const std::string bytes = file_bytes(out("a.dmr"));
    ASSERT_FALSE(bytes.empty());

    EXPECT_EQ(error_of("open missing.dmr"), "io open failed: " + out("missing.dmr").string());
    ASSERT_EQ(presenter.boxes.size(), 1u);
    EXPECT_EQ(presenter.boxes[0].text,
              QStringLiteral("Could not open \"%1\".\n\nThe file is not a Drawmere drawing or "
                             "it is damaged.")
                  .arg(QString::fromStdString(out("missing.dmr").string())));
    const JsonValue dump = result("dump");
    EXPECT_EQ(dump.at_path("doc.strokes")->integer, 0);
    EXPECT_EQ(dump.at_path("doc.path")->text, "");
    EXPECT_EQ(doc->title(), QStringLiteral("Untitled"));

    // Save now asks for a name (cancelled here) instead of emptying a.dmr.
    result("menu save");
    EXPECT_EQ(presenter.save_suggestions.size(), 1u);
    EXPECT_EQ(file_bytes(out("a.dmr")), bytes);

    result("open a.dmr");
    EXPECT_EQ(hash_of_render("b.png"), drawn);
}

// The issue's case: a drawing zoomed to 78.1 %, then a text file named .dmr.
// The window keeps the empty drawing at 100 %, and the status bar describes
// that drawing, not the one before.
TEST_F(FileCommandsTest, AFailedOpenAfterAZoomLeavesNoStaleStatusBar) {
    result("stroke 100 100 300 200");
    result("save a.dmr");
    result("open a.dmr");
    result("view set 0 0 0.781");
    const CMainFrame& frame = *app.main_frame();
    const int panes[] = {ID_INDICATOR_TOOL, ID_INDICATOR_ZOOM, ID_INDICATOR_SCALE,
                         ID_INDICATOR_EXTENT, ID_INDICATOR_COORDINATES};
    const auto shown = [&] {
        std::vector<QString> texts;
        for (int pane : panes) texts.push_back(frame.status_pane(pane)->text());
        return texts;
    };
    EXPECT_EQ(frame.status_pane(ID_INDICATOR_ZOOM)->text(), "Zoom 78.1%");
    const std::vector<QString> zoomed = shown();

    std::ofstream(out("x.dmr")) << "a text file, not a drawing\n";
    EXPECT_EQ(error_of("open x.dmr"), "io open failed: " + out("x.dmr").string());
    EXPECT_EQ(host.state_summary().find("zoom")->number, 1.0);
    EXPECT_EQ(frame.status_pane(ID_INDICATOR_ZOOM)->text(), "Zoom 100.0%");
    const std::vector<QString> after = shown();
    EXPECT_NE(after, zoomed);
    // Each pane is what the view computes afresh for the drawing it holds.
    host.active_view()->update_status_bar();
    EXPECT_EQ(shown(), after);
}

// The system would cut a path at a NUL byte and act on another file than the
// one named: "kept.dmr\0" would overwrite or reopen kept.dmr, "cut\0.png"
// would write "cut". Such a word is refused as a bad word, before any file or
// the drawing is touched.
TEST_F(FileCommandsTest, APathHoldingANulIsRefusedBeforeAnyFileIsTouched) {
    result("stroke 100 100 300 200");
    result("save kept.dmr");
    result("stroke 120 80 200 260");
    const std::string kept = file_bytes(out("kept.dmr"));
    ASSERT_FALSE(kept.empty());
    const std::string state = host.state_summary().dump();

    struct Case {
        const char* cmd;
        const char* usage;
    };
    // JSON requests, since a command line cannot carry the NUL byte.
    const char* render_usage = "usage: render <file.png> [--crop x y w h]";
    const Case cases[] = {
        {R"(render \"kept.dmr\u0000\")", render_usage},
        {R"(render \"cut\u0000.png\" --crop 0 0 10 10)", render_usage},
        {R"(save \"kept.dmr\u0000\")", "usage: save <file>"},
        {R"(save \"cut\u0000.dmr\")", "usage: save <file>"},
        {R"(open \"kept.dmr\u0000\")", "usage: open <file>"},
        {R"(open \"cut\u0000.dmr\")", "usage: open <file>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cmd);
        const JsonValue answer = reply(R"({"cmd":")" + std::string(c.cmd) + R"("})");
        ASSERT_NE(answer.find("code"), nullptr) << answer.dump();
        EXPECT_EQ(answer.find("code")->text, "usage");
        EXPECT_EQ(answer.find("error")->text, c.usage);
    }
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(out("")))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"kept.dmr"});
    EXPECT_EQ(file_bytes(out("kept.dmr")), kept);
    EXPECT_EQ(host.state_summary().dump(), state) << "the drawing was touched";
    EXPECT_EQ(doc->path_name(), out("kept.dmr").string());
    EXPECT_TRUE(core->renders.empty());
    EXPECT_TRUE(presenter.boxes.empty());
}

TEST_F(FileCommandsTest, MenuRunsTheFileCommandsWithTheirDialogs) {
    result("stroke 100 100 300 200");
    // New on a modified drawing asks first; No gives it up.
    presenter.answers.push_back(MessageResult::no);
    const JsonValue fresh = result("menu new");
    EXPECT_EQ(keys_of(fresh).front(), "command");
    EXPECT_EQ(fresh.find("command")->text, "new");
    EXPECT_EQ(fresh.find("strokes")->integer, 0);
    ASSERT_EQ(presenter.boxes.size(), 1u);
    EXPECT_EQ(presenter.boxes[0].text, QStringLiteral("Save changes to Untitled?"));

    // Save As through its dialog, then Save to the same file without one.
    result("stroke 100 100 300 200");
    presenter.save_answers.push_back(out("menu.dmr").string());
    EXPECT_EQ(result("menu saveas").find("command")->text, "saveas");
    EXPECT_EQ(doc->path_name(), out("menu.dmr").string());
    EXPECT_FALSE(host.state_summary().find("modified")->boolean);
    result("stroke 120 300 300 320");
    EXPECT_EQ(result("menu save").find("modified")->dump(), "false");
    EXPECT_EQ(presenter.save_suggestions.size(), 1u);

    // Open through its dialog; a cancelled dialog is no error.
    result("new");
    presenter.open_answers.push_back(out("menu.dmr").string());
    EXPECT_EQ(result("menu open").find("strokes")->integer, 2);
    EXPECT_EQ(result("menu open").find("command")->text, "open");
    EXPECT_EQ(presenter.open_dialogs, 2);
    EXPECT_EQ(doc->path_name(), out("menu.dmr").string());
}

}  // namespace

class ViewCommandsTest : public host_testing::HostFixture {
protected:
    CDrawmereView& view() { return *host.active_view(); }
    double summary_number(const char* key) { return host.state_summary().find(key)->number; }
    // The stored view and the world origin, to compare before and after.
    std::string view_text() {
        const tarnwick::CanvasView& v = doc->view;
        const tarnwick::Vec2 origin = doc->document->world_origin;
        return agentdrive::format_json_number(v.center_x) + " " +
               agentdrive::format_json_number(v.center_y) + " " +
               agentdrive::format_json_number(v.zoom) + " " +
               agentdrive::format_json_number(v.rotation_deg) + " " +
               agentdrive::format_json_number(origin.x) + " " +
               agentdrive::format_json_number(origin.y);
    }
};

TEST_F(ViewCommandsTest, RefusedWordsLeaveTheViewAlone) {
    result("view set 12 -30 1.5");
    const std::string set_usage = "usage view set <cx> <cy> <zoom>";
    const std::string zoom_usage = "usage view zoom <factor> [x y]";
    const std::string pan_usage = "usage view pan <dx> <dy>";
    struct Case {
        const char* line;
        std::string reply;
    };
    const Case cases[] = {
        {"view",
         "usage view: missing argument <what> (usage: view <set|zoom|pan|reset|fit> "
         "[value...])"},
        {"view Reset",
         "usage view: what: expected one of set|zoom|pan|reset|fit, got 'Reset' "
         "(usage: view <set|zoom|pan|reset|fit> [value...])"},
        {"view set", set_usage},
        {"view set 1 2", set_usage},
        {"view set a 2 1", set_usage},
        {"view set 1 2 1x", set_usage},
        // A centre that is not finite, given or computed, is refused.
        {"view set inf 0 1", set_usage},
        {"view set 0 -inf 1", set_usage},
        {"view set nan 0 1", set_usage},
        {"view set 1.7976931348623157e308 0 1", ""},
        {"view zoom", zoom_usage},
        {"view zoom 0", zoom_usage},
        {"view zoom -1", zoom_usage},
        {"view zoom nan", zoom_usage},
        {"view zoom two", zoom_usage},
        {"view zoom 2 inf 10", zoom_usage},
        {"view pan", pan_usage},
        {"view pan 1", pan_usage},
        {"view pan x 1", pan_usage},
        {"view pan inf 0", pan_usage},
        {"view pan 0 nan", pan_usage},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const std::string before = view_text();
        if (c.reply.empty()) {
            // A finite word whose sum with the origin stays finite is taken.
            EXPECT_EQ(reply(c.line).find("ok")->boolean, true);
            result("view set 12 -30 1.5");
            continue;
        }
        EXPECT_EQ(error_of(c.line), c.reply);
        EXPECT_EQ(view_text(), before);
    }

    // A pan that overflows at the smallest zoom is refused as well.
    result("view set 0 0 1e-12");
    const std::string smallest = view_text();
    EXPECT_LT(doc->view.zoom, 1e-6);
    for (const char* line : {"view pan 1e308 0", "view pan 0 -1e308", "view pan -1e308 1e308"}) {
        SCOPED_TRACE(line);
        EXPECT_EQ(error_of(line), pan_usage);
        EXPECT_EQ(view_text(), smallest);
    }
    // An infinite zoom factor goes as far as the view goes.
    result("view set 0 0 1");
    const JsonValue deepest = result("view zoom inf");
    EXPECT_TRUE(std::isfinite(deepest.find("zoom")->number));
    EXPECT_GT(deepest.find("zoom")->number, 1e6);
}

TEST_F(ViewCommandsTest, SetWorksInSummaryTermsAtAnyDpiAndOrigin) {
    result("stroke 100 100 300 200");
    ASSERT_TRUE(doc->document->rebase_origin({3.5e6, -2.25e6}, nullptr));
    ASSERT_NE(doc->document->world_origin.x, 0.0);
    for (const char* scale : {"1", "1.5", "2"}) {
        SCOPED_TRACE(scale);
        DpiScale dpi(scale);
        const JsonValue set = result("view set 0 0 1");
        EXPECT_EQ(keys_of(set).front(), "revision") << "no keys of its own";
        EXPECT_EQ(set.find("center_x")->number, 0.0);
        EXPECT_EQ(set.find("center_y")->number, 0.0);
        EXPECT_EQ(set.find("zoom")->number, 1.0);
        EXPECT_EQ(doc->view.zoom, std::stod(scale));
        const JsonValue moved = result("view set 250 -125 4");
        EXPECT_EQ(moved.find("center_x")->number, 250.0);
        EXPECT_EQ(moved.find("center_y")->number, -125.0);
        EXPECT_EQ(moved.find("zoom")->number, 4.0);
    }
}

TEST_F(ViewCommandsTest, ZoomPanResetAndFit) {
    const int32_t w = std::max(view().width(), 1);
    const int32_t h = std::max(view().height(), 1);
    result("view set 0 0 1");
    // About the client centre, with or without a lone x word.
    for (const char* line : {"view zoom 2", "view zoom 2 10"}) {
        SCOPED_TRACE(line);
        result("view set 40 20 1");
        const JsonValue zoomed = result(line);
        EXPECT_NEAR(zoomed.find("zoom")->number, 2.0, 1e-12);
        EXPECT_NEAR(zoomed.find("center_x")->number, 40.0, 0.5);
        EXPECT_NEAR(zoomed.find("center_y")->number, 20.0, 0.5);
    }
    // About a point: the world point under it stays.
    result("view set 40 20 1");
    const tarnwick::Vec2 under = tarnwick::client_to_world(doc->view, {10, 10}, w, h);
    EXPECT_NEAR(result("view zoom 2 10 10").find("zoom")->number, 2.0, 1e-12);
    const tarnwick::Vec2 still = tarnwick::client_to_world(doc->view, {10, 10}, w, h);
    EXPECT_NEAR(still.x, under.x, 1e-9);
    EXPECT_NEAR(still.y, under.y, 1e-9);

    // Pixels over the zoom, against the motion.
    result("view set 0 0 2");
    const JsonValue panned = result("view pan 100 0");
    EXPECT_EQ(panned.find("center_x")->number, -50.0);
    EXPECT_EQ(panned.find("center_y")->number, 0.0);
    EXPECT_EQ(panned.find("zoom")->number, 2.0);
    EXPECT_EQ(result("view pan -20 40").find("center_y")->number, -20.0);

    // Fit needs content; reset keeps the centre.
    const std::string before_fit = view_text();
    result("view fit");
    EXPECT_EQ(view_text(), before_fit) << "nothing to fit";
    result("stroke 100 100 300 200");
    result("view set 5000 5000 3");
    const JsonValue fitted = result("view fit");
    const tarnwick::WorldRect bounds = doc->document->content_bounds();
    EXPECT_NEAR(fitted.find("center_x")->number, (bounds.min_x + bounds.max_x) / 2, 1.0);
    EXPECT_NEAR(fitted.find("center_y")->number, (bounds.min_y + bounds.max_y) / 2, 1.0);
    const JsonValue reset = result("view reset");
    EXPECT_EQ(reset.find("zoom")->number, 1.0);
    EXPECT_EQ(reset.find("center_x")->number, fitted.find("center_x")->number);
}

class UndoCommandsTest : public ViewCommandsTest {
protected:
    void SetUp() override {
        ViewCommandsTest::SetUp();
        view().set_steady_clock([this] { return now; });
    }
    // Lets a running view animation end at its next step.
    void finish_animation() {
        now += std::chrono::seconds(1);
        host.state_summary();
        ASSERT_FALSE(view().animating);
    }
    // Runs `line` (undo or redo) and checks what one press did: whether it
    // acted, whether it only previewed, and the strokes in effect after it.
    void expect_press(const char* line, bool pending, int64_t strokes) {
        SCOPED_TRACE(line);
        const JsonValue answer = result(line);
        EXPECT_TRUE(answer.find("did")->boolean);
        EXPECT_EQ(answer.find("undo_pending")->boolean, pending);
        EXPECT_EQ(answer.find("strokes")->integer, strokes);
    }
    CDrawmereView::Clock::time_point now = CDrawmereView::Clock::now();
};

TEST_F(UndoCommandsTest, NothingToUndoOrRedo) {
    for (const char* line : {"undo", "redo"}) {
        SCOPED_TRACE(line);
        const JsonValue answer = result(line);
        EXPECT_EQ(keys_of(answer).front(), "did");
        EXPECT_FALSE(answer.find("did")->boolean);
        EXPECT_FALSE(answer.find("undo_pending")->boolean);
    }
}

TEST_F(UndoCommandsTest, AnOnScreenChangeAppliesAtTheFirstPress) {
    result("stroke 100 100 300 200 400 120");
    expect_press("undo", false, 0);
    expect_press("redo", false, 1);
}

TEST_F(UndoCommandsTest, AnOffScreenChangeIsPreviewedThenApplied) {
    result("stroke 100 100 300 200 400 120");
    result("view pan 5000 0");
    const JsonValue previewed = result("undo");
    EXPECT_TRUE(previewed.find("did")->boolean);
    EXPECT_TRUE(previewed.find("undo_pending")->boolean);
    EXPECT_EQ(previewed.find("undo_label")->text, "brush stroke");
    EXPECT_EQ(previewed.find("strokes")->integer, 1);
    finish_animation();
    expect_press("undo", false, 0);

    result("view pan -5000 3000");
    expect_press("redo", true, 0);
    finish_animation();
    expect_press("redo", false, 1);
}

// While the view flies to a previewed change the host is busy, so `wait idle`
// returns only once it has landed: what a script renders next does not depend
// on how far the fly had got.
TEST_F(UndoCommandsTest, WaitIdleWaitsForTheFlyToLand) {
    result("stroke 100 100 300 200 400 120");
    result("view pan 5000 0");
    result("undo");
    ASSERT_TRUE(view().animating);
    EXPECT_EQ(host.status().dump(), R"({"busy":true,"pointer_active":false})");
    EXPECT_EQ(error_of("wait idle --timeout 30").rfind("timeout ", 0), 0u);
    EXPECT_TRUE(view().animating);

    now += std::chrono::seconds(1);
    result("wait idle");
    EXPECT_FALSE(view().animating);
    EXPECT_EQ(host.status().dump(), R"({"busy":false,"pointer_active":false})");
    const tarnwick::CanvasView landed = doc->view;
    finish_animation();
    EXPECT_EQ(doc->view.center_x, landed.center_x);
    EXPECT_EQ(doc->view.zoom, landed.zoom);
}

TEST_F(UndoCommandsTest, AChangeUnderSixPixelsIsPreviewedFirst) {
    result("stroke 100 100 300 200 400 120");
    // About 3 pixels across on screen.
    result("view set 0 0 0.01");
    expect_press("undo", true, 1);
    finish_animation();
    EXPECT_GT(host.state_summary().find("zoom")->number, 0.01) << "framed";
    EXPECT_EQ(result("undo").find("strokes")->integer, 0);
}

// can_undo and can_redo, in every reply and in the dump, are the enabled
// states of the Edit menu's Undo and Redo, and undo answers did exactly when
// Undo was enabled. A file brings back the strokes but no history, so after
// an open there is nothing to undo.
TEST_F(UndoCommandsTest, CanUndoAndCanRedoAreTheEditMenusStates) {
    const std::vector<std::string> strokes = {"stroke 100 100 300 200 400 120",
                                              "stroke 100 300 300 400 400 320"};
    const auto after_strokes = [&](std::vector<std::string> more) {
        more.insert(more.begin(), strokes.begin(), strokes.end());
        return more;
    };
    const std::vector<std::string> edit_a_new_note = {"tool text", "pointer down 500 450",
                                                      "pointer up 500 450", "text type Hello"};
    struct Case {
        const char* name;
        std::vector<std::string> steps;
        bool can_undo;
        bool can_redo;
        // The state key that shows the case's state is reached; null for none.
        const char* reached;
    };
    const Case cases[] = {
        {"new", {}, false, false, nullptr},
        {"after strokes", strokes, true, false, nullptr},
        {"after a text edit", {"text create 400 300 Note"}, true, false, nullptr},
        {"after a text edit and its undo",
         {"text create 400 300 Note", "undo"},
         false,
         true,
         nullptr},
        {"after undo", after_strokes({"undo"}), true, true, nullptr},
        {"after undo and redo", after_strokes({"undo", "redo"}), true, false, nullptr},
        {"after opening a saved file", after_strokes({"save states.dmr", "open states.dmr"}), false,
         false, nullptr},
        {"while an undo preview shows", after_strokes({"view pan 5000 0", "undo"}), true, false,
         "undo_pending"},
        {"while a note of a new drawing is edited", edit_a_new_note, false, false, "text_editing"},
        {"while a note is edited after strokes", after_strokes(edit_a_new_note), true, false,
         "text_editing"},
        // Last: the stroke is still being drawn when the case ends.
        {"while a stroke is drawn after strokes",
         after_strokes({"pointer down 200 500", "pointer move 260 520"}), false, false,
         "live_stroke"},
    };
    CommandRouter& router = app.main_frame()->router();
    // The Edit menu's entry, brought up to date as the menu does when it opens.
    const auto menu_enabled = [&](int id) {
        router.update_action(id);
        return router.find_action(id)->isEnabled();
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        result("new");
        result("tool pen");
        for (const std::string& step : c.steps) result(step);
        const JsonValue summary = host.state_summary();
        const JsonValue dump = host.dump();
        for (const char* key : {"undo_pending", "text_editing", "live_stroke"}) {
            ASSERT_EQ(summary.find(key)->boolean, c.reached && std::string(c.reached) == key)
                << key;
        }
        EXPECT_EQ(summary.find("undo_depth")->integer, summary.find("strokes")->integer);

        const bool undo_enabled = menu_enabled(ID_EDIT_UNDO);
        const bool redo_enabled = menu_enabled(ID_EDIT_REDO);
        EXPECT_EQ(undo_enabled, c.can_undo);
        EXPECT_EQ(redo_enabled, c.can_redo);
        EXPECT_EQ(summary.find("can_undo")->boolean, undo_enabled);
        EXPECT_EQ(summary.find("can_redo")->boolean, redo_enabled);
        EXPECT_EQ(dump.at_path("doc.can_undo")->boolean, undo_enabled);
        EXPECT_EQ(dump.at_path("doc.can_redo")->boolean, redo_enabled);

        const uint64_t revision = doc->document->revision;
        const JsonValue undone = result("undo");
        EXPECT_EQ(undone.find("did")->boolean, undo_enabled);
        if (!undo_enabled) {
            EXPECT_EQ(doc->document->revision, revision) << "nothing was undone";
        }
    }
}

// "did" and "can_redo" follow the Edit menu, which reads the history journal
// and so holds more than strokes: a shape restyle can be redone while no
// stroke can.
TEST_F(UndoCommandsTest, DidAndCanRedoReadTheHistoryJournal) {
    const int32_t shape = view().create_shape(2, QPoint(200, 200), QPoint(400, 300));
    ASSERT_NE(shape, 0);
    ASSERT_EQ(view().restyle_shape(shape, true, 12.0, false, 0, 0, 0), ShapeChange::changed);
    ASSERT_EQ(doc->document->journal.size(), 2u);
    const JsonValue undone = result("undo");
    EXPECT_TRUE(undone.find("did")->boolean);
    EXPECT_TRUE(undone.find("can_redo")->boolean) << "the restyle can be redone";
    EXPECT_EQ(doc->document->journal_cursor, 1u);
    const JsonValue redone = result("redo");
    EXPECT_TRUE(redone.find("did")->boolean);
    EXPECT_EQ(doc->document->journal_cursor, 2u);
}
