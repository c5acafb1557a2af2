// The canvas view's shortcuts with real key events in the main window, through
// the application's key filter: typed text stays in text fields, the view
// answers before the accelerator table, a held Space keeps panning across
// auto-repeat, and Tab stays with the view.

#include "app/shell/key_filter.h"
#include "app/shell/main_frame.h"
#include "app/view/command_ids.h"
#include "app/view/drawmere_doc.h"
#include "app/view/drawmere_view.h"

#include <QApplication>
#include <QDockWidget>
#include <QKeyEvent>
#include <QLineEdit>

#include <gtest/gtest.h>

namespace {

struct ShortcutFixture {
    ShortcutFixture() : frame(&doc, {}), filter(frame) {
        EXPECT_TRUE(frame.create());
        doc.set_frame(&frame);
        view = new CDrawmereView();
        view->set_document(&doc);
        frame.set_view(view);
        view->OnInitialUpdate();
        view->operations.undo_redo = [this](bool redo) { ++(redo ? redos : undos); };
        view->operations.zoom_in = [this] { ++zoom_ins; };
        line = new QLineEdit(frame.pane(ID_VIEW_RIGHT_PANEL)->widget());
        frame.show();
        frame.activateWindow();
        QApplication::processEvents();
        qApp->installEventFilter(&filter);
        view->setFocus();
        QApplication::processEvents();
    }
    ~ShortcutFixture() {
        qApp->removeEventFilter(&filter);
        doc.set_frame(nullptr);
    }

    // A key event to the focus widget, as the platform sends it.
    void send(QEvent::Type type, int key, Qt::KeyboardModifiers modifiers, const QString& text,
              bool auto_repeat = false) {
        QWidget* focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr);
        QKeyEvent event(type, key, modifiers, text, auto_repeat);
        QApplication::sendEvent(focus, &event);
    }
    void click(int key, Qt::KeyboardModifiers modifiers, const QString& text) {
        send(QEvent::KeyPress, key, modifiers, text);
        send(QEvent::KeyRelease, key, modifiers, text);
    }

    CDrawmereDoc doc;
    CMainFrame frame;
    KeyFilter filter;
    CDrawmereView* view = nullptr;
    QLineEdit* line = nullptr;
    int undos = 0;
    int redos = 0;
    int zoom_ins = 0;
};

TEST(ViewShortcuts, RealKeysReachTheViewOnceAndStayTextInTextFields) {
    ShortcutFixture fixture;
    ASSERT_EQ(QApplication::focusWidget(), fixture.view);
    ToolSettings& tools = fixture.doc.tool_settings;

    fixture.click(Qt::Key_9, Qt::NoModifier, "9");
    EXPECT_EQ(tools.preset, 4);
    // Shift+1 arrives as '!' and still selects the first preset.
    fixture.click(Qt::Key_Exclam, Qt::ShiftModifier, "!");
    EXPECT_EQ(tools.preset, 0);
    fixture.click(Qt::Key_E, Qt::NoModifier, "e");
    EXPECT_EQ(tools.tool, ToolKind::eraser);
    // An unshifted "=" is the plus key.
    fixture.click(Qt::Key_Equal, Qt::NoModifier, "=");
    EXPECT_EQ(fixture.zoom_ins, 1);
    // The view answers before the accelerator table: one undo, not two.
    fixture.click(Qt::Key_Z, Qt::ControlModifier, QString());
    EXPECT_EQ(fixture.undos, 1);
    fixture.click(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier, QString());
    EXPECT_EQ(fixture.redos, 1);
    EXPECT_EQ(fixture.undos, 1);

    // Tab stays with the view.
    fixture.click(Qt::Key_Tab, Qt::NoModifier, "\t");
    EXPECT_EQ(QApplication::focusWidget(), fixture.view);

    // Digits typed into a text field stay text.
    fixture.line->setFocus();
    QApplication::processEvents();
    ASSERT_EQ(QApplication::focusWidget(), fixture.line);
    fixture.click(Qt::Key_2, Qt::NoModifier, "2");
    fixture.click(Qt::Key_B, Qt::NoModifier, "b");
    EXPECT_EQ(fixture.line->text(), "2b");
    EXPECT_EQ(tools.preset, 0);
    EXPECT_EQ(tools.tool, ToolKind::eraser);
}

TEST(ViewShortcuts, HeldSpaceKeepsPanningAcrossAutoRepeat) {
    ShortcutFixture fixture;
    ASSERT_EQ(QApplication::focusWidget(), fixture.view);
    fixture.send(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, " ");
    EXPECT_TRUE(fixture.view->space_pan);
    for (int repeat = 0; repeat < 3; ++repeat) {
        fixture.send(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, " ", true);
        EXPECT_TRUE(fixture.view->space_pan) << repeat;
        fixture.send(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, " ", true);
        EXPECT_TRUE(fixture.view->space_pan) << repeat;
    }
    EXPECT_EQ(fixture.view->cursor().shape(), Qt::SizeAllCursor);
    fixture.send(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, " ");
    EXPECT_FALSE(fixture.view->space_pan);
}

}  // namespace
