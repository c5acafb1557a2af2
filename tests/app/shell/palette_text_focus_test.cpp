// Keyboard focus between the canvas view and the tool palette while a text
// note is in its edit: a click on the palette leaves the keys with the note,
// keys that arrive while the palette or the floating pane's window has the
// focus still reach it, a click into a colour value box ends the edit keeping
// its text, and without an edit the palette's controls take the focus as
// usual. The application's key filter is installed, as in the program.

#include "app/shell/color_wheel.h"
#include "app/shell/jog_wheel.h"
#include "app/shell/key_filter.h"
#include "app/shell/main_frame.h"
#include "app/shell/right_panel_dlg.h"
#include "app/shell/side_panes.h"
#include "app/shell/tool_palette_rules.h"
#include "app/view/drawmere_doc.h"
#include "app/view/drawmere_view.h"
#include "text/text_note_controller.h"

#include <QApplication>
#include <QComboBox>
#include <QDockWidget>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QSlider>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>

namespace {

class PaletteTextFocusTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(frame.create());
        view = new CDrawmereView();
        view->set_document(&doc);
        frame.set_view(view);
        doc.set_frame(&frame);
        // Tool-state changes reach the view through the frame, as in the program.
        frame.set_main_window(true);
        doc.tool_settings.tool = ToolKind::text;
        frame.resize(1200, 800);
        frame.show();
        frame.activateWindow();
        view->OnInitialUpdate();
        QApplication::processEvents();
        palette = frame.right_pane()->tool_palette();
        ASSERT_NE(palette, nullptr);
        palette->refresh_from_tool_settings();
        qApp->installEventFilter(&filter);
    }
    void TearDown() override {
        qApp->removeEventFilter(&filter);
        doc.set_frame(nullptr);
    }

    void mouse(QWidget* widget, QEvent::Type type, QPoint point) {
        const bool down = type != QEvent::MouseButtonRelease;
        QMouseEvent event(type, QPointF(point), widget->mapToGlobal(QPointF(point)),
                          type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                          down ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(widget, &event);
    }
    void click(QWidget* widget, QPoint point) {
        mouse(widget, QEvent::MouseButtonPress, point);
        mouse(widget, QEvent::MouseButtonRelease, point);
        QApplication::processEvents();
    }
    // Keys as the platform sends them: to the focus widget, else to the active window.
    void press(int key, Qt::KeyboardModifiers modifiers, const QString& text = QString()) {
        QWidget* focus = QApplication::focusWidget();
        if (!focus) focus = QApplication::activeWindow();
        ASSERT_NE(focus, nullptr);
        QKeyEvent event(QEvent::KeyPress, key, modifiers, text);
        QApplication::sendEvent(focus, &event);
    }
    void type(const QString& text) {
        for (const QChar character : text) press(Qt::Key_unknown, Qt::NoModifier, character);
    }
    std::u32string edited_text() const {
        const auto& session = view->text_controller->session;
        return session ? session->buffer.text() : U"<no edit>";
    }
    // A new note at the point in its edit, "Abc" typed into it.
    void start_a_note(QPoint at = QPoint(200, 200)) {
        view->setFocus();
        QApplication::processEvents();
        view->text_pointer_press(at, false, false, false);
        view->text_pointer_release();
        ASSERT_TRUE(view->text_controller && view->text_controller->session);
        type(QStringLiteral("Abc"));
        ASSERT_EQ(edited_text(), U"Abc");
    }
    // A point on the colour wheel's ring, straight below its centre.
    QPoint wheel_ring() const {
        const CColorWheelWnd* wheel = palette->color_wheel();
        const ColorWheelLayout layout =
            compute_color_wheel_layout(wheel->width(), wheel->height(), wheel->hsl().hue, true);
        return (layout.centre + QPointF(0, (layout.inner_radius + layout.outer_radius) / 2))
            .toPoint();
    }

    CDrawmereDoc doc;
    CMainFrame frame{&doc, {}};
    KeyFilter filter{frame};
    CDrawmereView* view = nullptr;
    CRightPanelDlg* palette = nullptr;
};

