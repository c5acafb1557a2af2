// The automation host of the real program, in a real X server (Xvfb), talked
// to over TCP as a client would.

#include "tests/app/view/drawmere_doc_test_support.h"
#include "tests/automation_host/xvfb_host_support.h"

#include <QImage>

#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using agentdrive::JsonValue;
using host_test::ConnectedEditor;
using host_test::result_of;
using xvfb_test::XvfbSession;

// The member of a result; a missing one fails the test and reads as Null.
const JsonValue& member(const JsonValue& object, const std::string& key) {
    // The fallback is static because the function returns a reference, which must still be valid
    // after a failed lookup. ADD_FAILURE does not stop the test, so callers go on reading its
    // default fields.
    static const JsonValue none;
    const JsonValue* value = object.find(key);
    if (!value) {
        ADD_FAILURE() << "no \"" << key << "\" in " << object.dump();
        return none;
    }
    // The value belongs to `object`. Where a caller passes a temporary, as in
    // member(editor.result("tool"), "brush_count").integer, the field has to be compared or copied
    // within that same expression.
    return *value;
}

// One connection carries the whole test, and the server numbers its requests auto-1, auto-2 and so
// on. Replies compared word for word contain that number: status is 1, buildinfo 7 and exit 8. A
// request added or removed in between shifts the later ids.
TEST(XvfbHost, StatusDumpRenderNewAndExitOverTcp) {
    XvfbSession session;
    if (!session.unavailable_reason().empty()) GTEST_SKIP() << session.unavailable_reason();
    // Declared after the session, so it is destroyed first and the socket closes before the
    // session is torn down.
    ConnectedEditor editor;
    editor.start(session);
    // The ASSERT macros inside start() leave only start() itself. Without this check the test
    // would carry on with a client that may still be -1.
    if (HasFatalFailure()) return;
    const std::filesystem::path& out = editor.out;
    // A copy of the descriptor for short calls; `editor` still owns it and closes it.
    const int client = editor.client;

    EXPECT_EQ(tcp_test::request(client, "status"),
              R"({"ok":true,"id":"auto-1","cmd":"status","result":{"host":"drawmere",)"
              R"("busy":false,"pointer_active":false}})");

    const JsonValue dump = result_of(tcp_test::request(client, "dump"));
    // ASSERT rather than EXPECT, because the next line dereferences the pointer.
    ASSERT_NE(dump.at_path("doc.strokes"), nullptr) << dump.dump();
    EXPECT_EQ(dump.at_path("doc.strokes")->integer, 0);
    EXPECT_EQ(dump.at_path("doc.path")->text, "");
    EXPECT_EQ(dump.at_path("tool.dpi")->number, 1.0);
    const int64_t width = dump.at_path("view.width")->integer;
    const int64_t height = dump.at_path("view.height")->integer;
    EXPECT_GT(width, 100);
    EXPECT_GT(height, 100);

    // Two renders of an unchanged view give one hash, and the file is the frame.
    const JsonValue first = result_of(tcp_test::request(client, "render a.png"));
    const JsonValue second = result_of(tcp_test::request(client, "render shots/b.png"));
    ASSERT_NE(first.find("hash"), nullptr);
    ASSERT_NE(second.find("hash"), nullptr);
    EXPECT_EQ(first.find("hash")->text, second.find("hash")->text);
    EXPECT_EQ(first.find("frame_width")->integer, width);
    EXPECT_EQ(first.find("frame_height")->integer, height);
    EXPECT_EQ(first.find("png")->text, (out / "a.png").string());
    // A QImage that cannot load its file has width and height 0, so the size checks also catch a
    // missing or unreadable picture.
    const QImage picture(QString::fromStdString((out / "shots" / "b.png").string()));
    EXPECT_EQ(picture.width(), width);
    EXPECT_EQ(picture.height(), height);
    // The program is asked to compare its own file with the hash from the first render. In a
    // successful reply "ok":true follows the opening brace directly, hence position 1.
    const std::string check = "check png a.png " + first.find("hash")->text;
    EXPECT_EQ(tcp_test::request(client, check)->find(R"("ok":true)"), 1u);

    // New asks nothing: the window stays the only one, and the reply is the new drawing's state.
    const JsonValue fresh = result_of(tcp_test::request(client, "new"));
    ASSERT_NE(fresh.find("revision"), nullptr) << fresh.dump();
    EXPECT_EQ(fresh.find("strokes")->integer, 0);
    EXPECT_FALSE(fresh.find("modified")->boolean);
    // A question about saving would be a second visible window, so a count of one shows that none
    // was opened.
    EXPECT_TRUE(session.wait_for_visible_windows(1, 5s));

    // The build text differs from build to build, so only the place where the result starts is
    // compared: it must equal the length of the expected prefix, 43 characters.
    EXPECT_EQ(tcp_test::request(client, "buildinfo")->find(R"("result":{"build":")"),
              std::string(R"({"ok":true,"id":"auto-7","cmd":"buildinfo",)").size());

    EXPECT_EQ(tcp_test::request(client, "exit 3"),
              R"({"ok":true,"id":"auto-8","cmd":"exit 3","result":{"exit":true,"code":3}})");
    EXPECT_TRUE(session.wait_for_log("[INFO] agentdrive: exit requested, code 3\n", 15s));
    close(editor.client);
    // Marks the descriptor as closed, so that the destructor does not close the same number a
    // second time.
    editor.client = -1;
    const auto status = session.wait_for_exit(30s);
    ASSERT_TRUE(status) << "still running";
    EXPECT_EQ(*status, 0) << "the code is only logged";
}

