// The canvas view's undo and redo: a change that can be seen is applied at
// the first press; one off screen or too small to see is framed, outlined and
// named first, and a second press of the same command applies it.

#include "app/view/command_ids.h"
#include "app/view/drawmere_doc.h"
#include "app/view/drawmere_view.h"
#include "app/view/undo_preview.h"
#include "engine/history.h"
#include "foundation/logging.h"
#include "text/text_note_controller.h"

#include <QApplication>
#include <QFont>
#include <QPainter>
#include <QPen>

#include <algorithm>
#include <array>
#include <vector>

namespace {

const QColor before_outline(40, 110, 240);
const QColor after_outline(40, 170, 90);

void draw_outline(QPainter& painter, const std::array<std::array<int32_t, 2>, 5>& corners,
                  const QColor& colour) {
    std::array<QPoint, 5> points;
    for (size_t i = 0; i < corners.size(); ++i) points[i] = {corners[i][0], corners[i][1]};
    painter.setPen(QPen(QColor(255, 255, 255), 1, Qt::SolidLine));
    painter.drawPolyline(points.data(), static_cast<int>(points.size()));
    painter.setPen(QPen(colour, 1, Qt::DashLine));
    painter.drawPolyline(points.data(), static_cast<int>(points.size()));
}

}  // namespace

void CDrawmereView::undo_command_state(int id, CommandState& state) const {
    const CDrawmereDoc* doc = GetDocument();
    if (!doc || live_stroke) {
        state.enabled = false;
        return;
    }
    const tarnwick::Document& document = *doc->document;
    if (id == ID_EDIT_UNDO) state.enabled = document.journal_cursor > 0;
    if (id == ID_EDIT_REDO) state.enabled = document.journal_cursor < document.journal.size();
}

void CDrawmereView::OnEditUndo() {
    undo_redo(false);
}

void CDrawmereView::OnEditRedo() {
    undo_redo(true);
}

bool CDrawmereView::preview_on_screen(const tarnwick::HistoryPreview& preview) const {
    if (!GetDocument()) return true;
    return ::preview_on_screen(preview, client_mapping());
}

void CDrawmereView::undo_redo(bool redo) {
    CDrawmereDoc* doc = GetDocument();
    if (!doc || live_stroke) return;
    // A held size step goes first, its boxes patched, so that the undo or redo starts from the
    // note the drawing holds.
    drop_held_text_size();
    // While a note is edited, undo and redo belong to its edit.
    if (text_controller && text_controller->session &&
        text_controller->drag_mode == tarnwick::text::TextDragMode::none) {
        try {
            if (redo) {
                text_controller->session->redo();
            } else {
                text_controller->session->undo();
            }
            // Undoing or redoing a resize leaves the size steps behind.
            text_controller->forget_stale_size_steps();
            text_controller->refresh(true);
            text_controller->scroll_caret_into_view();
            refresh_text_overlay();
        } catch (const std::exception& error) {
            text_failed(redo ? "redo" : "undo", error.what());
        }
        update();
        return;
    }
    tarnwick::Document* document = doc->document.get();
    const tarnwick::HistoryPreview preview = document->history_preview(redo);
    if (!preview.valid) {
        cancel_undo_preview();
        update();
        return;
    }
    const bool confirmed =
        undo_press_confirms(undo_preview_active, undo_preview_redo, undo_preview_kind,
                            undo_preview_label, redo, preview);
    if (!confirmed && !preview_on_screen(preview)) {
        frame_undo_preview(undo_preview_target(preview, client_mapping(), doc->dpi_scale()));
        // The view move may have moved the world origin under the content.
        const tarnwick::HistoryPreview framed = document->history_preview(redo);
        undo_preview_active = true;
        undo_preview_redo = redo;
        undo_preview_kind = framed.kind;
        undo_preview_label = framed.name;
        undo_preview_visible = framed.has_bounds;
        undo_preview_before = framed.before;
        undo_preview_after = framed.after;
        timers.start(timer_undo_preview, undo_preview_timeout_ms);
        log_info(std::string(redo ? "Redo preview: " : "Undo preview: ") + preview.name);
        update();
        return;
    }
    cancel_undo_preview();
    const bool applied = redo ? document->redo() : document->undo();
    if (!applied) return;
    log_info(std::string(redo ? "Redo: " : "Undo: ") + preview.name);
    // The text controller draws and hit-tests its own copy of the notes: after
    // a text entry it reads them again, or an undone note would stay on screen.
    if (preview.kind == static_cast<uint8_t>(tarnwick::HistoryKind::text_edit)) {
        sync_text_notes(redo ? "redo" : "undo");
    }
    drop_vanished_selection();
    note_document_changed();
    update();
}

void CDrawmereView::cancel_undo_preview() {
    if (undo_preview_active) timers.stop(timer_undo_preview);
    undo_preview_active = false;
    undo_preview_redo = false;
    undo_preview_kind = 0;
    undo_preview_label.clear();
    undo_preview_visible = false;
    undo_preview_before = tarnwick::WorldRect{};
    undo_preview_after = tarnwick::WorldRect{};
}

void CDrawmereView::undo_preview_timeout() {
    timers.stop(timer_undo_preview);
    if (!undo_preview_active) return;
    cancel_undo_preview();
    update();
}

void CDrawmereView::shift_undo_preview(tarnwick::Vec2 offset) {
    if (!undo_preview_active) return;
    shift_world_rect(&undo_preview_before, offset);
    shift_world_rect(&undo_preview_after, offset);
}

void CDrawmereView::frame_undo_preview(const tarnwick::CanvasView& target) {
    if (!GetDocument()) return;
    animate_view_to(target, std::nullopt, undo_preview_animation_ms);
}

void CDrawmereView::draw_undo_banner(QPainter& painter) {
    if (!GetDocument() || !undo_preview_active) return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setRenderHint(QPainter::TextAntialiasing, false);
    painter.setBackgroundMode(Qt::TransparentMode);
    painter.setBrush(Qt::NoBrush);
    if (undo_preview_visible) {
        const ClientMapping mapping = client_mapping();
        draw_outline(painter, undo_outline_points(undo_preview_before, mapping), before_outline);
        draw_outline(painter, undo_outline_points(undo_preview_after, mapping), after_outline);
    }
    const QString text =
        QString::fromUtf8(undo_banner_text(undo_preview_redo, undo_preview_label).c_str());
    // Aliased glyphs keep the halo a clean one-pixel rim around the text.
    QFont font = QApplication::font();
    font.setStyleStrategy(QFont::NoAntialias);
    painter.setFont(font);
    const int ascent = painter.fontMetrics().ascent();
    // A one-pixel white halo around dark text at the top left of the view.
    painter.setPen(QColor(255, 255, 255));
    for (int y = 11; y <= 13; ++y) {
        for (int x = 11; x <= 13; ++x) {
            if (x != 12 || y != 12) painter.drawText(x, y + ascent, text);
        }
    }
    painter.setPen(QColor(20, 20, 20));
    painter.drawText(12, 12 + ascent, text);
    painter.restore();
}
