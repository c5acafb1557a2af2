// The program's modal dialogs worked over TCP in a real X server, as a client
// would: every act follows a read of that very dialog, and a dialog that
// comes on top has to be read before it is acted on.

#include "tests/app/view/drawmere_doc_test_support.h"
#include "tests/automation_host/xvfb_host_support.h"

#include <QCryptographicHash>
#include <QImage>
#include <QRect>

#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using agentdrive::JsonValue;
using drawmere_doc_testing::read_bytes;
using drawmere_doc_testing::write_bytes;
using host_test::ConnectedEditor;
using host_test::text_at;
using xvfb_test::XvfbSession;
namespace fs = std::filesystem;

constexpr const char* unread_refusal =
    "dialog: read it first (run `dialog`); acting on an unread dialog is refused";

void expect_refused_unread(const JsonValue& reply) {
    EXPECT_EQ(text_at(reply, "code"), "state") << reply.dump();
    EXPECT_EQ(text_at(reply, "error"), unread_refusal) << reply.dump();
}

// wait dialog gone succeeds: no dialog is left.
void expect_gone(ConnectedEditor& editor) {
    const JsonValue gone = editor.result("wait dialog gone");
    ASSERT_NE(gone.find("present"), nullptr) << gone.dump();
    EXPECT_FALSE(gone.find("present")->boolean);
}

// The first control of a dialog description for which `wanted` holds, or null.
const JsonValue* first_control(const JsonValue& dialog,
                               const std::function<bool(const JsonValue&)>& wanted) {
    const JsonValue* controls = dialog.find("controls");
    if (!controls) return nullptr;
    for (const JsonValue& control : controls->items) {
        if (wanted(control)) return &control;
    }
    return nullptr;
}

// The control of a dialog description with the id, or null.
const JsonValue* control_with_id(const JsonValue& dialog, int64_t id) {
    return first_control(dialog, [id](const JsonValue& control) {
        const JsonValue* found = control.find("id");
        return found && found->integer == id;
    });
}

// MD5 of a picture's R, G, B, A bytes, rows top-down: the protocol's pixel hash.
std::string rgba_md5(const QImage& image) {
    const QImage rgba = image.convertToFormat(QImage::Format_RGBA8888);
    QCryptographicHash hash(QCryptographicHash::Md5);
    for (int y = 0; y < rgba.height(); ++y) {
        hash.addData(QByteArrayView(reinterpret_cast<const char*>(rgba.constScanLine(y)),
                                    static_cast<qsizetype>(rgba.width()) * 4));
    }
    return hash.result().toHex().toStdString();
}

// The outcome's reply of a request that opened a dialog, once it has finished.
JsonValue finished_reply(ConnectedEditor& editor, const std::string& key) {
    const JsonValue outcome = editor.finished_outcome(key);
    EXPECT_EQ(text_at(outcome, "state"), "done") << outcome.dump();
    const JsonValue* reply = outcome.find("reply");
    return reply ? *reply : JsonValue();
}

// The key of a request that answered with the dialog it waits behind.
std::string waits_behind_dialog(const JsonValue& reply, const std::string& title) {
    EXPECT_EQ(text_at(reply, "state"), "dialog") << reply.dump();
    EXPECT_EQ(text_at(reply, "modal.title"), title) << reply.dump();
    return text_at(reply, "result.outcome");
}

