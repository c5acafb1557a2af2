// The canvas view's side of the text tool: it owns one text-note controller
// per document generation, hands it focus and typed characters, answers its
// callbacks, and patches what a text change damaged into the cached frame
// instead of rendering the frame again.
//
// The controller throws for bad input (an invalid note, text beyond the layout
// limits). No exception may leave a Qt event handler, so every entry point
// catches, logs at ERROR with its operation's name and stops; the document
// keeps whatever completed before the failure.

#include "app/view/dpi_provider.h"
#include "app/view/drawmere_doc.h"
#include "app/view/drawmere_view.h"
#include "app/view/frame_services.h"
#include "app/view/view_frame_rules.h"
#include "app/view/view_text_window.h"
#include "engine/numeric.h"
#include "foundation/logging.h"

#include <QFocusEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <exception>
#include <sstream>
#include <string>

namespace {

constexpr uint32_t text_default_color = 0xFF24384Au;
// The smallest a note in its edit may show, in logical pixels, before a zoom ends the edit.
constexpr double text_edit_min_logical_px = 2.4;

uint64_t microseconds_since(CDrawmereView::Clock::time_point start) {
    const auto us =
        std::chrono::duration_cast<std::chrono::microseconds>(CDrawmereView::Clock::now() - start)
            .count();
    return us > 0 ? static_cast<uint64_t>(us) : 0;
}

// A colour channel in [0, 1] as a byte, halves away from zero.
uint32_t channel_byte(double value) {
    return static_cast<uint32_t>(std::round(tarnwick::clamp01(value) * 255.0));
}

bool uses_shape_color(ToolKind tool) {
    return tool == ToolKind::arrow || tool == ToolKind::rect;
}

}  // namespace

void CDrawmereView::text_failed(const char* operation, const char* what) {
    std::ostringstream message;
    message << "Text tool: " << operation << " failed: " << what;
    log_error(message.str());
    note_document_changed();
}

namespace {

// Runs one text-tool operation of the view, catching what it throws.
template <typename Body>
void guarded(CDrawmereView& view, const char* operation, Body&& body) {
    try {
        body();
    } catch (const std::exception& error) {
        view.text_failed(operation, error.what());
    } catch (...) {
        view.text_failed(operation, "unknown exception");
    }
}

}  // namespace

tarnwick::text::TextNoteCallbacks CDrawmereView::text_callbacks() {
    tarnwick::text::TextNoteCallbacks callbacks;
    // Every change of the tool's state, a refusal included, ends in a redraw request (or, for
    // a selection dropped by a document update, a size-step report): the tool pane follows.
    callbacks.request_redraw = [this](bool text_changed) {
        if (text_changed) refresh_text_overlay();
        update();
        update_tool_pane();
    };
    callbacks.jump_view = [this](const tarnwick::CanvasView& next) { text_jump_view(next); };
    callbacks.animate_view = [this](const tarnwick::CanvasView& next, tarnwick::Vec2 point) {
        text_animate_view(next, point);
    };
    callbacks.document_modified = [this] { note_document_changed(); };
    callbacks.current_text_size = [this] { return text_current_size(); };
    callbacks.current_color = [this] { return text_current_color(); };
    callbacks.color_picked = [this](uint32_t argb) { text_color_picked(argb); };
    callbacks.text_size_step_changed = [this](int32_t steps) { text_size_steps_changed(steps); };
    return callbacks;
}

void CDrawmereView::ensure_text_controller() {
    CDrawmereDoc* doc = GetDocument();
    if (!doc || !doc->text_engine || !doc->document) return;
    client_width = std::max(width(), 1);
    client_height = std::max(height(), 1);
    if (!text_window) text_window = std::make_unique<ViewTextWindow>();
    const double scale = get_window_dpi(window_handle(this)) / 96.0;
    if (!text_controller || text_controller_generation != doc->generation) {
        // A controller of this drawing puts its held step back before it goes; one of a
        // replaced drawing points at nothing that may still be read.
        if (text_controller && text_controller->document == doc->document.get()) {
            drop_held_text_size();
        }
        if (text_size_before_hold > 0) {
            doc->tool_settings.text_size = text_size_before_hold;
            text_size_before_hold = 0;
        }
        text_controller = std::make_unique<tarnwick::text::TextNoteController>(
            doc->text_engine.get(), doc->document.get(), &doc->view, &client_width, &client_height,
            text_callbacks());
        text_controller_generation = doc->generation;
        text_controller->window = text_window.get();
        text_controller->dpi_scale = scale;
        text_controller->set_tool_active(doc->tool_settings.tool == ToolKind::text);
        // A new drawing's controller has no size gesture: the palette stops showing the old one.
        text_size_steps_changed(0);
        return;
    }
    text_controller->window = text_window.get();
    text_controller->dpi_scale = scale;
}

