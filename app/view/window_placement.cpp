#include "app/view/window_placement.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QObject>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <optional>
#include <utility>

namespace {

// The room Qt's dialogs leave for a frame while no window shows one.
constexpr QMargins unknown_frame(10, 40, 10, 10);

// The frame of a top-level window that is on the screen. The window
// manager frames a window before it maps it, so by the time the window is
// exposed its frame is known, none when there is no window manager.
std::optional<QMargins> known_frame(const QWidget& window) {
    const QWindow* handle = window.windowHandle();
    if (!window.isVisible() || !handle || !handle->isExposed()) return std::nullopt;
    return handle->frameMargins();
}

// Watches a window's native window for its first exposure, runs the fit once
// and goes. A child of the widget, so it goes with it too.
class FramedWatcher : public QObject {
public:
    FramedWatcher(QWidget& window, QWindow& handle, std::function<void()> fit)
        : QObject(&window), native(&handle), fit_once(std::move(fit)) {
        native->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == native && event->type() == QEvent::Expose && native->isExposed()) {
            native->removeEventFilter(this);
            deleteLater();
            if (const std::function<void()> fit = std::exchange(fit_once, {})) fit();
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QWindow* native;
    std::function<void()> fit_once;
};

QRect available_area(const QWidget& window) {
    const QScreen* screen = window.screen();
    if (!screen) screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

}  // namespace

QMargins expected_frame_margins(const QWidget& window) {
    if (const std::optional<QMargins> own = known_frame(*window.window())) return *own;
    // Menus, tips and floating panes are framed otherwise, or not at all.
    for (const QWidget* other : QApplication::topLevelWidgets()) {
        const Qt::WindowType type = other->windowType();
        if (type != Qt::Window && type != Qt::Dialog) continue;
        if (const std::optional<QMargins> theirs = known_frame(*other)) return *theirs;
    }
    return unknown_frame;
}

QRect fitted_within(const QRect& client, const QMargins& frame, const QRect& area) {
    if (!area.isValid()) return client;
    const QSize most = area.size().shrunkBy(frame).expandedTo(QSize(1, 1));
    QRect framed = QRect(client.topLeft(), client.size().boundedTo(most)).marginsAdded(frame);
    if (framed.right() > area.right()) framed.moveRight(area.right());
    if (framed.bottom() > area.bottom()) framed.moveBottom(area.bottom());
    // The title bar last: it is what the window is moved by.
    if (framed.left() < area.left()) framed.moveLeft(area.left());
    if (framed.top() < area.top()) framed.moveTop(area.top());
    return framed.marginsRemoved(frame);
}

QSize room_on_screen(const QWidget& window) {
    const QRect area = available_area(window);
    if (!area.isValid()) return {QWIDGETSIZE_MAX, QWIDGETSIZE_MAX};
    return area.size().shrunkBy(expected_frame_margins(window)).expandedTo(QSize(1, 1));
}

QRect centred_on_parent(const QWidget& dialog, QSize size) {
    const QWidget* parent = dialog.parentWidget() ? dialog.parentWidget()->window() : nullptr;
    const QRect area = available_area(parent ? *parent : dialog);
    const QMargins frame = expected_frame_margins(dialog);
    QRect framed(QPoint(0, 0), size.grownBy(frame));
    framed.moveCenter(parent ? parent->frameGeometry().center() : area.center());
    return fitted_within(framed.marginsRemoved(frame), frame, area);
}

void fit_once_framed(QWidget& window, std::function<void()> fit) {
    QWindow* handle = window.windowHandle();
    if (!handle || !fit) return;
    new FramedWatcher(window, *handle, std::move(fit));
}
