/*
 * Follows log text from the process's output streams to the Output pane and checks it at both
 * ends. What log_info, log_error or std::cout writes still reaches the console, and is also held
 * as pending text for a receiver, which learns of it through a posted notice. The pane answers
 * that notice by moving the pending text into its log view, so the tests run sendPostedEvents
 * before they read the view. Later tests cover the view's size limits, saving, the context menu
 * and the font's scaling. Googletest allows one stdout capture at a time, so a test that holds a
 * PaneFixture must not start another.
 */
#include "app/shell/log_capture.h"
#include "app/shell/output_pane.h"

#include "app/view/command_ids.h"
#include "foundation/file_io.h"
#include "foundation/logging.h"
#include "foundation/window_dpi.h"
#include "tests/app/shell/shell_test_support.h"

#include <QAction>
#include <QApplication>
#include <QDockWidget>
#include <QFontMetricsF>
#include <QMainWindow>
#include <QMenu>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTextBlock>

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <thread>

namespace {

// A receiver that only counts the notices; the test takes the text itself.
class CountingReceiver : public PrivateMessageHandler {
public:
    // Counts the notice and leaves the text where it is, so a test can see whether further appends
    // post again while text is still waiting.
    void handle_private_message(PrivateMessageEvent& event) override {
        if (event.message == WM_LOG_TEXT_PENDING) ++notices;
    }
    int notices = 0;
};

// An Output pane whose log starts empty, with the console output swallowed.
struct PaneFixture {
    PaneFixture() {
        // The capture starts before the pane exists because making the pane logs a ready line.
        // That line comes in through a posted notice, so the events are sent first and the log
        // cleared after; cleared earlier, the ready line would turn up among the test's own text.
        testing::internal::CaptureStdout();
        pane = std::make_unique<COutputWnd>(nullptr);
        QApplication::sendPostedEvents();
        pane->log_view()->clear_log();
    }
    ~PaneFixture() {
        // The pane goes while stdout is still captured, so anything written as it closes stays off
        // the test's console.
        pane.reset();
        testing::internal::GetCapturedStdout();
    }
    CTerminalEdit& log() { return *pane->log_view(); }
    std::unique_ptr<COutputWnd> pane;
};

// Reads in binary so that a byte-order mark and CR LF pairs come back exactly as written. A file
// that cannot be opened gives an empty string.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Checks how many leading bytes can be decoded now. Only a sequence that more bytes could still
// finish is held back: "a\xE2\x82" gives 1, since E2 announces three bytes and two are there. A
// stray continuation or an invalid lead byte counts as complete, because no later byte could mend
// it and waiting would hold up the log.
TEST(LogCapture, CompleteUtf8PrefixLeavesAnUnfinishedSequence) {
    struct Case {
        const char* name;
        std::string text;
        size_t complete;
    };
    const Case cases[] = {
        {"empty", "", 0},
        {"ascii", "abc\n", 4},
        {"two-byte whole", "a\xC3\xA9", 3},
        {"two-byte lead only", "a\xC3", 1},
        {"three-byte missing one", "a\xE2\x82", 1},
        {"four-byte whole", "\xF0\x9F\x98\x80", 4},
        {"four-byte missing one", "x\xF0\x9F\x98", 1},
        {"stray continuation", "a\x80", 2},
        {"invalid lead byte", "a\xFF", 2},
    };
    for (const Case& c : cases) EXPECT_EQ(complete_utf8_length(c.text), c.complete) << c.name;
}

TEST(LogCapture, TheFirstPaneLineIsLogWindowReadyAndTheConsoleStillSeesEverything) {
    testing::internal::CaptureStdout();
    log_info("before the pane");
    auto pane = std::make_unique<COutputWnd>(nullptr);
    log_info("after the pane");
    QApplication::sendPostedEvents();
    // Taken before the checks, so that a failing one can print to the real console.
    const std::string console = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(log_capture_installed());
    // The line logged before the pane is absent here though the console has it: the view starts
    // with the pane's own first line. Breaks are CR LF in the view and a bare LF on the console.
    EXPECT_EQ(pane->log_view()->log_text(), "[INFO] Log window ready\r\n[INFO] after the pane\r\n");
    EXPECT_NE(console.find("[INFO] before the pane\n[INFO] Log window ready\n[INFO] after the "
                           "pane\n"),
              std::string::npos)
        << console;
    // Errors too.
    testing::internal::CaptureStderr();
    log_error("broken");
    QApplication::sendPostedEvents();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[ERROR] broken\n");
    EXPECT_TRUE(pane->log_view()->log_text().endsWith("[ERROR] broken\r\n"));

    // Once the pane is gone, lines reach only the console.
    pane.reset();
    testing::internal::CaptureStdout();
    log_info("after the pane went");
    QApplication::sendPostedEvents();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[INFO] after the pane went\n");
    // With the receiver gone, nothing may pile up as pending text either, or the next pane would
    // open with it.
    EXPECT_EQ(take_pending_log_text(), "");
}

// Puts a pipe in place of file descriptor 1 after the capture is installed, which shows that lines
// go to whatever descriptor 1 is at the time of writing. Nothing reads until all 500 lines are
// written, so they must fit in the pipe's buffer: at most 17 bytes a line, about 8 KB in all.
TEST(LogCapture, EveryLineReachesAStdoutPipe) {
    PaneFixture fixture;
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // Text still buffered belongs to the old descriptor, so it is flushed before the switch; the
    // flush after the loop likewise pushes the last lines into the pipe before stdout is put back.
    std::cout.flush();
    const int saved = dup(1);
    dup2(fds[1], 1);
    for (int line = 0; line < 500; ++line) log_info("piped " + std::to_string(line));
    std::cout.flush();
    // Descriptor 1 is itself a write end of the pipe until this restores it. Both it and fds[1]
    // must be closed, or the read loop below would wait for an end of file that does not come.
    dup2(saved, 1);
    close(saved);
    close(fds[1]);
    std::string received;
    char buffer[4096];
    for (ssize_t got; (got = read(fds[0], buffer, sizeof buffer)) > 0;)
        received.append(buffer, static_cast<size_t>(got));
    close(fds[0]);
    for (int line = 0; line < 500; ++line) {
        ASSERT_NE(received.find("[INFO] piped " + std::to_string(line) + "\n"), std::string::npos)
            << line;
    }
    QApplication::sendPostedEvents();
    // 500 lines plus the empty block after the last line break.
    EXPECT_EQ(fixture.log().document()->blockCount(), 501);
}

// The receiver is installed directly, without a pane, so that nothing takes the text while the two
// threads write. All 20000 lines then wait together and can be checked for torn or lost ones.
TEST(LogCapture, TwoThreadsAppendingKeepEveryAppendWholeAndPostOnce) {
    CountingReceiver receiver;
    testing::internal::CaptureStdout();
    install_log_capture(&receiver);
    constexpr int lines_per_thread = 10000;
    auto writer = [](char name) {
        for (int line = 0; line < lines_per_thread; ++line)
            log_info(std::string(1, name) + " line " + std::to_string(line) + " ends here");
    };
    std::thread first(writer, 'A');
    std::thread second(writer, 'B');
    first.join();
    second.join();
    // The text is taken after both threads have ended and before the posted notice is delivered;
    // the detach follows the delivery so that the receiver still gets to count it.
    const std::string pending = take_pending_log_text();
    QApplication::sendPostedEvents();
    detach_log_capture(&receiver);
    testing::internal::GetCapturedStdout();

    // One notice for all of it: nobody took the text in between.
    EXPECT_EQ(receiver.notices, 1);
    // Thread letter and line number make each line distinct, so a lost line leaves the set short
    // of 20000.
    std::set<std::string> seen;
    size_t start = 0;
    for (size_t end; (end = pending.find('\n', start)) != std::string::npos; start = end + 1) {
        const std::string line = pending.substr(start, end - start);
        // The prefix has 7 characters and the ending 10, so a size above 16 keeps the two from
        // overlapping in a torn line.
        ASSERT_TRUE(line.rfind("[INFO] ", 0) == 0 && line.size() > 16 &&
                    line.compare(line.size() - 10, 10, " ends here") == 0)
            << "torn line: " << line;
        seen.insert(line);
    }
    // Start has moved past the last line break; equal to the size, it shows that no partial line
    // trails behind.
    EXPECT_EQ(start, pending.size());
    EXPECT_EQ(seen.size(), 2u * lines_per_thread);
}

// Splits the two bytes of one character over two flushes. The view shows "caf" after the first and
// holds C3 back; when A9 arrives the pair is decoded as one character instead of two broken ones.
TEST(LogCapture, AnUnfinishedUtf8SequenceWaitsForItsEnd) {
    PaneFixture fixture;
    std::cout << "caf\xC3" << std::flush;
    QApplication::sendPostedEvents();
    EXPECT_EQ(fixture.log().log_text(), QStringLiteral("caf"));
    std::cout << "\xA9 ok\n" << std::flush;
    QApplication::sendPostedEvents();
    EXPECT_EQ(fixture.log().log_text(), QStringLiteral("caf\u00E9 ok\r\n"));
}

// Makes and destroys panes 20 times while another thread keeps logging, so attaching and detaching
// overlap with appends. It passes if nothing crashes or hangs and a later pane starts with its
// ready line alone.
TEST(LogCapture, DetachingWhileAnotherThreadLogsIsClean) {
    testing::internal::CaptureStdout();
    // The streams are captured before the other thread starts, as in the
    // program (the server thread starts after the frame).
    COutputWnd(nullptr).log_view();
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        for (int line = 0; !stop; ++line) log_info("busy " + std::to_string(line));
    });
    for (int round = 0; round < 20; ++round) {
        auto pane = std::make_unique<COutputWnd>(nullptr);
        QApplication::processEvents();
        // Events are run before and after the pane goes, so a notice may be handled by a living
        // pane or still be queued when its receiver is destroyed.
        pane.reset();
        QApplication::processEvents();
    }
    stop = true;
    // The writer must have ended before the last pane is made, or its lines would follow the ready
    // line and fail the exact comparison.
    writer.join();
    QApplication::sendPostedEvents();
    // A line the writer appended between reading the target and the detach
    // may still wait; the next pane starts without it.
    COutputWnd next(nullptr);
    QApplication::sendPostedEvents();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(next.log_view()->log_text(), "[INFO] Log window ready\r\n");
}

