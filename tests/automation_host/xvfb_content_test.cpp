// Text notes and shapes made over TCP in the real program: they show in the
// window's render, and undo takes them back.

#include "tests/automation_host/xvfb_host_support.h"

#include <QColor>
#include <QImage>

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace {

using agentdrive::JsonValue;
using host_test::ConnectedEditor;
using xvfb_test::XvfbSession;

// Pixels of a render that are darker than the paper in a client rectangle.
int dark_pixels(const QImage& picture, int x0, int y0, int x1, int y1) {
    int count = 0;
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
            if (QColor(picture.pixel(x, y)).lightness() < 160) ++count;
        }
    }
    return count;
}

TEST(XvfbContent, TextAndShapesShowAndUndoTakesThemBack) {
    XvfbSession session;
    if (!session.unavailable_reason().empty()) GTEST_SKIP() << session.unavailable_reason();
    ConnectedEditor editor;
    editor.start(session);
    if (HasFatalFailure()) return;
    const auto picture = [&editor](const std::string& name) {
        return QImage(QString::fromStdString((editor.out / name).string()));
    };

    const JsonValue blank = editor.result("render blank.png");
    const JsonValue note = editor.result("text create 300 200 \"Hello\"");
    ASSERT_NE(note.find("text_id"), nullptr) << note.dump();
    EXPECT_EQ(note.find("text_id")->integer, 1);
    const JsonValue with_text = editor.result("render text.png");
    ASSERT_NE(with_text.find("hash"), nullptr);
    EXPECT_NE(with_text.find("hash")->text, blank.find("hash")->text);
    // The glyphs lie to the right of and below the note's anchor.
    EXPECT_GT(dark_pixels(picture("text.png"), 300, 190, 400, 240), 20);
    EXPECT_EQ(editor.result("text at 310 205").find("text_id")->integer, 1);

    const JsonValue rect = editor.result("shape create rect 200 300 500 450");
    ASSERT_NE(rect.find("shape"), nullptr) << rect.dump();
    const std::string id = std::to_string(rect.find("shape")->integer);
    editor.result("render rect.png");
    const QImage drawn = picture("rect.png");
    // The rectangle's left edge is drawn; its inside stays paper.
    EXPECT_GT(dark_pixels(drawn, 195, 320, 206, 430), 50);
    EXPECT_EQ(dark_pixels(drawn, 260, 340, 440, 410), 0);
    EXPECT_EQ(editor.result("shape at 200 380").find("shape")->integer,
              rect.find("shape")->integer);

    // The rectangle is on screen: the first undo takes it away at once.
    const JsonValue undone = editor.result("key z ctrl");
    EXPECT_FALSE(undone.find("undo_pending")->boolean);
    EXPECT_EQ(editor.result("render undone.png").find("hash")->text, with_text.find("hash")->text);
    EXPECT_EQ(editor.reply("shape style " + id + " --thickness 4").find("code")->text, "not_found");

    editor.result("exit");
    EXPECT_TRUE(session.wait_for_exit(std::chrono::seconds(30)));
}

}  // namespace