// File > Save As run by name: the file dialog is read, given an absolute
// path and saved; the file opens again to the same picture.
TEST(XvfbHostDialogs, SaveAsThroughItsDialogReopensToTheSameRender) {
    XvfbSession session;
    if (!session.unavailable_reason().empty()) GTEST_SKIP() << session.unavailable_reason();
    ConnectedEditor editor;
    editor.start(session);
    if (HasFatalFailure()) return;

    editor.result("stroke 100 100 300 200 500 120");
    const std::string drawn = text_at(editor.result("render drawn.png"), "hash");
    ASSERT_FALSE(drawn.empty());

    const std::string key = waits_behind_dialog(editor.reply("menu saveas"), "Save As");
    ASSERT_FALSE(key.empty());
    expect_refused_unread(editor.reply("dialog click Cancel"));
    const JsonValue seen = editor.result("dialog");
    EXPECT_EQ(text_at(seen, "class"), "QFileDialog");
    const std::string path = (session.folder() / "saved as.dmr").string();
    EXPECT_EQ(text_at(editor.result("dialog type \"" + path + "\""), "typed"), path);
    const JsonValue clicked = editor.result("dialog click Save");
    EXPECT_EQ(clicked.find("id")->integer, 1) << clicked.dump();
    EXPECT_EQ(text_at(clicked, "how"), "command");
    expect_gone(editor);

    const JsonValue reply = finished_reply(editor, key);
    EXPECT_EQ(text_at(reply, "result.command"), "saveas") << reply.dump();
    ASSERT_NE(reply.at_path("result.modified"), nullptr) << reply.dump();
    EXPECT_FALSE(reply.at_path("result.modified")->boolean);
    ASSERT_TRUE(fs::exists(path)) << session.program_errors();

    // A blank drawing between, so the reopened picture comes from the file.
    EXPECT_EQ(editor.result("new").find("strokes")->integer, 0);
    EXPECT_NE(text_at(editor.result("render blank.png"), "hash"), drawn);
    const JsonValue opened = editor.result("open \"" + path + "\"");
    EXPECT_EQ(text_at(opened, "path"), path);
    EXPECT_EQ(opened.find("strokes")->integer, 1);
    EXPECT_EQ(text_at(editor.result("render reopened.png"), "hash"), drawn);

    editor.result("exit");
    EXPECT_TRUE(session.wait_for_exit(30s));
}

// Reads the dialog on top until it is of the class (a few seconds at most);
// the last reading, which also counts as reading it before acting.
JsonValue read_dialog_of_class(ConnectedEditor& editor, const std::string& qt_class) {
    return editor.poll(
        "dialog", [&](const JsonValue& dialog) { return text_at(dialog, "class") == qt_class; });
}

// In the file dialog on top, the name is typed and Enter pressed, the
// replace question that follows is answered No, and the dialog, still up
// for another name, is cancelled. Fails fatally when no question comes.
void type_name_then_refuse_to_replace(ConnectedEditor& editor, const std::string& name,
                                      const std::string& replaced_file) {
    ASSERT_EQ(text_at(read_dialog_of_class(editor, "QFileDialog"), "class"), "QFileDialog");
    EXPECT_EQ(text_at(editor.result("dialog type \"" + name + "\""), "typed"), name);
    editor.result("dialog key enter");
    const JsonValue question = read_dialog_of_class(editor, "QMessageBox");
    ASSERT_EQ(text_at(question, "class"), "QMessageBox") << "no replace question";
    EXPECT_NE(question.dump().find(replaced_file + " already exists"), std::string::npos)
        << question.dump();
    EXPECT_EQ(editor.result("dialog click No").dump(),
              R"({"clicked":true,"id":7,"text":"&No","how":"command"})");
    ASSERT_EQ(text_at(read_dialog_of_class(editor, "QFileDialog"), "class"), "QFileDialog")
        << "the dialog stays for another name";
    editor.result("dialog click Cancel");
    expect_gone(editor);
}

// A name typed without an extension has it before the dialog looks for a
// file of that name: with b.dmr there, b typed in Save As asks before
// replacing it, and No leaves its bytes as they were. Save Log does the
// same with .txt.
TEST(XvfbHostDialogs, SaveAsAndSaveLogAskBeforeReplacingANameTypedWithoutItsExtension) {
    XvfbSession session;
    if (!session.unavailable_reason().empty()) GTEST_SKIP() << session.unavailable_reason();
    ConnectedEditor editor;
    editor.start(session);
    if (HasFatalFailure()) return;
    const fs::path drawing_b = session.folder() / "b.dmr";
    const fs::path drawing_a = session.folder() / "a.dmr";
    editor.result("stroke 100 100 300 200 500 120");
    editor.result("save \"" + drawing_b.string() + "\"");
    // The drawing the window holds is a.dmr, two strokes: Save As starts in its folder.
    editor.result("stroke 100 300 300 400 500 320");
    editor.result("save \"" + drawing_a.string() + "\"");
    const std::vector<uint8_t> b_bytes = read_bytes(drawing_b);
    ASSERT_FALSE(b_bytes.empty());
    ASSERT_NE(read_bytes(drawing_a), b_bytes);

    const std::string key = waits_behind_dialog(editor.reply("menu saveas"), "Save As");
    ASSERT_FALSE(key.empty());
    type_name_then_refuse_to_replace(editor, "b", "b.dmr");
    if (HasFatalFailure()) return;
    EXPECT_EQ(text_at(finished_reply(editor, key), "result.command"), "saveas");
    EXPECT_EQ(read_bytes(drawing_b), b_bytes);
    EXPECT_EQ(text_at(editor.result("dump"), "doc.path"), drawing_a.string());

    // The log's Save Log..., over an old log.
    const fs::path old_log = session.folder() / "log.txt";
    const std::vector<uint8_t> old_text = {'o', 'l', 'd', '\n'};
    write_bytes(old_log, old_text);
    ASSERT_TRUE(session.toggle_output_pane(editor.window));
    ASSERT_TRUE(session.choose_log_menu_entry(editor.window, 3));
    EXPECT_EQ(text_at(editor.wait_for_modal_titled("Save Log"), "modal.title"), "Save Log");
    type_name_then_refuse_to_replace(editor, (session.folder() / "log").string(), "log.txt");
    if (HasFatalFailure()) return;
    EXPECT_EQ(read_bytes(old_log), old_text);
    EXPECT_EQ(session.program_output().find("Saved log to"), std::string::npos);

    editor.result("exit");
    EXPECT_TRUE(session.wait_for_exit(30s));
}

