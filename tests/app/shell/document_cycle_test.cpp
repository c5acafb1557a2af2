/*
 * Runs DocumentCycle through new, open, save, Save As and the recent file list, with a fake
 * document and a recording view in place of the real ones. A test queues the dialog answers in the
 * presenter, calls the cycle, then reads what the document, view and presenter recorded. Answers
 * therefore have to be set before the call that asks for them. The recent list lives in an INI
 * profile, so a second CycleFixture on the same path stands for a restart of the application.
 */
#include "app/shell/document_cycle.h"

#include "app/view/command_ids.h"
#include "tests/app/shell/shell_test_support.h"

#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>

namespace {

// A cycle over a fake document and view, with its own profile file.
struct CycleFixture {
    // The cycle is built from document and profile, so both must stay declared above it: members
    // are constructed in declaration order, whatever the order of this list.
    explicit CycleFixture(const QString& profile_path)
        : profile(profile_path, QSettings::IniFormat), cycle(document, profile) {
        view.set_document(&document);
        // The listener captures this, so the fixture has to stay at one address for as long as the
        // cycle may call it.
        cycle.set_title_listener([this] { ++title_refreshes; });
    }

    FakeDocument document;
    RecordingView view;
    QSettings profile;
    DocumentCycle cycle;
    int title_refreshes = 0;
};

// Google Test builds a new object for each test, so each gets its own temporary folder and an
// empty profile, and no recent files leak from one test to another.
class DocumentCycleTest : public testing::Test {
protected:
    // The path is the same on each call within a test, which lets a later CycleFixture read what
    // an earlier one stored.
    QString profile_path() const { return folder.filePath("profile.ini"); }
    std::string file(const char* name) const { return folder.filePath(name).toStdString(); }

