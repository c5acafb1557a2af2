#pragma once

// What the canvas view draws between a frame's paper and its strokes: the
// document's text notes.

#include "engine/canvas_view.h"
#include "render/frame_cache.h"
#include "render/render_options.h"

#include <cstdint>

class CDrawmereDoc;

// Draws the notes of `document`'s text engine that reach `rect` into the B,
// G, R, A buffer of `width` x `height` pixels, `stride` bytes a row, each at
// its automatic detail level. `frame` is the frame the call draws for: a
// reduced-resolution preview gives each note the level the full-size frame at
// frame.view would, by its size in client pixels, not preview pixels. The
// chosen levels are kept only when the call draws at full size for a
// `settled` frame (not a step of a view animation), so that neither a preview
// nor an animation leaves a trace in the frames after it. Nothing without a
// document or a text engine. It runs inside a frame update, possibly while
// worker threads wait, so it touches no window. What the text renderer throws
// passes on to the caller (the frame cache logs it and keeps the frame).
void render_document_text_notes(CDrawmereDoc* document, const tarnwick::CanvasView& view,
                                int32_t width, int32_t height, uint8_t* pixels, uint64_t stride,
                                const tarnwick::FastRenderRect& rect,
                                const tarnwick::FastRenderFrame& frame, bool settled);

// Keeps the levels a settled frame at `view` gives the document's notes, with
// hysteresis against the kept ones, whether or not the frame then draws them:
// a frame served by reprojecting the last one, or drawn as a preview, draws
// no note at full size. Nothing without a document or a text engine.
void keep_document_text_levels(CDrawmereDoc* document, const tarnwick::CanvasView& view);
