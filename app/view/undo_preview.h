#pragma once

// The canvas view's decisions about undo and redo, kept apart from the widget:
// whether a change is visible enough to apply at the first press, where the
// view goes to frame it when it is not, whether a second press confirms the
// preview that shows, and the banner's text and outlines.

#include "app/view/shape_overlay.h"
#include "engine/canvas_view.h"
#include "engine/document.h"
#include "engine/geometry.h"
#include "engine/history.h"

#include <array>
#include <cstdint>
#include <string>

// An unconfirmed preview ends after this long.
inline constexpr int undo_preview_timeout_ms = 4000;
// The view moves to a previewed change in this time.
inline constexpr int undo_preview_animation_ms = 240;
// A change this many pixels wide or high on screen counts as visible.
inline constexpr double undo_visible_min_px = 6.0;

// True when the change can be applied at once: it has no bounds to show, or
// its before and after areas together overlap the client area and are at
// least 6 pixels wide or high there. A corner that maps to a non-finite client
// point gives false.
bool preview_on_screen(const tarnwick::HistoryPreview& preview, const ClientMapping& mapping);

// The view that frames the change: centred on its after area, the stored
// rotation, the area filling three quarters of the client's shorter fit, and
// no closer than the zoom the content was made at (times the DPI scale) when
// that is known.
tarnwick::CanvasView undo_preview_target(const tarnwick::HistoryPreview& preview,
                                         const ClientMapping& mapping, double dpi_scale);

// Whether a press for `redo` confirms the preview that shows (`active`, for
// `shown_redo`, of `shown_kind` named `shown_label`): the same direction, kind
// and name as the entry the press finds.
bool undo_press_confirms(bool active, bool shown_redo, uint8_t shown_kind,
                         const std::string& shown_label, bool redo,
                         const tarnwick::HistoryPreview& preview);

// Moves a world rectangle by `offset` (the world origin moved under it).
void shift_world_rect(tarnwick::WorldRect* area, tarnwick::Vec2 offset);

// "Undo: brush stroke  (press again to apply)", with two blanks before the
// parenthesis.
std::string undo_banner_text(bool redo, const std::string& label);

// The closed five-point outline of a previewed area grown by 4 pixels on every
// side, in client pixels clamped to +-32000 and rounded half away from zero.
std::array<std::array<int32_t, 2>, 5> undo_outline_points(const tarnwick::WorldRect& area,
                                                          const ClientMapping& mapping);
