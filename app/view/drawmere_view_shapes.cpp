// The canvas view's arrows and rectangles: hit tests in screen pixels, the
// press-move-release machine of the two shape tools, restyling from the
// palette and the overlay of the selected or hovered shape.

#include "app/view/brush_cursor.h"
#include "app/view/drawmere_doc.h"
#include "app/view/drawmere_view.h"
#include "app/view/frame_services.h"
#include "app/view/view_frame_rules.h"

#include <QPainter>
#include <QPen>
#include <QPointF>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

using tarnwick::Document;
using tarnwick::ShapeHandleKind;
using tarnwick::Vec2;

// Markers further than this outside the client area are not drawn.
constexpr double marker_skip_px = 64.0;

const QColor overlay_blue(40, 110, 240);
const QColor overlay_white(255, 255, 255);
const QColor marker_outline(20, 20, 20);
const QColor hover_fill(255, 200, 40);

// Fails if either coordinate is NaN or infinite. The handle drags test their target with this
// before a kind may apply it, so such a value never gets into a dragged shape.
bool finite_point(Vec2 p) {
    return std::isfinite(p.x) && std::isfinite(p.y);
}

QPointF qt_point(Vec2 p) {
    return {p.x, p.y};
}

// Zoom over DPI scale, the zoom shape widths and palette line widths relate.
double zoom_per_dpi(const CDrawmereDoc& doc) {
    const double scale = doc.dpi_scale();
    const double zoom = tarnwick::sanitize_canvas_view(doc.view).zoom;
    // A DPI scale of zero or less counts as 1, and the floor of 1e-12 keeps the ratio above zero.
    // At zoom 3 and scale 1.5 the ratio is 2, so a shape 4 world units wide shows as line width 8
    // in the palette.
    return std::max(zoom / (scale > 0.0 ? scale : 1.0), 1e-12);
}

// half_size sizes the round markers only; draw_shape_overlay gives square ones a fixed box.
struct MarkerStyle {
    QColor pen;
    QColor fill;
    int half_size = 5;
    bool square = false;
};

MarkerStyle marker_style(ShapeHandleKind kind) {
    switch (kind) {
        case ShapeHandleKind::end_point:
            return {marker_outline, QColor(232, 64, 64), 5, false};
        case ShapeHandleKind::curve_control:
            return {marker_outline, QColor(80, 150, 240), 5, false};
        case ShapeHandleKind::rotate:
            return {overlay_blue, overlay_white, 6, false};
        case ShapeHandleKind::head_or_radius:
            return {marker_outline, QColor(240, 150, 40), 5, false};
        case ShapeHandleKind::resize:
            return {overlay_blue, overlay_white, 5, true};
    }
    // Reached only by a value outside the kinds listed above, which gets a plain white round
    // marker.
    return {marker_outline, overlay_white, 5, false};
}

bool marker_near_client(Vec2 p, int32_t width, int32_t height) {
    // The bounds are inclusive: for a width of 800, x may run from -64 to 864. A NaN coordinate
    // fails every comparison, so such a marker is skipped before its position is turned into an
    // int.
    return p.x >= -marker_skip_px && p.y >= -marker_skip_px && p.x <= width + marker_skip_px &&
           p.y <= height + marker_skip_px;
}

// A line drawn once in solid white and again in `colour` with `style` over it,
// so that it shows on dark and light drawings alike.
void draw_haloed(QPainter& painter, const QColor& colour, Qt::PenStyle style,
                 const std::vector<QPointF>& points) {
    // White goes first because both lines are one pixel wide on the same path: the coloured pass
    // covers it, and with a dashed style the white remains visible in the gaps.
    painter.setPen(QPen(overlay_white, 1, Qt::SolidLine));
    painter.drawPolyline(points.data(), static_cast<int>(points.size()));
    painter.setPen(QPen(colour, 1, style));
    painter.drawPolyline(points.data(), static_cast<int>(points.size()));
}

}  // namespace

