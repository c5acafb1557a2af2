// The automation's render of the view: the whole view fully refined in the
// frame's own bytes, the same bytes every time nothing changed, and the
// pixels the screen shows.

#include "app/view/drawmere_doc.h"
#include "app/view/drawmere_view.h"
#include "tests/app/view/drawmere_doc_test_support.h"
#include "tests/app/view/text_note_test_support.h"

#include <QApplication>
#include <QImage>

#include <gtest/gtest.h>

#include <vector>

namespace {

using drawmere_doc_testing::add_test_stroke;
using drawmere_doc_testing::capture_log;

constexpr int view_width = 320;
constexpr int view_height = 200;

class RenderToBufferTest : public testing::Test {
protected:
    void SetUp() override {
        doc.set_frame(&frame);
        view = new CDrawmereView();
        view->set_document(&doc);
        view->resize(view_width, view_height);
        view->OnInitialUpdate();
        // The offsets run -60, -38, -16, 6, 28 and 50, so no two strokes coincide.
        for (int index = 0; index < 6; ++index) {
            ASSERT_GT(add_test_stroke(doc.document.get(), -60.0 + 22.0 * index), 0);
        }
        view_testing::add_note(doc, 1, U"Rendered text", {-140, -90}, 28);
        capture_log([this] {
            view->show();
            QApplication::processEvents();
        });
    }
    // The view is deleted while its document still exists, and only then is the frame detached.
    // This also runs when an assertion in SetUp has failed.
    void TearDown() override {
        delete view;
        doc.set_frame(nullptr);
    }

    // The bytes of one complete render of the document's view.
    std::vector<uint8_t> reference_bytes() const {
        // A fresh cache starts from nothing, so tiles left in the view's own cache cannot hide a
        // difference. Its size and fast_render setting are the view's, or the bytes could not be
        // compared.
        tarnwick::FrameCache reference;
        reference.fast_render = view->frame_cache.fast_render;
        reference.resize(view_width, view_height);
        const tarnwick::FrameUpdateResult full =
            reference.complete_frame(doc.document.get(), tarnwick::sanitize_canvas_view(doc.view),
                                     doc.paper, view_render_options(RenderPurpose::paint));
        // A fatal assertion is not possible in a function that returns a value, so a failed render
        // is reported and its bytes are returned all the same.
        EXPECT_TRUE(full.ok);
        return reference.front;
    }

    drawmere_doc_testing::CountingFrame frame;
    CDrawmereDoc doc;
    CDrawmereView* view = nullptr;
};

TEST_F(RenderToBufferTest, AfterAPanTheFrameIsCompleteTheTimerStoppedAndTheBytesRepeat) {
    doc.view.center_x += 40.0;
    // repaint() paints before it returns, so the two assertions after it see the unfinished frame.
    // Without them the test could pass on a frame that was complete from the start.
    capture_log([this] { view->repaint(); });
    ASSERT_TRUE(view->frame_cache.needs_refine) << "the pan left a frame to refine";
    ASSERT_TRUE(view->window_timers().is_active(timer_refine));

    std::vector<uint8_t> first;
    int32_t width = 0;
    int32_t height = 0;
    ASSERT_TRUE(view->render_to_buffer(&first, &width, &height));
    EXPECT_EQ(width, view_width);
    EXPECT_EQ(height, view_height);
    EXPECT_FALSE(view->frame_cache.needs_refine);
    EXPECT_FALSE(view->refine_armed);
    EXPECT_FALSE(view->window_timers().is_active(timer_refine));
    EXPECT_GE(view->statistics.refine_tiles, 1u);
    EXPECT_TRUE(first == reference_bytes()) << "not the complete frame";

    std::vector<uint8_t> second;
    ASSERT_TRUE(view->render_to_buffer(&second, &width, &height));
    EXPECT_TRUE(first == second);

    // With the pointer away from the view (an automation pointer would have
    // put the ring there) the screen shows the same pixels with alpha forced
    // opaque.
    view->cursor_in_view = false;
    QImage shown;
    capture_log([&] { shown = view->grab().toImage().convertToFormat(QImage::Format_RGB32); });
    ASSERT_EQ(shown.size(), QSize(view_width, view_height));
    // Counting gives one failure with a total instead of up to 64000 separate ones.
    int differing = 0;
    for (int y = 0; y < view_height; ++y) {
        for (int x = 0; x < view_width; ++x) {
            // Rows are packed at four bytes a pixel, in the order blue, green, red: pixel (2, 1)
            // starts at byte (1 * 320 + 2) * 4 = 1288. The fourth byte is left out, as both sides
            // of the comparison are opaque.
            const uint8_t* p = &first[(static_cast<size_t>(y) * view_width + x) * 4];
            if (shown.pixel(x, y) != qRgb(p[2], p[1], p[0])) ++differing;
        }
    }
    EXPECT_EQ(differing, 0);
}

TEST_F(RenderToBufferTest, RefusesWithoutADocumentOrOutputAndLeavesTheOutputAlone) {
    // Values that a 320 by 200 render would not leave behind, so a write made before the refusal
    // shows up.
    std::vector<uint8_t> out = {1, 2, 3};
    int32_t width = 7;
    int32_t height = 9;
    EXPECT_FALSE(view->render_to_buffer(nullptr, &width, &height));
    // The first call lacked only the output; from here only the document is missing, so each
    // refusal has a single cause.
    view->set_document(nullptr);
    EXPECT_FALSE(view->render_to_buffer(&out, &width, &height));
    EXPECT_EQ(out, (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_EQ(width, 7);
    EXPECT_EQ(height, 9);
}

}  // namespace
