#include "app/view/private_messages.h"

#include <QCoreApplication>

#include <utility>

PrivateMessageEvent::PrivateMessageEvent(unsigned message, std::uintptr_t wparam,
                                         std::intptr_t lparam)
    : QEvent(event_type()), message(message), wparam(wparam), lparam(lparam) {}

QEvent::Type PrivateMessageEvent::event_type() {
    // registerEventType is thread-safe; the static makes it happen once.
    static const QEvent::Type type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

UiTaskEvent::UiTaskEvent(UiTask task)
    : PrivateMessageEvent(WM_RUN_UI_TASK, 0, 0), task(std::move(task)) {}

UiTaskEvent::~UiTaskEvent() = default;

UiTask UiTaskEvent::take_task() {
    UiTask taken = std::move(task);
    task = nullptr;
    return taken;
}

bool post_private_message(QObject* receiver, unsigned message, std::uintptr_t wparam,
                          std::intptr_t lparam) {
    if (!receiver) return false;
    QCoreApplication::postEvent(receiver, new PrivateMessageEvent(message, wparam, lparam));
    return true;
}

bool post_ui_task(QObject* receiver, UiTask task) {
    if (!receiver) return false;
    QCoreApplication::postEvent(receiver, new UiTaskEvent(std::move(task)));
    return true;
}

void MessageRelay::customEvent(QEvent* event) {
    if (event->type() != PrivateMessageEvent::event_type()) return;
    if (!handler) return;  // the event's destructor frees any task unrun
    handler->handle_private_message(*static_cast<PrivateMessageEvent*>(event));
}