// While a note is in its edit, a click or a drag on the palette leaves the keys with the note:
// what is typed after it lands in the note.
TEST_F(PaletteTextFocusTest, AClickOnThePaletteLeavesTheKeysWithTheEditedNote) {
    struct Case {
        const char* name;
        std::function<void()> act;
    };
    const auto centre_click = [this](int id) {
        QWidget* control = palette->control(id);
        click(control, control->rect().center());
    };
    const Case cases[] = {
        {"the opacity slider", [&] { centre_click(id_opacity_slider); }},
        {"the text radio", [&] { centre_click(id_text_radio); }},
        {"the sharp-corners box", [&] { centre_click(id_sharp_corners_box); }},
        {"the stabiliser-mode list",
         [&] {
             centre_click(id_stabiliser_mode_list);
             palette->stabiliser_mode_list()->hidePopup();
             QApplication::processEvents();
         }},
        {"a drag of the jog wheel",
         [&] {
             CJogWheel* jog = palette->jog_wheel();
             ASSERT_TRUE(jog->is_enabled());
             mouse(jog, QEvent::MouseButtonPress, QPoint(10, 5));
             mouse(jog, QEvent::MouseMove, QPoint(30, 5));
             mouse(jog, QEvent::MouseButtonRelease, QPoint(30, 5));
         }},
        {"the colour wheel's ring", [&] { click(palette->color_wheel(), wheel_ring()); }},
        {"the help text", [&] { centre_click(id_help_text); }},
    };
    start_a_note();
    if (HasFatalFailure()) return;
    std::u32string typed = U"Abc";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.act();
        EXPECT_EQ(QApplication::focusWidget(), view);
        type(QStringLiteral("x"));
        typed += U'x';
        EXPECT_EQ(edited_text(), typed);
    }
    EXPECT_EQ(doc.tool_settings.tool, ToolKind::text);
    // A real click lets Qt focus a widget with click focus before the press reaches it; the
    // palette and its controls leave that to the palette, which asks about the edit first.
    EXPECT_FALSE(palette->focusPolicy() & Qt::ClickFocus);
    for (int id = id_brush_label; id <= id_help_text; ++id) {
        SCOPED_TRACE(id);
        if (QWidget* control = palette->control(id)) {
            EXPECT_FALSE(control->focusPolicy() & Qt::ClickFocus);
        }
    }
}

// A value box of the colour wheel takes typed digits itself: a click into it takes the focus,
// and the note's edit ends with its text in the drawing; the note stays selected, so the value
// typed colours it. So too when the wheel already had the focus (it came by the window's
// activation, and the keys are on their way back to the view).
TEST_F(PaletteTextFocusTest, AClickIntoAColourValueBoxEndsTheEditKeepingItsText) {
    CColorWheelWnd* wheel = palette->color_wheel();
    for (const bool wheel_focused : {false, true}) {
        SCOPED_TRACE(wheel_focused ? "the wheel had the focus" : "the view had the focus");
        start_a_note(QPoint(200, wheel_focused ? 400 : 200));
        if (HasFatalFailure()) return;
        if (wheel_focused) wheel->setFocus(Qt::ActiveWindowFocusReason);
        const ColorWheelLayout layout =
            compute_color_wheel_layout(wheel->width(), wheel->height(), wheel->hsl().hue, true);
        // The last row: lightness in HSL mode, blue in RGB mode; 200 and 60 change the colour
        // either way.
        const QPoint box(static_cast<int>(layout.box_x) + 21, static_cast<int>(layout.row_y[2]));
        mouse(wheel, QEvent::MouseButtonPress, box);
        EXPECT_FALSE(view->text_controller->session) << "the edit ended at the press";
        mouse(wheel, QEvent::MouseButtonRelease, box);
        QApplication::processEvents();
        EXPECT_EQ(QApplication::focusWidget(), wheel);
        EXPECT_EQ(wheel->typing_row(), 3);
        ASSERT_FALSE(view->text_controller->session) << "the edit ended";
        const uint64_t id = view->text_controller->active_id;
        ASSERT_NE(doc.document->find_text(id), nullptr);
        EXPECT_EQ(doc.document->find_text(id)->text, U"Abc");
        const uint32_t before = doc.document->find_text(id)->argb;
        type(wheel_focused ? QStringLiteral("60") : QStringLiteral("200"));
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(wheel, &enter);
        QApplication::processEvents();
        EXPECT_NE(doc.document->find_text(id)->argb, before) << "the selected note took the colour";
        EXPECT_EQ(QApplication::focusWidget(), wheel) << "nothing took the focus back";
    }
}

