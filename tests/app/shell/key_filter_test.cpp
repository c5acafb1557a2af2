/*
 * Checks how key presses are shared out between a drawing view, the menu commands and the widget
 * that has the focus. Two plain functions are tested by table first: one maps a key chord to a
 * command, the other sorts a focus widget into text, list or view. The later tests install the
 * filter on the application and send real key events through Qt, so the filter sees each event
 * before the widget does. What happened is read from the keys the view recorded, the command
 * counts of a fake target and the text left in the fields. Focus and activation must have settled
 * before a key is sent, because they decide where it goes.
 */
#include "app/shell/key_filter.h"

#include "app/shell/main_frame.h"
#include "app/view/command_ids.h"
#include "app/view/key_state.h"
#include "app/view/virtual_keys.h"
#include "tests/app/shell/shell_test_support.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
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

// Modifiers have to match exactly: Ctrl+S saves, but Ctrl+Shift+S gives 0, the value for no
// command. Undo, cut, copy and paste each have a second chord that must give the same id as the
// first.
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

// No event is sent and the window is never shown: the answer depends on the widget, its ancestors
// and its properties alone.
TEST(KeyFilter, WhoGetsTheKeysOfTheFocusWidget) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* line = new QLineEdit(&window);
    auto* read_only_line = new QLineEdit(&window);
    // Read-only fields still count as text, so being editable is not the test.
    read_only_line->setReadOnly(true);
    auto* text = new QTextEdit(&window);
    auto* read_only_plain = new QPlainTextEdit(&window);
    read_only_plain->setReadOnly(true);
    auto* combo = new QComboBox(&window);
    combo->addItems({"a", "b"});
    auto* editable_combo = new QComboBox(&window);
    editable_combo->setEditable(true);
    auto* spin = new QSpinBox(&window);
    // Two bare widgets, one inside the other, which only the property set further down can turn
    // into a text field.
    auto* typing_box = new QWidget(&window);
    auto* typing_child = new QWidget(typing_box);
    auto* plain = new QWidget(&window);
    // The list type is spelled out because the pointers have different types, from which a bare
    // braced list cannot be deduced.
    for (QWidget* widget :
         std::initializer_list<QWidget*>{line, read_only_line, text, read_only_plain, combo,
                                         editable_combo, spin, typing_box, plain})
        layout->addWidget(widget);

    struct Case {
        const char* name;
        QWidget* focus;
        FocusKeys keys;
    };
    // The inner widgets are listed because the focus can be on them instead of the outer control.
    // A line edit is not enough to decide: inside an editable combo box it means text, inside a
    // spin box it means list.
    const Case cases[] = {
        {"line edit", line, FocusKeys::text},
        {"read-only line edit", read_only_line, FocusKeys::text},
        {"text edit", text, FocusKeys::text},
        {"text edit's viewport", text->viewport(), FocusKeys::text},
        {"read-only plain text edit", read_only_plain, FocusKeys::text},
        {"combo box", combo, FocusKeys::list},
        {"combo box's list", combo->view(), FocusKeys::list},
        {"editable combo box", editable_combo, FocusKeys::text},
        {"editable combo's line edit", editable_combo->lineEdit(), FocusKeys::text},
        {"spin box", spin, FocusKeys::list},
        {"spin box's line edit", spin->findChild<QLineEdit*>(), FocusKeys::list},
        {"plain widget", plain, FocusKeys::view},
        {"the window", &window, FocusKeys::view},
        {"nothing", nullptr, FocusKeys::view},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(focus_keys(c.focus), c.keys);
    }
    // The same child changes from view to text once its parent carries the property, so the lookup
    // has to climb the ancestors. Setting the property to false turns it off again: its value
    // counts, not its presence.
    EXPECT_EQ(focus_keys(typing_child), FocusKeys::view);
    typing_box->setProperty("drawmere_typing", true);
    EXPECT_EQ(focus_keys(typing_box), FocusKeys::text);
    EXPECT_EQ(focus_keys(typing_child), FocusKeys::text);
    typing_box->setProperty("drawmere_typing", false);
    EXPECT_EQ(focus_keys(typing_box), FocusKeys::view);
}

