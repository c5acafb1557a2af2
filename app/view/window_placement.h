#pragma once

// Where the program's windows lie on their screens, frame included: the
// title bar and borders that the window manager adds around a window are
// not part of its geometry, and a window that fills its screen's available
// area without them has its title bar or its bottom off the screen.

#include <QMargins>
#include <QRect>
#include <QSize>

#include <functional>

class QWidget;

// The frame that the window manager gives `window`: its own once it is
// shown, else that of another shown window of the program, else the frame
// Qt itself leaves room for while it knows none (10 pixels at the sides and
// below, 40 above).
QMargins expected_frame_margins(const QWidget& window);

// `client`, a window's geometry without its frame, made no larger and moved
// by the least that keeps it, frame included, within `area`.
QRect fitted_within(const QRect& client, const QMargins& frame, const QRect& area);

// The most `window` may measure without its frame so that, with the frame it
// is expected to have, it fits the available area of its screen.
QSize room_on_screen(const QWidget& window);

// The geometry (without the frame) of a top-level `dialog` at `size` (within
// its screen's room): its frame centred on its parent's window, or on its
// screen without a parent, and moved by the least that keeps it within that
// screen's available area.
QRect centred_on_parent(const QWidget& dialog, QSize size);

// Runs `fit` once, when the shown top-level `window` is first exposed: the
// window manager frames a window before it maps it, so from then on
// expected_frame_margins gives the window's own frame. Nothing happens for a
// window that has no native window yet.
void fit_once_framed(QWidget& window, std::function<void()> fit);