ClientMapping CDrawmereView::client_mapping() const {
    ClientMapping mapping;
    // Without a document the mapping keeps its default view, so callers still get a usable result.
    if (const CDrawmereDoc* doc = GetDocument()) mapping.view = doc->view;
    // A window with no area counts as one pixel by one, so the mapping never carries a zero or
    // negative size.
    mapping.width = std::max(width(), 1);
    mapping.height = std::max(height(), 1);
    return mapping;
}

tarnwick::Vec2 CDrawmereView::client_to_world_point(QPoint point) const {
    return client_to_world(QPointF(point));
}

// The overlay is in client pixels, built from the current mapping. Use it only when this returns
// true, and build it again after a pan, zoom or edit.
bool CDrawmereView::shape_overlay_geometry(int32_t stroke_id, ShapeOverlay& overlay) const {
    const CDrawmereDoc* doc = GetDocument();
    if (!doc) return false;
    return build_shape_overlay(doc->document.get(), stroke_id, client_mapping(), &overlay);
}

bool CDrawmereView::is_shape_editable(int32_t stroke_id) const {
    const CDrawmereDoc* doc = GetDocument();
    return doc && shape_editable(doc->document.get(), stroke_id, client_mapping());
}

std::string CDrawmereView::shape_handle_at(int32_t stroke_id, QPoint point) const {
    ShapeOverlay overlay;
    // Zero means no shape, so callers can pass selected_shape_id or hover_shape_id without testing
    // it first. An empty name is the answer for no handle.
    if (stroke_id <= 0 || !is_shape_editable(stroke_id)) return {};
    if (!shape_overlay_geometry(stroke_id, overlay)) return {};
    return nearest_overlay_handle(overlay,
                                  {static_cast<double>(point.x()), static_cast<double>(point.y())});
}

tarnwick::Vec2 CDrawmereView::handle_drag_point(int32_t stroke_id, const std::string& name,
                                                QPoint point) const {
    const Vec2 pointer = client_to_world_point(point);
    ShapeOverlay overlay;
    // With no overlay to correct against, the handle goes to the pointer's own world position.
    if (!shape_overlay_geometry(stroke_id, overlay)) return pointer;
    return overlay_drag_point(overlay, name, pointer);
}

int32_t CDrawmereView::shape_hit_at(QPoint point) const {
    const CDrawmereDoc* doc = GetDocument();
    if (!doc) return 0;
    // The tolerance is given in screen pixels and the hit test works in world units, hence the
    // division by zoom. At zoom 2 it spans half as many world units as at zoom 1, and so looks the
    // same on screen.
    const double zoom = std::max(tarnwick::sanitize_canvas_view(doc->view).zoom, 1e-12);
    const int32_t hit = Document::hit_test_shape(doc->document.get(), client_to_world_point(point),
                                                 shape_hit_tolerance_px / zoom);
    // A shape that is hit but cannot be edited counts as no hit, and no further search is made for
    // another shape under it.
    return hit != 0 && is_shape_editable(hit) ? hit : 0;
}

void CDrawmereView::resync_after_shape_interaction() {
    resync_after_interaction();
}

bool CDrawmereView::shape_tool_active() const {
    const CDrawmereDoc* doc = GetDocument();
    return doc && (doc->tool_settings.tool == ToolKind::arrow ||
                   doc->tool_settings.tool == ToolKind::rect);
}

// Closes an open session by keeping its changes, not by rolling them back. With no session it does
// nothing, so it can be called before any step that needs the document free of one.
void CDrawmereView::end_running_shape_edit() {
    CDrawmereDoc* doc = GetDocument();
    if (!doc || !doc->document->shape_session.active) return;
    finish_own_shape_edit(false);
    note_document_changed();
}