// Answers the file commands, undo and redo, but not cut, copy or paste. The spin box test depends
// on that gap to see chords that are in the table but have no taker.
class CountingTarget : public CommandTarget {
public:
    bool has_command(int id) const override {
        return id == ID_FILE_NEW || id == ID_FILE_OPEN || id == ID_FILE_SAVE ||
               id == ID_EDIT_UNDO || id == ID_EDIT_REDO;
    }
    void on_command(int id) override { ++runs[id]; }
    // Reading an id that never ran adds it with a count of 0, so tests can compare any id without
    // looking it up first.
    std::map<int, int> runs;
};

// The frame with a view, a line edit, a list and a spin box in the Tools pane
// and the filter, as the application installs it.
struct KeyFixture {
    KeyFixture() : frame(&document, {&target}), filter(frame) {
        // An EXPECT, because gtest's ASSERT macros return from the function and do not compile in
        // a constructor.
        EXPECT_TRUE(frame.create());
        view = new RecordingView();
        view->setFocusPolicy(Qt::StrongFocus);
        view->set_document(&document);
        frame.set_view(view);
        QWidget* tools = frame.pane(ID_VIEW_RIGHT_PANEL)->widget();
        // The controls are made before the frame is shown so that they appear with it; a child
        // added to a parent already visible stays hidden until shown itself.
        line = new QLineEdit(tools);
        list = new QComboBox(tools);
        list->addItems({"Pencil", "Marker"});
        spin = new QSpinBox(tools);
        // The default maximum of 99 would refuse the 4242 that a later test pastes together.
        spin->setRange(0, 99999);
        frame.show();
        frame.activateWindow();
        QApplication::processEvents();
        // Installed last, so the filter does not see the events of building and showing the frame.
        qApp->installEventFilter(&filter);
    }
    // Runs before the members are destroyed, so events sent while the frame is torn down no longer
    // reach the filter.
    ~KeyFixture() { qApp->removeEventFilter(&filter); }

    // Sends a key to the focus widget, else to the active window, as the platform would.
    void type(QEvent::Type type, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
              const QString& text = QString(), bool auto_repeat = false) {
        // With no focus widget the active window receives the key, which is how the tests cover a
        // window where nothing is focused. The ASSERT below leaves only this helper, so the
        // calling test carries on after a failure.
        QWidget* focus = QApplication::focusWidget();
        if (!focus) focus = QApplication::activeWindow();
        ASSERT_NE(focus, nullptr);
        QKeyEvent event(type, key, modifiers, text, auto_repeat);
        QApplication::sendEvent(focus, &event);
    }
    void press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
               const QString& text = QString()) {
        type(QEvent::KeyPress, key, modifiers, text);
    }

    // Declaration order matters: the frame is built from the document and the target, and the
    // filter from the frame. Destruction runs the other way, so the filter goes before the frame
    // it refers to.
    FakeDocument document;
    CountingTarget target;
    CMainFrame frame;
    KeyFilter filter;
    RecordingView* view = nullptr;
    // These three are children of the pane's widget, which deletes them; the fixture only keeps
    // the pointers.
    QLineEdit* line = nullptr;
    QComboBox* list = nullptr;
    QSpinBox* spin = nullptr;
};

TEST(KeyFilter, KeysGoToTheViewUnlessATextFieldHasTheFocus) {
    KeyFixture fixture;
    fixture.view->setFocus();
    QApplication::processEvents();
    ASSERT_EQ(QApplication::focusWidget(), fixture.view);

    fixture.press(Qt::Key_1, Qt::NoModifier, "1");
    fixture.type(QEvent::KeyRelease, Qt::Key_1, Qt::NoModifier, "1");
    // The virtual key names the key, not the character: Shift and the brace arrive as VK_OEM_4.
    // The keypad modifier is what makes the plus VK_ADD.
    fixture.press(Qt::Key_BraceLeft, Qt::ShiftModifier, "{");
    fixture.press(Qt::Key_Plus, Qt::KeypadModifier, "+");
    // An ASSERT, since the indexing below would run past the end if a key were missing.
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
    // Four events went in and three come out: the first press, the repeated press and the final
    // release. The dropped one is the second sent, the release marked as auto-repeat.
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
    // The view now declines each key, which lets the accelerators have it.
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
    // The counts run on through the whole test: undo stays at 1 because the field kept Ctrl+Z,
    // save goes from 0 to 1 and new from 1 to 2.
    EXPECT_EQ(fixture.target.runs[ID_EDIT_UNDO], 1);
    EXPECT_EQ(fixture.target.runs[ID_FILE_SAVE], 1);
    EXPECT_EQ(fixture.target.runs[ID_FILE_NEW], 2);
}