// The palette follows the tool and brush commands, and the brush editor runs
// inside its request while the client is told about the dialog.
TEST(XvfbHost, ToolAndBrushCommands) {
    XvfbSession session;
    if (!session.unavailable_reason().empty()) GTEST_SKIP() << session.unavailable_reason();
    ConnectedEditor editor;
    editor.start(session);
    if (HasFatalFailure()) return;

    EXPECT_EQ(editor.result("tool eraser").find("tool")->text, "eraser");
    EXPECT_EQ(editor.result("brush size 40").find("size_px")->number, 40);
    // Only success is required here; the colour itself is read back from the dump below.
    editor.result("brush color 1 0 0");
    const JsonValue dump = editor.result("dump");
    ASSERT_NE(dump.at_path("tool.color"), nullptr) << dump.dump();
    EXPECT_EQ(dump.at_path("tool.color")->dump(), "[1,0,0]");
    EXPECT_EQ(dump.at_path("tool.tool")->text, "eraser");

    // reply() demands only valid JSON, which suits a command that answers while its dialog is
    // still open. The key it returns is how the final outcome is fetched later.
    const JsonValue waiting = editor.reply("brush edit");
    ASSERT_NE(waiting.find("state"), nullptr) << waiting.dump();
    EXPECT_EQ(waiting.find("state")->text, "dialog");
    ASSERT_NE(waiting.at_path("result.outcome"), nullptr) << waiting.dump();
    const std::string key = waiting.at_path("result.outcome")->text;
    // Reading the dialog comes before clicking in it, since a click is held back until the dialog
    // has been read; a status request would not count.
    editor.result("dialog");
    editor.result("dialog click Cancel");
    JsonValue outcome;
    // Stops under the same condition as finished_outcome, but is limited by attempts: 100 pauses
    // of 20 ms, about 2 seconds plus the time of the requests. The last outcome is what gets
    // checked, finished or not.
    for (int attempt = 0; attempt < 100; ++attempt) {
        outcome = editor.result("outcome " + key);
        const JsonValue* state = outcome.find("state");
        if (!state || state->text == "done") break;
        std::this_thread::sleep_for(20ms);
    }
    const JsonValue* saved = outcome.at_path("reply.result.saved");
    ASSERT_NE(saved, nullptr) << outcome.dump();
    EXPECT_FALSE(saved->boolean);
    EXPECT_EQ(outcome.at_path("reply.result.tool")->text, "eraser");

    editor.result("exit");
    EXPECT_TRUE(session.wait_for_exit(30s));
}