    QTemporaryDir folder;
    ScriptedPresenter presenter;
};

// The .dmr files are not created on disk here: the fake document decides whether an open succeeds,
// and an entry of false in open_results makes that path fail. The view's counter shows that a
// successful new or open ends in one initial update, and a failed open in none.
TEST_F(DocumentCycleTest, NewAndOpenEndWithTheViewsInitialUpdate) {
    CycleFixture fixture(profile_path());
    ASSERT_TRUE(fixture.cycle.initial_new_document());
    EXPECT_EQ(fixture.view.initial_updates, 1);
    EXPECT_EQ(fixture.document.news, 1);
    EXPECT_EQ(fixture.document.title(), "Untitled");

    ASSERT_TRUE(fixture.cycle.open_document(file("a.dmr")));
    EXPECT_EQ(fixture.view.initial_updates, 2);
    EXPECT_EQ(fixture.document.path_name(), file("a.dmr"));
    EXPECT_EQ(fixture.document.title(), "a.dmr");

    // Opening the open path reads it again.
    ASSERT_TRUE(fixture.cycle.open_document(file("a.dmr")));
    EXPECT_EQ(fixture.document.opened.size(), 2u);
    EXPECT_EQ(fixture.view.initial_updates, 3);

    fixture.document.open_results[file("bad.dmr")] = false;
    EXPECT_FALSE(fixture.cycle.open_document(file("bad.dmr")));
    EXPECT_EQ(fixture.view.initial_updates, 3) << "no initial update after a failed open";
    EXPECT_TRUE(presenter.boxes.empty()) << "an unmodified document is not prompted";
}

// Each row modifies a document and asks for a new one. The new document goes ahead after No, or
// after Yes once the save has succeeded; Cancel, a cancelled Save As or a failed save leaves the
// modified document in place.
TEST_F(DocumentCycleTest, EachAnswerToTheSavePrompt) {
    struct Case {
        const char* name;
        bool has_path;
        MessageResult answer;
        std::optional<std::string> save_as_answer;
        bool save_succeeds;
        bool new_goes_ahead;
        size_t saves;
    };
    const Case cases[] = {
        {"Yes saves to the path", true, MessageResult::yes, std::nullopt, true, true, 1},
        {"Yes without a path asks for one", false, MessageResult::yes, "chosen.dmr", true, true, 1},
        {"Yes with a cancelled Save As stops", false, MessageResult::yes, std::nullopt, true, false,
         0},
        {"Yes with a failed save stops", true, MessageResult::yes, std::nullopt, false, false, 1},
        {"No discards", true, MessageResult::no, std::nullopt, true, true, 0},
        {"Cancel stops", true, MessageResult::cancel, std::nullopt, true, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The presenter outlives the rows while the CycleFixture does not, so its records are
        // cleared here; otherwise the second row would find two boxes instead of one.
        presenter.boxes.clear();
        presenter.save_suggestions.clear();
        CycleFixture fixture(profile_path());
        ASSERT_TRUE(fixture.cycle.initial_new_document());
        if (c.has_path) {
            ASSERT_TRUE(fixture.cycle.open_document(file("drawing.dmr")));
        }
        // Set only after the open above, which would otherwise bring up the save prompt itself and
        // use the answer meant for new_document.
        fixture.document.content_changed = true;
        fixture.document.save_succeeds = c.save_succeeds;
        presenter.answers = {c.answer};
        // A row without a name queues nothing, and the Yes row that has no path still expects the
        // Save As dialog to end as cancelled.
        if (c.save_as_answer) presenter.save_answers = {c.save_as_answer};
        // initial_new_document has already counted once, so the check below compares with this
        // value and not with zero.
        const int news_before = fixture.document.news;

        EXPECT_EQ(fixture.cycle.new_document(), c.new_goes_ahead);
        // An ASSERT, because the next line indexes the first box and must not run on an empty
        // list.
        ASSERT_EQ(presenter.boxes.size(), 1u);
        const auto& box = presenter.boxes[0];
        EXPECT_EQ(box.caption, "Drawmere");
        EXPECT_EQ(box.buttons, MessageButtons::yes_no_cancel);
        EXPECT_EQ(box.icon, MessageIcon::question);
        EXPECT_EQ(box.text, c.has_path ? QString::fromStdString("Save changes to " +
                                                                file("drawing.dmr") + "?")
                                       : QStringLiteral("Save changes to Untitled?"));
        EXPECT_EQ(fixture.document.saved.size(), c.saves);
        EXPECT_EQ(fixture.document.news, news_before + (c.new_goes_ahead ? 1 : 0));
        EXPECT_EQ(fixture.document.IsModified(), !c.new_goes_ahead);
        // The Save As dialog appears only for Yes on a document without a path, and counts even
        // when it is cancelled.
        EXPECT_EQ(presenter.save_suggestions.size(),
                  !c.has_path && c.answer == MessageResult::yes ? 1u : 0u);
    }
}

// Three dialogs appear in all: one cancelled, one answered with "sketch", and one from save_as,
// which asks although a path exists. The final save has a path and adds none.
TEST_F(DocumentCycleTest, SaveAsNamesTheDocumentAndACancelChangesNothing) {
    CycleFixture fixture(profile_path());
    ASSERT_TRUE(fixture.cycle.initial_new_document());
    fixture.document.content_changed = true;

    presenter.save_answers = {std::nullopt};
    EXPECT_FALSE(fixture.cycle.save());  // no path: Save As, cancelled
    ASSERT_EQ(presenter.save_suggestions.size(), 1u);
    // The suggestion is the document's title with the extension added, "Untitled" becoming
    // "Untitled.dmr".
    EXPECT_EQ(presenter.save_suggestions[0], "Untitled.dmr");
    EXPECT_TRUE(fixture.document.saved.empty());
    EXPECT_TRUE(fixture.document.path_name().empty());
    EXPECT_TRUE(fixture.document.IsModified());

    // The dialog gives a name typed without an extension ".dmr" before it
    // asks about replacing a file. The name it returns is written as it is:
    // one changed after the question could replace a file nobody was asked about.
    presenter.save_answers = {file("sketch")};
    ASSERT_TRUE(fixture.cycle.save());
    EXPECT_EQ(presenter.save_suffixes, (std::vector<QString>{"dmr", "dmr"}));
    EXPECT_EQ(fixture.document.saved.back(), file("sketch"));
    EXPECT_EQ(fixture.document.path_name(), file("sketch"));
    EXPECT_FALSE(fixture.document.IsModified());
    presenter.save_answers = {file("copy.bak")};
    ASSERT_TRUE(fixture.cycle.save_as());
    EXPECT_EQ(fixture.document.path_name(), file("copy.bak"));
    // Save with a path asks nothing.
    ASSERT_TRUE(fixture.cycle.save());
    EXPECT_EQ(presenter.save_suggestions.size(), 3u);
    EXPECT_EQ(fixture.document.saved.back(), file("copy.bak"));
    // Successful saves enter the recent list too, newest first, and copy.bak appears once although
    // it was saved twice.
    EXPECT_EQ(fixture.cycle.recent_files(),
              (std::vector<std::string>{file("copy.bak"), file("sketch")}));
}

TEST_F(DocumentCycleTest, AFailedSaveLeavesTheFilePathAndStateAsTheyWere) {
    const std::string target = file("kept.dmr");
    {
        // A real file this time, so that its bytes can be compared at the end. The inner scope
        // closes the stream, which puts the text on disk before the cycle starts.
        std::ofstream out(target, std::ios::binary);
        out << "earlier drawing";
    }
    CycleFixture fixture(profile_path());
    ASSERT_TRUE(fixture.cycle.open_document(target));
    fixture.document.content_changed = true;
    fixture.document.save_succeeds = false;
    EXPECT_FALSE(fixture.cycle.save());
    presenter.save_answers = {file("elsewhere.dmr")};
    // The new name may be adopted only once the save has succeeded: taking it earlier would leave
    // the document pointing at a file that was never written, and put that file in the recent
    // list.
    EXPECT_FALSE(fixture.cycle.save_as());
    EXPECT_EQ(fixture.document.path_name(), target);
    EXPECT_TRUE(fixture.document.IsModified());
    EXPECT_EQ(fixture.cycle.recent_files(), (std::vector<std::string>{target}));
    std::ifstream in(target, std::ios::binary);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(bytes, "earlier drawing");
}

TEST_F(DocumentCycleTest, AFailedOpenLeavesAnUntitledDocumentThatSavesThroughSaveAs) {
    CycleFixture fixture(profile_path());
    ASSERT_TRUE(fixture.cycle.open_document(file("first.dmr")));
    fixture.document.open_results[file("broken.dmr")] = false;
    EXPECT_FALSE(fixture.cycle.open_document(file("broken.dmr")));
    // The failed open has to drop the path of first.dmr: were it kept, the next Save would write
    // to that file without asking.
    EXPECT_TRUE(fixture.document.path_name().empty());
    EXPECT_EQ(fixture.document.title(), "Untitled");
    EXPECT_FALSE(fixture.document.IsModified());
    presenter.save_answers = {std::nullopt};
    EXPECT_FALSE(fixture.cycle.save());
    EXPECT_EQ(presenter.save_suggestions.size(), 1u) << "Save asks for a name";
    EXPECT_TRUE(fixture.document.saved.empty()) << "nothing written over first.dmr";

    // A modified document whose open failed after No keeps the modified state
    // it had, as the framework restores it.
    fixture.document.content_changed = true;
    // No lets the open go past the prompt, and it then fails because broken.dmr is still marked
    // false in open_results.
    presenter.answers = {MessageResult::no};
    EXPECT_FALSE(fixture.cycle.open_document(file("broken.dmr")));
    EXPECT_TRUE(fixture.document.IsModified());
    EXPECT_TRUE(fixture.document.path_name().empty());
}

// The list keeps four names, newest first and without duplicates. After 1 to 5 it holds 5, 4, 3,
// 2, the first having dropped off; opening 3 again moves it to the front and gives 3, 5, 4, 2.
TEST_F(DocumentCycleTest, RecentFilesPersistAcrossRestartsAndAFailingEntryLeaves) {
    {
        CycleFixture fixture(profile_path());
        for (const char* name : {"1.dmr", "2.dmr", "3.dmr", "4.dmr", "5.dmr", "3.dmr"})
            ASSERT_TRUE(fixture.cycle.open_document(file(name)));
        EXPECT_EQ(
            fixture.cycle.recent_files(),
            (std::vector<std::string>{file("3.dmr"), file("5.dmr"), file("4.dmr"), file("2.dmr")}));
    }
    // The first fixture is gone by now, and QSettings writes pending changes when destroyed, so
    // this one starts from the stored list.
    CycleFixture restarted(profile_path());
    ASSERT_EQ(
        restarted.cycle.recent_files(),
        (std::vector<std::string>{file("3.dmr"), file("5.dmr"), file("4.dmr"), file("2.dmr")}));
    // Profile keys count from 1, while the command offsets and open_recent count from 0: File1 is
    // the entry at offset 0.
    EXPECT_EQ(restarted.profile.value("Recent File List/File1").toString().toStdString(),
              file("3.dmr"));

    // The menu entries show the list; the third fails to open and leaves it.
    CommandState state;
    restarted.cycle.update_command_state(ID_FILE_MRU_FILE1 + 1, state);
    EXPECT_EQ(*state.text, QString::fromStdString("&2 " + file("5.dmr")));
    restarted.document.open_results[file("4.dmr")] = false;
    // Offset 2 is the third entry, 4.dmr. Its failed open removes it and the entries behind it
    // move up, so 2.dmr takes offset 2, the index used next.
    restarted.cycle.on_command(ID_FILE_MRU_FILE1 + 2);
    EXPECT_EQ(restarted.document.opened.back(), file("4.dmr"));
    EXPECT_EQ(restarted.cycle.recent_files(),
              (std::vector<std::string>{file("3.dmr"), file("5.dmr"), file("2.dmr")}));
    // A working entry moves to the front.
    EXPECT_TRUE(restarted.cycle.open_recent(2));
    EXPECT_EQ(restarted.cycle.recent_files(),
              (std::vector<std::string>{file("2.dmr"), file("3.dmr"), file("5.dmr")}));
    // With three entries left, index 7 is past the end and is refused.
    EXPECT_FALSE(restarted.cycle.open_recent(7));

    // Opened while restarted still exists, so the changed list must already be in its settings and
    // not wait for its destructor.
    CycleFixture again(profile_path());
    EXPECT_EQ(again.cycle.recent_files().size(), 3u);
    CommandState unused;
    // Three entries fill offsets 0 to 2, so offset 3 has nothing to show and is hidden.
    again.cycle.update_command_state(ID_FILE_MRU_FILE1 + 3, unused);
    EXPECT_FALSE(unused.visible);
}

// The first slot is treated differently from the others: with an empty list it stays visible but
// disabled, with a placeholder text, where a later unused slot is hidden.
TEST_F(DocumentCycleTest, AnEmptyListShowsOneDisabledEntry) {
    CycleFixture fixture(profile_path());
    CommandState first;
    fixture.cycle.update_command_state(ID_FILE_MRU_FILE1, first);
    EXPECT_FALSE(first.enabled);
    EXPECT_TRUE(first.visible);
    EXPECT_EQ(*first.text, "Recent File");
    // An ampersand in a path is not a mnemonic.
    fixture.cycle.add_recent_file("/tmp/R&D.dmr");
    CommandState entry;
    fixture.cycle.update_command_state(ID_FILE_MRU_FILE1, entry);
    EXPECT_TRUE(entry.enabled);
    // The single ampersand before the number marks the shortcut key; the one in the path is
    // doubled, which Qt menus show as a plain "&".
    EXPECT_EQ(*entry.text, "&1 /tmp/R&&D.dmr");
}

TEST_F(DocumentCycleTest, OpenThroughTheDialog) {
    CycleFixture fixture(profile_path());
    // Answers are used in order: the first dialog is cancelled and opens nothing, the second,
    // reached through the menu command, picks a file.
    presenter.open_answers = {std::nullopt, file("picked.dmr")};
    EXPECT_FALSE(fixture.cycle.open_with_dialog());
    EXPECT_TRUE(fixture.document.opened.empty());
    fixture.cycle.on_command(ID_FILE_OPEN);
    EXPECT_EQ(fixture.document.path_name(), file("picked.dmr"));
    // Cancel at the prompt: no dialog at all.
    fixture.document.content_changed = true;
    presenter.answers = {MessageResult::cancel};
    EXPECT_FALSE(fixture.cycle.open_with_dialog());
    // Still the two dialogs from above: the save prompt comes before the file dialog, so
    // cancelling it means no file is asked for.
    EXPECT_EQ(presenter.open_dialogs, 2);
}

}  // namespace