bool CDrawmereView::begin_own_shape_edit(int32_t stroke_id) {
    CDrawmereDoc* doc = GetDocument();
    if (!doc || !Document::begin_shape_edit(doc->document.get(), stroke_id)) return false;
    // The start revision stays fixed for the whole session, while the own revision follows each
    // step made through update_own_shape_edit. Any difference between the document's revision and
    // the own one means that something else changed the document.
    shape_edit_start_revision = shape_edit_own_revision = doc->document->revision;
    return true;
}

bool CDrawmereView::update_own_shape_edit(int32_t stroke_id, const tarnwick::Shape& shape) {
    CDrawmereDoc* doc = GetDocument();
    if (!doc) return false;
    Document* document = doc->document.get();
    // Compared before the update, which may itself move the revision. If own and document are both
    // 12 and the update gives 13, own becomes 13. If another change had already made it 14, own
    // stays behind and finish_own_shape_edit will not restore the saved state.
    const bool only_own_steps = document->revision == shape_edit_own_revision;
    const bool updated = Document::update_shape(document, stroke_id, shape);
    if (only_own_steps) shape_edit_own_revision = document->revision;
    return updated;
}

bool CDrawmereView::finish_own_shape_edit(bool cancel) {
    CDrawmereDoc* doc = GetDocument();
    if (!doc || !doc->document->shape_session.active) return false;
    Document* document = doc->document.get();
    // Both values are read before the session is closed, since closing it can change them.
    const bool only_own_steps = document->revision == shape_edit_own_revision;
    const uint64_t records = document->shape_edit_cursor;
    // A cancel puts the stroke and its shape back as they were when the
    // session began; an end that records nothing found the shape so.
    const bool finished =
        cancel ? Document::cancel_shape_edit(document) : Document::end_shape_edit(document);
    // The saved state is carried over only if the close succeeded, no foreign change came in
    // between and the history cursor did not move, that is, nothing was recorded.
    if (finished && only_own_steps && document->shape_edit_cursor == records) {
        doc->keep_saved_since(shape_edit_start_revision);
    }
    return finished;
}

// Tries three things in order: grab a handle, select the shape under the pointer, or get ready to
// create a new one. Any open session and a vanished selection are cleared first, so that the hit
// tests and the new session start from a settled state.
bool CDrawmereView::shape_press(QPoint point, InputSource source) {
    CDrawmereDoc* doc = GetDocument();
    if (!doc) return false;
    end_running_shape_edit();
    drop_vanished_selection();

    const int32_t hit = shape_hit_at(point);
    hover_shape_id = hit;
    // Handles can lie outside the shape's own outline, so when the pointer hits no shape the
    // selected one is still asked for a handle.
    const int32_t considered = hit != 0 ? hit : selected_shape_id;
    const std::string handle = shape_handle_at(considered, point);
    // If the session cannot be opened, the press falls through and is treated as a plain selection
    // or the start of a new shape.
    if (!handle.empty() && begin_own_shape_edit(considered)) {
        // The palette takes over the style only when the selection changes; grabbing a handle of
        // the shape already selected leaves the palette alone.
        if (considered != selected_shape_id) {
            selected_shape_id = considered;
            adopt_shape_style(considered);
        }
        handle_drag = true;
        drag_handle = handle;
        handle_press_point = point;
        handle_moved = false;
        drag_source = source;
        return true;
    }
    if (hit != 0) {
        // A click on a shape only selects it.
        selected_shape_id = hit;
        adopt_shape_style(hit);
        repaint();
        return true;
    }
    // Nothing is added to the document here. shape_move adds the shape once the drag is long
    // enough, so a click on empty canvas only clears the selection.
    selected_shape_id = 0;
    selected_shape_zoom = 0.0;
    shape_create = true;
    created_shape_id = 0;
    create_kind = doc->tool_settings.tool == ToolKind::arrow ? tarnwick::arrow_shape_kind
                                                             : tarnwick::rect_shape_kind;
    // Kept in world units, so the starting corner stays on the same spot of the drawing if the
    // view moves during the drag.
    create_start = client_to_world_point(point);
    drag_source = source;
    return true;
}

