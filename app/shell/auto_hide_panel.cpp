/*
 * Draws and moves the sheet that carries a borrowed pane content. The outer widget is a window
 * onto an inner sheet of full size: show_fraction sets how much of it shows, so the content is not
 * laid out again during the animation. slide_out and slide_in start from the share that shows now,
 * and timerEvent carries it to 1 or 0. hide_now ends each way in and runs the stored callback,
 * after which the owner takes the content. The splitter changes no size itself but reports the
 * wanted extent, and the new size comes back through set_place.
 */
#include "app/shell/auto_hide_panel.h"

#include "app/shell/frame_look.h"
#include "app/shell/pane_caption.h"
#include "app/view/dpi_provider.h"

#include <QDockWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QTimerEvent>

#include <algorithm>
#include <cmath>

namespace {

// Steps of the animation, about one a frame.
constexpr int animation_step_ms = 15;

}  // namespace

// The lines lie inside rect, so whatever is placed on the sheet must be inset by the same width,
// as lay_out does.
void paint_auto_hide_sheet(QPainter& painter, const QRect& rect, const QPalette& palette,
                           int line) {
    painter.fillRect(rect, palette.color(QPalette::Window));
    const QColor frame = frame_look_colours(palette).tab_border;
    painter.fillRect(edge_strip(rect, DockSide::left, line), frame);
    painter.fillRect(edge_strip(rect, DockSide::right, line), frame);
    painter.fillRect(edge_strip(rect, DockSide::top, line), frame);
    painter.fillRect(edge_strip(rect, DockSide::bottom, line), frame);
}

// The splitter along the sheet's edge on the canvas's side: dragged, it asks
// for the pane's extent that puts the edge under the pointer.
class AutoHidePanel::Splitter : public QWidget {
public:
    Splitter(AutoHidePanel& panel, QWidget* parent) : QWidget(parent), panel(panel) {
        setObjectName(QStringLiteral("AutoHideSplitter"));
    }
    void follow_side() {
        setCursor(is_vertical_side(panel.from_side) ? Qt::SizeHorCursor : Qt::SizeVerCursor);
    }

protected:
    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() != Qt::LeftButton) return;
        // Global coordinates, because the splitter moves with the edge it drags and local ones
        // would shift under the pointer.
        press = event->globalPosition().toPoint();
        // The extent on screen at the press, without the splitter. Each move adds its whole
        // distance from the press to it, so limits applied by the receiver do not build up into an
        // offset.
        pressed_extent = extent_in(across_orientation(panel.from_side), panel.out_place.size()) -
                         panel.splitter_extent();
        dragging = true;
    }
    void mouseMoveEvent(QMouseEvent* event) override {
        if (!dragging || !event->buttons().testFlag(Qt::LeftButton)) return;
        const QPoint moved = event->globalPosition().toPoint() - press;
        // Away from the sheet's side of the frame the pane grows.
        const int across = is_vertical_side(panel.from_side) ? moved.x() : moved.y();
        // On a side that is not leading, a move of -40 is a growth of 40, so a pane pressed at 300
        // asks for 340.
        const int growth = is_leading_side(panel.from_side) ? across : -across;
        if (panel.on_splitter_dragged) panel.on_splitter_dragged(pressed_extent + growth);
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton) dragging = false;
    }

private:
    AutoHidePanel& panel;
    QPoint press;
    int pressed_extent = 0;
    bool dragging = false;
};

// The sheet at its full size: the splitter, and inside a frame line the
// caption and the content.
class AutoHidePanel::Sheet : public QWidget {
public:
    Sheet(AutoHidePanel& panel) : QWidget(&panel), panel(panel) {
        setObjectName(QStringLiteral("AutoHideSheet"));
    }
    // The pane's part: all but the splitter.
    QRect pane_area() const {
        const int across = extent_in(across_orientation(panel.from_side), rect());
        return edge_strip(rect(), panel.from_side, std::max(0, across - panel.splitter_extent()));
    }
    // Reads from_side, the splitter, the caption and the content, so it has to run again when one
    // of these changes, not only on a resize.
    void lay_out() {
        const DockSide canvas = opposite_side(panel.from_side);
        panel.splitter->setGeometry(edge_strip(rect(), canvas, panel.splitter_extent()));
        panel.splitter->follow_side();
        const int line = panel.line_width();
        const QRect inside = pane_area().adjusted(line, line, -line, -line);
        PaneCaption* caption = panel.sheet_caption;
        const int caption_height = caption->sizeHint().height();
        caption->setGeometry(inside.left(), inside.top(), inside.width(), caption_height);
        // Null before the first slide and after take_content, when only the caption and splitter
        // are laid out.
        if (panel.borrowed) {
            panel.borrowed->setGeometry(inside.left(), inside.top() + caption_height,
                                        inside.width(),
                                        std::max(0, inside.height() - caption_height));
        }
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        // The splitter as the frame's splitters between docked panes are.
        painter.fillRect(rect(), palette().color(QPalette::Window));
        paint_auto_hide_sheet(painter, pane_area(), palette(), panel.line_width());
    }
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        lay_out();
    }

private:
    AutoHidePanel& panel;
};

AutoHidePanel::AutoHidePanel(QWidget& frame, PaneCaptionHost& host) : QWidget(&frame) {
    setObjectName(QStringLiteral("AutoHidePanel"));
    // The frame's splitter cursors do not reach through it.
    setCursor(Qt::ArrowCursor);
    sheet = new Sheet(*this);
    splitter = new Splitter(*this, sheet);
    // Its pane is set each time a pane slides out.
    sheet_caption = new PaneCaption(nullptr, host, PaneCaption::Place::slid_out, sheet);
    // Hidden explicitly, since Qt would otherwise show this child together with the frame.
    hide();
}

