// The view's fast-render callback draws the document's notes exactly as the
// text renderer does, honours the row stride, and lets the renderer's errors
// through to the frame cache; a reduced-resolution preview and its refine end
// on the bytes and kept levels of a full-size frame.

#include "app/view/text_notes_fast_render.h"

#include "app/view/drawmere_doc.h"
#include "app/view/view_frame_rules.h"
#include "render/frame_cache.h"
#include "tests/app/view/text_note_test_support.h"
#include "text/text_engine.h"
#include "text/text_rasterizer.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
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
    render_document_text_notes(&doc, view, width, height, via_view.data(), stride_px * 4, rect,
                               {view, 1}, true);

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
    render_document_text_notes(nullptr, {}, 64, 64, pixels.data(), 256, {0, 0, 64, 64}, {}, true);
    CDrawmereDoc doc;
    add_note(doc, 1, U"hidden", {-20, -5}, 18);
    doc.text_engine.reset();
    render_document_text_notes(&doc, {}, 64, 64, pixels.data(), 256, {0, 0, 64, 64}, {}, true);
    EXPECT_EQ(pixels, before);
}

TEST(TextNotesFastRender, RendererErrorsPassThrough) {
    CDrawmereDoc doc;
    std::vector<uint8_t> pixels = paper(64, 64);
    // A stride shorter than a row is a surface the renderer refuses.
    EXPECT_THROW(
        render_document_text_notes(&doc, {}, 64, 64, pixels.data(), 16, {0, 0, 64, 64}, {}, true),
        std::invalid_argument);
}

// Notes whose size on screen lies inside a hysteresis band keep the level
// they were last drawn at: outlines or word bars between 2.4 and 3.2 pixels,
// word bars or ink boxes for a line between 1.0 and 1.5 pixels. A preview at
// half or a quarter of the resolution sees them smaller; it must neither draw
// the frame's levels from that nor keep what it saw, so that its refine ends
// on the full-size frame's bytes.
TEST(TextNotesFastRender, APreviewAndItsRefineEndOnTheFullFramesBytesAndLevels) {
    constexpr int32_t width = 320;
    constexpr int32_t height = 200;
    const CanvasView view{0, 0, 1, 0};
    struct Band {
        double size;  // pixels at zoom 1
        int32_t kept;
    };
    const std::vector<Band> bands = {{2.5, 0}, {2.7, 0}, {2.9, 0}, {3.1, 0}, {2.5, 1}, {2.7, 1},
                                     {2.9, 1}, {3.1, 1}, {0.9, 1}, {1.1, 1}, {0.9, 2}, {1.1, 2}};
    CDrawmereDoc doc;
    for (size_t i = 0; i < bands.size(); ++i) {
        const Vec2 world{-150.0 + 100.0 * static_cast<double>(i % 3),
                         -90.0 + 45.0 * static_cast<double>(i / 3)};
        add_note(doc, i + 1, U"a band note with several words in it", world, bands[i].size);
    }
    std::vector<int32_t>& kept = doc.text_engine->detail_levels();
    ASSERT_EQ(kept.size(), bands.size());
    const auto set_kept = [&] {
        for (size_t i = 0; i < bands.size(); ++i) kept[i] = bands[i].kept;
    };
    std::vector<int32_t> initial(bands.size());
    for (size_t i = 0; i < bands.size(); ++i) initial[i] = bands[i].kept;

    const tarnwick::RenderOptions options = view_render_options(RenderPurpose::paint);
    const auto notes_callback = [&doc](const CanvasView& v, int32_t w, int32_t h, uint8_t* pixels,
                                       uint64_t stride, const FastRenderRect& rect,
                                       const tarnwick::FastRenderFrame& frame) {
        render_document_text_notes(&doc, v, w, h, pixels, stride, rect, frame, true);
    };

    set_kept();
    tarnwick::FrameCache reference;
    reference.fast_render = notes_callback;
    reference.resize(width, height);
    ASSERT_TRUE(reference.render_full(doc.document.get(), view, doc.paper, options, nullptr));
    ASSERT_EQ(kept, initial) << "inside their bands, full frames keep the levels";

    // The view's paint policy with an estimate that no hole fits the budget at, at most 2.
    tarnwick::FrameUpdatePolicy holes = view_paint_policy(1e6, 1);
    holes.max_downsample = 2;
    struct Case {
        const char* name;
        std::function<void(tarnwick::FrameCache&)> preview;
    };
    const Case cases[] = {
        {"the frame at half resolution",
         [&](tarnwick::FrameCache& cache) {
             ASSERT_TRUE(cache.render_downsampled(doc.document.get(), view, doc.paper, options, 2,
                                                  nullptr));
         }},
        {"the frame at a quarter",
         [&](tarnwick::FrameCache& cache) {
             ASSERT_TRUE(cache.render_downsampled(doc.document.get(), view, doc.paper, options, 4,
                                                  nullptr));
         }},
        {"the holes of a pan at half resolution",
         [&](tarnwick::FrameCache& cache) {
             CanvasView before = view;
             before.center_x -= 70;
             // A full frame first, then the pan.
             const tarnwick::FrameUpdateResult first =
                 cache.update_frame(doc.document.get(), before, doc.paper, options, holes);
             ASSERT_TRUE(first.ok && first.full && !first.reprojected);
             const tarnwick::FrameUpdateResult result =
                 cache.update_frame(doc.document.get(), view, doc.paper, options, holes);
             ASSERT_TRUE(result.ok);
             ASSERT_TRUE(result.reprojected);
             ASSERT_EQ(result.downsample, 2);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        set_kept();
        tarnwick::FrameCache cache;
        cache.fast_render = notes_callback;
        cache.resize(width, height);
        c.preview(cache);
        if (testing::Test::HasFatalFailure()) return;
        ASSERT_TRUE(cache.needs_refine);
        EXPECT_EQ(kept, initial) << "the preview kept what it saw";
        const tarnwick::FrameUpdateResult refined =
            cache.complete_frame(doc.document.get(), view, doc.paper, options);
        ASSERT_TRUE(refined.ok);
        EXPECT_FALSE(cache.needs_refine);
        EXPECT_TRUE(cache.front == reference.front) << "the refine kept traces of the preview";
        EXPECT_EQ(kept, initial);
    }
}

}  // namespace
