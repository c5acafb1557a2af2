/*
 * Answers questions about a drawing view by reading its members, its document's tool settings and
 * its frame cache. Nearly all of the functions take a const view and change nothing; the exception
 * advances a running animation and a text drag by one step.
 */
#include "automation_host/view_readings.h"

#include "app/view/brush_cursor.h"
#include "app/view/document_text_view.h"
#include "app/view/dpi_provider.h"
#include "app/view/drawmere_doc.h"
#include "app/view/drawmere_view.h"
#include "foundation/window_dpi.h"

bool view_pointer_active(const CDrawmereView& view) {
    return view.live_stroke || view.panning;
}

bool view_brush_ring_shown(const CDrawmereView& view) {
    const CDrawmereDoc* doc = view.GetDocument();
    if (!doc) return false;
    // The pan does not count here: a pan reports itself as pointer_active.
    return brush_ring_shown(true, view.cursor_in_view, false, doc->tool_settings.tool,
                            doc->tool_settings.size_px);
}

bool view_undo_preview_active(const CDrawmereView& view) {
    return view.undo_preview_active;
}

std::string view_pending_undo_label(const CDrawmereView& view) {
    return view.undo_preview_active ? view.undo_preview_label : std::string();
}

bool view_is_text_editing(const CDrawmereView& view) {
    // Only a DocumentTextView can edit notes; for another kind of view the cast gives null and the
    // answer is false.
    const auto* text_view = dynamic_cast<const DocumentTextView*>(&view);
    return text_view && text_view->text_edit_state() != TextEditState::none;
}

uint64_t view_refine_tiles_left(const CDrawmereView& view) {
    const uint64_t tiles = view.frame_cache.refine_tiles.size();
    const uint64_t cursor = view.frame_cache.refine_cursor;
    // The subtraction is unsigned, so a cursor past the end must give 0: 48 tiles with the cursor
    // at 50 would otherwise wrap to a huge count.
    return tiles > cursor ? tiles - cursor : 0;
}

uint64_t view_refine_tiles_total(const CDrawmereView& view) {
    return view.frame_cache.refine_total;
}

bool view_refining(const CDrawmereView& view) {
    return view.frame_cache.needs_refine;
}

bool view_animating(const CDrawmereView& view) {
    return view.animating;
}

int32_t view_text_size_step_count(const CDrawmereView& view) {
    return view.text_size_step_count();
}

void view_step_animation_and_text_drag(CDrawmereView& view) {
    if (view.animating) view.animation_tick();
    view.text_drag_tick();
}

double view_dpi_scale(const CDrawmereView* view) {
    if (!view) return 1.0;
    // At 144 DPI this gives 1.5.
    return get_window_dpi(window_handle(view)) / 96.0;
}