void CDrawmereView::sync_text_notes(const char* operation) {
    guarded(*this, operation, [&] {
        ensure_text_controller();
        if (text_controller) {
            text_controller->end_edit(false);
            text_controller->sync_from_document();
        }
    });
}

void CDrawmereView::drop_text_controller() {
    // The drawing is still there: the held step goes back before it is replaced.
    drop_held_text_size();
    text_controller.reset();
    text_controller_generation = 0;
    update_tool_pane();
}

void CDrawmereView::end_text_edit(TextEditEnd how) {
    if (!text_controller || !text_controller->session) return;
    guarded(*this, "end edit", [&] {
        text_controller->end_edit(how == TextEditEnd::cancel);
        refresh_text_overlay();
    });
    update();
}

TextEditState CDrawmereView::text_edit_state() const {
    if (!text_controller || !text_controller->session) return TextEditState::none;
    return text_controller->edit_changes_document() ? TextEditState::changed
                                                    : TextEditState::unchanged;
}

void CDrawmereView::refresh_text_overlay() {
    CDrawmereDoc* doc = GetDocument();
    if (!doc || !text_controller || !text_controller->damage_valid) return;
    const tarnwick::text::ClientBox damage = text_controller->damage;
    text_controller->damage_valid = 0;
    const double x0 = std::max(std::floor(damage.min_x) - 4, 0.0);
    const double y0 = std::max(std::floor(damage.min_y) - 4, 0.0);
    const double x1 = std::min(std::ceil(damage.max_x) + 4, static_cast<double>(client_width));
    const double y1 = std::min(std::ceil(damage.max_y) + 4, static_cast<double>(client_height));
    // Also false for a NaN, which no conversion below may meet.
    if (!(x1 > x0 && y1 > y0)) return;
    const tarnwick::FastRenderRect patch{static_cast<int32_t>(x0), static_cast<int32_t>(y0),
                                         static_cast<int32_t>(x1 - x0),
                                         static_cast<int32_t>(y1 - y0)};
    const Clock::time_point start = Clock::now();
    const tarnwick::CanvasView view = tarnwick::sanitize_canvas_view(doc->view);
    bool patched = false;
    // The frame must show this document exactly as the view stands, else the
    // patch would not line up with what is around it.
    if (frame_cache.valid && frame_cache.width > 0 && frame_cache.height > 0 &&
        !frame_cache.front.empty() && frame_generation == doc->generation &&
        frame_cache.last_view == view && patch.x + patch.width <= frame_cache.width &&
        patch.y + patch.height <= frame_cache.height) {
        patched = frame_cache.render_rect(
            doc->document.get(), view, frame_cache.width, frame_cache.height, patch,
            frame_cache.front.data(), frame_cache.front.size(),
            static_cast<uint64_t>(frame_cache.width) * 4, doc->paper,
            view_render_options(RenderPurpose::paint, us_per_px), nullptr);
    }
    if (!patched) reset_frame_cache();
    statistics.text_repaint_us = microseconds_since(start);
    statistics.text_rect_area_px =
        static_cast<uint64_t>(patch.width) * static_cast<uint64_t>(patch.height);
    update();
}

void CDrawmereView::type_units(std::u16string_view units) {
    const Clock::time_point start = Clock::now();
    for (const char16_t unit : units) text_controller->on_char(unit);
    statistics.text_edit_us = microseconds_since(start);
    refresh_text_overlay();
    update();
}