TEST(LogPane, LineBreaksBecomeLinesAndCrLfIsNotDoubled) {
    PaneFixture fixture;
    std::cout << "one\ntwo\r\nthree\r\n" << std::flush;
    QApplication::sendPostedEvents();
    QTextDocument& document = *fixture.log().document();
    // Three lines and the empty block after the last break. Were the CR LF after "two" taken as
    // two breaks, there would be more.
    ASSERT_EQ(document.blockCount(), 4);
    EXPECT_EQ(document.findBlockByNumber(1).text(), "two");
    EXPECT_EQ(document.findBlockByNumber(3).text(), "");
    EXPECT_EQ(fixture.log().log_text(), "one\r\ntwo\r\nthree\r\n");
    // The length counts each line break as two characters, as log_text returns it, though the
    // first break was written as a bare LF: 17 in all.
    EXPECT_EQ(fixture.log().log_length(), 3 + 2 + 3 + 2 + 5 + 2);
}

TEST(LogPane, MoreThan6000LinesKeepTheLast4500) {
    struct Case {
        const char* name;
        bool one_per_run;
        int lines_left;
        const char* first;
    };
    // One line per handler run: trimmed at 6000 lines (+ the empty last),
    // then one more. In one run the empty last line counts among the 4500.
    const Case cases[] = {{"one line per run", true, 4500, "line 1502"},
                          {"all in one run", false, 4499, "line 1503"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PaneFixture fixture;
        for (int line = 1; line <= 6001; ++line) {
            std::cout << "line " << line << '\n' << std::flush;
            // Calls the handler directly instead of sending posted events, which fixes exactly how
            // many lines each run gets.
            if (c.one_per_run) fixture.pane->OnLogTextPending();
        }
        fixture.pane->OnLogTextPending();
        QTextDocument& document = *fixture.log().document();
        EXPECT_EQ(document.blockCount(), c.lines_left + 1);
        EXPECT_EQ(document.firstBlock().text(), QString::fromUtf8(c.first));
        EXPECT_EQ(document.lastBlock().previous().text(), "line 6001");
    }
}

TEST(LogPane, AVeryLongLineLosesItsStartAndLongTextIsCutAtALineStart) {
    {
        PaneFixture fixture;
        std::string text(400000, ' ');
        // The letters repeat after 26 characters, so a cut that is off by a few characters gives a
        // different text and not just a different length.
        for (size_t index = 0; index < text.size(); ++index)
            text[index] = static_cast<char>('a' + (index * 7) % 26);
        std::cout << text << std::flush;
        QApplication::sendPostedEvents();
        // With no line break to cut at, the start of the line itself goes: 400000 - 220000 =
        // 180000 characters are dropped.
        EXPECT_EQ(fixture.log().log_length(), 220000);
        EXPECT_EQ(fixture.log().toPlainText().toStdString(), text.substr(180000));
    }
    {
        // 100-character lines (102 with the line break): the cut comes at the
        // start of the line after the one holding character length - 220000.
        PaneFixture fixture;
        // 3000 lines stay well under the 6000-line limit, so the cut here comes from the character
        // limit alone.
        const std::string line(100, 'x');
        for (int count = 0; count < 3000; ++count) std::cout << line << '\n';
        std::cout << std::flush;
        QApplication::sendPostedEvents();
        // 306000 characters; character 86000 lies in line 843, so 844 on stay.
        EXPECT_EQ(fixture.log().document()->blockCount(), 3000 - 844 + 1);
        // The 2156 lines left hold 2156 * 102 = 219912 characters; the cut moves on to a line
        // start, so the result may fall a little short of the limit but not exceed it.
        EXPECT_LE(fixture.log().log_length(), 220000);
    }
}

TEST(LogPane, SaveLogWritesABomAndCrLfLines) {
    ScriptedPresenter presenter;
    QTemporaryDir folder;
    PaneFixture fixture;
    std::cout << "first\nsecond \xC3\xA9\n" << std::flush;
    QApplication::sendPostedEvents();
    // The dialog gives a name typed without an extension ".txt" before it asks
    // about replacing a file; the name it returns is written as it is.
    const std::string path = (folder.path() + QStringLiteral("/saved")).toStdString();
    // Queues the answer for the file dialog; each save that goes through takes one.
    presenter.save_answers.push_back(path);
    EXPECT_TRUE(fixture.log().save_log_to_file());
    EXPECT_EQ(read_file(path),
              "\xEF\xBB\xBF"
              "first\r\nsecond \xC3\xA9\r\n");
    EXPECT_FALSE(std::filesystem::exists(path + ".txt"));
    EXPECT_EQ(presenter.save_suffixes, std::vector<QString>{"txt"});
    ASSERT_EQ(presenter.save_suggestions.size(), 1u);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^DrawmereLog_\\d{8}_\\d{6}\\.txt$"))
                    .match(QString::fromStdString(presenter.save_suggestions[0]))
                    .hasMatch())
        << presenter.save_suggestions[0];
    // The notice of the save is a log line itself and arrives after the file is written, so it
    // shows in the view but not in the file compared above.
    QApplication::sendPostedEvents();
    EXPECT_TRUE(fixture.log().log_text().endsWith(
        QString::fromStdString("[INFO] Saved log to " + path + "\r\n")));

    // Cleared, the log saves as the byte-order mark alone; cancelled, nothing.
    fixture.log().clear_log();
    presenter.save_answers.push_back(path + ".log");
    EXPECT_TRUE(fixture.log().save_log_to_file());
    EXPECT_EQ(read_file(path + ".log"), "\xEF\xBB\xBF");
    // Both queued answers are used up, so this dialog counts as cancelled: the save returns false,
    // yet shows no error box.
    EXPECT_FALSE(fixture.log().save_log_to_file());
    EXPECT_TRUE(presenter.boxes.empty());
}

