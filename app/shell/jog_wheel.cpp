#include "app/shell/jog_wheel.h"

#include "app/view/dpi_provider.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

int rounded(double value) {
    return static_cast<int>(std::lround(value));
}

// Vertical shading of the drum: brightest in the middle column, darker
// towards both edges, with a slight blue cast.
void paint_drum_shading(QPainter& painter, const QRect& drum, bool enabled) {
    if (drum.height() <= 0) return;
    const int columns = std::max(drum.width(), 1);
    const double brightest = enabled ? 252.0 : 240.0;
    for (int i = 0; i < columns; ++i) {
        const double offset = static_cast<double>(i) / columns * 2.0 - 1.0;
        const int value =
            std::clamp(rounded(((1.0 - 0.55 * offset * offset) * 0.2 + 0.8) * brightest), 0, 255);
        painter.fillRect(QRect(drum.left() + i, drum.top(), 1, drum.height()),
                         QColor(value, value, std::min(value + 2, 255)));
    }
}

void paint_frame(QPainter& painter, const QRect& rect, const QColor& color) {
    if (rect.width() <= 0 || rect.height() <= 0) return;
    painter.fillRect(QRect(rect.left(), rect.top(), rect.width(), 1), color);
    painter.fillRect(QRect(rect.left(), rect.bottom(), rect.width(), 1), color);
    painter.fillRect(QRect(rect.left(), rect.top(), 1, rect.height()), color);
    painter.fillRect(QRect(rect.right(), rect.top(), 1, rect.height()), color);
}

}  // namespace

QRect jog_drum_rect(const QRect& client, double scale) {
    const int margin = std::max(rounded(2.0 * scale), 1);
    return client.adjusted(0, margin, 0, -margin);
}

int jog_pixels_per_step(double scale) {
    return std::max(rounded(8.0 * scale), 2);
}

std::vector<JogRidge> jog_wheel_ridges(const QRect& drum, double drum_position, bool enabled,
                                       double scale) {
    std::vector<JogRidge> ridges;
    // Half the drum's width is its radius; the left and right edges are the
    // drum's silhouette. Rectangle edges here are exclusive on the right.
    const int drum_left = drum.left();
    const int drum_right = drum.left() + drum.width();
    const double radius = std::max(drum.width() * 0.5, 1.0);
    const double centre_x = drum_left + radius;
    const int pitch = std::max(rounded(9.0 * scale), 3);
    const long long half_count = std::max(std::lround(radius * std::numbers::pi / pitch), 6L);
    const double angle_step = std::numbers::pi / static_cast<double>(half_count);
    const int inset_base = std::max(rounded(3.0 * scale), 1);
    const long long nearest = std::llrint(std::nearbyint(drum_position));

    for (long long k = nearest + half_count; k >= nearest - half_count; --k) {
        const double angle = (drum_position - static_cast<double>(k)) * angle_step;
        const double facing = std::cos(angle);
        if (facing <= 0.05) continue;
        const int x = rounded(std::sin(angle) * radius + centre_x);
        if (!(drum_left < x && x < drum_right - 1)) continue;
        JogRidge ridge;
        ridge.x = x;
        ridge.major = ((k % 5) + 5) % 5 == 0;
        int grey = ridge.major ? rounded(190.0 - 130.0 * facing) : rounded(214.0 - 96.0 * facing);
        grey = enabled ? std::clamp(grey, 60, 235) : std::clamp(grey + 34, 150, 240);
        ridge.grey = grey;
        ridge.pen_width = (ridge.major && facing > 0.5) ? std::max(rounded(scale), 1) : 1;
        if (ridge.major)
            ridge.inset = 1;
        else
            ridge.inset = facing > 0.75 ? std::max(inset_base - 1, 1) : inset_base;
        ridges.push_back(ridge);
    }
    return ridges;
}

void paint_jog_wheel(QPainter& painter, const QRect& client, const QColor& face,
                     double drum_position, bool enabled, double scale) {
    painter.fillRect(client, face);
    const QRect drum = jog_drum_rect(client, scale);
    paint_drum_shading(painter, drum, enabled);
    paint_frame(painter, drum, enabled ? QColor(120, 132, 148) : QColor(190, 190, 190));
    for (const JogRidge& ridge : jog_wheel_ridges(drum, drum_position, enabled, scale)) {
        // A line from top + inset to bottom - inset, the end point excluded,
        // centred on its column when it is wider than one pixel.
        const int top = drum.top() + ridge.inset;
        const int length = drum.top() + drum.height() - ridge.inset - top;
        if (length <= 0) continue;
        const QColor color(ridge.grey, std::min(ridge.grey + 6, 255),
                           std::min(ridge.grey + 14, 255));
        painter.fillRect(QRect(ridge.x - ridge.pen_width / 2, top, ridge.pen_width, length), color);
    }
}

CJogWheel::CJogWheel(QWidget* parent) : QWidget(parent) {
    // The whole client is painted on every paint; Qt's backing store
    // double-buffers it.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setProperty("control_id", control_id);
    update_cursor();
}

CJogWheel::~CJogWheel() {
    // The application's filter list must not keep a wheel that goes mid-drag.
    if (dragging && qApp) qApp->removeEventFilter(this);
}

void CJogWheel::set_steps_handler(StepsHandler handler) {
    steps_handler = std::move(handler);
}

void CJogWheel::set_drag_lost_handler(DragLostHandler handler) {
    drag_lost_handler = std::move(handler);
}