// Focus that reaches the palette while a note is in its edit, for any reason but a click into a
// value box (the window activated with the focus last on a control, Tab, the program), goes back
// to the view once that focus change is over: the edit goes on, and the keys typed land in the
// note. The focus moves there and back once each time, no more. Without an edit the focus stays
// where Qt put it.
TEST_F(PaletteTextFocusTest, FocusThatReachesThePaletteDuringAnEditGoesBackToTheView) {
    const std::pair<const char*, QWidget*> targets[] = {
        {"the opacity slider", palette->slider(id_opacity_slider)},
        {"the colour wheel", palette->color_wheel()},
        {"the palette", palette},
    };
    const Qt::FocusReason reasons[] = {Qt::ActiveWindowFocusReason, Qt::OtherFocusReason,
                                       Qt::TabFocusReason};
    start_a_note();
    if (HasFatalFailure()) return;
    int focus_changes = 0;
    const QMetaObject::Connection counting = QObject::connect(
        qApp, &QApplication::focusChanged, [&](QWidget*, QWidget*) { ++focus_changes; });
    std::u32string typed = U"Abc";
    for (const auto& [name, target] : targets) {
        for (const Qt::FocusReason reason : reasons) {
            SCOPED_TRACE(std::string(name) + ", reason " + std::to_string(reason));
            focus_changes = 0;
            target->setFocus(reason);
            ASSERT_EQ(QApplication::focusWidget(), target) << "Qt put it there";
            QApplication::processEvents();
            QApplication::processEvents();
            EXPECT_EQ(QApplication::focusWidget(), view);
            EXPECT_EQ(focus_changes, 2);
            ASSERT_TRUE(view->text_controller->session) << "the edit goes on";
            type(QStringLiteral("x"));
            typed += U'x';
            EXPECT_EQ(edited_text(), typed);
        }
    }
    QObject::disconnect(counting);

    view->end_text_edit(TextEditEnd::commit);
    ASSERT_FALSE(view->text_controller->session);
    for (const auto& [name, target] : targets) {
        SCOPED_TRACE(std::string("without an edit, ") + name);
        target->setFocus(Qt::ActiveWindowFocusReason);
        QApplication::processEvents();
        EXPECT_EQ(QApplication::focusWidget(), target);
    }
}

// The Tools pane floated into a window of its own: activating that window (as a click on it
// does under a window manager) while a note is in its edit gives the keys back to the view, in
// the main window, activated again; without an edit the pane's window keeps the focus.
TEST_F(PaletteTextFocusTest, AFloatingPaneActivatedDuringAnEditGivesTheKeysBack) {
    auto* pane = qobject_cast<QDockWidget*>(frame.right_pane()->parentWidget());
    ASSERT_NE(pane, nullptr);
    pane->setFloating(true);
    pane->show();
    QApplication::processEvents();
    ASSERT_NE(pane->window(), frame.window()) << "a window of its own";
    const auto activate = [](QWidget* window) {
        window->activateWindow();
        for (int round = 0; round < 3; ++round) QApplication::processEvents();
    };

    activate(&frame);
    start_a_note();
    if (HasFatalFailure()) return;
    activate(pane);
    EXPECT_EQ(QApplication::activeWindow(), &frame);
    EXPECT_EQ(QApplication::focusWidget(), view);
    ASSERT_TRUE(view->text_controller->session) << "the edit goes on";
    type(QStringLiteral("de"));
    EXPECT_EQ(edited_text(), U"Abcde");

    view->end_text_edit(TextEditEnd::commit);
    activate(pane);
    EXPECT_EQ(QApplication::activeWindow(), pane);
    EXPECT_TRUE(palette->isAncestorOf(QApplication::focusWidget()) ||
                QApplication::focusWidget() == palette);
    pane->setFloating(false);
}