void CDrawmereView::type_char(char16_t unit) {
    guarded(*this, "type character", [&] {
        ensure_text_controller();
        if (text_controller) type_units(std::u16string_view(&unit, 1));
    });
}

void CDrawmereView::keyPressEvent(QKeyEvent* event) {
    CDrawmereDoc* doc = GetDocument();
    // Keys the shell's filter handed to handle_key_message and that it took
    // never arrive here; what does arrive carries its typed text.
    if (doc && doc->tool_settings.tool == ToolKind::text && text_controller &&
        text_controller->session && !event->text().isEmpty()) {
        const QString text = event->text();
        guarded(*this, "type", [&] {
            type_units(std::u16string_view(reinterpret_cast<const char16_t*>(text.utf16()),
                                           static_cast<size_t>(text.size())));
        });
        event->accept();
        return;
    }
    CViewBase::keyPressEvent(event);
}

void CDrawmereView::inputMethodEvent(QInputMethodEvent* event) {
    CDrawmereDoc* doc = GetDocument();
    const QString text = event->commitString();
    if (doc && doc->tool_settings.tool == ToolKind::text && text_controller &&
        text_controller->session && !text.isEmpty()) {
        guarded(*this, "type", [&] {
            type_units(std::u16string_view(reinterpret_cast<const char16_t*>(text.utf16()),
                                           static_cast<size_t>(text.size())));
        });
        event->accept();
        return;
    }
    CViewBase::inputMethodEvent(event);
}

void CDrawmereView::focusInEvent(QFocusEvent* event) {
    CViewBase::focusInEvent(event);
    if (!text_controller) return;
    guarded(*this, "focus", [&] {
        text_controller->has_focus = 1;
        if (text_controller->session) text_controller->session->typing_sealed = 1;
        text_controller->caret_visible = 1;
        text_controller->pending_surrogate = 0;
        if (text_controller->callbacks.request_redraw) {
            text_controller->callbacks.request_redraw(false);
        }
    });
}

void CDrawmereView::text_zoom_changed(double zoom_before) {
    if (!text_controller) return;
    guarded(*this, "zoom", [&] {
        // A note zoomed out of reading takes no more keys: its edit ends, kept. Zooming in
        // only makes it larger: a flight that frames a tiny note for its new edit passes
        // through sizes below the limit on its way in.
        if (text_controller->session && text_controller->view->zoom < zoom_before) {
            const double shown = text_controller->view->zoom *
                                 text_controller->session->working.size /
                                 std::max(text_controller->dpi_scale, 1e-6);
            if (shown < text_edit_min_logical_px) {
                text_controller->end_edit(false);
                refresh_text_overlay();
            }
        }
        if (text_controller->callbacks.request_redraw) {
            text_controller->callbacks.request_redraw(false);
        }
    });
}

void CDrawmereView::text_focus_out() {
    if (space_pan) {
        space_pan = false;
        update_cursor();
    }
    if (!text_controller) return;
    guarded(*this, "focus", [&] {
        text_controller->has_focus = 0;
        if (text_controller->session) text_controller->session->typing_sealed = 1;
        text_controller->caret_visible = 1;
        text_controller->pending_surrogate = 0;
        if (text_controller->callbacks.request_redraw) {
            text_controller->callbacks.request_redraw(false);
        }
    });
}

void CDrawmereView::text_caret_blink() {
    if (!text_controller || !text_controller->session || !text_controller->has_focus) return;
    guarded(*this, "caret blink", [&] {
        text_controller->caret_visible = text_controller->caret_visible ? 0 : 1;
        if (text_controller->callbacks.request_redraw) {
            text_controller->callbacks.request_redraw(false);
        }
    });
}

