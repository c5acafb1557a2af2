#pragma once

// What the canvas view draws between a frame's paper and its strokes: the
// document's text notes.

#include "engine/canvas_view.h"
#include "render/render_options.h"

#include <cstdint>

class CDrawmereDoc;

// Draws the notes of `document`'s text engine that reach `rect` into the B,
// G, R, A buffer of `width` x `height` pixels, `stride` bytes a row, each at
// its automatic detail level. Nothing without a document or a text engine.
// It runs inside a frame update, possibly while worker threads wait, so it
// touches no window. What the text renderer throws passes on to the caller
// (the frame cache logs it and keeps the frame).
void render_document_text_notes(CDrawmereDoc* document, const tarnwick::CanvasView& view,
                                int32_t width, int32_t height, uint8_t* pixels, uint64_t stride,
                                const tarnwick::FastRenderRect& rect);
