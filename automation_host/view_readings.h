#pragma once

// What the automation host reads of a drawing view, in one place. Each
// reading answers from the view's own members.

#include <cstdint>
#include <string>

class CDrawmereView;

// A live stroke or a pan runs.
bool view_pointer_active(const CDrawmereView& view);
// The brush-size ring would be drawn: the pointer is over the view, the view
// has a document, the tool is a brush (not arrow, rectangle or text) of at
// least 12 px.
bool view_brush_ring_shown(const CDrawmereView& view);
// An undo or redo preview is showing, and its label ("" without one).
bool view_undo_preview_active(const CDrawmereView& view);
std::string view_pending_undo_label(const CDrawmereView& view);
// A text note is being edited.
bool view_is_text_editing(const CDrawmereView& view);
// Tiles of the current refine pass not yet rendered, and the pass's total.
uint64_t view_refine_tiles_left(const CDrawmereView& view);
uint64_t view_refine_tiles_total(const CDrawmereView& view);
// The frame still needs refinement.
bool view_refining(const CDrawmereView& view);
// A view animation runs.
bool view_animating(const CDrawmereView& view);
// Steps of the current text-size gesture (signed: turning down counts below 0).
int32_t view_text_size_step_count(const CDrawmereView& view);
// One step of a running view animation and of a text drag, as their timers take.
void view_step_animation_and_text_drag(CDrawmereView& view);
// The DPI scale (DPI / 96) of the view's window; 1 without a view.
double view_dpi_scale(const CDrawmereView* view);
