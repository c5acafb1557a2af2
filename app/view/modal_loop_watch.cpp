#include "app/view/modal_loop_watch.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QDialog>
#include <QEvent>
#include <QMenu>
#include <QWidget>

ModalLoopWatch::ModalLoopWatch() {
    QCoreApplication::instance()->installEventFilter(this);
    // Each round of every event loop starts with one of these and, where it
    // may wait, ends with `awake`: a loop asked to end returns before it
    // starts another round.
    if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance(thread())) {
        const auto round_over = [this] { window_hidden_this_round = false; };
        connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, round_over);
        connect(dispatcher, &QAbstractEventDispatcher::awake, this, round_over);
    }
}

ModalLoopWatch::~ModalLoopWatch() {
    if (QCoreApplication* application = QCoreApplication::instance())
        application->removeEventFilter(this);
}

bool ModalLoopWatch::eventFilter(QObject* watched, QEvent* event) {
    // Hidden by the program, not by the window system (a dialog minimised
    // with its owner keeps its loop).
    if (event->type() != QEvent::Hide || event->spontaneous() || !watched->isWidgetType())
        return false;
    auto* window = static_cast<QWidget*>(watched);
    if (window->isWindow() && window->isHidden() &&
        (qobject_cast<QDialog*>(window) || qobject_cast<QMenu*>(window)))
        window_hidden_this_round = true;
    return false;
}