// A window manager may activate the floating pane's window after the focus went back to the
// view (it finishes the click that activated the pane last), and nothing gives the focus back in
// time: keys that arrive while the pane's window, the palette or one of its controls has the
// focus, before any hand-back could run, still reach the note, floating or docked. The focus then
// goes back to the view, in the main window. Without an edit such keys stay where they are.
TEST_F(PaletteTextFocusTest, KeysThatArriveWhileThePaneHasTheFocusReachTheNote) {
    auto* pane = qobject_cast<QDockWidget*>(frame.right_pane()->parentWidget());
    ASSERT_NE(pane, nullptr);
    struct Case {
        const char* name;
        bool floating;
        QWidget* focus;  // null: the pane's window itself, no control focused
    };
    const Case cases[] = {
        {"floating, the pane's window", true, nullptr},
        {"floating, the opacity slider", true, palette->slider(id_opacity_slider)},
        {"floating, the palette", true, palette},
        {"docked, the opacity slider", false, palette->slider(id_opacity_slider)},
        {"docked, the sharp-corners box", false, palette->control(id_sharp_corners_box)},
    };
    const auto settle = [] {
        for (int round = 0; round < 3; ++round) QApplication::processEvents();
    };
    start_a_note();
    if (HasFatalFailure()) return;
    std::u32string typed = U"Abc";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (pane->isFloating() != c.floating) {
            pane->setFloating(c.floating);
            pane->show();
            frame.activateWindow();
            view->setFocus();
            settle();
        }
        // The focus lands on the pane as the window manager's activation puts it there; the
        // keys come before the events that would give it back.
        if (c.floating) QApplication::setActiveWindow(pane);
        if (c.focus) {
            c.focus->setFocus(Qt::ActiveWindowFocusReason);
        } else if (QWidget* focus = QApplication::focusWidget()) {
            focus->clearFocus();
        }
        ASSERT_NE(QApplication::focusWidget(), view);
        ASSERT_EQ(QApplication::activeWindow(), c.floating ? static_cast<QWidget*>(pane) : &frame);
        type(QStringLiteral("xy"));
        typed += U"xy";
        EXPECT_EQ(edited_text(), typed);
        settle();
        EXPECT_EQ(QApplication::activeWindow(), &frame);
        EXPECT_EQ(QApplication::focusWidget(), view);
        ASSERT_TRUE(view->text_controller->session) << "the edit goes on";
    }
    // Ctrl+Return from the pane ends the edit, as it does in the view.
    QApplication::setActiveWindow(pane);
    press(Qt::Key_Return, Qt::ControlModifier);
    EXPECT_FALSE(view->text_controller->session);
    ASSERT_NE(view->text_controller->active_id, 0u);
    EXPECT_EQ(doc.document->find_text(view->text_controller->active_id)->text, typed);

    // Without an edit a letter typed on the slider stays with it (its own keys work too).
    settle();
    QApplication::setActiveWindow(pane);
    QSlider* opacity = palette->slider(id_opacity_slider);
    opacity->setFocus(Qt::ActiveWindowFocusReason);
    settle();
    EXPECT_EQ(QApplication::focusWidget(), opacity);
    type(QStringLiteral("q"));
    EXPECT_EQ(QApplication::focusWidget(), opacity);
    EXPECT_EQ(doc.document->find_text(view->text_controller->active_id)->text, typed);
    pane->setFloating(false);
}

