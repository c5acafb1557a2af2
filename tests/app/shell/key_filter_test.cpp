#include "app/shell/key_filter.h"

#include "app/shell/main_frame.h"
#include "app/view/command_ids.h"
#include "app/view/key_state.h"
#include "app/view/virtual_keys.h"
#include "tests/app/shell/shell_test_support.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDockWidget>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QTextEdit>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <map>

namespace {

TEST(KeyFilter, AcceleratorTable) {
    struct Case {
        const char* name;
        int virtual_key;
        bool ctrl, shift, alt;
        int command;
    };
    const Case cases[] = {
        {"Ctrl+N", 'N', true, false, false, ID_FILE_NEW},
        {"Ctrl+O", 'O', true, false, false, ID_FILE_OPEN},
        {"Ctrl+S", 'S', true, false, false, ID_FILE_SAVE},
        {"Ctrl+Z", 'Z', true, false, false, ID_EDIT_UNDO},
        {"Ctrl+Y", 'Y', true, false, false, ID_EDIT_REDO},
        {"Ctrl+X", 'X', true, false, false, ID_EDIT_CUT},
        {"Ctrl+C", 'C', true, false, false, ID_EDIT_COPY},
        {"Ctrl+V", 'V', true, false, false, ID_EDIT_PASTE},
        {"Alt+Backspace", VK_BACK, false, false, true, ID_EDIT_UNDO},
        {"Shift+Delete", VK_DELETE, false, true, false, ID_EDIT_CUT},
        {"Ctrl+Insert", VK_INSERT, true, false, false, ID_EDIT_COPY},
        {"Shift+Insert", VK_INSERT, false, true, false, ID_EDIT_PASTE},
        {"F6", VK_F6, false, false, false, ID_NEXT_PANE},
        {"Shift+F6", VK_F6, false, true, false, ID_PREV_PANE},
        {"N alone", 'N', false, false, false, 0},
        {"Ctrl+Shift+S", 'S', true, true, false, 0},
        {"Ctrl+Alt+Z", 'Z', true, false, true, 0},
        {"Ctrl+R belongs to the view", 'R', true, false, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(accelerator_command(c.virtual_key, c.ctrl, c.shift, c.alt), c.command);
    }
}

TEST(KeyFilter, WidgetsThatTakeTyping) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* line = new QLineEdit(&window);
    auto* read_only_line = new QLineEdit(&window);
    read_only_line->setReadOnly(true);
    auto* text = new QTextEdit(&window);
    auto* read_only_plain = new QPlainTextEdit(&window);
    read_only_plain->setReadOnly(true);
    auto* combo = new QComboBox(&window);
    combo->addItems({"a", "b"});
    auto* editable_combo = new QComboBox(&window);
    editable_combo->setEditable(true);
    auto* spin = new QSpinBox(&window);
    auto* typing_box = new QWidget(&window);
    auto* typing_child = new QWidget(typing_box);
    auto* plain = new QWidget(&window);
    for (QWidget* widget :
         std::initializer_list<QWidget*>{line, read_only_line, text, read_only_plain, combo,
                                         editable_combo, spin, typing_box, plain})
        layout->addWidget(widget);

    struct Case {
        const char* name;
        QWidget* focus;
        bool takes;
    };
    const Case cases[] = {
        {"line edit", line, true},
        {"read-only line edit", read_only_line, true},
        {"text edit's viewport parent", text, true},
        {"read-only plain text edit", read_only_plain, true},
        {"combo box", combo, true},
        {"combo box's list", combo->view(), true},
        {"editable combo's line edit", editable_combo->lineEdit(), true},
        {"spin box's line edit", spin->findChild<QLineEdit*>(), true},
        {"plain widget", plain, false},
        {"the window", &window, false},
        {"nothing", nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(focus_takes_typing(c.focus), c.takes);
    }
    EXPECT_FALSE(focus_takes_typing(typing_child));
    typing_box->setProperty("drawmere_typing", true);
    EXPECT_TRUE(focus_takes_typing(typing_box));
    EXPECT_TRUE(focus_takes_typing(typing_child));
    typing_box->setProperty("drawmere_typing", false);
    EXPECT_FALSE(focus_takes_typing(typing_box));
}

class CountingTarget : public CommandTarget {
public:
    bool has_command(int id) const override {
        return id == ID_FILE_NEW || id == ID_EDIT_UNDO || id == ID_FILE_SAVE;
    }
    void on_command(int id) override { ++runs[id]; }
    std::map<int, int> runs;
};

// The frame with a view, a line edit in the Tools pane and the filter, as
// the application installs it.
struct KeyFixture {
    KeyFixture() : frame(&document, {&target}), filter(frame) {
        EXPECT_TRUE(frame.create());
        view = new RecordingView();
        view->setFocusPolicy(Qt::StrongFocus);
        view->set_document(&document);
        frame.set_view(view);
        line = new QLineEdit(frame.pane(ID_VIEW_RIGHT_PANEL)->widget());
        frame.show();
        frame.activateWindow();
        QApplication::processEvents();
        qApp->installEventFilter(&filter);
    }
    ~KeyFixture() { qApp->removeEventFilter(&filter); }

    // Sends a key to the focus widget as the platform would.
    void type(QEvent::Type type, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
              const QString& text = QString(), bool auto_repeat = false) {
        QWidget* focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr);
        QKeyEvent event(type, key, modifiers, text, auto_repeat);
        QApplication::sendEvent(focus, &event);
    }
    void press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
               const QString& text = QString()) {
        type(QEvent::KeyPress, key, modifiers, text);
    }

