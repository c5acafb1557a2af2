// Requests as the automation server runs them: each one a task of the main
// window on the user-interface thread. The canvas on screen shows what a
// request changed before the next request runs, and a request that changed
// nothing does not paint the canvas again.

#include "app/view/private_messages.h"
#include "engine/canvas_view.h"
#include "tests/automation_host/host_fixture.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <string>

namespace {

class TaskPaintTest : public host_testing::HostFixture {
protected:
    void SetUp() override {
        HostFixture::SetUp();
        frame = app.main_frame();
        ASSERT_NE(frame, nullptr);
        frame->set_ui_task_gate([] { return true; });
        frame->resize(1200, 800);
        frame->show();
        view = host.active_view();
        // The window's first paints, and a drawing to look at.
        result("stroke 100 100 300 200 --steps 6");
        settle_paints();
    }

    // Runs the lines as tasks queued together, as pipelined requests arrive.
    void run_as_tasks(const std::vector<std::string>& lines) {
        for (const std::string& line : lines)
            post_ui_task(frame, [this, line] { replies.push_back(core->handle_line(line)); });
        QApplication::sendPostedEvents(frame);
    }

    // Whether the frame on screen was painted from the document as it is now.
    bool frame_shows_document() const {
        const tarnwick::CanvasView shown = view->frame_cache.last_view;
        const tarnwick::CanvasView wanted = tarnwick::sanitize_canvas_view(doc->view);
        return view->frame_cache.valid && view->frame_cache.revision == doc->document->revision &&
               shown.center_x == wanted.center_x && shown.center_y == wanted.center_y &&
               shown.zoom == wanted.zoom && shown.rotation_deg == wanted.rotation_deg;
    }

    CMainFrame* frame = nullptr;
    CDrawmereView* view = nullptr;
    std::vector<std::string> replies;
};

TEST_F(TaskPaintTest, RequestsThatChangeNothingPaintNothing) {
    ASSERT_TRUE(frame_shows_document());
    const uint64_t frames = view->statistics.frames;
    PaintCounter counter;
    run_as_tasks({"status", "echo x", "dump", "expect revision > 0", "buildinfo", "tool"});
    EXPECT_EQ(replies.size(), 6u);
    EXPECT_EQ(view->statistics.frames, frames) << "the canvas was drawn again";
    EXPECT_EQ(counter.total(), 0);
}

TEST_F(TaskPaintTest, AChangeIsOnScreenBeforeTheNextRequestRuns) {
    const char* changes[] = {
        "view set 40 30 2",
        "stroke 400 300 500 350 --steps 6",
        "undo",
        "undo",
        "view pan 25 -10",
        "new",
    };
    for (const char* change : changes) {
        SCOPED_TRACE(change);
        const uint64_t revision = doc->document->revision;
        const double zoom = doc->view.zoom;
        const double center_x = doc->view.center_x;
        bool shown = false;
        run_as_tasks({change});
        post_ui_task(frame, [&] { shown = frame_shows_document(); });
        QApplication::sendPostedEvents(frame);
        ASSERT_TRUE(doc->document->revision != revision || doc->view.zoom != zoom ||
                    doc->view.center_x != center_x)
            << "the request changed nothing: " << replies.back();
        EXPECT_TRUE(shown);
    }
}

}  // namespace