// A stroke drawn over TCP shows in the render, Ctrl+Z takes it back, and the
// wheel zooms about its point.
TEST(XvfbHost, StrokeUndoAndWheel) {
    XvfbSession session;
    if (!session.unavailable_reason().empty()) GTEST_SKIP() << session.unavailable_reason();
    ConnectedEditor editor;
    editor.start(session);
    if (HasFatalFailure()) return;

    const JsonValue blank = editor.result("render blank.png");
    // The numbers are x y pairs, so six of them make the three points expected below.
    const JsonValue drawn = editor.result("stroke 100 100 300 200 500 120");
    ASSERT_NE(drawn.find("strokes"), nullptr) << drawn.dump();
    EXPECT_EQ(drawn.find("strokes")->integer, 1);
    EXPECT_EQ(drawn.find("points")->integer, 3);
    const JsonValue after = editor.result("render stroke.png");
    ASSERT_NE(after.find("hash"), nullptr);
    EXPECT_NE(after.find("hash")->text, blank.find("hash")->text);

    // This stroke is in view, so one Ctrl+Z removes it at once and nothing stays pending, unlike
    // the panned case further down.
    const JsonValue undone = editor.result("key z ctrl");
    ASSERT_NE(undone.find("strokes"), nullptr) << undone.dump();
    EXPECT_EQ(undone.find("strokes")->integer, 0);
    EXPECT_FALSE(undone.find("undo_pending")->boolean);

    const JsonValue zoomed = editor.result("wheel 400 300 2");
    ASSERT_NE(zoomed.find("zoom"), nullptr) << zoomed.dump();
    // 1.44 is 1.2 * 1.2, one factor for each of the two wheel steps. The tolerance allows for
    // floating-point rounding.
    EXPECT_NEAR(zoomed.find("zoom")->number, 1.44, 1e-9);

    // A stroke panned out of view: the first Ctrl+Z shows what it would undo,
    // the second undoes it.
    EXPECT_EQ(member(editor.result("stroke 100 100 300 200 500 120"), "strokes").integer, 1);
    // The drag goes 2990 to the right (3000 - 10) at a constant y, so the view is panned sideways
    // only.
    editor.result("pointer drag 10 300 3000 300 middle");
    const JsonValue previewed = editor.result("key z ctrl");
    EXPECT_TRUE(member(previewed, "undo_pending").boolean);
    // The stroke is still counted: the first key press has only set the pending state.
    EXPECT_EQ(member(previewed, "strokes").integer, 1);
    const JsonValue applied = editor.result("key z ctrl");
    EXPECT_EQ(member(applied, "strokes").integer, 0);
    EXPECT_FALSE(member(applied, "undo_pending").boolean);

    editor.result("exit");
    EXPECT_TRUE(session.wait_for_exit(30s));
}

// The same stroke renders to the same pixels in another run of the program.
TEST(XvfbHost, StrokeRendersAlikeInTwoSessions) {
    std::vector<std::string> hashes;
    for (int run = 0; run < 2; ++run) {
        // Session and editor live inside the loop body, so the first program and its X server are
        // gone before the second run starts.
        XvfbSession session;
        if (!session.unavailable_reason().empty()) GTEST_SKIP() << session.unavailable_reason();
        ConnectedEditor editor;
        editor.start(session);
        if (HasFatalFailure()) return;
        editor.result("brush preset marker");
        editor.result("stroke 100 100 300 200 500 120 620 300");
        hashes.push_back(member(editor.result("render stroke.png"), "hash").text);
        editor.result("exit");
        EXPECT_TRUE(session.wait_for_exit(30s));
    }
    // Both entries exist here, because a skipped or failed start leaves the test before this line.
    EXPECT_EQ(hashes[0], hashes[1]);
}

