// What the text tool's marks look like over the frame, by the MD5 of the
// view's R, G, B bytes: a note with its caret and a selection, and a note
// whose move drag shows only the frame preview. On a mismatch the picture is
// written to "text_overlay_failures" in the working folder.

#include "app/view/drawmere_doc.h"
#include "app/view/drawmere_view.h"
#include "tests/app/view/drawmere_doc_test_support.h"
#include "tests/app/view/text_note_test_support.h"
#include "text/text_note_controller.h"

#include <QApplication>
#include <QByteArrayView>
#include <QCryptographicHash>
#include <QImage>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace {

using drawmere_doc_testing::CountingFrame;
using view_testing::add_note;

std::string rgb_md5(const QImage& image) {
    QCryptographicHash hash(QCryptographicHash::Md5);
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    for (int y = 0; y < rgb.height(); ++y) {
        hash.addData(QByteArrayView(reinterpret_cast<const char*>(rgb.constScanLine(y)),
                                    static_cast<qsizetype>(rgb.width()) * 3));
    }
    return hash.result().toHex().toStdString();
}

testing::AssertionResult matches_hash(const QImage& image, const std::string& name,
                                      const std::string& expected) {
    const std::string actual = rgb_md5(image);
    if (actual == expected) return testing::AssertionSuccess();
    const std::filesystem::path folder = std::filesystem::current_path() / "text_overlay_failures";
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    const std::filesystem::path file = folder / (name + ".png");
    image.save(QString::fromStdString(file.string()), "PNG");
    return testing::AssertionFailure() << name << ": hash " << actual << ", expected " << expected
                                       << "; picture written to " << file.string();
}

class TextOverlayHashTest : public testing::Test {
protected:
    void SetUp() override {
        doc.set_frame(&frame);
        doc.tool_settings.tool = ToolKind::text;
        add_note(doc, 1, U"Overlay over the frame\nsecond line", {-150, -40}, 10);
        view = new CDrawmereView();
        view->set_document(&doc);
        view->resize(320, 200);
        view->OnInitialUpdate();
        view->show();
        QApplication::processEvents();
        view->repaint();
        while (view->frame_cache.needs_refine) view->refine_tick();
        view->ensure_text_controller();
    }
    void TearDown() override {
        delete view;
        doc.set_frame(nullptr);
    }
    tarnwick::text::TextNoteController& controller() { return *view->text_controller; }
    tarnwick::Vec2 client_of(tarnwick::Vec2 local) {
        return tarnwick::text::note_local_to_client(*doc.text_engine->find_note(1), local, doc.view,
                                                    doc.document->world_origin, view->client_width,
                                                    view->client_height);
    }
    // The marks over the complete frame. Refinement waits while a note is
    // dragged, so the frame is completed as the automation's render does it
    // rather than by refine steps, which would wait for the drag to end.
    QImage picture() {
        controller().has_focus = 1;
        controller().caret_visible = 1;
        std::vector<uint8_t> pixels;
        int32_t width = 0;
        int32_t height = 0;
        EXPECT_TRUE(view->render_to_buffer(&pixels, &width, &height));
        EXPECT_FALSE(view->frame_cache.needs_refine);
        return view->grab().toImage();
    }

    CountingFrame frame;
    CDrawmereDoc doc;
    CDrawmereView* view = nullptr;
};

TEST_F(TextOverlayHashTest, CaretAndSelection) {
    controller().begin_edit(1, client_of({0, 5}), false, false);
    controller().session->select_range(8, 27);
    EXPECT_TRUE(matches_hash(picture(), "caret_and_selection", "ee4d1231d407eae122bcacf321395a86"));
}

TEST_F(TextOverlayHashTest, MoveDragPreview) {
    controller().begin_edit(1, client_of({0, 5}), false, false);
    const tarnwick::Vec2 top = client_of({120, -6});
    ASSERT_TRUE(view->text_pointer_press(QPoint(int(top.x), int(top.y)), false, false, false));
    ASSERT_EQ(controller().drag_mode, tarnwick::text::TextDragMode::move);
    controller().live_preview = 0;
    controller().on_pointer_move({top.x + 25, top.y + 30});
    EXPECT_TRUE(matches_hash(picture(), "move_drag_preview", "4d5eeefd148cf24b38085b1fcd866bc7"));
}

}  // namespace