// The first control of a dialog description of the kind, or null.
const JsonValue* control_of_kind(const JsonValue& dialog, const std::string& kind) {
    return first_control(
        dialog, [&kind](const JsonValue& control) { return text_at(control, "kind") == kind; });
}

// Save As shows the folder of the drawing, not the program's working folder.
// A subfolder's name typed there and confirmed with Enter opens that folder,
// with the name field emptied, and writes nothing; the name typed next and
// saved goes into it, with the extension.
TEST(XvfbHostDialogs, SaveAsOpensAFolderTypedByNameAndSavesTheNextNameInIt) {
    XvfbSession session;
    if (!session.unavailable_reason().empty()) GTEST_SKIP() << session.unavailable_reason();
    ConnectedEditor editor;
    editor.start(session);
    if (HasFatalFailure()) return;
    const fs::path sub = session.folder() / "sub";
    fs::create_directory(sub);
    const fs::path drawing_a = session.folder() / "a.dmr";
    // The program runs in the test's working folder, which is not the dialog's.
    ASSERT_NE(fs::current_path(), session.folder());
    editor.result("stroke 100 100 300 200 500 120");
    editor.result("save \"" + drawing_a.string() + "\"");

    const std::string key = waits_behind_dialog(editor.reply("menu saveas"), "Save As");
    ASSERT_FALSE(key.empty());
    ASSERT_EQ(text_at(read_dialog_of_class(editor, "QFileDialog"), "class"), "QFileDialog");
    EXPECT_EQ(text_at(editor.result("dialog type sub"), "typed"), "sub");
    editor.result("dialog key enter");
    // The dialog stays and its "Look in" box (the first combo box) shows the
    // folder; read until then, or until the dialog is gone.
    const auto looks_in = [](const JsonValue& dialog) {
        const JsonValue* combo = control_of_kind(dialog, "combo");
        return combo ? text_at(*combo, "value") : std::string();
    };
    const JsonValue opened = editor.poll("dialog", [&](const JsonValue& dialog) {
        return text_at(dialog, "class") != "QFileDialog" || looks_in(dialog) == sub.string();
    });
    ASSERT_EQ(looks_in(opened), sub.string()) << opened.dump();
    ASSERT_NE(control_of_kind(opened, "edit"), nullptr) << opened.dump();
    EXPECT_EQ(text_at(*control_of_kind(opened, "edit"), "text"), "");
    EXPECT_TRUE(fs::is_empty(sub));
    EXPECT_FALSE(fs::exists(session.folder() / "sub.dmr"));
    EXPECT_EQ(text_at(editor.result("dialog type c"), "typed"), "c");
    const JsonValue clicked = editor.result("dialog click Save");
    ASSERT_NE(clicked.find("id"), nullptr) << clicked.dump();
    EXPECT_EQ(clicked.find("id")->integer, 1) << clicked.dump();
    expect_gone(editor);

    const JsonValue reply = finished_reply(editor, key);
    EXPECT_EQ(text_at(reply, "result.command"), "saveas") << reply.dump();
    EXPECT_EQ(text_at(editor.result("dump"), "doc.path"), (sub / "c.dmr").string());
    EXPECT_TRUE(fs::exists(sub / "c.dmr")) << session.program_errors();
    EXPECT_FALSE(fs::exists(session.folder() / "sub.dmr"));
    EXPECT_EQ(std::distance(fs::directory_iterator(sub), fs::directory_iterator()), 1);

    editor.result("exit");
    EXPECT_TRUE(session.wait_for_exit(30s));
}

