#pragma once

// The sheet a pane that hides automatically slides out on: a child of the
// main frame laid over the canvas and the docked panes, outside the frame's
// layout, so that nothing in the window changes size. It holds the pane's
// caption (pin and close) above the pane's content, which it borrows from
// the pane while it is out, and along its edge on the canvas's side a
// splitter as wide as a docked pane's, by which the pane is made wider or
// narrower while it is out. It slides in from its side of the frame and
// back, in a short animation that ends exactly at its place.

#include "app/shell/dock_side.h"
#include "app/shell/frame_look_style.h"

#include <QBasicTimer>
#include <QElapsedTimer>
#include <QPalette>
#include <QPointer>
#include <QWidget>

#include <functional>

class PaneCaption;
class PaneCaptionHost;
class QDockWidget;
class QPainter;

// Paints the sheet: its background and a frame line round it in the frame
// look's colour for the borders of tabs, which the tab of the pane that is
// out shares; colours of `palette`.
void paint_auto_hide_sheet(QPainter& painter, const QRect& rect, const QPalette& palette, int line);

// The sheet stands in for the pane whose content it holds: the focus inside
// it makes that pane's caption active.
class AutoHidePanel : public QWidget, public PaneStandIn {
public:
    AutoHidePanel(QWidget& frame, PaneCaptionHost& host);

    // Slides `pane`'s `content` out from `side`, to lie at `place` (in the
    // frame's coordinates) once out.
    void slide_out(QDockWidget& pane, QWidget& content, DockSide side, const QRect& place);
    // Slides back; `done` runs once the sheet is in (the content may go back).
    void slide_in(std::function<void()> done);
    // Gone at once, without the animation.
    void hide_now();
    // The place changed (the frame was laid out anew).
    void set_place(const QRect& place);

    QDockWidget* pane() const { return out_pane; }
    QWidget* content() const { return borrowed; }
    PaneCaption* caption() const { return sheet_caption; }
    DockSide side() const { return from_side; }
    QRect place() const { return out_place; }
    // Out, or on its way out.
    bool is_out() const { return !isHidden() && !going_in; }
    bool sliding() const { return animation.isActive(); }
    // Gives the content back to whoever takes it; null after.
    QWidget* take_content();
    // The animation's length; 0 slides at once.
    void set_slide_duration(int milliseconds) { duration = milliseconds; }

    // The splitter's width across the side, in pixels: the sheet is that
    // much wider than the pane it shows.
    int splitter_extent() const;
    // The splitter was dragged: the pane would be `extent` pixels across its
    // side (the sheet without its splitter).
    std::function<void(int extent)> on_splitter_dragged;

    // PaneStandIn: the pane while the sheet holds its content.
    QDockWidget* stood_in_pane() const override;
    void repaint_pane_caption() override;

protected:
    void timerEvent(QTimerEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    class Sheet;
    class Splitter;
    // Lays the sheet out for the share of the place that shows.
    void show_fraction(double shown);
    int line_width() const;

    Sheet* sheet;
    Splitter* splitter;
    PaneCaption* sheet_caption;
    QPointer<QDockWidget> out_pane;
    QPointer<QWidget> borrowed;
    DockSide from_side = DockSide::left;
    QRect out_place;
    QBasicTimer animation;
    QElapsedTimer clock;
    bool going_in = false;
    double shown_fraction = 0;
    double start_fraction = 0;
    int duration = 150;
    std::function<void()> when_in;
};
