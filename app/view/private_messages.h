#pragma once

// The program's private window messages, carried by one QEvent type.
//
// A message is a number with two parameters, as the editor's windows always
// exchanged them. Posting goes through QCoreApplication::postEvent, which is
// thread-safe; an event is delivered on the thread of its receiver (for every
// receiver here, the user-interface thread). Other threads post to a relay
// (MessageRelay) that the application keeps alive until those threads are
// joined, never straight to a window that may already be gone.

#include <QEvent>
#include <QObject>
#include <QPointer>

#include <cstdint>
#include <functional>
#include <memory>

inline constexpr unsigned WM_APP = 0x8000;
// Tool or document state changed; wParam 1 while a palette slider is dragged, else 0.
inline constexpr unsigned WM_TOOLSTATE_CHANGED = WM_APP + 0x01;
// Run a task on the user-interface thread (UiTaskEvent carries it).
inline constexpr unsigned WM_RUN_UI_TASK = WM_APP + 0x41;
// Jog-wheel steps to the palette; wParam the signed steps, lParam 1 to commit.
inline constexpr unsigned WM_JOG_STEPS = WM_APP + 0x51;
// Colour-wheel change to the palette; wParam the wheel's control id.
inline constexpr unsigned WM_COLOR_WHEEL_CHANGED = WM_APP + 0x65;
// Captured log text is waiting for the Output pane.
inline constexpr unsigned WM_LOG_TEXT_PENDING = WM_APP + 0x171;

using UiTask = std::function<void()>;

class ModalLoopWatch;

class PrivateMessageEvent : public QEvent {
public:
    PrivateMessageEvent(unsigned message, std::uintptr_t wparam, std::intptr_t lparam);

    // The one event type of every private message, registered on first use.
    static QEvent::Type event_type();

    unsigned message;
    std::uintptr_t wparam;
    std::intptr_t lparam;
};

// WM_RUN_UI_TASK with the task it owns. The task leaves the event only through
// take_task(); an event destroyed before that (never delivered because its
// receiver went away, or refused by the receiver) frees the task unrun.
class UiTaskEvent : public PrivateMessageEvent {
public:
    explicit UiTaskEvent(UiTask task);
    ~UiTaskEvent() override;

    // Moves the task out; empty after the first call.
    UiTask take_task();
    bool holds_task() const { return static_cast<bool>(task); }

private:
    UiTask task;
};

// Posts a private message; false (nothing posted) for a null receiver.
bool post_private_message(QObject* receiver, unsigned message, std::uintptr_t wparam = 0,
                          std::intptr_t lparam = 0);

// Posts WM_RUN_UI_TASK owning `task`; false for a null receiver, the task then
// destroyed unrun.
bool post_ui_task(QObject* receiver, UiTask task);

// Something that handles private messages on the user-interface thread.
class PrivateMessageHandler {
public:
    virtual ~PrivateMessageHandler() = default;
    // The event stays owned by the caller; a UiTaskEvent's task may be taken.
    virtual void handle_private_message(PrivateMessageEvent& event) = 0;
};

// A receiver that lives on the user-interface thread for as long as any other
// thread may post to it, and hands each message to its current handler. With
// no handler (the frame is gone or not made yet) the message is dropped, and a
// task it carries is freed unrun. The handler and the watch are set and
// cleared on the user-interface thread only.
class MessageRelay : public QObject {
public:
    MessageRelay() = default;

    void set_handler(PrivateMessageHandler* handler) { this->handler = handler; }
    PrivateMessageHandler* current_handler() const { return handler; }
    // With a watch, a message that comes while a dialog's or menu's loop ends
    // is posted again, in its order, and handled in the loop that goes on,
    // once the code that opened the dialog has its result.
    void set_loop_watch(const ModalLoopWatch* watch) { loop_watch = watch; }

protected:
    void customEvent(QEvent* event) override;

private:
    PrivateMessageHandler* handler = nullptr;
    const ModalLoopWatch* loop_watch = nullptr;
};