TEST(LogPane, AFailedSaveSaysSoAndKeepsTheOldFile) {
    ScriptedPresenter presenter;
    QTemporaryDir folder;
    const std::string path = (folder.path() + QStringLiteral("/old.txt")).toStdString();
    std::ofstream(path) << "old content";
    PaneFixture fixture;
    std::cout << "new content\n" << std::flush;
    QApplication::sendPostedEvents();
    presenter.save_answers.push_back(path);
    // Set for this one save and removed straight after, since the environment is shared by all
    // tests in the process. The save must fail, leave the old content in place, and report the
    // failure both in a message box and on stderr.
    setenv("TARNWICK_IO_FAIL_AFTER_BACKUP", "1", 1);
    testing::internal::CaptureStderr();
    const bool saved = fixture.log().save_log_to_file();
    const std::string errors = testing::internal::GetCapturedStderr();
    unsetenv("TARNWICK_IO_FAIL_AFTER_BACKUP");
    EXPECT_FALSE(saved);
    EXPECT_EQ(read_file(path), "old content");
    ASSERT_EQ(presenter.boxes.size(), 1u);
    EXPECT_EQ(presenter.boxes[0].text, "Failed to open file for writing.");
    EXPECT_EQ(presenter.boxes[0].buttons, MessageButtons::ok);
    EXPECT_NE(errors.find("[ERROR] Save log failed: " + path + "\n"), std::string::npos);
    // Pending text is delivered first; without this the check for a missing "Saved log to" line
    // would pass even if one were waiting.
    QApplication::sendPostedEvents();
    EXPECT_FALSE(fixture.log().log_text().contains(QStringLiteral("Saved log to")));

    // A folder that does not exist fails the same way.
    presenter.save_answers.push_back(folder.path().toStdString() + "/no/such/folder/x.txt");
    testing::internal::CaptureStderr();
    EXPECT_FALSE(fixture.log().save_log_to_file());
    testing::internal::GetCapturedStderr();
    // One box from each of the two failed saves.
    EXPECT_EQ(presenter.boxes.size(), 2u);
}