    FakeDocument document;
    CountingTarget target;
    CMainFrame frame;
    KeyFilter filter;
    RecordingView* view = nullptr;
    QLineEdit* line = nullptr;
};

TEST(KeyFilter, KeysGoToTheViewUnlessATextFieldHasTheFocus) {
    KeyFixture fixture;
    fixture.view->setFocus();
    QApplication::processEvents();
    ASSERT_EQ(QApplication::focusWidget(), fixture.view);

    fixture.press(Qt::Key_1, Qt::NoModifier, "1");
    fixture.type(QEvent::KeyRelease, Qt::Key_1, Qt::NoModifier, "1");
    fixture.press(Qt::Key_BraceLeft, Qt::ShiftModifier, "{");
    fixture.press(Qt::Key_Plus, Qt::KeypadModifier, "+");
    ASSERT_EQ(fixture.view->keys.size(), 4u);
    EXPECT_EQ(fixture.view->keys[0].virtual_key, '1');
    EXPECT_TRUE(fixture.view->keys[0].down);
    EXPECT_FALSE(fixture.view->keys[1].down);
    EXPECT_EQ(fixture.view->keys[2].virtual_key, VK_OEM_4);
    EXPECT_EQ(fixture.view->keys[3].virtual_key, VK_ADD);

    // Auto-repeat: presses reach the view, the releases between them do not.
    fixture.view->keys.clear();
    fixture.type(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, " ", false);
    fixture.type(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, " ", true);
    fixture.type(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, " ", true);
    fixture.type(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, " ", false);
    ASSERT_EQ(fixture.view->keys.size(), 3u);
    EXPECT_TRUE(fixture.view->keys[0].down);
    EXPECT_TRUE(fixture.view->keys[1].down);
    EXPECT_TRUE(fixture.view->keys[1].auto_repeat);
    EXPECT_FALSE(fixture.view->keys[2].down);

    // Digits typed into a text field stay text.
    fixture.view->keys.clear();
    fixture.line->setFocus();
    QApplication::processEvents();
    ASSERT_EQ(QApplication::focusWidget(), fixture.line);
    fixture.press(Qt::Key_4, Qt::NoModifier, "4");
    fixture.press(Qt::Key_2, Qt::NoModifier, "2");
    EXPECT_EQ(fixture.line->text(), "42");
    EXPECT_TRUE(fixture.view->keys.empty());
}

TEST(KeyFilter, AcceleratorsRunWhenTheViewLeavesTheKeyAndOnlyFileKeysInTextFields) {
    KeyFixture fixture;
    fixture.view->takes_keys = false;
    fixture.view->setFocus();
    QApplication::processEvents();
    fixture.press(Qt::Key_Z, Qt::ControlModifier);
    fixture.press(Qt::Key_N, Qt::ControlModifier);
    fixture.type(QEvent::KeyRelease, Qt::Key_N, Qt::ControlModifier);  // releases run nothing
    EXPECT_EQ(fixture.target.runs[ID_EDIT_UNDO], 1);
    EXPECT_EQ(fixture.target.runs[ID_FILE_NEW], 1);

    // A view that takes the key keeps it from the accelerators: one undo, not two.
    fixture.view->takes_keys = true;
    fixture.press(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(fixture.target.runs[ID_EDIT_UNDO], 1);

    fixture.line->setFocus();
    QApplication::processEvents();
    fixture.line->setText("abc");
    fixture.press(Qt::Key_Z, Qt::ControlModifier);  // the field's own undo
    fixture.press(Qt::Key_S, Qt::ControlModifier);
    fixture.press(Qt::Key_N, Qt::ControlModifier);
    EXPECT_EQ(fixture.target.runs[ID_EDIT_UNDO], 1);
    EXPECT_EQ(fixture.target.runs[ID_FILE_SAVE], 1);
    EXPECT_EQ(fixture.target.runs[ID_FILE_NEW], 2);
}

TEST(KeyFilter, KeysOfOtherWindowsAreLeftAlone) {
    KeyFixture fixture;
    fixture.view->takes_keys = false;
    QDialog dialog(&fixture.frame);
    auto* dialog_widget = new QWidget(&dialog);
    dialog_widget->setFocusPolicy(Qt::StrongFocus);
    dialog.show();
    dialog.activateWindow();
    dialog_widget->setFocus();
    QApplication::processEvents();
    ASSERT_EQ(QApplication::focusWidget(), dialog_widget);
    fixture.press(Qt::Key_N, Qt::ControlModifier);
    fixture.press(Qt::Key_1, Qt::NoModifier, "1");
    EXPECT_EQ(fixture.target.runs[ID_FILE_NEW], 0);
    EXPECT_TRUE(fixture.view->keys.empty());
}

}  // namespace

namespace {

TEST(KeyFilter, SpaceIsTrackedInTextFieldsTooAndClearedOnDeactivation) {
    KeyFixture fixture;
    set_space_key_held(false);
    fixture.line->setFocus();
    QApplication::processEvents();
    ASSERT_EQ(QApplication::focusWidget(), fixture.line);
    fixture.press(Qt::Key_Space, Qt::NoModifier, " ");
    EXPECT_TRUE(space_key_held());
    // Held keys repeat: the repeated release does not count.
    fixture.type(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, " ", true);
    EXPECT_TRUE(space_key_held());
    fixture.type(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, " ");
    EXPECT_FALSE(space_key_held());
    fixture.press(Qt::Key_Space, Qt::NoModifier, " ");
    QEvent deactivate(QEvent::WindowDeactivate);
    QApplication::sendEvent(&fixture.frame, &deactivate);
    EXPECT_FALSE(space_key_held());
}

}  // namespace
