// The view's fast-render callback draws the document's notes exactly as the
// text renderer does, honours the row stride, and lets the renderer's errors
// through to the frame cache.

#include "app/view/text_notes_fast_render.h"

#include "app/view/drawmere_doc.h"
#include "tests/app/view/text_note_test_support.h"
#include "text/text_engine.h"
#include "text/text_rasterizer.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace {

using tarnwick::CanvasView;
using tarnwick::FastRenderRect;
using tarnwick::Vec2;

using view_testing::add_note;

std::vector<uint8_t> paper(int32_t stride_px, int32_t height) {
    return std::vector<uint8_t>(static_cast<size_t>(stride_px) * height * 4, 0xF0);
}

TEST(TextNotesFastRender, DrawsAsTheRendererWithTheGivenStride) {
    CDrawmereDoc doc;
    ASSERT_TRUE(doc.text_engine);
    add_note(doc, 1, U"Notes under the strokes", {-100, -20}, 24);
    add_note(doc, 2, U"far away", {5000, 5000}, 24);
    const CanvasView view{0, 0, 1, 0};
    const int32_t width = 240, height = 120, stride_px = 256;
    const FastRenderRect rect{10, 5, 200, 100};

    std::vector<uint8_t> via_view = paper(stride_px, height);
    render_document_text_notes(&doc, view, width, height, via_view.data(), stride_px * 4, rect);

    // A fresh engine with the same notes, drawn directly: equal bytes, so the
    // callback passes the view, origin, stride and automatic level through.
    CDrawmereDoc twin;
    add_note(twin, 1, U"Notes under the strokes", {-100, -20}, 24);
    add_note(twin, 2, U"far away", {5000, 5000}, 24);
    std::vector<uint8_t> direct = paper(stride_px, height);
    tarnwick::text::TextRenderStats stats;
    tarnwick::text::render_text_notes(*twin.text_engine, stats, view, twin.document->world_origin,
                                      width, height, direct.data(), stride_px * 4, rect, {});
    EXPECT_EQ(via_view, direct);
    EXPECT_GT(stats.glyphs_drawn, 0u);

    size_t changed = 0;
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < stride_px; ++x) {
            const size_t at = (static_cast<size_t>(y) * stride_px + x) * 4;
            const bool touched =
                via_view[at] != 0xF0 || via_view[at + 1] != 0xF0 || via_view[at + 2] != 0xF0;
            const bool inside =
                x >= rect.x && x < rect.x + rect.width && y >= rect.y && y < rect.y + rect.height;
            if (touched) ++changed;
            ASSERT_TRUE(inside || !touched) << x << "," << y;
        }
    }
    EXPECT_GT(changed, 100u);
}

TEST(TextNotesFastRender, NothingWithoutADocumentOrEngine) {
    std::vector<uint8_t> pixels = paper(64, 64);
    const std::vector<uint8_t> before = pixels;
    render_document_text_notes(nullptr, {}, 64, 64, pixels.data(), 256, {0, 0, 64, 64});
    CDrawmereDoc doc;
    add_note(doc, 1, U"hidden", {-20, -5}, 18);
    doc.text_engine.reset();
    render_document_text_notes(&doc, {}, 64, 64, pixels.data(), 256, {0, 0, 64, 64});
    EXPECT_EQ(pixels, before);
}

TEST(TextNotesFastRender, RendererErrorsPassThrough) {
    CDrawmereDoc doc;
    std::vector<uint8_t> pixels = paper(64, 64);
    // A stride shorter than a row is a surface the renderer refuses.
    EXPECT_THROW(render_document_text_notes(&doc, {}, 64, 64, pixels.data(), 16, {0, 0, 64, 64}),
                 std::invalid_argument);
}

}  // namespace
