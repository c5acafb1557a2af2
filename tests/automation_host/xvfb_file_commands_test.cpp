// Saving and opening drawings through the automation host of the real
// program, in a real X server (Xvfb), as a client would over TCP.

#include "tests/automation_host/xvfb_host_support.h"

#include <gtest/gtest.h>

#include <algorithm>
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

// The whole file, read in binary so the bytes come back exactly as stored. A file that cannot be
// opened gives an empty string, which is why the tests assert that the first reading is not empty
// before they compare a later one with it.
std::string file_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Sends a check command and judges its answer here: an answer without "ok" fails just like one
// where it is false. The failure is not fatal, so the test runs on, and the callers can drop the
// returned value.
bool check_passes(ConnectedEditor& editor, const std::string& line) {
    const JsonValue answer = editor.reply(line);
    const JsonValue* ok = answer.find("ok");
    EXPECT_TRUE(ok && ok->boolean) << line << " -> " << answer.dump();
    return ok && ok->boolean;
}

// What a saved and reopened drawing must give back.
std::string drawing_facts(ConnectedEditor& editor) {
    const JsonValue dump = editor.result("dump");
    const JsonValue* strokes = dump.at_path("doc.strokes");
    const JsonValue* notes = dump.at_path("doc.text_notes");
    const JsonValue* bounds = dump.at_path("doc.bounds");
    const JsonValue* view = dump.at_path("view");
    // An incomplete dump becomes text instead of a null dereference. That text lacks the "strokes
    // 4 notes 1 " the first test looks for, so the test fails with the dump in its message.
    if (!strokes || !notes || !bounds || !view) return "incomplete dump: " + dump.dump();
    // The view's centre and zoom are part of the text, so comparing two of them also checks that
    // opening a file restores the view it was saved with.
    return "strokes " + strokes->dump() + " notes " + notes->dump() + " bounds " + bounds->dump() +
           " center " + view->find("center_x")->dump() + " " + view->find("center_y")->dump() +
           " zoom " + view->find("zoom")->dump();
}

TEST(XvfbFileCommands, ASavedDrawingOpensToTheSamePicture) {
    XvfbSession session;
    if (!session.unavailable_reason().empty()) GTEST_SKIP() << session.unavailable_reason();
    ConnectedEditor editor;
    editor.start(session);
    // A fatal assertion inside start() only leaves start(), so the test has to stop itself before
    // it talks to an editor that is not connected.
    if (HasFatalFailure()) return;

    editor.result("new");
    editor.result("stroke 150 150 300 260 450 180");
    editor.result("text create 300 200 \"Hello\"");
    editor.result("shape create rect 500 300 700 450");
    editor.result("arrow create 120 420 380 330");
    // A rectangle dragged out with its tool, as a user would.
    editor.result("tool rect");
    editor.result("pointer down 560 120");
    editor.result("pointer move 600 160");
    editor.result("pointer up 680 220");
    editor.result("tool pen");
    // Zoomed after the drawing and before the facts and a.png are taken, so both record this view.
    editor.result("view zoom 1.5 300 200");
    const std::string facts = drawing_facts(editor);
    // Four strokes: the pen stroke, the created rectangle, the arrow and the rectangle dragged
    // with the tool. The text counts as the one note.
    EXPECT_NE(facts.find("strokes 4 notes 1 "), std::string::npos) << facts;
    editor.result("render a.png");

    const JsonValue saved = editor.result("save pic.dmr");
    ASSERT_NE(saved.find("path"), nullptr);
    EXPECT_EQ(saved.find("path")->text, (editor.out / "pic.dmr").string());
    EXPECT_TRUE(session.find_window("^pic\\.dmr - Lumenfold$", 10s)) << "the title names the file";

    editor.result("new");
    // The blank drawing has to look different from a.png; otherwise the later "check same" could
    // pass even if the open had loaded nothing.
    editor.result("render c.png");
    check_passes(editor, "check differs a.png c.png");

    const JsonValue opened = editor.result("open pic.dmr");
    ASSERT_NE(opened.find("path"), nullptr);
    EXPECT_EQ(opened.find("path")->text, (editor.out / "pic.dmr").string());
    editor.result("render b.png");
    check_passes(editor, "check same a.png b.png");
    EXPECT_EQ(drawing_facts(editor), facts);

    editor.result("exit");
    EXPECT_TRUE(session.wait_for_exit(30s));
}

