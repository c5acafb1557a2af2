#pragma once

// Operations the view's keys, commands and automation hooks reach through,
// which other parts of the view provide: navigation, live strokes and pans,
// arrows and rectangles, undo and redo, the status bar and the text tool's
// controller. The view connects each to the part that carries it out. An
// operation left empty does nothing and a query left empty answers false, so
// a key or a command that needs it is still taken but has no effect, and a
// view command without its operation has no handler (its menu item is
// disabled).

#include "app/view/view_frame_rules.h"
#include "engine/canvas_view.h"
#include "engine/geometry.h"
#include "engine/stroke.h"

#include <QPoint>
#include <QPointF>

#include <functional>
#include <optional>

struct ViewOperations {
    // View commands.
    std::function<void()> reset_view;
    std::function<void()> zoom_in;
    std::function<void()> zoom_out;
    std::function<void()> fit_drawing;
    std::function<bool()> can_fit_drawing;
    // Goes to `target` (changed in place to what was shown), keeping the
    // world point under `anchor` fixed when one is given.
    std::function<void(tarnwick::CanvasView& target, std::optional<QPointF> anchor)> move_view;
    std::function<void()> update_status_bar;

    // Undo (false) or redo (true), with its preview.
    std::function<void(bool redo)> undo_redo;

    // Arrows and rectangles.
    std::function<void()> cancel_shape_interaction;
    // Ends a running shape edit and deletes the selected shape; true when a
    // shape was deleted.
    std::function<bool()> delete_selected_shape;
    std::function<bool(QPoint point)> shape_press;
    std::function<bool(QPoint point)> shape_move;
    std::function<bool(QPoint point)> shape_release;

    // Live strokes and pans.
    std::function<bool(QPointF point, double pressure, double tilt_x, double tilt_y, bool eraser,
                       InputSource source)>
        begin_stroke;
    std::function<void(const tarnwick::PointerSample& sample)> extend_stroke;
    std::function<void(const tarnwick::PointerSample& sample)> end_stroke;
    // Cancels the live stroke as Escape does and releases a held capture.
    std::function<void()> escape_stroke;
    std::function<void(QPointF point, InputSource source)> begin_pan;
    std::function<void(QPointF point)> pan_to;
    std::function<void()> end_pan;
    std::function<tarnwick::Vec2(QPointF point)> client_to_world;
    // The last client point of the stroke or pan (the pan's anchor).
    std::function<QPointF()> last_point;
    std::function<void(QPointF point)> set_last_point;
    std::function<void()> repaint_soon;

    // The text tool's controller.
    std::function<bool()> has_text_controller;
    // A note's text is being edited (an edit session runs).
    std::function<bool()> text_editing;
    // A note is selected or edited: size steps go to its text.
    std::function<bool()> text_size_target;
    // Offers a key press to the controller and refreshes the text overlay when
    // it took it; true when taken.
    std::function<bool(int virtual_key, bool shift, bool ctrl)> text_key_down;
    std::function<void(int steps, bool commit)> step_text_size;
    std::function<bool()> text_dragging;
    // A press of the text tool (not a double click); true when the controller took it.
    std::function<bool(QPoint point, bool shift, bool ctrl)> text_pointer_press;
    std::function<void(QPoint point)> text_pointer_move;
    // Ends the text drag: the controller's release, timer 4 stopped, overlay
    // refreshed and the view resynchronised.
    std::function<void()> text_pointer_up;
};