// Serves a handle drag, the creation of a shape or plain hovering, depending on the flags
// shape_press has set.
bool CDrawmereView::shape_move(QPoint point) {
    CDrawmereDoc* doc = GetDocument();
    if (!doc) return false;
    Document* document = doc->document.get();
    if (handle_drag && selected_shape_id != 0) {
        // A handle is pressed near its marker, not on the point it controls:
        // it follows the pointer only once the pointer has moved.
        handle_moved = handle_moved || point != handle_press_point;
        const std::optional<tarnwick::Shape> stored =
            Document::shape_for_stroke(document, selected_shape_id);
        if (stored && handle_moved) {
            tarnwick::Shape shape = *stored;
            // Each step starts from the shape as last stored, not as it was at the press, and
            // works on a copy. A target that is not finite or that the kind refuses leaves the
            // stored shape untouched.
            const Vec2 target = handle_drag_point(selected_shape_id, drag_handle, point);
            const tarnwick::ShapeKind* kind = tarnwick::find_shape_kind(shape.kind);
            if (finite_point(target) && kind && kind->drag_handle(shape, drag_handle, target)) {
                // A step that leaves the shape as it is changes nothing, so
                // the revision (and the title's modified mark) stays.
                tarnwick::normalize_shape(&shape);
                if (!tarnwick::shapes_equal(shape, *stored)) {
                    update_own_shape_edit(selected_shape_id, shape);
                    repaint_soon();
                }
            }
        }
    } else if (shape_create) {
        const Vec2 end = client_to_world_point(point);
        const double zoom = zoom_per_dpi(*doc);
        // The shape is built anew from the fixed start to the current pointer on each move, so
        // errors do not add up over a long drag.
        const tarnwick::Shape shape =
            doc->tool_settings.make_shape_from_drag(create_kind, create_start, end, zoom);
        // The first valid move adds the shape; later ones replace its geometry under the same id.
        if (created_shape_id != 0) {
            Document::update_shape(document, created_shape_id, shape);
        } else {
            const tarnwick::ShapeKind* kind = tarnwick::find_shape_kind(shape.kind);
            // A drag too short for a valid shape makes nothing yet.
            if (std::isfinite(shape.width) && shape.width > 0.0 && kind && kind->validate(shape)) {
                const int32_t id = Document::add_shape(document, shape, document->active_layer);
                // If the add fails, created_shape_id stays 0 and the next move tries again.
                if (id > 0) {
                    created_shape_id = id;
                    selected_shape_id = id;
                    // The ratio in force at creation is kept, so that later palette changes
                    // convert the width by the same factor even after the view is zoomed.
                    selected_shape_zoom = zoom;
                }
            }
        }
        repaint_soon();
    } else {
        const int32_t previous_shape = hover_shape_id;
        const std::string previous_handle = hover_handle;
        hover_shape_id = shape_hit_at(point);
        hover_handle =
            shape_handle_at(hover_shape_id != 0 ? hover_shape_id : selected_shape_id, point);
        // Hovering asks for a redraw only when the shape or handle under the pointer has changed,
        // not on each mouse move.
        if (hover_shape_id != previous_shape || hover_handle != previous_handle) update();
    }
    return true;
}

bool CDrawmereView::shape_release(QPoint point) {
    CDrawmereDoc* doc = GetDocument();
    if (!doc) return false;
    // The last move must run while handle_drag is still set and the session is open. Otherwise
    // shape_move would treat it as hovering and the final position would be lost.
    if (handle_drag) {
        // Over no canvas the handle stays where the last move left it.
        if (!canvas_hidden()) shape_move(point);
        finish_own_shape_edit(false);
        handle_drag = false;
        drag_handle.clear();
    } else if (shape_create) {
        // The shape made so far stays.
        shape_create = false;
        created_shape_id = 0;
    } else {
        // A press that only selected a shape started no gesture, so there is nothing to finish.
        return false;
    }
    note_document_changed();
    resync_after_shape_interaction();
    repaint();
    return true;
}