// A list of the floating pane clicked before a note's edit stays its window's focus: Qt gives
// it the focus again whenever the window manager activates that window. During the edit the list
// passes it to the palette at once, so the keys typed before any hand-back reach the note; and
// where the manager refuses the hand-back and activates the pane's window again, that window's
// focus is the palette, not the list: the keys and Ctrl+Return still reach the note.
TEST_F(PaletteTextFocusTest, AListFocusedBeforeTheEditNeverTakesTheNotesKeys) {
    auto* pane = qobject_cast<QDockWidget*>(frame.right_pane()->parentWidget());
    ASSERT_NE(pane, nullptr);
    pane->setFloating(true);
    pane->show();
    const auto settle = [] {
        for (int round = 0; round < 3; ++round) QApplication::processEvents();
    };
    settle();
    struct Case {
        const char* name;
        QComboBox* list;
        QPoint note;  // where its note starts, clear of the others
    };
    const Case cases[] = {
        {"the Brush list", palette->brush_list(), {200, 200}},
        {"the stabiliser-mode list", palette->stabiliser_mode_list(), {200, 400}},
    };
    for (const auto& [name, list, note] : cases) {
        SCOPED_TRACE(name);
        // Without an edit a click on the list focuses it in the pane's window.
        QApplication::setActiveWindow(pane);
        click(list, list->rect().center());
        list->hidePopup();
        settle();
        ASSERT_EQ(QApplication::focusWidget(), list);
        const int brush = palette->brush_list()->currentIndex();
        const int mode = palette->stabiliser_mode_list()->currentIndex();

        QApplication::setActiveWindow(&frame);
        start_a_note(note);
        if (HasFatalFailure()) return;
        // The manager activates the pane's window, as a click on its slider makes it do; the
        // keys come before the events that would give the focus back.
        QApplication::setActiveWindow(pane);
        EXPECT_NE(QApplication::focusWidget(), list);
        type(QStringLiteral("pq"));
        EXPECT_EQ(edited_text(), U"Abcpq");
        // The hand-back runs, and the manager activates the pane's window again after it.
        settle();
        QApplication::setActiveWindow(pane);
        EXPECT_EQ(QApplication::focusWidget(), palette) << "the window's focus is the palette";
        type(QStringLiteral("r"));
        EXPECT_EQ(edited_text(), U"Abcpqr");
        press(Qt::Key_Return, Qt::ControlModifier);
        EXPECT_FALSE(view->text_controller->session) << "Ctrl+Return ended the edit";
        EXPECT_EQ(palette->brush_list()->currentIndex(), brush) << "the letters chose no brush";
        EXPECT_EQ(palette->stabiliser_mode_list()->currentIndex(), mode);
        settle();
    }
    pane->setFloating(false);
}

// Without an edit the controls take the focus on a click, as they always did, and their keys
// work; the jog wheel, which takes no keys, never takes it.
TEST_F(PaletteTextFocusTest, WithoutAnEditAClickFocusesTheControl) {
    view->setFocus();
    QApplication::processEvents();
    QSlider* opacity = palette->slider(id_opacity_slider);
    click(opacity, opacity->rect().center());
    EXPECT_EQ(QApplication::focusWidget(), opacity);
    const double was = doc.tool_settings.current_opacity();
    QKeyEvent left(QEvent::KeyPress, Qt::Key_Left, Qt::NoModifier);
    QApplication::sendEvent(opacity, &left);
    EXPECT_LT(doc.tool_settings.current_opacity(), was);

    QComboBox* modes = palette->stabiliser_mode_list();
    click(modes, modes->rect().center());
    modes->hidePopup();
    QApplication::processEvents();
    EXPECT_EQ(QApplication::focusWidget(), modes);

    click(palette->color_wheel(), wheel_ring());
    EXPECT_EQ(QApplication::focusWidget(), palette->color_wheel());

    QWidget* help = palette->control(id_help_text);
    click(help, help->rect().center());
    EXPECT_EQ(QApplication::focusWidget(), palette) << "the palette scrolls by keys";

    // A selected note, not in its edit, enables the jog wheel.
    view->ensure_text_controller();
    ASSERT_NE(view->text_controller->create_note({200, 200}, U"Abc", 0), 0u);
    view->setFocus();
    QApplication::processEvents();
    CJogWheel* jog = palette->jog_wheel();
    ASSERT_TRUE(jog->is_enabled());
    click(jog, jog->rect().center());
    EXPECT_EQ(QApplication::focusWidget(), view);
}

}  // namespace
