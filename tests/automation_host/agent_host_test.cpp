/*
 * Runs AgentHost against a real CDrawmereApp whose document and view are fakes. Without
 * InitInstance there is no main window, which is enough for the queries and for pump. The
 * terminate tests open the window first; terminate only arranges its closing and the event loop
 * carries it out, so they check the window after that loop has run.
 */
#include "automation_host/agent_host.h"

#include "app/shell/drawmere_app.h"
#include "app/shell/main_frame.h"
#include "automation/json_value.h"
#include "tests/app/shell/shell_test_support.h"

#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QSettings>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

namespace {

ApplicationParts fake_parts() {
    ApplicationParts parts;
    parts.make_document = [] { return std::make_unique<FakeDocument>(); };
    parts.make_view = [](CDocumentBase&) -> CViewBase* { return new RecordingView(); };
    parts.make_agent_host = [](CDrawmereApp& app) -> std::unique_ptr<agentdrive::IAgentHost> {
        return std::make_unique<AgentHost>(app);
    };
    return parts;
}

class AgentHostTest : public testing::Test {
protected:
    // Stored settings outlive a test run, so they are cleared before each test lest an earlier run
    // change what the app starts with.
    void SetUp() override {
        QSettings(QStringLiteral("Tarnwick"), QStringLiteral("DrawmereTemplate")).clear();
    }
    // The window goes before ExitInstance, and whatever that call prints is kept out of the test
    // output.
    void TearDown() override {
        app.destroy_main_frame();
        testing::internal::CaptureStdout();
        app.ExitInstance();
        testing::internal::GetCapturedStdout();
    }
    // Declared before app, so it is built first and destroyed last, and the app does not outlive
    // it.
    ScriptedPresenter presenter;
    CDrawmereApp app{fake_parts()};
};

TEST_F(AgentHostTest, NameVersionCapabilitiesAndStatus) {
    AgentHost host(app);
    EXPECT_EQ(host.host_name(), "drawmere");
    EXPECT_EQ(host.protocol_version(), "1");
    EXPECT_EQ(host.status().dump(), R"({"busy":false,"pointer_active":false})");
    // Not a drawing: nothing to describe but the revision.
    EXPECT_EQ(host.dump().dump(), R"({"host":"drawmere","revision":0})");
    for (const char* capability : {"pointer", "render", "file", "key", "view", "perf"})
        EXPECT_TRUE(host.has_capability(capability)) << capability;
    for (const char* capability : {"Pointer", "VIEW", "dialog", ""})
        EXPECT_FALSE(host.has_capability(capability)) << capability;
    // Without a main window there is nothing to end.
    EXPECT_FALSE(host.terminate(3));
}

TEST_F(AgentHostTest, PumpRunsTheQueuedWork) {
    AgentHost host(app);
    int runs = 0;
    QTimer::singleShot(0, [&] { ++runs; });
    host.pump(0);
    EXPECT_EQ(runs, 1);
}

TEST_F(AgentHostTest, TerminateLogsTheCodeAndClosesWithoutAskingToSave) {
    ASSERT_TRUE(app.InitInstance({}));
    auto* document = static_cast<FakeDocument*>(app.document());
    // Without unsaved changes the absence of a save prompt would prove nothing.
    document->content_changed = true;
    AgentHost host(app);
    const size_t boxes_before = presenter.boxes.size();

    testing::internal::CaptureStdout();
    ASSERT_TRUE(host.terminate(3));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("[INFO] agentdrive: exit requested, code 3\n"), std::string::npos) << out;
    EXPECT_FALSE(document->IsModified());
    // The window closes from the event loop, after the reply is made.
    EXPECT_TRUE(app.main_frame()->isVisible());
    host.pump(0);
    EXPECT_FALSE(app.main_frame()->isVisible());
    EXPECT_EQ(presenter.boxes.size(), boxes_before) << "no save prompt";
}

// On a modal dialog the exit ends the dialog too, even a box without an
// escape button; otherwise the program would live on behind it.
TEST_F(AgentHostTest, TerminateEndsTheModalDialogsThatAreUp) {
    ASSERT_TRUE(app.InitInstance({}));
    AgentHost host(app);
    QDialog dialog(app.main_frame());
    QMessageBox box(QMessageBox::Question, QStringLiteral("Drawmere"), QStringLiteral("Keep?"),
                    QMessageBox::Yes | QMessageBox::No, &dialog);
    bool box_was_up = false;
    // The outer timer fires inside dialog.exec() and queues the inner one before box.exec()
    // blocks, so the inner one fires in the box's own loop with both dialogs up. With a single
    // timer, terminate would run before the box was shown.
    QTimer::singleShot(0, [&] {
        QTimer::singleShot(0, [&] {
            box_was_up = box.isVisible();
            testing::internal::CaptureStdout();
            host.terminate(0);
            testing::internal::GetCapturedStdout();
        });
        box.exec();
    });
    // Returns only after both loops have ended, the box's first, as it runs inside this one.
    EXPECT_EQ(dialog.exec(), QDialog::Rejected);
    EXPECT_TRUE(box_was_up);
    EXPECT_FALSE(box.isVisible());
    EXPECT_FALSE(app.main_frame()->isVisible());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

}  // namespace