// File > New after a stroke asks to save; No gives a blank drawing.
TEST(XvfbHostDialogs, NewAfterAStrokeAnsweredNoGivesABlankDrawing) {
    XvfbSession session;
    if (!session.unavailable_reason().empty()) GTEST_SKIP() << session.unavailable_reason();
    ConnectedEditor editor;
    editor.start(session);
    if (HasFatalFailure()) return;

    const std::string blank = text_at(editor.result("render blank.png"), "hash");
    EXPECT_EQ(editor.result("stroke 100 100 300 200 500 120").find("strokes")->integer, 1);

    const JsonValue waiting = editor.reply("menu new");
    EXPECT_EQ(text_at(waiting, "state"), "dialog") << waiting.dump();
    const std::string key = text_at(waiting, "result.outcome");
    ASSERT_FALSE(key.empty());
    const JsonValue seen = editor.result("dialog");
    EXPECT_EQ(text_at(seen, "class"), "QMessageBox");
    const JsonValue clicked = editor.result("dialog click no");
    EXPECT_EQ(clicked.find("id")->integer, 7) << clicked.dump();
    EXPECT_EQ(text_at(clicked, "how"), "command");

    const JsonValue reply = finished_reply(editor, key);
    EXPECT_EQ(text_at(reply, "result.command"), "new") << reply.dump();
    ASSERT_NE(reply.at_path("result.strokes"), nullptr) << reply.dump();
    EXPECT_EQ(reply.at_path("result.strokes")->integer, 0);
    EXPECT_FALSE(reply.at_path("result.modified")->boolean);
    EXPECT_EQ(text_at(editor.result("render new.png"), "hash"), blank);
    EXPECT_EQ(editor.result("dialog").dump(), R"({"present":false})");

    editor.result("exit");
    EXPECT_TRUE(session.wait_for_exit(30s));
}

// Opening a file that is not there shows a box; Enter closes it and the
// request ends in io.
TEST(XvfbHostDialogs, OpenOfAMissingFileAnswersIoOnceItsBoxIsClosed) {
    XvfbSession session;
    if (!session.unavailable_reason().empty()) GTEST_SKIP() << session.unavailable_reason();
    ConnectedEditor editor;
    editor.start(session);
    if (HasFatalFailure()) return;

    const JsonValue waiting = editor.reply("open missing.dmr");
    EXPECT_EQ(text_at(waiting, "state"), "dialog") << waiting.dump();
    const std::string key = text_at(waiting, "result.outcome");
    ASSERT_FALSE(key.empty());
    expect_refused_unread(editor.reply("dialog key enter"));
    EXPECT_EQ(text_at(editor.result("dialog"), "class"), "QMessageBox");
    EXPECT_EQ(editor.result("dialog key enter").dump(), R"({"key":"enter"})");

    const JsonValue reply = finished_reply(editor, key);
    EXPECT_EQ(text_at(reply, "code"), "io") << reply.dump();
    EXPECT_EQ(text_at(reply, "error"), "open failed: " + (editor.out / "missing.dmr").string());

    editor.result("exit");
    EXPECT_TRUE(session.wait_for_exit(30s));
}