TEST(LogPane, TabsViewColoursFontAndContextMenu) {
    PaneFixture fixture;
    QTabWidget* tabs = fixture.pane->tabs();
    ASSERT_EQ(tabs->count(), 2);
    EXPECT_EQ(tabs->tabText(0), "Tab 1");
    EXPECT_EQ(tabs->tabText(1), "Log");
    EXPECT_EQ(tabs->currentIndex(), 1);
    EXPECT_EQ(tabs->tabPosition(), QTabWidget::South);
    EXPECT_EQ(tabs->widget(0)->property("control_id").toInt(), 314);

    CTerminalEdit& log = fixture.log();
    EXPECT_TRUE(log.isReadOnly());
    EXPECT_EQ(log.palette().color(QPalette::Base), QColor(16, 16, 16));
    EXPECT_EQ(log.palette().color(QPalette::Text), QColor(80, 220, 120));
    // Every character as wide as any other. (Qt's own fixed-pitch flag is false for
    // some monospaced fonts, Noto Sans Mono among them, that fontconfig marks as dual-width.)
    const QFontMetricsF metrics(log.font());
    EXPECT_EQ(metrics.horizontalAdvance(QLatin1Char('i')),
              metrics.horizontalAdvance(QLatin1Char('W')));
    EXPECT_EQ(metrics.horizontalAdvance(QLatin1Char('.')),
              metrics.horizontalAdvance(QLatin1Char('m')));
    EXPECT_DOUBLE_EQ(log.font().pointSizeF(), 9.5);

    // The caller owns the menu that make_context_menu returns.
    std::unique_ptr<QMenu> menu(log.make_context_menu());
    struct Entry {
        const char* text;
        int id;
    };
    // Order matters, as the loop compares by position. An id of 0 stands for the separator, which
    // carries no control_id to check.
    const Entry entries[] = {{"&Copy", ID_EDIT_COPY},
                             {"&Clear", ID_EDIT_CLEAR},
                             {"&Save Log...", ID_SAVE_LOG},
                             {"", 0},
                             {"&Hide", ID_VIEW_OUTPUT}};
    const auto actions = menu->actions();
    ASSERT_EQ(actions.size(), 5);
    for (int index = 0; index < 5; ++index) {
        EXPECT_EQ(actions[index]->text(), QString::fromUtf8(entries[index].text));
        EXPECT_EQ(actions[index]->isSeparator(), entries[index].id == 0);
        if (entries[index].id) {
            EXPECT_EQ(actions[index]->property("control_id").toInt(), entries[index].id);
        }
    }
    std::cout << "to clear\n" << std::flush;
    QApplication::sendPostedEvents();
    // Triggers the Clear entry, which shows that the menu is connected to the view and not just
    // labelled.
    actions[1]->trigger();
    EXPECT_EQ(log.log_text(), "");
}

