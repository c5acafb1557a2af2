/*
 * Runs the whole application object in process, from start-up to shutdown, over a fake document, a
 * recording view, a silent agent host and scripted message boxes. Each test builds a CDrawmereApp
 * from the factories AppParts hands out, gives InitInstance the arguments of a command line, and
 * checks windows, boxes, log text or sockets. The end has a fixed order: destroy_main_frame first,
 * then ExitInstance. Stored settings, the window icon and the icon folder outlive a single app, so
 * the fixture clears the first and the icon test resets the other two.
 */
#include "app/shell/drawmere_app.h"

#include "app/shell/document_cycle.h"
#include "app/shell/main_frame.h"
#include "app/shell/window_icons.h"
#include "app/view/command_ids.h"
#include "app/view/frame_services.h"
#include "tests/app/shell/shell_test_support.h"
#include "tests/app/shell/tcp_client.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QDockWidget>
#include <QImage>
#include <QMessageBox>
#include <QScreen>
#include <QSettings>
#include <QTimer>
#include <QWindow>

#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <atomic>
#include <memory>
#include <thread>

namespace {

// Posts the tool state after New and Open, as the drawing document does.
class PostingDocument : public FakeDocument {
public:
    // The base does its work first and its result is returned unchanged, so the post goes out
    // whether or not the base succeeded. A document that has no frame posts nothing.
    bool OnNewDocument() override {
        const bool made = FakeDocument::OnNewDocument();
        if (frame()) frame()->post_tool_state(false);
        return made;
    }
};

// A host with nothing of its own: the core's answers are enough here.
class QuietHost : public agentdrive::IAgentHost {
public:
    // Adds no commands, so a name the core does not know stays unknown; the server test counts on
    // this for its "no-such-command" reply.
    void register_commands(agentdrive::AgentCore&) override {}
    agentdrive::JsonValue dump() override { return agentdrive::JsonValue::object(); }
    std::string host_name() override { return "test"; }
    bool has_capability(std::string_view) override { return false; }
    std::string protocol_version() override { return "1"; }
    agentdrive::JsonValue status() override { return agentdrive::JsonValue::object(); }
    void pump(int32_t) override {}
    bool terminate(uint32_t) override { return false; }
    bool write_png(const std::string&, const uint8_t*, int32_t, int32_t) override { return false; }
};

// The lines the program logged as errors, from captured standard error (Qt's
// offscreen plugin may add lines of its own).
std::string error_lines(const std::string& captured) {
    std::string errors;
    for (size_t start = 0; start < captured.size();) {
        size_t end = captured.find('\n', start);
        // The newline stays with its line, so end is one past it, and a last line without a
        // newline ends at the size of the text. In "x\n[ERROR] y\n" the first round takes 0 to 2
        // and the second 2 to 12. End is past start in both cases, so the loop moves on.
        end = end == std::string::npos ? captured.size() : end + 1;
        const std::string line = captured.substr(start, end - start);
        // Searching backwards from position 0 can match only at the very start, so this is a
        // prefix test: a line with the tag further in is dropped.
        if (line.rfind("[ERROR] ", 0) == 0) errors += line;
        start = end;
    }
    return errors;
}

// Makes the application's factories and keeps what a test needs to reach afterwards. The document
// and view factories hold a pointer to this object, so it must stay in place for as long as the
// app may call them.
struct AppParts {
    ApplicationParts parts() {
        ApplicationParts made;
        // The results are copied when the document is made, not when parts() is called. A test may
        // therefore fill open_results after parts(), but entries added once the document exists do
        // not reach it.
        made.make_document = [this] {
            auto document = std::make_unique<PostingDocument>();
            for (const auto& [path, result] : open_results) document->open_results[path] = result;
            return document;
        };
        // Keeps a plain pointer to the new view so that the test can read what it recorded. A
        // second call overwrites the pointer with the newer view.
        made.make_view = [this](CDocumentBase&) -> CViewBase* {
            view = new RecordingView();
            return view;
        };
        made.make_agent_host = [](CDrawmereApp&) -> std::unique_ptr<agentdrive::IAgentHost> {
            return std::make_unique<QuietHost>();
        };
        return made;
    }
    // Maps a path to the result its open is to give, as with the false that makes start-up fail
    // for a missing drawing.
    std::map<std::string, bool> open_results;
    // Null until the app asks for a view, and not deleted here. The tests read it before they
    // destroy the main frame.
    RecordingView* view = nullptr;
};

// Both members are built before the test body and destroyed after it, so they outlive the app,
// which is a local of the body and calls back into parts.
class DrawmereAppTest : public testing::Test {
protected:
    // Clears the stored settings once per test, so a window size or file list from an earlier run
    // cannot change the result. It does not run between two apps of one test, which lets the
    // layout test see what its first app saved.
    void SetUp() override {
        QSettings(QStringLiteral("Tarnwick"), QStringLiteral("DrawmereTemplate")).clear();
    }
    ScriptedPresenter presenter;
    AppParts parts;
};

TEST_F(DrawmereAppTest, StartUpShowsTheWindowThenTheWelcomeBoxThenLogs) {
    CDrawmereApp app(parts.parts());
    // The constructor alone sets the instance; InitInstance has not run yet.
    EXPECT_EQ(CDrawmereApp::instance(), &app);
    testing::internal::CaptureStdout();
    ASSERT_TRUE(app.InitInstance({}));
    const std::string out = testing::internal::GetCapturedStdout();

    ASSERT_EQ(presenter.boxes.size(), 1u);
    const auto& box = presenter.boxes[0];
    EXPECT_EQ(box.caption, "Lumenfold - proof of concept");
    EXPECT_TRUE(
        box.text.startsWith("Lumenfold is a proof of concept, not a finished "
                            "application.\n\nIt exists to show the drawing engine"));
    EXPECT_TRUE(box.text.endsWith("Explore, scribble, and zoom."));
    EXPECT_EQ(box.icon, MessageIcon::information);
    EXPECT_EQ(box.buttons, MessageButtons::ok);
    EXPECT_TRUE(box.owner_visible) << "the window is shown before the box";
    EXPECT_NE(out.find("[INFO] Startup initialized (build "), std::string::npos) << out;

    CMainFrame* frame = app.main_frame();
    ASSERT_NE(frame, nullptr);
    // The [*] is Qt's place for the modified mark. windowTitle() returns it unreplaced, so it
    // belongs in the expected text even for an unchanged document.
    EXPECT_EQ(frame->windowTitle(), "Untitled[*] - Lumenfold");
    // The first size, within the test platform's screen with the frame it
    // gives a window once the window is on the screen.
    QApplication::processEvents();
    const QRect area = frame->screen()->availableGeometry();
    // Each dimension is the smaller of the wanted size and the free area less the window's frame.
    // With a free area of 1000 by 700 and margins of 10 on each side, the limit is 980 by 680 and
    // the window takes that instead of 1200 by 800.
    EXPECT_EQ(frame->size(), QSize(1200, 800).boundedTo(
                                 area.size().shrunkBy(frame->windowHandle()->frameMargins())));
    EXPECT_TRUE(area.contains(frame->frameGeometry()));
    EXPECT_EQ(parts.view->initial_updates, 1);
    EXPECT_EQ(static_cast<PostingDocument*>(app.document())->news, 1);

    // The first document's tool-state post came before the frame was the
    // main window: nothing arrives.
    QApplication::sendPostedEvents();
    EXPECT_TRUE(parts.view->tool_changes.empty());
    // The same post as the document made at start-up, now that the frame is the main window. The
    // post carries false while the view records true, so the two values must not be taken for the
    // same flag.
    app.document()->frame()->post_tool_state(false);
    QApplication::sendPostedEvents();
    EXPECT_EQ(parts.view->tool_changes, std::vector<bool>{true});

    testing::internal::CaptureStdout();
    // Destroying the frame takes the document with it: both accessors are null before ExitInstance
    // runs.
    app.destroy_main_frame();
    EXPECT_EQ(app.main_frame(), nullptr);
    EXPECT_EQ(app.document(), nullptr);
    EXPECT_EQ(app.ExitInstance(), 0);
    const std::string exit_out = testing::internal::GetCapturedStdout();
    EXPECT_NE(exit_out.find("[INFO] Application exiting"), std::string::npos) << exit_out;
}

TEST_F(DrawmereAppTest, PortsOutsideTheRangeLogTwoErrorsAndTheProgramRunsOn) {
    struct Case {
        const char* port;
        const char* first_line;  // null: no line at all
        const char* second_line;
    };
    // 65535 is the highest port number, so 65536 is the first value refused. The eleven-digit text
    // is held at the largest 32-bit int, 2147483647, and that number appears in both lines. The
    // last three cases start no server and log nothing about it.
    const Case cases[] = {
        {"70000", "[ERROR] agentdrive: port 70000 is out of range\n",
         "[ERROR] agentdrive: could not listen on port 70000\n"},
        {"65536", "[ERROR] agentdrive: port 65536 is out of range\n",
         "[ERROR] agentdrive: could not listen on port 65536\n"},
        {"99999999999", "[ERROR] agentdrive: port 2147483647 is out of range\n",
         "[ERROR] agentdrive: could not listen on port 2147483647\n"},
        {"0", nullptr, nullptr},
        {"--5000", nullptr, nullptr},  // one dash goes, -5000 stays
        {"abc", nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.port);
        // A fresh app for each case, destroyed at the end of the round, so no two exist at once.
        CDrawmereApp app(parts.parts());
        testing::internal::CaptureStderr();
        ASSERT_TRUE(app.InitInstance({"--listen", c.port}));
        const std::string errors = error_lines(testing::internal::GetCapturedStderr());
        if (c.first_line) {
            // Comparing the joined text fixes the order of the two lines and also rules out
            // further error lines. The other branch looks only for the server's name.
            EXPECT_EQ(errors, std::string(c.first_line) + c.second_line);
        } else {
            EXPECT_EQ(errors.find("agentdrive"), std::string::npos) << errors;
        }
        EXPECT_TRUE(app.main_frame()->isVisible());
        EXPECT_FALSE(app.has_agent_server());
        app.destroy_main_frame();
        // The exit log is captured only to keep it out of the test output. Google Test allows one
        // capture of a stream at a time, so each must be collected before the next begins.
        testing::internal::CaptureStdout();
        app.ExitInstance();
        testing::internal::GetCapturedStdout();
    }
}

TEST_F(DrawmereAppTest, TheAutomationServerServesThroughTheFrameUntilExit) {
    CDrawmereApp app(parts.parts());
    ASSERT_TRUE(app.InitInstance({}));
    EXPECT_FALSE(app.has_agent_server());
    testing::internal::CaptureStdout();
    // Port 0 lets the system pick a free port, so the test cannot collide with another program;
    // agent_server_port() then tells which one it got. On the command line "0" means no server
    // instead, as the port cases show.
    ASSERT_TRUE(app.start_agent_server(0, "/tmp/drawmere-results"));
    const std::string out = testing::internal::GetCapturedStdout();
    const int port = app.agent_server_port();
    ASSERT_GT(port, 0);
    EXPECT_NE(out.find("[INFO] agentdrive: listening on 127.0.0.1:" + std::to_string(port) + "\n"),
              std::string::npos)
        << out;
    // The one folder passed in serves as both the output and the golden folder.
    EXPECT_EQ(app.core()->out_dir, std::filesystem::path("/tmp/drawmere-results"));
    EXPECT_EQ(app.core()->golden_dir, std::filesystem::path("/tmp/drawmere-results"));

    // A request runs on this (the user-interface) thread, through the relay
    // and the frame, while a client waits on another.
    std::atomic<bool> answered{false};
    std::string reply;
    // The client needs its own thread because it blocks until the reply comes, and the reply is
    // produced by events this thread has to process.
    std::thread client([&] {
        const int fd = tcp_test::connect_local(static_cast<uint16_t>(port));
        if (fd >= 0) {
            reply = tcp_test::request(fd, "no-such-command").value_or("");
            close(fd);
        }
        // Set even when the connection failed, so the loop below ends early and the empty reply
        // fails the comparison.
        answered = true;
    });
    QElapsedTimer clock;
    clock.start();
    // Handles events in slices of up to 10 ms until the client is done or ten seconds have passed.
    while (!answered && clock.elapsed() < 10000)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    // The reply is a plain string written by the client thread, so it may be read only after the
    // join.
    client.join();
    EXPECT_EQ(reply,
              "{\"ok\":false,\"id\":\"auto-1\",\"cmd\":\"no-such-command\",\"code\":"
              "\"unknown_command\",\"error\":\"unknown command: no-such-command (try: help)\"}");

    app.destroy_main_frame();
    testing::internal::CaptureStdout();
    EXPECT_EQ(app.ExitInstance(), 0);
    testing::internal::GetCapturedStdout();
    EXPECT_FALSE(app.has_agent_server());
    EXPECT_EQ(app.core(), nullptr);
    EXPECT_EQ(tcp_test::connect_local(static_cast<uint16_t>(port)), -1) << "the port is closed";
}

TEST_F(DrawmereAppTest, APortInUseLogsTheBindErrorAndThePortAndRunsOn) {
    // Hold a port so that the program cannot bind it.
    const int holder = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Zeroing the address leaves the port at 0, so the system chooses one; getsockname below reads
    // it back in network byte order.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(holder, 1), 0);
    socklen_t size = sizeof address;
    getsockname(holder, reinterpret_cast<sockaddr*>(&address), &size);
    const std::string port = std::to_string(ntohs(address.sin_port));

    CDrawmereApp app(parts.parts());
    testing::internal::CaptureStderr();
    ASSERT_TRUE(app.InitInstance({"--listen", port}));
    const std::string errors = error_lines(testing::internal::GetCapturedStderr());
    // The holder stays open until InitInstance has returned; closing it earlier would free the
    // port and let the bind succeed.
    close(holder);
    EXPECT_EQ(errors, "[ERROR] agentdrive: bind failed on 127.0.0.1:" + port +
                          " (error 98)\n[ERROR] agentdrive: could not listen on port " + port +
                          "\n");
    EXPECT_FALSE(app.has_agent_server());
    EXPECT_NE(app.core(), nullptr) << "host and core stay until shutdown";
    EXPECT_TRUE(app.main_frame()->isVisible());
    app.destroy_main_frame();
    testing::internal::CaptureStdout();
    app.ExitInstance();
    testing::internal::GetCapturedStdout();
}

TEST_F(DrawmereAppTest, ADocumentThatCannotBeOpenedEndsStartUpBeforeTheWindowShows) {
    // Must be set before InitInstance, where the document is made and copies the table.
    parts.open_results["/nowhere/missing.dmr"] = false;
    CDrawmereApp app(parts.parts());
    EXPECT_FALSE(app.InitInstance({"/nowhere/missing.dmr"}));
    EXPECT_TRUE(presenter.boxes.empty()) << "no welcome box";
    // The frame already exists although it was not shown, so the failed start still needs the
    // normal shutdown calls.
    ASSERT_NE(app.main_frame(), nullptr);
    EXPECT_FALSE(app.main_frame()->isVisible());
    app.destroy_main_frame();
    testing::internal::CaptureStdout();
    app.ExitInstance();
    testing::internal::GetCapturedStdout();
}

TEST_F(DrawmereAppTest, TheAboutCommandShowsTheGivenBoxOverTheFrame) {
    ApplicationParts with_about = parts.parts();
    QWidget* shown_over = nullptr;
    int shown = 0;
    // parts() leaves this part unset, so the test supplies it. The lambda refers to the two locals
    // above, which are declared before the app and so outlive it.
    with_about.show_about = [&](QWidget* owner) {
        shown_over = owner;
        ++shown;
    };
    CDrawmereApp app(std::move(with_about));
    ASSERT_TRUE(app.InitInstance({}));
    ASSERT_TRUE(app.main_frame()->router().execute(ID_APP_ABOUT));
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(shown_over, app.main_frame());
    app.destroy_main_frame();
    testing::internal::CaptureStdout();
    app.ExitInstance();
    testing::internal::GetCapturedStdout();
}

TEST_F(DrawmereAppTest, ExitAsksToSaveAndTheLayoutComesBack) {
    {
        // The inner scope ends the first app completely before the second one starts and reads the
        // stored settings.
        CDrawmereApp app(parts.parts());
        ASSERT_TRUE(app.InitInstance({"/tmp/a.dmr"}));
        EXPECT_EQ(app.document()->path_name(), "/tmp/a.dmr");
        CMainFrame* frame = app.main_frame();
        frame->resize(900, 700);
        static_cast<FakeDocument*>(app.document())->content_changed = true;

        // No About box was given: the command is disabled.
        EXPECT_FALSE(frame->router().state(ID_APP_ABOUT).enabled);

        presenter.answers = {MessageResult::cancel};
        // True means the command was found and carried out, not that the program ended: the user
        // cancelled, and the window is still there.
        ASSERT_TRUE(frame->router().execute(ID_APP_EXIT));
        EXPECT_TRUE(frame->isVisible()) << "Cancel keeps the program up";
        EXPECT_EQ(presenter.boxes.back().text, "Save changes to /tmp/a.dmr?");

        // No lets the exit go on without saving the change.
        presenter.answers = {MessageResult::no};
        frame->router().execute(ID_APP_EXIT);
        EXPECT_FALSE(frame->isVisible());
        app.destroy_main_frame();
        testing::internal::CaptureStdout();
        app.ExitInstance();
        testing::internal::GetCapturedStdout();
    }
    CDrawmereApp again(parts.parts());
    ASSERT_TRUE(again.InitInstance({}));
    // Both values come from the stored settings, since the second app was given neither a size nor
    // a path.
    EXPECT_EQ(again.main_frame()->size(), QSize(900, 700));
    EXPECT_EQ(again.cycle()->recent_files(), std::vector<std::string>{"/tmp/a.dmr"});
    again.destroy_main_frame();
    testing::internal::CaptureStdout();
    again.ExitInstance();
    testing::internal::GetCapturedStdout();
}

// Every window without an icon of its own shows the program's: the frame and
// the message boxes; the panes take theirs from the set the application chose.
TEST_F(DrawmereAppTest, StartUpGivesTheWindowsTheProgramsIconAndThePanesTheChosenSet) {
    const QString shipped =
        QDir::cleanPath(QStringLiteral(DRAWMERE_TEST_DATA_DIR "/../../../../app/shell/resources"));
    // Set before the app is built, since start-up loads the icons from this folder.
    set_window_icon_folder(shipped);
    // Both sides are brought to one image format, because QImage compares unequal when the formats
    // differ even if the pixels look the same.
    const auto pixels = [](const QIcon& icon, int size) {
        return icon.pixmap(size, size)
            .toImage()
            .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    };
    const auto file = [&](const QString& name) {
        return QImage(shipped + QLatin1Char('/') + name)
            .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    };
    {
        CDrawmereApp app(parts.parts());
        // Must come before InitInstance; 0 selects the plain set, so the pane's icon is compared
        // with the file named plain.
        app.hi_color_icons = 0;
        ASSERT_TRUE(app.InitInstance({}));
        CMainFrame* frame = app.main_frame();
        const QList<QSize> sizes = QApplication::windowIcon().availableSizes();
        EXPECT_EQ(std::vector<QSize>(sizes.begin(), sizes.end()), (std::vector<QSize>{{16, 16},
                                                                                      {20, 20},
                                                                                      {24, 24},
                                                                                      {32, 32},
                                                                                      {40, 40},
                                                                                      {48, 48},
                                                                                      {64, 64},
                                                                                      {128, 128},
                                                                                      {256, 256}}));
        EXPECT_EQ(pixels(frame->windowIcon(), 32), file(QStringLiteral("program-32.png")));
        EXPECT_EQ(pixels(frame->pane(ID_VIEW_OUTPUT)->windowIcon(), 16),
                  file(QStringLiteral("pane-output-plain-16.png")));

        // A box of the program, as the user gets it.
        QIcon box_icon;
        // Queued before the box opens, because message_box blocks until it is answered. The timer
        // fires inside the box's own event loop, copies the icon while the box exists and clicks
        // OK to let the call return.
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            box_icon = box->windowIcon();
            box->button(QMessageBox::Ok)->click();
        });
        QtDialogPresenter real;
        EXPECT_EQ(real.message_box(frame, QStringLiteral("Drawmere"), QStringLiteral("Done."),
                                   MessageIcon::information, MessageButtons::ok),
                  MessageResult::ok);
        EXPECT_EQ(pixels(box_icon, 48), file(QStringLiteral("program-48.png")));

        app.destroy_main_frame();
        testing::internal::CaptureStdout();
        app.ExitInstance();
        testing::internal::GetCapturedStdout();
    }
    // The folder and the application icon belong to the whole process, so they are reset here for
    // the tests that follow.
    set_window_icon_folder(QStringLiteral("resources"));
    QApplication::setWindowIcon(QIcon());
}

}  // namespace
