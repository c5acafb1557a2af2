/*
 * Hands a document's text notes to the text renderer for one rectangle of a frame, and apart from
 * any drawing has the text engine keep the detail levels of a view. Both paths give the sanitized
 * zoom of the full frame and the same pixel scale.
 */
#include "app/view/text_notes_fast_render.h"

#include "app/view/drawmere_doc.h"
#include "text/text_rasterizer.h"

namespace {

// The view draws its notes at one device pixel per client pixel.
constexpr double view_pixel_scale = 1.0;

}  // namespace

void render_document_text_notes(CDrawmereDoc* document, const tarnwick::CanvasView& view,
                                int32_t width, int32_t height, uint8_t* pixels, uint64_t stride,
                                const tarnwick::FastRenderRect& rect,
                                const tarnwick::FastRenderFrame& frame, bool settled) {
    // The inner document is needed as well, since its world origin is passed on below.
    if (!document || !document->text_engine || !document->document) return;
    tarnwick::text::TextRenderOptions options;
    options.level = -1;
    options.full_detail = 0;
    options.pixel_scale = view_pixel_scale;
    options.no_cull = 0;
    options.level_zoom = tarnwick::sanitize_canvas_view(frame.view).zoom;
    // A settled frame at downsample 2 still keeps nothing; at downsample 1 it keeps its levels.
    options.keep_levels = settled && frame.downsample <= 1 ? 1 : 0;
    // Nobody reads the figures of a frame's notes.
    tarnwick::text::TextRenderStats stats;
    tarnwick::text::render_text_notes(*document->text_engine, stats, view,
                                      document->document->world_origin, width, height, pixels,
                                      stride, rect, options);
}

// No world origin is needed here, so the text engine is enough.
void keep_document_text_levels(CDrawmereDoc* document, const tarnwick::CanvasView& view) {
    if (!document || !document->text_engine) return;
    tarnwick::text::keep_detail_levels(*document->text_engine,
                                       tarnwick::sanitize_canvas_view(view).zoom, view_pixel_scale);
}