// A handle drag is rolled back to the shape it had at the press. For a creation only the gesture
// stops: a shape that shape_move has already added stays in the document.
void CDrawmereView::cancel_shape_interaction() {
    CDrawmereDoc* doc = GetDocument();
    if (handle_drag && doc) finish_own_shape_edit(true);
    handle_drag = false;
    drag_handle.clear();
    shape_create = false;
    created_shape_id = 0;
    resync_after_shape_interaction();
    repaint();
}

void CDrawmereView::shape_capture_lost() {
    // Outside a gesture, losing the capture is ignored, without a resync or repaint.
    if (handle_drag || shape_create) cancel_shape_interaction();
}

void CDrawmereView::adopt_shape_style(int32_t stroke_id) {
    CDrawmereDoc* doc = GetDocument();
    if (!doc) return;
    const std::optional<tarnwick::Shape> shape =
        Document::shape_for_stroke(doc->document.get(), stroke_id);
    if (!shape) return;
    // Remembering the ratio lets apply_style_to_selected_shape convert with the factor used here,
    // even if the zoom changes in between. With a ratio of 2, a width of 3 world units becomes
    // line width 6.
    selected_shape_zoom = zoom_per_dpi(*doc);
    ToolSettings& tools = doc->tool_settings;
    tools.line_width = selected_shape_zoom * shape->width;
    tools.shape_opacity = shape->opacity;
    tools.shape_color = shape->color;
    tools.normalize();
    if (FrameServices* frame = frame_services()) frame->post_tool_state(false);
}

void CDrawmereView::drop_vanished_selection() {
    CDrawmereDoc* doc = GetDocument();
    if (selected_shape_id == 0) return;
    // A shape hidden by a deletion or an undo keeps its shape record, so the
    // stroke's own flags decide, not only whether a shape is attached.
    if (doc && shape_stroke_present(doc->document.get(), selected_shape_id)) return;
    selected_shape_id = 0;
    selected_shape_zoom = 0.0;
    hover_handle.clear();
}

// Pass false for the steps of a gesture in progress and true for its last one, which closes the
// session and reports the change.
void CDrawmereView::apply_style_to_selected_shape(bool final) {
    CDrawmereDoc* doc = GetDocument();
    if (!doc) return;
    Document* document = doc->document.get();
    const bool applies =
        selected_shape_id != 0 && !handle_drag && !shape_create && shape_tool_active();
    if (applies) drop_vanished_selection();
    if (!applies || selected_shape_id == 0) {
        // When the style no longer applies, for example after a change of tool, a session left
        // open by a slider is closed here. One that belongs to a handle drag is left for
        // shape_release or cancel_shape_interaction.
        if (document->shape_session.active && !handle_drag) {
            end_running_shape_edit();
            repaint();
        }
        return;
    }

    const double zoom = selected_shape_zoom > 0.0 ? selected_shape_zoom : zoom_per_dpi(*doc);
    const tarnwick::Shape shape = *Document::shape_for_stroke(document, selected_shape_id);
    const tarnwick::Shape styled = shape_with_palette_style(shape, doc->tool_settings, zoom);
    // Held by reference, so the tests below see the session as inactive once
    // end_running_shape_edit has closed it.
    tarnwick::ShapeEditSession& session = document->shape_session;
    // A session left open on another stroke is closed first, so that this
    // change is recorded against the selected shape.
    if (session.active && session.stroke_id != selected_shape_id) end_running_shape_edit();
    // Only without an open session does an equal style end the call. With one open the call must
    // go on, so that a final change back to the same value still closes it.
    if (!session.active && tarnwick::shapes_equal(styled, shape)) return;
    if (!session.active && !begin_own_shape_edit(selected_shape_id)) return;
    update_own_shape_edit(selected_shape_id, styled);
    // A slider being dragged keeps the session open, so the whole gesture is
    // one history entry.
    if (final) {
        finish_own_shape_edit(false);
        note_document_changed();
    }
    repaint();
}

