#include "app/view/modal_loop_watch.h"

#include "app/view/private_messages.h"

#include <QCoreApplication>
#include <QDialog>
#include <QMenu>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// Runs the tasks it is handed and notes every message, in order.
class RunningHandler : public PrivateMessageHandler {
public:
    void handle_private_message(PrivateMessageEvent& event) override {
        if (event.message != WM_RUN_UI_TASK) {
            handled.push_back("message " + std::to_string(event.wparam));
            return;
        }
        if (UiTask task = static_cast<UiTaskEvent&>(event).take_task()) task();
    }
    std::vector<std::string> handled;
};

// A relay whose messages the watch holds back, handing them to a RunningHandler.
struct WatchedRelay {
    WatchedRelay() {
        relay.set_handler(&handler);
        relay.set_loop_watch(&watch);
    }
    ModalLoopWatch watch;
    MessageRelay relay;
    RunningHandler handler;
};

// A kind of window whose exec runs a loop of its own.
struct ModalWindow {
    const char* name;
    std::function<void(QWidget& parent, const std::function<void(QWidget&)>& while_up)> run;
};

// Each runs its window modally, calling `while_up` from the window's loop.
const ModalWindow modal_windows[] = {
    {"dialog",
     [](QWidget& parent, const std::function<void(QWidget&)>& while_up) {
         QDialog dialog(&parent);
         QMetaObject::invokeMethod(
             &dialog, [&] { while_up(dialog); }, Qt::QueuedConnection);
         dialog.exec();
     }},
    {"menu",
     [](QWidget& parent, const std::function<void(QWidget&)>& while_up) {
         QMenu menu(&parent);
         menu.addAction(QStringLiteral("Entry"));
         QMetaObject::invokeMethod(
             &menu, [&] { while_up(menu); }, Qt::QueuedConnection);
         menu.exec(QPoint(10, 10));
     }},
};

// A message queued ahead of the hiding of a modal window (which ends the
// window's loop) is handled in that loop, the window up. The message and
// the task queued behind the hiding, in the same round, wait until exec has
// returned and the code that ran it has gone on, then come in their order.
TEST(ModalLoopWatch, MessagesQueuedBehindTheHidingOfAModalWindowWaitUntilItsExecReturned) {
    for (const ModalWindow& modal : modal_windows) {
        SCOPED_TRACE(modal.name);
        WatchedRelay watched;
        MessageRelay& relay = watched.relay;
        std::vector<std::string>& handled = watched.handler.handled;
        QWidget parent;
        bool exec_returned = false;
        modal.run(parent, [&](QWidget& window) {
            post_ui_task(&relay, [&] {
                handled.push_back("task in loop " +
                                  std::to_string(QThread::currentThread()->loopLevel()) +
                                  (window.isVisible() ? ", window up" : ", window hidden"));
            });
            QMetaObject::invokeMethod(&window, &QWidget::hide, Qt::QueuedConnection);
            post_private_message(&relay, WM_TOOLSTATE_CHANGED, 1);
            post_ui_task(&relay, [&] {
                handled.push_back(exec_returned ? "task after exec" : "task inside exec");
            });
            post_private_message(&relay, WM_TOOLSTATE_CHANGED, 2);
        });
        exec_returned = true;
        EXPECT_EQ(handled, (std::vector<std::string>{"task in loop 1, window up"}));
        QCoreApplication::processEvents();
        EXPECT_EQ(handled, (std::vector<std::string>{"task in loop 1, window up", "message 1",
                                                     "task after exec", "message 2"}));
        EXPECT_FALSE(watched.watch.loop_ending());
    }
}

// A dialog over a dialog: what waits behind the inner one's closing comes in
// the outer one's loop, as soon as the inner exec has returned, not after both.
TEST(ModalLoopWatch, WhatWaitsBehindAnInnerDialogComesInTheOuterDialogsLoop) {
    WatchedRelay watched;
    MessageRelay& relay = watched.relay;
    QWidget parent;
    QDialog outer(&parent);
    bool inner_returned = false;
    int level_run = 0;
    bool outer_up = false;
    QMetaObject::invokeMethod(
        &outer,
        [&] {
            QDialog inner(&outer);
            QMetaObject::invokeMethod(
                &inner,
                [&] {
                    QMetaObject::invokeMethod(&inner, &QDialog::accept, Qt::QueuedConnection);
                    post_ui_task(&relay, [&] {
                        EXPECT_TRUE(inner_returned);
                        level_run = QThread::currentThread()->loopLevel();
                        outer_up = outer.isVisible();
                        outer.accept();
                    });
                },
                Qt::QueuedConnection);
            inner.exec();
            inner_returned = true;
        },
        Qt::QueuedConnection);
    outer.exec();
    EXPECT_EQ(level_run, 1);
    EXPECT_TRUE(outer_up);
}

}  // namespace