// The Tools pane floated into a window of its own is still the frame's: with
// its window active the table and the view's keys work as they do docked.
TEST(KeyFilter, ListsAndSpinBoxesLeaveTheWholeTableToTheMenuCommandsDockedOrFloating) {
    KeyFixture fixture;
    // The view takes no key, so that with the view focused every accelerator
    // shows what the table itself gives.
    fixture.view->takes_keys = false;
    struct Key {
        const char* name;
        int key;
        Qt::KeyboardModifiers modifiers;
        int command;
    };
    // Only chords whose command the target answers are listed, so a count of 0 means the filter
    // held the chord back, not that nobody wanted it.
    const Key keys[] = {
        {"Ctrl+N", Qt::Key_N, Qt::ControlModifier, ID_FILE_NEW},
        {"Ctrl+O", Qt::Key_O, Qt::ControlModifier, ID_FILE_OPEN},
        {"Ctrl+S", Qt::Key_S, Qt::ControlModifier, ID_FILE_SAVE},
        {"Ctrl+Z", Qt::Key_Z, Qt::ControlModifier, ID_EDIT_UNDO},
        {"Ctrl+Y", Qt::Key_Y, Qt::ControlModifier, ID_EDIT_REDO},
        {"Alt+Backspace", Qt::Key_Backspace, Qt::AltModifier, ID_EDIT_UNDO},
    };
    struct Focus {
        const char* name;
        QWidget* widget;      // null: the pane's window, no widget focused
        bool edit_keys_run;   // Ctrl+Z, Ctrl+Y and Alt+Backspace
        bool view_sees_keys;  // a tool key
    };
    // A list or spin box gives up the edit chords but keeps plain keys, while a line edit keeps
    // both and gives up only the file chords.
    const Focus focuses[] = {
        {"view", fixture.view, true, true},        {"the pane's window", nullptr, true, true},
        {"list", fixture.list, true, false},       {"spin box", fixture.spin, true, false},
        {"line edit", fixture.line, false, false},
    };
    QDockWidget* pane = fixture.frame.pane(ID_VIEW_RIGHT_PANEL);
    for (const bool floating : {false, true}) {
        SCOPED_TRACE(floating ? "floating" : "docked");
        pane->setFloating(floating);
        pane->show();
        for (const Focus& focus : focuses) {
            SCOPED_TRACE(focus.name);
            // Looked up afresh for each row, because the pane's window is the frame while docked
            // and the pane itself while floating.
            QWidget* window = focus.widget ? focus.widget->window() : pane->window();
            window->activateWindow();
            // Activation may need more than one pass, as handling one event can post another.
            for (int round = 0; round < 3; ++round) QApplication::processEvents();
            ASSERT_EQ(QApplication::activeWindow(), window);
            if (focus.widget) {
                focus.widget->setFocus();
            } else if (QWidget* focused = QApplication::focusWidget()) {
                // In the docked round the row before leaves the view focused in this same window,
                // and the key would go there instead of to the window.
                focused->clearFocus();
            }
            ASSERT_EQ(QApplication::focusWidget(), focus.widget);
            for (const Key& key : keys) {
                SCOPED_TRACE(key.name);
                // Ctrl+Z and Alt+Backspace share the undo count, so without this the second would
                // read 2.
                fixture.target.runs.clear();
                fixture.press(key.key, key.modifiers);
                const bool file_key = key.command == ID_FILE_NEW || key.command == ID_FILE_OPEN ||
                                      key.command == ID_FILE_SAVE;
                // For the line edit, Ctrl+S must give 1 and Ctrl+Z 0; for the other rows each
                // chord gives 1.
                EXPECT_EQ(fixture.target.runs[key.command],
                          file_key || focus.edit_keys_run ? 1 : 0);
            }
            // The view records keys even when it declines them, so any accelerators it was offered
            // must be dropped before the pen key is counted.
            fixture.view->keys.clear();
            fixture.press(Qt::Key_B, Qt::NoModifier, "b");
            EXPECT_EQ(fixture.view->keys.size(), focus.view_sees_keys ? 1u : 0u) << "the pen key";
        }
    }
    pane->setFloating(false);
}