bool CDrawmereView::delete_selected_shape() {
    CDrawmereDoc* doc = GetDocument();
    if (!doc || !shape_tool_active() || selected_shape_id == 0) return false;
    // Ending the session comes first, so the steps of a running handle drag are kept;
    // cancel_shape_interaction then finds no session to roll back and just resets the gesture.
    end_running_shape_edit();
    cancel_shape_interaction();
    drop_vanished_selection();
    // The selection is tested again because the calls above can clear it.
    if (selected_shape_id == 0) return false;
    if (!Document::delete_shape(doc->document.get(), selected_shape_id)) return false;
    // Hover and selection are both cleared, or the overlay would go on asking for a stroke that is
    // gone.
    hover_shape_id = 0;
    selected_shape_id = 0;
    selected_shape_zoom = 0.0;
    hover_handle.clear();
    note_document_changed();
    repaint();
    return true;
}

// Makes a shape in one call from two client points, without the press and move states. An id of
// zero or less from add_shape is passed on to the caller, and the selection then stays as it was.
int32_t CDrawmereView::create_shape(int32_t kind, QPoint from, QPoint to) {
    CDrawmereDoc* doc = GetDocument();
    if (!doc) return 0;
    Document* document = doc->document.get();
    const double zoom = zoom_per_dpi(*doc);
    const tarnwick::Shape shape = doc->tool_settings.make_shape_from_drag(
        kind, client_to_world_point(from), client_to_world_point(to), zoom);
    const int32_t id = Document::add_shape(document, shape, document->active_layer);
    if (id > 0) {
        selected_shape_id = id;
        selected_shape_zoom = zoom;
        note_document_changed();
        repaint();
    }
    return id;
}

// Runs a whole edit as one session: begin, update, finish. A document must be open;
// drag_shape_handle and restyle_shape check this before calling.
ShapeChange CDrawmereView::commit_shape_change(int32_t stroke_id, tarnwick::Shape changed) {
    CDrawmereDoc* doc = GetDocument();
    Document* document = doc->document.get();
    // A change that leaves the shape as it is does nothing: no history entry,
    // no new revision, a saved drawing stays saved.
    tarnwick::normalize_shape(&changed);
    const std::optional<tarnwick::Shape> stored = Document::shape_for_stroke(document, stroke_id);
    if (stored && tarnwick::shapes_equal(changed, *stored)) return ShapeChange::unchanged;
    if (!begin_own_shape_edit(stroke_id)) return ShapeChange::refused;
    if (!update_own_shape_edit(stroke_id, changed)) {
        // A shape the kind cannot draw (a zero line width, say) is not stored:
        // the edit ends with nothing to record.
        finish_own_shape_edit(false);
        return ShapeChange::unchanged;
    }
    const bool ended = finish_own_shape_edit(false);
    note_document_changed();
    repaint();
    // The update has been stored by now, so a refusal here means that the session could not be
    // closed.
    return ended ? ShapeChange::changed : ShapeChange::refused;
}

ShapeChange CDrawmereView::drag_shape_handle(int32_t stroke_id, const std::string& name,
                                             QPoint point) {
    CDrawmereDoc* doc = GetDocument();
    if (!doc || !shape_stroke_present(doc->document.get(), stroke_id)) return ShapeChange::refused;
    std::optional<tarnwick::Shape> shape =
        Document::shape_for_stroke(doc->document.get(), stroke_id);
    const tarnwick::ShapeKind* kind = tarnwick::find_shape_kind(shape->kind);
    const Vec2 target = handle_drag_point(stroke_id, name, point);
    // The kind moves the handle on the local copy; the document changes only through
    // commit_shape_change.
    if (!finite_point(target) || !kind || !kind->drag_handle(*shape, name, target)) {
        return ShapeChange::refused;
    }
    return commit_shape_change(stroke_id, *shape);
}