// Counts the direct entries of a folder, subfolders included and without descending into them. A
// missing folder counts as 0, so a brush folder that was never created can be compared like an
// empty one.
size_t files_in(const std::filesystem::path& folder) {
    std::error_code error;
    if (!std::filesystem::is_directory(folder, error)) return 0;
    // With an error code given, a folder that cannot be opened yields the end iterator instead of
    // an exception, and the count is 0.
    const auto entries = std::filesystem::directory_iterator(folder, error);
    return static_cast<size_t>(std::distance(begin(entries), end(entries)));
}

// An imported bitmap becomes a library brush next to the program: a copy of
// the program runs, so the build's own brush folder stays as it is.
TEST(XvfbHost, ImportAddsABrushToTheLibrary) {
    XvfbSession session;
    if (!session.unavailable_reason().empty()) GTEST_SKIP() << session.unavailable_reason();
    const std::filesystem::path built = XvfbSession::built_program();
    // Has to come before start(), which launches the program.
    const std::filesystem::path copy_folder = session.use_program_copy();
    ASSERT_FALSE(copy_folder.empty());
    const std::filesystem::path build_brushes = built.parent_path() / "brushes";
    const size_t build_brush_files = files_in(build_brushes);
    ConnectedEditor editor;
    editor.start(session);
    if (HasFatalFailure()) return;

    // The count is compared relative to this value, so the test does not depend on how many
    // brushes the program already offers.
    const int64_t before = member(editor.result("tool"), "brush_count").integer;
    // The space in the name is carried into the command unquoted, so the import also has to cope
    // with a path made of several words.
    const std::filesystem::path bitmap = session.folder() / "dot map.bmp";
    drawmere_doc_testing::write_bytes(bitmap.string(), drawmere_doc_testing::disc_bmp(32));
    const JsonValue imported = editor.result("brush import " + bitmap.string() + " 0.3");
    EXPECT_EQ(member(imported, "brush_count").integer, before + 1);
    const std::string hash = member(imported, "brush_hash").text;
    EXPECT_EQ(hash.size(), 32u);
    EXPECT_EQ(hash.find_first_not_of("0123456789abcdef"), std::string::npos) << hash;
    EXPECT_EQ(member(imported, "tool").text, "pen");
    EXPECT_EQ(files_in(copy_folder / "brushes"), 1u);
    // Compared with the count taken before the program started, this shows that the import wrote
    // only beside the copy.
    EXPECT_EQ(files_in(build_brushes), build_brush_files);

    editor.result("exit");
    EXPECT_TRUE(session.wait_for_exit(30s));
}

// A stroke with the rectangle tool is refused, and a press far outside any
// screen leaves the program answering.
TEST(XvfbHost, RefusedAndOutlandishPointerInput) {
    XvfbSession session;
    if (!session.unavailable_reason().empty()) GTEST_SKIP() << session.unavailable_reason();
    ConnectedEditor editor;
    editor.start(session);
    if (HasFatalFailure()) return;

    editor.result("tool rect");
    // reply() is needed because result() would fail the test on a refusal.
    const JsonValue refused = editor.reply("stroke 10 10 50 50");
    EXPECT_EQ(member(refused, "code").text, "state");
    EXPECT_EQ(member(refused, "error").text, "stroke: could not press (pointer already active?)");
    // Release and Escape must both succeed even though no stroke was begun, and they come before
    // the change of tool.
    editor.result("pointer up");
    editor.result("key escape");

    editor.result("tool pen");
    // 1e300 is a finite double but far beyond any integer type, where a plain conversion to int
    // would be undefined. The move then jumps to the opposite extreme in x while the button is
    // down.
    editor.result("pointer down 1e300 1e300");
    editor.result("pointer move -1e300 1e300");
    EXPECT_FALSE(member(editor.result("pointer up"), "pointer_active").boolean);
    // A hash of full length shows that the program still renders after those coordinates.
    EXPECT_EQ(member(editor.result("render after.png"), "hash").text.size(), 32u);

    editor.result("exit");
    const auto status = session.wait_for_exit(30s);
    ASSERT_TRUE(status) << "still running";
    // Exit status 0 tells an orderly end from a crash, which would also have ended the wait.
    EXPECT_EQ(*status, 0) << session.program_errors();
}

}  // namespace