// The open fails, its box is closed by the user, and the window holds an
// empty drawing without the old file's name, so no later save can empty that
// file.
TEST(XvfbFileCommands, AFailedOpenAnswersIoAfterItsBoxAndForgetsTheOldPath) {
    XvfbSession session;
    if (!session.unavailable_reason().empty()) GTEST_SKIP() << session.unavailable_reason();
    ConnectedEditor editor;
    editor.start(session);
    if (HasFatalFailure()) return;

    editor.result("stroke 150 150 300 260 450 180");
    editor.result("render a.png");
    editor.result("save a.dmr");
    const std::string bytes = file_bytes(editor.out / "a.dmr");
    ASSERT_FALSE(bytes.empty());

    // The answer comes while the error box is still up, so it carries the state "dialog" and a key
    // instead of the final result. The key fetches the real outcome once the box is closed.
    const JsonValue waiting = editor.reply("open missing.dmr");
    ASSERT_NE(waiting.find("state"), nullptr) << waiting.dump();
    EXPECT_EQ(waiting.find("state")->text, "dialog");
    ASSERT_NE(waiting.at_path("result.outcome"), nullptr) << waiting.dump();
    const std::string key = waiting.at_path("result.outcome")->text;
    const auto box = session.find_window("^Drawmere$", 15s);
    ASSERT_TRUE(box) << "the error box";
    ASSERT_TRUE(session.focus_and_type(*box, {"Return"}));

    // Asked for only after Return went to the box, since the request waits behind it.
    const JsonValue outcome = editor.finished_outcome(key);
    ASSERT_NE(outcome.at_path("reply.code"), nullptr) << outcome.dump();
    EXPECT_EQ(outcome.at_path("reply.code")->text, "io");
    EXPECT_EQ(outcome.at_path("reply.error")->text,
              "open failed: " + (editor.out / "missing.dmr").string());

    const JsonValue dump = editor.result("dump");
    ASSERT_NE(dump.at_path("doc.strokes"), nullptr) << dump.dump();
    EXPECT_EQ(dump.at_path("doc.strokes")->integer, 0);
    EXPECT_EQ(dump.at_path("doc.path")->text, "");
    EXPECT_TRUE(session.find_window("^Untitled - Lumenfold$", 10s));
    // The failed open must leave the earlier file on disk byte for byte as it was saved; opening
    // it again below shows that it still gives the same picture.
    EXPECT_EQ(file_bytes(editor.out / "a.dmr"), bytes);

    editor.result("open a.dmr");
    editor.result("render b.png");
    check_passes(editor, "check same a.png b.png");

    editor.result("exit");
    EXPECT_TRUE(session.wait_for_exit(30s));
}

// A drawing opened through a link and saved with File > Save: the file the link points to gets
// the new drawing, the link stays, and nothing else appears beside either.
TEST(XvfbFileCommands, SavingADrawingOpenedThroughALinkUpdatesTheFileItPointsTo) {
    XvfbSession session;
    if (!session.unavailable_reason().empty()) GTEST_SKIP() << session.unavailable_reason();
    ConnectedEditor editor;
    editor.start(session);
    if (HasFatalFailure()) return;
    namespace fs = std::filesystem;

    fs::create_directories(editor.out / "ext");
    editor.result("stroke 150 150 300 260 450 180");
    editor.result("save ext/real.dmr");
    const std::string old_bytes = file_bytes(editor.out / "ext/real.dmr");
    ASSERT_FALSE(old_bytes.empty());
    const fs::path link = editor.out / "link.dmr";
    fs::create_symlink(editor.out / "ext/real.dmr", link);

    // Clears the window first, so that the drawing and the path used by the save below come from
    // opening the link.
    editor.result("new");
    const JsonValue opened = editor.result("open link.dmr");
    ASSERT_NE(opened.find("path"), nullptr);
    // The added stroke makes the drawing differ from the one in real.dmr, so a save that reaches
    // that file has to change its bytes.
    editor.result("stroke 200 400 500 350");
    editor.result("render drawn.png");
    const JsonValue saved = editor.result("menu save");
    EXPECT_EQ(saved.find("modified")->dump(), "false") << saved.dump();

    EXPECT_TRUE(fs::is_symlink(link));
    // read_symlink gives the stored target as it was written, so it must equal the very path
    // passed to create_symlink.
    EXPECT_EQ(fs::read_symlink(link), editor.out / "ext/real.dmr");
    EXPECT_NE(file_bytes(editor.out / "ext/real.dmr"), old_bytes);
    std::vector<std::string> names;
    for (const fs::path& folder : {editor.out, editor.out / "ext"}) {
        for (const auto& entry : fs::directory_iterator(folder)) {
            // The test's own renders are left out. What remains is "ext" and "link.dmr" from the
            // output folder and "real.dmr" from ext; a temporary or backup file left by the save
            // would add a name.
            if (entry.path().extension() != ".png") names.push_back(entry.path().filename());
        }
    }
    // directory_iterator promises no order, so the names are sorted before the comparison.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"ext", "link.dmr", "real.dmr"}));

    editor.result("new");
    // Opened by its real path, not through the link, so the matching picture shows that the second
    // stroke reached the file itself.
    editor.result("open ext/real.dmr");
    editor.result("render reopened.png");
    check_passes(editor, "check same drawn.png reopened.png");

    editor.result("exit");
    EXPECT_TRUE(session.wait_for_exit(30s));
}

}  // namespace