ShapeChange CDrawmereView::restyle_shape(int32_t stroke_id, bool has_width, double width_px,
                                         bool has_color, double r, double g, double b) {
    CDrawmereDoc* doc = GetDocument();
    if (!doc || !shape_stroke_present(doc->document.get(), stroke_id)) return ShapeChange::refused;
    tarnwick::Shape shape = *Document::shape_for_stroke(doc->document.get(), stroke_id);
    // Screen pixels at the window's zoom, not scaled by its DPI.
    if (has_width) {
        // With width_px 6 at zoom 2 the shape becomes 3 world units wide.
        shape.width = width_px / std::max(tarnwick::sanitize_canvas_view(doc->view).zoom, 1e-12);
    }
    if (has_color) shape.color = {r, g, b};
    return commit_shape_change(stroke_id, shape);
}

void CDrawmereView::draw_shape_overlay(QPainter& painter) {
    if (!shape_tool_active()) return;
    // Only one shape has an overlay at a time, and a selection takes precedence over the shape
    // under the pointer.
    const int32_t shown = selected_shape_id != 0 ? selected_shape_id : hover_shape_id;
    ShapeOverlay overlay;
    if (shown == 0 || !is_shape_editable(shown) || !shape_overlay_geometry(shown, overlay)) {
        return;
    }
    const bool selected = shown == selected_shape_id;
    const ClientMapping mapping = client_mapping();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setBackgroundMode(Qt::TransparentMode);
    painter.setBrush(Qt::NoBrush);
    // Corners may lie far outside the window when a large shape is seen close
    // up; the painter takes them as doubles and clips them itself.
    if (overlay.has_frame) {
        std::vector<QPointF> frame;
        for (const Vec2& corner : overlay.corners) frame.push_back(qt_point(corner));
        // A polyline does not close itself, so the first corner is repeated at the end.
        frame.push_back(frame.front());
        draw_haloed(painter, overlay_blue, Qt::DashLine, frame);
        for (const ShapeOverlayHandle& handle : overlay.handles) {
            // Joins the rotate handle to the middle of the frame's top edge, so that it is seen to
            // belong to the frame.
            if (handle.kind != ShapeHandleKind::rotate) continue;
            draw_haloed(painter, overlay_blue, Qt::SolidLine,
                        {qt_point(overlay.top_center), qt_point(handle.position)});
        }
    }
    for (const ShapeOverlayHandle& handle : overlay.handles) {
        // A shape that is merely hovered does not show this marker; it appears once the shape is
        // selected.
        if (handle.kind == ShapeHandleKind::head_or_radius && !selected) continue;
        if (!marker_near_client(handle.position, mapping.width, mapping.height)) continue;
        // Within 64 pixels of the window, so the conversion is safe.
        const int x = static_cast<int>(round_half_away(handle.position.x));
        const int y = static_cast<int>(round_half_away(handle.position.y));
        MarkerStyle style = marker_style(handle.kind);
        // hover_handle is a name without a shape id. It suits the shape drawn here because
        // shape_move looks it up on the hovered shape or, failing that, on the selected one.
        const bool hovered = handle.name == hover_handle;
        const int grow = hovered ? 1 : 0;
        if (hovered) style.fill = hover_fill;
        painter.setPen(QPen(style.pen, 1, Qt::SolidLine));
        painter.setBrush(style.fill);
        if (style.square) {
            draw_rectangle_in_box(painter, x - 5 - grow, y - 5 - grow, x + 6 + grow, y + 6 + grow);
        } else {
            const int s = style.half_size;
            // With x at 100 and half_size 5 the box runs from 95 to 105, and from 94 to 106 when
            // the handle is hovered.
            draw_ellipse_in_box(painter, x - s - grow, y - s - grow, x + s + grow, y + s + grow);
        }
    }
    painter.restore();
}
