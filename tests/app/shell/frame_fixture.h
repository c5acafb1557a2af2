#pragma once

// A main frame over a fake document with a recording view, as start-up makes
// it, for the shell's widget tests.

#include "app/shell/main_frame.h"
#include "tests/app/shell/shell_test_support.h"

#include <QApplication>

#include <gtest/gtest.h>

struct FrameFixture {
    FrameFixture() : frame(&document, {}) {
        EXPECT_TRUE(frame.create());
        view = new RecordingView();
        view->set_document(&document);
        frame.set_view(view);
        document.set_frame(&frame);
    }
    ~FrameFixture() { document.set_frame(nullptr); }

    // Shows the window, lets it be fitted to its screen as every first window
    // is (the offscreen screen is smaller than the default window), then gives
    // it the size a test wants.
    void show_at(QSize size) {
        frame.show();
        QApplication::processEvents();
        frame.resize(size);
        QApplication::processEvents();
    }

    FakeDocument document;
    CMainFrame frame;
    RecordingView* view = nullptr;
};

// As Qt tells a window that it moved to another screen (with DRAWMERE_DPI_SCALE
// set to that screen's scale); then the events that follow.
inline void screen_changed(QWidget& window) {
    QEvent changed(QEvent::ScreenChangeInternal);
    QApplication::sendEvent(&window, &changed);
    QApplication::processEvents();
}
