// The document cycle over the drawing document: what a user sees of a failed
// open and a failed save.

#include "app/shell/document_cycle.h"
#include "app/shell/empty_document.h"
#include "app/shell/main_frame.h"
#include "app/view/drawmere_doc.h"
#include "tests/app/view/drawmere_doc_test_support.h"

#include <QApplication>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>

using namespace drawmere_doc_testing;

namespace {

// Ties a real drawing document and its open and save cycle to a temporary folder. The member order
// matters: profile needs the folder's path, and cycle takes doc and profile, so these come first.
// Destruction runs the other way, so the settings can still write their file before the folder is
// removed.
class DrawmereDocCycleTest : public testing::Test {
protected:
    // The settings go to an ini file in the temporary folder, which keeps the user's own settings
    // out of the tests.
    DrawmereDocCycleTest()
        : profile(folder.filePath("profile.ini"), QSettings::IniFormat), cycle(doc, profile) {}

    // Only builds the path; the file need not exist.
    std::string file(const char* name) const { return folder.filePath(name).toStdString(); }

    QTemporaryDir folder;
    RecordingPresenter presenter;
    CDrawmereDoc doc;
    QSettings profile;
    DocumentCycle cycle;
};

TEST_F(DrawmereDocCycleTest, AFailedOpenForgetsTheOldFileSoSaveAsksForAName) {
    const std::string old_file = file("old.dmr");
    write_drawing(old_file, 2);
    const std::vector<uint8_t> old_bytes = read_bytes(old_file);
    std::vector<uint8_t> truncated = old_bytes;
    // Half of a valid file: it starts like a drawing but its end is missing, so the load has to
    // fail.
    truncated.resize(truncated.size() / 2);
    const std::string bad = file("bad.dmr");
    write_bytes(bad, truncated);

    // An ASSERT inside the lambda leaves only the lambda, so a failure here does not stop the test
    // at once.
    capture_log([&] { ASSERT_TRUE(cycle.open_document(old_file)); });
    EXPECT_EQ(doc.path_name(), old_file);
    // An unsaved stroke is what makes the next open ask about saving.
    ASSERT_GT(add_test_stroke(doc.document.get(), 100.0), 0);
    ASSERT_TRUE(doc.IsModified());
    presenter.boxes.clear();

    // The save prompt is answered No: the open goes ahead and fails.
    const uint64_t generation = doc.generation;
    // Starts as true so that a false afterwards can only come from the call.
    bool opened = true;
    presenter.answers.push_back(MessageResult::no);
    capture_log([&] { opened = cycle.open_document(bad); });
    EXPECT_FALSE(opened);
    // The failed open still replaces the content once: the generation rises by one and the strokes
    // are gone.
    EXPECT_EQ(doc.generation, generation + 1);
    EXPECT_EQ(doc.document->stroke_count(), 0u);
    EXPECT_EQ(doc.path_name(), "");
    EXPECT_EQ(doc.title(), "Untitled");
    EXPECT_TRUE(doc.IsModified()) << "the state from before the attempt is restored";
    ASSERT_EQ(presenter.boxes.size(), 2u) << "the save prompt, then the error box";
    EXPECT_EQ(
        presenter.boxes[1].text,
        QString::fromStdString("Could not open \"" + bad +
                               "\".\n\nThe file is not a Drawmere drawing or it is damaged."));

    // Save goes through Save As; cancelling it writes nothing.
    EXPECT_FALSE(cycle.save());
    ASSERT_EQ(presenter.save_suggestions.size(), 1u);
    EXPECT_EQ(presenter.save_suggestions[0], "Untitled.dmr");
    EXPECT_EQ(read_bytes(old_file), old_bytes) << "the old file is untouched";

    // With a name queued, the same save() that was cancelled before now writes to the new path.
    presenter.save_answers.push_back(file("new.dmr"));
    capture_log([&] { ASSERT_TRUE(cycle.save()); });
    EXPECT_EQ(doc.path_name(), file("new.dmr"));
    EXPECT_FALSE(doc.IsModified());
    EXPECT_EQ(read_bytes(old_file), old_bytes);
}

TEST_F(DrawmereDocCycleTest, AFailedSaveKeepsStatePathAndFile) {
    const std::string path = file("kept.dmr");
    write_drawing(path, 1);
    const std::vector<uint8_t> before = read_bytes(path);
    capture_log([&] { ASSERT_TRUE(cycle.open_document(path)); });
    ASSERT_GT(add_test_stroke(doc.document.get(), 50.0), 0);
    const uint64_t saved_revision = doc.saved_revision;

    // Set after the open and removed straight after the save, so only this one save fails and the
    // retry below runs normally.
    setenv("TARNWICK_IO_FAIL_AFTER_BACKUP", "1", 1);
    bool saved = true;
    const LogLines lines = capture_log([&] { saved = cycle.save(); });
    unsetenv("TARNWICK_IO_FAIL_AFTER_BACKUP");

    EXPECT_FALSE(saved);
    EXPECT_EQ(lines.err, "[ERROR] Save failed: " + path + "\n");
    EXPECT_TRUE(doc.IsModified());
    // The saved revision must not move on a failure, or the document would pass for saved while
    // the file holds the older drawing.
    EXPECT_EQ(doc.saved_revision, saved_revision);
    EXPECT_EQ(doc.path_name(), path);
    EXPECT_EQ(read_bytes(path), before);
    ASSERT_EQ(presenter.boxes.size(), 1u);
    EXPECT_EQ(presenter.boxes[0].text, QString::fromStdString("Could not save \"" + path + "\"."));

    capture_log([&] { ASSERT_TRUE(cycle.save()); });
    EXPECT_FALSE(doc.IsModified());
    // Read back from disk into a separate document: one stroke written at the start plus the one
    // added gives two.
    tarnwick::Document reread;
    ASSERT_TRUE(tarnwick::load_document_file(path, &reread));
    EXPECT_EQ(reread.stroke_count(), 2u);
}

// The drawing document inside the real frame: the title's mark follows changes
// the view never sees, and tool-state posts start once the frame is the main window.
TEST_F(DrawmereDocCycleTest, FrameFollowsTheDocumentsStateAtIdle) {
    // The frame is a local while doc belongs to the fixture and lives longer, hence the
    // set_frame(nullptr) at the end.
    CMainFrame frame(&doc, {&cycle});
    ASSERT_TRUE(frame.create());
    auto* view = new CEmptyView();
    view->set_document(&doc);
    frame.set_view(view);
    doc.set_frame(&frame);
    int tool_states = 0;
    frame.set_tool_state_listeners([&] { ++tool_states; }, [] {});

    capture_log([&] { ASSERT_TRUE(cycle.initial_new_document()); });
    // Delivers what is queued for the frame now, so a count of zero means that nothing was
    // announced, not that it is still waiting.
    QApplication::sendPostedEvents(&frame);
    EXPECT_EQ(tool_states, 0) << "the first document announces nothing";
    EXPECT_EQ(doc.dpi_scale(), 1.0);

    frame.set_main_window(true);
    const std::string bmp = file("dot.bmp");
    write_bytes(bmp, disc_bmp(16));
    capture_log([&] { ASSERT_GT(doc.load_tip_from_bmp(bmp, 0.5), 0); });
    // No event loop goes idle in this test, so the listeners that refresh the title and its mark
    // are run by hand after each change.
    frame.router().run_idle_listeners();
    EXPECT_EQ(frame.windowTitle(), "Untitled[*] - Lumenfold");
    EXPECT_TRUE(frame.isWindowModified()) << "a tip import is a change the revision misses";

    presenter.save_answers.push_back(file("dot.dmr"));
    capture_log([&] { ASSERT_TRUE(cycle.save()); });
    frame.router().run_idle_listeners();
    EXPECT_EQ(frame.windowTitle(), "dot.dmr[*] - Lumenfold");
    EXPECT_FALSE(frame.isWindowModified());

    ASSERT_GT(add_test_stroke(doc.document.get(), 0.0), 0);
    frame.router().run_idle_listeners();
    EXPECT_TRUE(frame.isWindowModified());

    presenter.answers.push_back(MessageResult::no);  // do not save the stroke
    capture_log([&] { ASSERT_TRUE(cycle.open_document(file("dot.dmr"))); });
    QApplication::sendPostedEvents(&frame);
    EXPECT_EQ(tool_states, 1) << "an open announces the tool state once the frame is main";
    frame.router().run_idle_listeners();
    EXPECT_FALSE(frame.isWindowModified());
    // The file was saved before the stroke was added, so opening it again gives an empty drawing.
    EXPECT_EQ(doc.document->stroke_count(), 0u);
    doc.set_frame(nullptr);
}

}  // namespace