// The Output pane docked at the bottom of a shown main window.
struct DockedPane {
    // Making the pane logs its ready line, so a test starts its stdout capture before it creates
    // this.
    DockedPane() {
        dock = new QDockWidget(QStringLiteral("Output"), &window);
        pane = new COutputWnd(dock);
        dock->setWidget(pane);
        window.addDockWidget(Qt::BottomDockWidgetArea, dock);
        window.show();
    }
    // Owns the other two through Qt's parent links: the window deletes the dock, and the dock the
    // pane. The raw pointers below must not be deleted.
    QMainWindow window;
    QDockWidget* dock = nullptr;
    COutputWnd* pane = nullptr;
};

// Windows on a screen of scale 2 while it lives, every other one at scale 1, as a desktop of two
// monitors gives them; no fixed scale meanwhile.
class WindowsAtScale2 {
public:
    WindowsAtScale2() {
        // The cached override is reset after each change of the variable, here and in the
        // destructor; otherwise a scale read earlier would stay in force.
        setenv("DRAWMERE_DPI_SCALE", "", 1);
        reset_dpi_override_cache();
        set_window_dpi_provider(&dpi_of);
    }
    ~WindowsAtScale2() {
        set_window_dpi_provider(nullptr);
        // The set holds plain pointers, so it is emptied before the windows in it can be
        // destroyed.
        windows().clear();
        setenv("DRAWMERE_DPI_SCALE", "1", 1);
        reset_dpi_override_cache();
    }
    WindowsAtScale2(const WindowsAtScale2&) = delete;
    WindowsAtScale2& operator=(const WindowsAtScale2&) = delete;