TEST(KeyFilter, PlainKeysAndUnansweredAcceleratorsStayWithListsAndSpinBoxes) {
    KeyFixture fixture;
    fixture.view->takes_keys = false;

    // Type-ahead: "m" picks the list's Marker, and the view sees nothing.
    fixture.list->setFocus();
    QApplication::processEvents();
    ASSERT_EQ(QApplication::focusWidget(), fixture.list);
    fixture.press(Qt::Key_M, Qt::NoModifier, "m");
    // No entry starts with 1, so Marker stays chosen; the key must not fall through to the view
    // either.
    fixture.press(Qt::Key_1, Qt::NoModifier, "1");
    EXPECT_EQ(fixture.list->currentText(), "Marker");
    EXPECT_TRUE(fixture.view->keys.empty());

    // Digits go into the spin box; Ctrl+C and Shift+Insert, which no command
    // answers here, are the spin box's own copy and paste.
    fixture.spin->setFocus();
    QApplication::processEvents();
    ASSERT_EQ(QApplication::focusWidget(), fixture.spin);
    // Selects the starting 0 so that the digits replace it and the text becomes exactly 42.
    fixture.press(Qt::Key_A, Qt::ControlModifier);
    fixture.press(Qt::Key_4, Qt::NoModifier, "4");
    fixture.press(Qt::Key_2, Qt::NoModifier, "2");
    EXPECT_EQ(fixture.spin->text(), "42");
    EXPECT_TRUE(fixture.view->keys.empty());
    // Emptied first, so that a 42 found afterwards can only come from this copy.
    QApplication::clipboard()->clear();
    fixture.press(Qt::Key_A, Qt::ControlModifier);
    fixture.press(Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), "42");
    // Drops the selection and puts the cursor at the end, so the paste appends and 42 becomes
    // 4242. Pasting over the selection would leave 42, which looks the same as no paste at all.
    fixture.press(Qt::Key_End);
    fixture.press(Qt::Key_Insert, Qt::ShiftModifier);
    EXPECT_EQ(fixture.spin->text(), "4242");
}

TEST(KeyFilter, KeysOfOtherWindowsAreLeftAlone) {
    KeyFixture fixture;
    fixture.view->takes_keys = false;
    // The dialog has the frame as its parent but is a window of its own, and unlike the floated
    // pane it does not count as part of the frame.
    QDialog dialog(&fixture.frame);
    auto* dialog_widget = new QWidget(&dialog);
    dialog_widget->setFocusPolicy(Qt::StrongFocus);
    dialog.show();
    dialog.activateWindow();
    dialog_widget->setFocus();
    QApplication::processEvents();
    ASSERT_EQ(QApplication::focusWidget(), dialog_widget);
    // The focused widget is a bare one, which would rank as view inside the frame, so only the
    // window it sits in keeps these keys from the command and the view.
    fixture.press(Qt::Key_N, Qt::ControlModifier);
    fixture.press(Qt::Key_1, Qt::NoModifier, "1");
    EXPECT_EQ(fixture.target.runs[ID_FILE_NEW], 0);
    EXPECT_TRUE(fixture.view->keys.empty());
}

}  // namespace

namespace {

TEST(KeyFilter, SpaceIsTrackedInTextFieldsTooAndClearedOnDeactivation) {
    KeyFixture fixture;
    // The held state lives outside the fixture and would otherwise carry over from an earlier
    // test.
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
    // The release above cleared the state, so Space is pressed again to give the deactivation
    // something to clear. Once the window is inactive the real release may go elsewhere, and
    // without the reset Space would seem held from then on.
    fixture.press(Qt::Key_Space, Qt::NoModifier, " ");
    QEvent deactivate(QEvent::WindowDeactivate);
    QApplication::sendEvent(&fixture.frame, &deactivate);
    EXPECT_FALSE(space_key_held());
}

}  // namespace