int AutoHidePanel::line_width() const {
    return scale_px(1, get_window_dpi(window_handle(this)));
}

int AutoHidePanel::splitter_extent() const {
    // Asked from the style for the frame, so it equals the separator between docked panes; at
    // least 1, to leave something to grab.
    return std::max(
        1, style()->pixelMetric(QStyle::PM_DockWidgetSeparatorExtent, nullptr, parentWidget()));
}

void AutoHidePanel::slide_out(QDockWidget& pane, QWidget& content, DockSide side,
                              const QRect& place) {
    // A slide back may be under way. Its callback is dropped, or the content would be taken from
    // the sheet that is coming out.
    when_in = nullptr;
    going_in = false;
    out_pane = &pane;
    borrowed = &content;
    from_side = side;
    out_place = place;
    sheet_caption->set_pane(pane);
    content.setParent(sheet);
    // setParent hides a widget, so it has to be shown again.
    content.show();
    sheet->setGeometry(QRect(QPoint(0, 0), place.size()));
    // Called directly because a sheet of unchanged size gets no resize event, though its side and
    // content may be new.
    sheet->lay_out();
    raise();
    show();
    // Not reset to 0: a pane caught half way back goes out again from where it is.
    start_fraction = shown_fraction;
    if (duration <= 0) {
        show_fraction(1.0);
        return;
    }
    clock.start();
    animation.start(animation_step_ms, this);
    show_fraction(shown_fraction);
}

void AutoHidePanel::slide_in(std::function<void()> done) {
    // Already in, so the callback runs at once and the caller need not tell the two cases apart.
    if (isHidden()) {
        if (done) done();
        return;
    }
    when_in = std::move(done);
    going_in = true;
    start_fraction = shown_fraction;
    if (duration <= 0) {
        hide_now();
        return;
    }
    clock.start();
    animation.start(animation_step_ms, this);
}

void AutoHidePanel::hide_now() {
    animation.stop();
    // The next slide out then starts from the edge.
    shown_fraction = 0;
    going_in = false;
    hide();
    // The callback is cleared before it runs, so a hide_now reached from inside it does not run it
    // twice.
    if (std::function<void()> done = std::exchange(when_in, nullptr)) done();
}

// Keeps the share that shows, so a frame resized during the animation goes on with it at the new
// place.
void AutoHidePanel::set_place(const QRect& place) {
    if (place == out_place) return;
    out_place = place;
    sheet->setGeometry(QRect(QPoint(0, 0), place.size()));
    if (!isHidden()) show_fraction(shown_fraction);
}

// out_pane outlives the loan, so it is the borrowed content that decides whether the sheet stands
// for a pane.
QDockWidget* AutoHidePanel::stood_in_pane() const {
    return borrowed ? out_pane.data() : nullptr;
}

void AutoHidePanel::repaint_pane_caption() {
    sheet_caption->update();
}

// Only lets go of the pointer. The content remains a child of the sheet until the caller gives it
// a new parent.
QWidget* AutoHidePanel::take_content() {
    QWidget* content = borrowed;
    borrowed = nullptr;
    return content;
}

// Clips this widget to the share next to its side. For a left place 306 wide at 0.5, part is 153
// and the inner sheet moves to -153, so its canvas edge leads and the rest follows.
void AutoHidePanel::show_fraction(double shown) {
    shown_fraction = std::clamp(shown, 0.0, 1.0);
    const QRect& place = out_place;
    const bool across_width = is_vertical_side(from_side);
    const int full = across_width ? place.width() : place.height();
    const int part = static_cast<int>(std::lround(full * shown_fraction));
    QRect visible = place;
    QPoint sheet_at(0, 0);
    switch (from_side) {
        case DockSide::left:
            visible.setWidth(part);
            sheet_at.setX(part - full);
            break;
        case DockSide::right:
            visible.setLeft(place.right() + 1 - part);
            // QRect::right() is the last pixel inside, hence the + 1. The inner sheet stays at 0,
            // as its left edge is the one that comes first.
            break;
        case DockSide::top:
            visible.setHeight(part);
            sheet_at.setY(part - full);
            break;
        case DockSide::bottom:
            visible.setTop(place.bottom() + 1 - part);
            break;
    }
    setGeometry(visible);
    sheet->move(sheet_at);
}

void AutoHidePanel::timerEvent(QTimerEvent* event) {
    if (event->timerId() != animation.timerId()) {
        QWidget::timerEvent(event);
        return;
    }
    // Capped at 1, so a late tick still ends exactly on the target. Half way through the time
    // eased is 1 - 0.5 * 0.5 = 0.75.
    const double progress = std::min(1.0, static_cast<double>(clock.elapsed()) / duration);
    // Quick at first, settling gently.
    const double eased = 1.0 - (1.0 - progress) * (1.0 - progress);
    const double target = going_in ? 0.0 : 1.0;
    show_fraction(start_fraction + (target - start_fraction) * eased);
    if (progress < 1.0) return;
    animation.stop();
    // Only the way in ends hidden; hide_now also runs the callback that returns the content.
    if (going_in) hide_now();
}

// The sheet takes every press, move and wheel turn that its children leave,
// so that nothing reaches the frame's splitters below it.
void AutoHidePanel::mousePressEvent(QMouseEvent* event) {
    event->accept();
}
void AutoHidePanel::mouseMoveEvent(QMouseEvent* event) {
    event->accept();
}
void AutoHidePanel::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
}
void AutoHidePanel::mouseDoubleClickEvent(QMouseEvent* event) {
    event->accept();
}
void AutoHidePanel::wheelEvent(QWheelEvent* event) {
    event->accept();
}