void CDrawmereView::step_text_size(int32_t steps, bool commit) {
    CDrawmereDoc* doc = GetDocument();
    if (!doc || doc->tool_settings.tool != ToolKind::text) return;
    guarded(*this, "text size step", [&] {
        ensure_text_controller();
        if (!text_controller) return;
        // A note resized by anything but the steps starts a new gesture, and so does the
        // tool's size, from the value it has now.
        text_controller->forget_stale_size_steps();
        if (text_controller->size_steps == 0) text_size_base = doc->tool_settings.text_size;
        // What a held step's tool size goes back to when the gesture is dropped.
        if (commit) {
            text_size_before_hold = 0;
        } else if (text_size_before_hold <= 0) {
            text_size_before_hold = doc->tool_settings.text_size;
        }
        text_controller->step_note_size(steps, commit);
        if (text_size_base > 0) {
            // The tool's default size follows the note being resized.
            const double size =
                text_size_base * std::exp2(static_cast<double>(text_controller->size_steps) / 12.0);
            doc->tool_settings.text_size = std::clamp(size, 1.0, 300.0);
        }
        if (!text_controller->size_held) text_size_before_hold = 0;
        refresh_text_overlay();
    });
    update();
}

void CDrawmereView::drop_held_text_size() {
    if (!text_controller || !text_controller->size_held) return;
    guarded(*this, "text size drop", [&] {
        text_controller->drop_held_size_step();
        refresh_text_overlay();
    });
    update();
}

int32_t CDrawmereView::text_size_step_count() const {
    return text_controller ? text_controller->size_steps : 0;
}

void CDrawmereView::text_jump_view(const tarnwick::CanvasView& next) {
    tarnwick::CanvasView target = next;
    move_view(target);
}

void CDrawmereView::text_animate_view(const tarnwick::CanvasView& next,
                                      tarnwick::Vec2 client_point) {
    const QPointF anchor(round_half_away(client_point.x), round_half_away(client_point.y));
    animate_view_to(next, anchor, 200);
}

double CDrawmereView::text_current_size() const {
    const CDrawmereDoc* doc = GetDocument();
    return doc ? doc->tool_settings.text_size : 18.0;
}

uint32_t CDrawmereView::text_current_color() const {
    const CDrawmereDoc* doc = GetDocument();
    if (!doc) return text_default_color;
    const ToolSettings& tools = doc->tool_settings;
    const std::array<double, 3>& color =
        uses_shape_color(tools.tool) ? tools.shape_color : tools.color;
    return 0xFF000000u | channel_byte(color[0]) << 16 | channel_byte(color[1]) << 8 |
           channel_byte(color[2]);
}

void CDrawmereView::text_color_picked(uint32_t argb) {
    CDrawmereDoc* doc = GetDocument();
    if (!doc) return;
    ToolSettings& tools = doc->tool_settings;
    std::array<double, 3>& color = uses_shape_color(tools.tool) ? tools.shape_color : tools.color;
    const std::array<double, 3> picked = {((argb >> 16) & 0xFFu) / 255.0,
                                          ((argb >> 8) & 0xFFu) / 255.0, (argb & 0xFFu) / 255.0};
    if (color == picked) return;
    color = picked;
    tools.normalize();
    if (FrameServices* frame = frame_services()) frame->post_tool_state(false);
}

void CDrawmereView::text_size_steps_changed(int32_t steps) {
    CDrawmereDoc* doc = GetDocument();
    if (doc && text_size_before_hold > 0 && !(text_controller && text_controller->size_held)) {
        // The held steps were dropped: the tool's size goes back with the note. (Inside a step
        // of the view that held nothing, the view sets it again from the count right after.)
        doc->tool_settings.text_size = text_size_before_hold;
        text_size_before_hold = 0;
    }
    FrameServices* frame = frame_services();
    if (!frame) return;
    const bool note =
        text_controller && (text_controller->active_id != 0 || text_controller->session);
    frame->show_text_size_steps(steps, note);
    update_tool_pane();
}

void CDrawmereView::text_tool_changed(bool final) {
    CDrawmereDoc* doc = GetDocument();
    if (!doc || !text_controller) return;
    guarded(*this, "tool change", [&] {
        const bool text_tool = doc->tool_settings.tool == ToolKind::text;
        if (text_controller->tool_active != (text_tool ? 1 : 0)) {
            text_controller->set_tool_active(text_tool);
            refresh_text_overlay();
        }
        if (text_tool) {
            text_controller->set_note_color(text_current_color(), final);
            refresh_text_overlay();
        }
    });
}
