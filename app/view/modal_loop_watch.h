#pragma once

// Tells when the event loop that runs is one that a dialog or a menu has ended.
//
// QDialog::exec and QMenu::exec run a loop of their own that ends when their
// window hides, but only once the round of events it is handing out is over:
// events posted before the hide, and others that the round takes in, still
// come to that loop, before exec has returned and before the code that opened
// the dialog has its result. A message another thread posted then would be
// handled too early: a request that reads the dialog under a closed file
// dialog finds the file not taken yet. (A dialog's modal loop on Windows
// takes no message after EndDialog; the next one goes to the loop that goes on.)
//
// An application event filter sees each dialog and menu window hidden; the
// event dispatcher's signals mark where a round of the event loop ends.

#include <QObject>

class ModalLoopWatch : public QObject {
public:
    // On the user-interface thread, with the application made.
    ModalLoopWatch();
    ~ModalLoopWatch() override;

    ModalLoopWatch(const ModalLoopWatch&) = delete;
    ModalLoopWatch& operator=(const ModalLoopWatch&) = delete;

    // True from the hiding of a dialog or menu window to the end of the round
    // of events it happened in: the loop that window's exec ran returns then.
    // A message handled meanwhile waits for the next round.
    bool loop_ending() const { return window_hidden_this_round; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool window_hidden_this_round = false;
};
