// The File menu, save, open, undo, redo and view commands on the real drawing
// document and view, on Qt's offscreen platform. Boxes and file dialogs are
// answered by the scripted presenter, which records every box.

#include "app/shell/document_cycle.h"
#include "tests/automation_host/host_fixture.h"

#include <gtest/gtest.h>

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
              QStringLiteral("Could not open \"%1\".\n\nThe file is not an Drawmere drawing or "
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
