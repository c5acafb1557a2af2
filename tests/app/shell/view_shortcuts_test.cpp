// The canvas view's shortcuts with real key events in the main window, through
// the application's key filter: typed text stays in text fields, the view
// answers before the accelerator table, a held Space keeps panning across
// auto-repeat, Tab stays with the view, and the Edit accelerators undo and
// redo strokes while a list of the tool palette has the focus.

#include "app/shell/color_wheel.h"
#include "app/shell/color_wheel_geometry.h"
#include "app/shell/key_filter.h"
#include "app/shell/main_frame.h"
#include "app/shell/right_panel_dlg.h"
#include "app/shell/side_panes.h"
#include "app/view/command_ids.h"
#include "app/view/drawmere_doc.h"
#include "app/view/drawmere_view.h"
#include "tests/app/view/drawmere_doc_test_support.h"

#include <QApplication>
#include <QComboBox>
#include <QDockWidget>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>

#include <gtest/gtest.h>

namespace {

struct ShortcutFixture {
    // With `real_undo` undo and redo act on the drawing; otherwise they are counted.
    explicit ShortcutFixture(bool real_undo = false) : frame(&doc, {}), filter(frame) {
        EXPECT_TRUE(frame.create());
        doc.set_frame(&frame);
        view = new CDrawmereView();
        view->set_document(&doc);
        frame.set_view(view);
        view->OnInitialUpdate();
        if (!real_undo)
            view->operations.undo_redo = [this](bool redo) { ++(redo ? redos : undos); };
        view->operations.zoom_in = [this] { ++zoom_ins; };
        line = new QLineEdit(frame.pane(ID_VIEW_RIGHT_PANEL)->widget());
        // Room for the canvas beside the panes: undo and redo apply at once
        // only to what the canvas shows.
        frame.resize(760, 560);
        frame.show();
        frame.activateWindow();
        QApplication::processEvents();
        qApp->installEventFilter(&filter);
        view->setFocus();
        QApplication::processEvents();
        EXPECT_GT(view->width(), 0) << "the canvas has room";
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

    // Gives the focus to `widget` as a click would.
    void focus(QWidget* widget) {
        widget->setFocus(Qt::MouseFocusReason);
        QApplication::processEvents();
    }
    CRightPanelDlg& palette() { return *frame.right_pane()->tool_palette(); }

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

TEST(ViewShortcuts, EditKeysUndoAndRedoStrokesWhileAPaletteListHasTheFocus) {
    ShortcutFixture fixture(true);
    tarnwick::Document& drawing = *fixture.doc.document;
    const auto visible = [&](int32_t id) {
        return tarnwick::Document::stroke_with_id(&drawing, id)->visible;
    };
    ToolSettings& tools = fixture.doc.tool_settings;
    QComboBox* brushes = fixture.palette().brush_list();
    QComboBox* stabiliser_modes = fixture.palette().stabiliser_mode_list();

    struct Step {
        const char* name;
        QComboBox* list;
        int key;
        Qt::KeyboardModifiers modifiers;
        bool stroke_visible;
    };
    const Step steps[] = {
        {"Ctrl+Z in the Brush list", brushes, Qt::Key_Z, Qt::ControlModifier, false},
        {"Ctrl+Y in the Brush list", brushes, Qt::Key_Y, Qt::ControlModifier, true},
        {"Alt+Backspace in the Brush list", brushes, Qt::Key_Backspace, Qt::AltModifier, false},
        {"Ctrl+Y in the stabiliser-mode list", stabiliser_modes, Qt::Key_Y, Qt::ControlModifier,
         true},
        {"Ctrl+Z in the stabiliser-mode list", stabiliser_modes, Qt::Key_Z, Qt::ControlModifier,
         false},
    };
    const int32_t kept = drawmere_doc_testing::add_test_stroke(&drawing, 0.0);
    const int32_t last = drawmere_doc_testing::add_test_stroke(&drawing, 20.0);
    ASSERT_GT(kept, 0);
    ASSERT_GT(last, 0);
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        fixture.focus(step.list);
        ASSERT_EQ(QApplication::focusWidget(), step.list);
        fixture.click(step.key, step.modifiers, QString());
        EXPECT_EQ(visible(last), step.stroke_visible);
        EXPECT_TRUE(visible(kept));
        EXPECT_EQ(QApplication::focusWidget(), step.list);
    }

    // Picking a brush from the list leaves the focus there; Ctrl+Z still undoes.
    fixture.focus(brushes);
    brushes->setCurrentIndex(brushes->findText(QStringLiteral("Marker")));
    ASSERT_EQ(tools.preset, 2);
    fixture.click(Qt::Key_Z, Qt::ControlModifier, QString());
    EXPECT_FALSE(visible(kept));

    // Letters and digits stay with the list: "h" picks the Hard brush by its
    // first letter, and "e" and "9" do not reach the view (the eraser, the
    // build-up brush).
    fixture.click(Qt::Key_H, Qt::NoModifier, "h");
    EXPECT_EQ(brushes->currentText(), "Hard brush");
    EXPECT_EQ(tools.preset, 6);
    fixture.click(Qt::Key_E, Qt::NoModifier, "e");
    fixture.click(Qt::Key_9, Qt::NoModifier, "9");
    EXPECT_EQ(tools.tool, ToolKind::pen);
    EXPECT_EQ(tools.preset, 6);
}

TEST(ViewShortcuts, CtrlZUndoesWhileAPaletteListIsDroppedDown) {
    ShortcutFixture fixture(true);
    tarnwick::Document& drawing = *fixture.doc.document;
    const int32_t id = drawmere_doc_testing::add_test_stroke(&drawing, 0.0);
    ASSERT_GT(id, 0);
    QComboBox* brushes = fixture.palette().brush_list();
    fixture.focus(brushes);
    brushes->showPopup();
    QApplication::processEvents();
    QWidget* focus = QApplication::focusWidget();
    ASSERT_NE(focus, nullptr);
    ASSERT_NE(focus->window(), &fixture.frame) << "the dropped list is a window of its own";

    fixture.click(Qt::Key_Z, Qt::ControlModifier, QString());
    EXPECT_FALSE(tarnwick::Document::stroke_with_id(&drawing, id)->visible);
    brushes->hidePopup();
}

TEST(ViewShortcuts, CtrlZStaysWithTheColourWheelWhileItTakesTypedText) {
    ShortcutFixture fixture(true);
    tarnwick::Document& drawing = *fixture.doc.document;
    const int32_t id = drawmere_doc_testing::add_test_stroke(&drawing, 0.0);
    ASSERT_GT(id, 0);
    CColorWheelWnd& wheel = *fixture.palette().color_wheel();
    ASSERT_TRUE(wheel.isVisible());

    // A click on the first value box starts typing there.
    const ColorWheelLayout layout =
        compute_color_wheel_layout(wheel.width(), wheel.height(), wheel.hsl().hue, false);
    const QPointF box(layout.box_x + layout.box_width / 2, layout.row_y[0]);
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        QMouseEvent event(type, box, wheel.mapToGlobal(box), Qt::LeftButton,
                          type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                          Qt::NoModifier);
        QApplication::sendEvent(&wheel, &event);
    }
    QApplication::processEvents();
    ASSERT_EQ(QApplication::focusWidget(), &wheel);
    ASSERT_NE(wheel.typing_row(), 0);

    fixture.click(Qt::Key_Z, Qt::ControlModifier, QString());
    EXPECT_TRUE(tarnwick::Document::stroke_with_id(&drawing, id)->visible);
    EXPECT_NE(wheel.typing_row(), 0);

    // Once typing ends the wheel is no text field, and Ctrl+Z undoes again.
    fixture.click(Qt::Key_Escape, Qt::NoModifier, QString());
    ASSERT_EQ(wheel.typing_row(), 0);
    fixture.click(Qt::Key_Z, Qt::ControlModifier, QString());
    EXPECT_FALSE(tarnwick::Document::stroke_with_id(&drawing, id)->visible);
}

}  // namespace
