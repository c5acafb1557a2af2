#include "app/view/text_notes_fast_render.h"

#include "app/view/drawmere_doc.h"
#include "text/text_rasterizer.h"

void render_document_text_notes(CDrawmereDoc* document, const tarnwick::CanvasView& view,
                                int32_t width, int32_t height, uint8_t* pixels, uint64_t stride,
                                const tarnwick::FastRenderRect& rect) {
    if (!document || !document->text_engine || !document->document) return;
    tarnwick::text::TextRenderOptions options;
    options.level = -1;
    options.full_detail = 0;
    options.pixel_scale = 1.0;
    options.no_cull = 0;
    // Nobody reads the figures of a frame's notes.
    tarnwick::text::TextRenderStats stats;
    tarnwick::text::render_text_notes(*document->text_engine, stats, view,
                                      document->document->world_origin, width, height, pixels,
                                      stride, rect, options);
}
