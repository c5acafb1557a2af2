/*
 * Carries numbered messages and tasks through Qt's event queue to a handler. The post functions
 * wrap a message in a heap event that the queue then owns, and MessageRelay hands it on when it is
 * delivered.
 */
#include "app/view/private_messages.h"

#include "app/view/modal_loop_watch.h"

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
    // A moved-from std::function has an unspecified value, so it is cleared explicitly to make
    // holds_task() false.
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
    // This check must come before the static_cast below, which is valid only for this event type.
    if (event->type() != PrivateMessageEvent::event_type()) return;
    if (!handler) return;  // the event's destructor frees any task unrun
    auto& message = *static_cast<PrivateMessageEvent*>(event);
    // Qt deletes the current event after delivery, so a new one is posted. A task has to be moved
    // into it, as copying only the numbers would lose it.
    if (loop_watch && loop_watch->loop_ending()) {
        // Later messages of this round are posted again behind this one.
        if (auto* task = dynamic_cast<UiTaskEvent*>(&message))
            post_ui_task(this, task->take_task());
        else
            post_private_message(this, message.message, message.wparam, message.lparam);
        return;
    }
    handler->handle_private_message(message);
}