// Brush Edit, named over TCP, takes its tip from a bitmap chosen in a nested
// file dialog and saves: one user brush more, written beside the program the
// test runs (a copy in the session folder), never into the build tree.
TEST(XvfbHostDialogs, BrushEditorWithANestedFileDialogSavesABrush) {
    XvfbSession session;
    if (!session.unavailable_reason().empty()) GTEST_SKIP() << session.unavailable_reason();
    const fs::path program = session.use_program_copy();
    ASSERT_FALSE(program.empty());
    ConnectedEditor editor;
    editor.start(session);
    if (HasFatalFailure()) return;
    const std::string bitmap = (session.folder() / "ink-tip.bmp").string();
    drawmere_doc_testing::write_bytes(bitmap, drawmere_doc_testing::disc_bmp(32));

    const JsonValue before = editor.result("tool pen");
    ASSERT_NE(before.find("brush_count"), nullptr) << before.dump();
    const int64_t brushes = before.find("brush_count")->integer;

    // The request stays open behind the editor; its answer shows the dialog
    // but is no read of it.
    const JsonValue waiting = editor.reply("brush edit");
    EXPECT_EQ(text_at(waiting, "state"), "dialog") << waiting.dump();
    EXPECT_EQ(text_at(waiting, "modal.title"), "Brush");
    const std::string key = text_at(waiting, "result.outcome");
    ASSERT_FALSE(key.empty()) << waiting.dump();
    expect_refused_unread(editor.reply("dialog type Ink --field 1001"));

    const JsonValue seen = editor.result("dialog");
    EXPECT_EQ(text_at(seen, "title"), "Brush");
    ASSERT_NE(control_with_id(seen, 1001), nullptr) << seen.dump();
    EXPECT_EQ(text_at(*control_with_id(seen, 1001), "kind"), "edit");

    // A capture of the editor: the file holds the pixels its hash names, and
    // check png knows it under its word.
    const JsonValue shot = editor.result("dialog capture editor.png");
    ASSERT_NE(shot.find("hash"), nullptr) << shot.dump();
    EXPECT_EQ(shot.find("width")->integer, seen.find("width")->integer);
    EXPECT_EQ(shot.find("height")->integer, seen.find("height")->integer);
    const QImage written(QString::fromStdString((editor.out / "editor.png").string()));
    EXPECT_EQ(written.width(), seen.find("width")->integer);
    EXPECT_EQ(rgba_md5(written), text_at(shot, "hash"));
    editor.result("check png editor.png " + text_at(shot, "hash"));

    EXPECT_EQ(editor.result("dialog type Ink --field 1001").dump(), R"({"typed":"Ink","id":1001})");
    EXPECT_EQ(editor.result("dialog click \"Choose bitmap...\"").dump(),
              R"({"clicked":true,"id":1003,"text":"Choose bitmap...","how":"command"})");

    // The file dialog on top: reading the editor no longer counts.
    EXPECT_EQ(text_at(editor.wait_for_modal_titled("Choose bitmap"), "modal.title"),
              "Choose bitmap");
    expect_refused_unread(editor.reply("dialog click Cancel"));
    const JsonValue files = editor.result("dialog");
    EXPECT_EQ(text_at(files, "class"), "QFileDialog");
    EXPECT_EQ(text_at(editor.result("dialog type \"" + bitmap + "\""), "typed"), bitmap);
    const JsonValue opened = editor.result("dialog click open");
    EXPECT_EQ(opened.find("id")->integer, 1) << opened.dump();
    EXPECT_EQ(text_at(opened, "how"), "command");

    // The editor again, with the tip taken and the typed name kept: it has to
    // be read once more before Save.
    EXPECT_EQ(text_at(editor.wait_for_modal_titled("Brush"), "modal.title"), "Brush");
    expect_refused_unread(editor.reply("dialog click Save"));
    const JsonValue again = editor.result("dialog");
    ASSERT_NE(control_with_id(again, 1001), nullptr) << again.dump();
    EXPECT_EQ(text_at(*control_with_id(again, 1001), "text"), "Ink");
    // The tip line tells of a tip with its source bitmap kept.
    const std::string tip_line = text_at(*control_with_id(again, 1002), "text");
    EXPECT_EQ(tip_line.rfind("Tip ", 0), 0u) << again.dump();
    EXPECT_EQ(tip_line.find("no source"), std::string::npos) << tip_line;
    const JsonValue saving = editor.result("dialog click Save");
    EXPECT_EQ(saving.find("id")->integer, 1) << saving.dump();
    expect_gone(editor);

    const JsonValue outcome = editor.finished_outcome(key);
    const JsonValue* saved = outcome.at_path("reply.result.saved");
    ASSERT_NE(saved, nullptr) << outcome.dump();
    EXPECT_TRUE(saved->boolean);
    EXPECT_EQ(outcome.at_path("reply.result.brush_count")->integer, brushes + 1);
    EXPECT_TRUE(fs::exists(program / "brushes" / "Ink.dmbrush"))
        << session.program_output() << session.program_errors();

    editor.result("exit");
    EXPECT_TRUE(session.wait_for_exit(30s));
}