    // Static because the provider is a plain function that gets a window handle and nothing else.
    // Tests assign to the set directly to move windows between the two scales.
    static std::set<const QWidget*>& windows() {
        static std::set<const QWidget*> doubled;
        return doubled;
    }

private:
    // Looks up the top-level window, so a docked pane takes the main window's scale and a floating
    // one that of its dock, which is then a window itself. 192 is twice the base of 96; a null
    // handle gives 96.
    static int dpi_of(WindowHandle handle) {
        const auto* widget = static_cast<const QWidget*>(handle);
        return widget && windows().count(widget->window()) ? 192 : 96;
    }
};

// The log font is 9.5 points at the scale of the window the pane is in: the main window's while
// docked, its own while floating, and again whenever that window goes to a screen of another
// scale (Qt tells every widget of the window).
TEST(LogPane, TheLogFontFollowsTheScaleOfItsWindow) {
    testing::internal::CaptureStdout();
    DockedPane docked;
    QMainWindow& window = docked.window;
    QDockWidget* dock = docked.dock;
    COutputWnd* pane = docked.pane;
    QApplication::processEvents();
    const auto log_points = [pane] { return pane->log_view()->font().pointSizeF(); };
    // Sends the pane the event that Qt gives the widgets of a window that changes screen. The
    // steps that float or dock the pane send none, so there the change of window alone must bring
    // the new font size.
    const auto screen_changed = [pane] {
        QEvent changed(QEvent::ScreenChangeInternal);
        QApplication::sendEvent(pane, &changed);
    };
    // Declared after the docked pane and so destroyed before it, which empties the set while its
    // windows still exist.
    WindowsAtScale2 scales;
    struct Step {
        const char* name;
        std::function<void()> act;
        double points;
    };
    // The steps build on each other and must run in this order. While the pane floats, the main
    // window's move back to scale 1 leaves it at 19 points, because the dock is still in the set;
    // docked again, it belongs to the main window and returns to 9.5.
    const Step steps[] = {
        {"docked, at scale 1", [] {}, 9.5},
        {"the main window moved to scale 2",
         [&] {
             WindowsAtScale2::windows() = {&window};
             screen_changed();
         },
         19.0},
        {"floated, on a screen of scale 1",
         [&] {
             dock->setFloating(true);
             dock->show();
         },
         9.5},
        {"the floating pane moved to scale 2",
         [&] {
             WindowsAtScale2::windows() = {&window, dock};
             screen_changed();
         },
         19.0},
        {"the main window moved back to scale 1", [&] { WindowsAtScale2::windows() = {dock}; },
         19.0},
        {"docked again in the main window",
         [&] {
             dock->setFloating(false);
             dock->show();
         },
         9.5},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.act();
        // Lets Qt finish what floating or docking has queued before the font is read.
        QApplication::processEvents();
        EXPECT_DOUBLE_EQ(log_points(), step.points);
    }
    testing::internal::GetCapturedStdout();
}

TEST(LogPane, HideHidesTheWholePane) {
    testing::internal::CaptureStdout();
    DockedPane docked;
    QDockWidget* dock = docked.dock;
    COutputWnd* pane = docked.pane;
    // Shows that the dock was visible to begin with, so that the check after Hide means something.
    EXPECT_TRUE(dock->isVisible());
    std::unique_ptr<QMenu> menu(pane->log_view()->make_context_menu());
    // Hide is the last entry. It must hide the dock around the pane, not just the log view inside
    // it.
    menu->actions().last()->trigger();
    EXPECT_FALSE(dock->isVisible());
    testing::internal::GetCapturedStdout();
}

}  // namespace