void CJogWheel::set_enabled(bool enable) {
    if (enable == enabled) return;
    enabled = enable;
    update_cursor();
    update();
    // The drag ends here: a disabled wheel takes no more pointer input, so
    // its release would never come. No commit is sent.
    if (!enabled) lose_drag();
}

void CJogWheel::set_steps(int count) {
    const int old = steps;
    steps = count;
    if (!dragging) {
        drum_position = count;
        update();
    } else if (count != old) {
        update();
    }
}

double CJogWheel::pixel_scale() const {
    return get_window_dpi(window_handle(this)) / 96.0;
}

void CJogWheel::send_steps(int delta, bool committed) {
    if (steps_handler) steps_handler(delta, committed);
}

void CJogWheel::set_dragging(bool drag) {
    if (drag == dragging) return;
    dragging = drag;
    // Qt's implicit grab sends every move of a drag here; a move without the
    // button, which only mouse tracking delivers, means the release went elsewhere.
    setMouseTracking(drag);
    if (drag) {
        qApp->installEventFilter(this);
    } else {
        qApp->removeEventFilter(this);
    }
}

bool CJogWheel::stop_lost_drag() {
    if (!dragging) return false;
    set_dragging(false);
    // No commit: the drum goes back to the owner's count.
    drum_position = steps;
    update();
    return true;
}

void CJogWheel::lose_drag() {
    if (stop_lost_drag()) tell_drag_lost();
}

void CJogWheel::tell_drag_lost() {
    if (drag_lost_handler) drag_lost_handler();
}

bool CJogWheel::release_gone() {
    return QApplication::activePopupWidget() || !(QGuiApplication::mouseButtons() & Qt::LeftButton);
}

void CJogWheel::update_cursor() {
    setCursor(enabled ? Qt::SizeHorCursor : Qt::ArrowCursor);
}

bool CJogWheel::event(QEvent* event) {
    switch (event->type()) {
        case QEvent::WindowBlocked:
            // A modal window takes the pointer from Qt's implicit grab: the
            // release goes to the modal window or nowhere.
            lose_drag();
            break;
        case QEvent::Leave:
        case QEvent::Enter:
        case QEvent::WindowDeactivate:
            // Qt holds back crossings while the grab lasts; one during a drag
            // comes when a popup took the pointer, or when the pointer comes
            // back after a release the wheel never saw. A window that loses
            // its activation keeps the grab while the button is down (the
            // release still comes here), so only a release already gone ends
            // the drag.
            if (dragging && release_gone()) lose_drag();
            break;
        default:
            break;
    }
    return QWidget::event(event);
}

bool CJogWheel::eventFilter(QObject* watched, QEvent* event) {
    // A popup (a context menu, a menu of the menu bar, a list's drop-down)
    // grabs the pointer when it shows, wherever it was opened from, and takes
    // the release with it.
    if (dragging && event->type() == QEvent::Show && watched->isWidgetType()) {
        const auto* widget = static_cast<const QWidget*>(watched);
        if (widget->isWindow() && widget->windowType() == Qt::Popup) lose_drag();
    }
    return QWidget::eventFilter(watched, event);
}

void CJogWheel::hideEvent(QHideEvent* event) {
    // A hidden wheel gets no release (another tool's controls took its place,
    // or its window closed). The owner hears of it once the hide is done: a
    // wheel is also hidden while the windows around it are being destroyed,
    // and then the posted call goes with the wheel.
    if (stop_lost_drag()) {
        QMetaObject::invokeMethod(this, &CJogWheel::tell_drag_lost, Qt::QueuedConnection);
    }
    QWidget::hideEvent(event);
}

void CJogWheel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paint_jog_wheel(painter, rect(), palette().color(QPalette::Button), drum_position, enabled,
                    pixel_scale());
}

void CJogWheel::mousePressEvent(QMouseEvent* event) {
    if (!enabled || event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    // A drag still running lost its release where the wheel could not tell;
    // it ends before the new one starts.
    lose_drag();
    // Qt's implicit grab keeps the pointer with this widget until release.
    drag_start_position = drum_position;
    set_dragging(true);
    drag_start_x = event->position().toPoint().x();
    sent_steps = 0;
}

void CJogWheel::mouseMoveEvent(QMouseEvent* event) {
    if (!dragging) {
        event->ignore();
        return;
    }
    if (!(event->buttons() & Qt::LeftButton)) {
        // The button went up where the wheel did not see it.
        lose_drag();
        event->ignore();
        return;
    }
    const int pixels_per_step = jog_pixels_per_step(pixel_scale());
    const double travelled =
        static_cast<double>(event->position().toPoint().x() - drag_start_x) / pixels_per_step;
    drum_position = drag_start_position + travelled;
    update();
    const int whole = static_cast<int>(std::trunc(travelled));
    if (whole != sent_steps) {
        const int delta = whole - sent_steps;
        sent_steps = whole;
        send_steps(delta, false);
    }
}

void CJogWheel::mouseReleaseEvent(QMouseEvent* event) {
    if (!dragging || event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    set_dragging(false);
    // The drum settles on the count the owner reported, not where the pointer
    // let go.
    drum_position = steps;
    update();
    send_steps(0, true);
}

void CJogWheel::wheelEvent(QWheelEvent* event) {
    // A disabled wheel leaves the event to its parents (the palette scrolls).
    if (!enabled) {
        event->ignore();
        return;
    }
    const int notches = event->angleDelta().y() / 120;
    if (notches != 0) send_steps(notches, true);
    event->accept();
}