// The brush editor on a screen shorter than it, under a window manager that draws title bars:
// the editor with its frame is the work area's height less 40 pixels, centred on the window,
// and scrolls above Save and Cancel. Before, it was fitted before the manager had framed it,
// and with its frame it stood 25 pixels taller than that.
TEST(XvfbHostDialogs, TheBrushEditorOnAShortScreenFitsWithItsFrame) {
    if (access("/usr/bin/xwininfo", X_OK) != 0 || access("/usr/bin/xprop", X_OK) != 0)
        GTEST_SKIP() << "xwininfo or xprop is not installed";
    XvfbSession session(1400, 600);
    if (!session.unavailable_reason().empty()) GTEST_SKIP() << session.unavailable_reason();
    if (!session.start_window_manager()) GTEST_SKIP() << "no window manager (openbox)";
    ConnectedEditor editor;
    editor.start(session);
    if (HasFatalFailure()) return;

    EXPECT_EQ(text_at(editor.reply("brush edit"), "state"), "dialog");
    const auto brush = session.find_window("^Brush$", 15s);
    ASSERT_TRUE(brush);
    std::optional<QRect> framed;
    std::optional<QRect> window;
    for (int look = 0; look < 100; ++look) {
        framed = host_test::framed_geometry(session, *brush);
        window = host_test::framed_geometry(session, editor.window);
        if (framed && window && framed->height() == 560 &&
            std::abs(framed->center().y() - window->center().y()) <= 1)
            break;
        std::this_thread::sleep_for(50ms);
    }
    ASSERT_TRUE(framed && window);
    const auto text = [](const QRect& r) {
        return std::to_string(r.width()) + "x" + std::to_string(r.height()) + "+" +
               std::to_string(r.x()) + "+" + std::to_string(r.y());
    };
    EXPECT_EQ(framed->height(), 560) << text(*framed);
    EXPECT_TRUE(QRect(0, 0, 1400, 600).contains(*framed)) << text(*framed);
    EXPECT_LE(std::abs(framed->center().y() - window->center().y()), 1)
        << text(*framed) << " on " << text(*window);
    EXPECT_LE(std::abs(framed->center().x() - window->center().x()), 1)
        << text(*framed) << " on " << text(*window);

    // Save and Cancel lie inside the client area, the rest scrolls above them.
    const JsonValue seen = editor.result("dialog");
    const JsonValue* height = seen.find("height");
    ASSERT_NE(height, nullptr) << seen.dump();
    const JsonValue* save = control_with_id(seen, 1);
    ASSERT_NE(save, nullptr) << seen.dump();
    const JsonValue* save_y = save->at_path("rect.y");
    const JsonValue* save_h = save->at_path("rect.h");
    ASSERT_TRUE(save_y && save_h) << save->dump();
    EXPECT_LE(save_y->integer + save_h->integer, height->integer);
    const JsonValue* status = control_with_id(seen, 1010);
    ASSERT_NE(status, nullptr) << seen.dump();
    EXPECT_GT(status->at_path("rect.y")->integer, height->integer) << "the status line is below";

    editor.result("dialog click Cancel");
    expect_gone(editor);
    editor.result("exit");
    EXPECT_TRUE(session.wait_for_exit(30s));
}

// exit with the brush editor and its file dialog up closes both and ends the
// program normally.
TEST(XvfbHostDialogs, ExitEndsTheProgramUnderTwoDialogs) {
    XvfbSession session;
    if (!session.unavailable_reason().empty()) GTEST_SKIP() << session.unavailable_reason();
    ConnectedEditor editor;
    editor.start(session);
    if (HasFatalFailure()) return;

    EXPECT_EQ(text_at(editor.reply("brush edit"), "state"), "dialog");
    editor.result("dialog");
    editor.result("dialog click 1003");
    EXPECT_EQ(text_at(editor.wait_for_modal_titled("Choose bitmap"), "modal.title"),
              "Choose bitmap");

    // A slow program (a sanitizer build) may not start the request within the
    // executor's slices while the dialogs are up; it then answers that the
    // request waits behind the dialog, and the exit still follows.
    const JsonValue exited = editor.result("exit 0");
    if (text_at(exited, "waiting") != "dialog") {
        EXPECT_EQ(exited.dump(), R"({"exit":true,"code":0})");
    }
    close(editor.client);
    editor.client = -1;
    const auto status = session.wait_for_exit(30s);
    ASSERT_TRUE(status) << "still running with two dialogs up";
    EXPECT_EQ(*status, 0);
    EXPECT_NE(session.program_output().find("[INFO] Application exiting"), std::string::npos);
}

}  // namespace
