/*
 * Checks, with one table of cases, how virtual_key_from_qt turns a Qt key and its modifiers into a
 * Windows virtual key code. The loop at the end passes the key and modifiers of a row to the
 * function and compares the answer with the row's last column, so a new mapping needs only a new
 * row.
 */
#include "app/view/virtual_keys.h"

#include <gtest/gtest.h>

namespace {

TEST(VirtualKeys, QtKeysMapToTheirVirtualKeys) {
    struct Case {
        const char* name;
        int qt_key;
        Qt::KeyboardModifiers modifiers;
        // Zero stands for a key without a virtual key, as the last three rows expect.
        int expected;
    };
    // A default-constructed flag set is empty, so no modifier is held.
    const Qt::KeyboardModifiers none;
    const Qt::KeyboardModifiers shift = Qt::ShiftModifier;
    const Qt::KeyboardModifiers keypad = Qt::KeypadModifier;
    // Qt reports the character a key produced, while a virtual key names the key itself, so
    // shifted symbols must lead back to their base key: Key_Exclam gives '1', and [ and { both
    // give VK_OEM_4. The keypad flag separates keys that share a Qt code: Key_Plus gives VK_ADD
    // with it and VK_OEM_PLUS with shift.
    const Case cases[] = {
        {"letter", Qt::Key_B, none, 'B'},
        {"shifted letter", Qt::Key_Z, shift, 'Z'},
        {"digit", Qt::Key_7, none, '7'},
        {"shift+1 arrives as !", Qt::Key_Exclam, shift, '1'},
        {"shift+9 arrives as (", Qt::Key_ParenLeft, shift, '9'},
        {"shift+0 arrives as )", Qt::Key_ParenRight, shift, '0'},
        {"[", Qt::Key_BracketLeft, none, VK_OEM_4},
        {"shift+[ arrives as {", Qt::Key_BraceLeft, shift, VK_OEM_4},
        {"]", Qt::Key_BracketRight, none, VK_OEM_6},
        {"shift+] arrives as }", Qt::Key_BraceRight, shift, VK_OEM_6},
        {"= is the plus key", Qt::Key_Equal, none, VK_OEM_PLUS},
        {"shift+= arrives as +", Qt::Key_Plus, shift, VK_OEM_PLUS},
        {"-", Qt::Key_Minus, none, VK_OEM_MINUS},
        {"keypad +", Qt::Key_Plus, keypad, VK_ADD},
        {"keypad -", Qt::Key_Minus, keypad, VK_SUBTRACT},
        {"keypad *", Qt::Key_Asterisk, keypad, VK_MULTIPLY},
        {"keypad /", Qt::Key_Slash, keypad, VK_DIVIDE},
        {"keypad .", Qt::Key_Period, keypad, VK_DECIMAL},
        {"keypad 5", Qt::Key_5, keypad, VK_NUMPAD0 + 5},
        {"keypad Enter", Qt::Key_Enter, keypad, VK_RETURN},
        {"keypad Home without NumLock", Qt::Key_Home, keypad, VK_HOME},
        {"Return", Qt::Key_Return, none, VK_RETURN},
        {"Escape", Qt::Key_Escape, none, VK_ESCAPE},
        {"Space", Qt::Key_Space, none, VK_SPACE},
        {"Backspace", Qt::Key_Backspace, none, VK_BACK},
        {"Delete", Qt::Key_Delete, none, VK_DELETE},
        {"Insert", Qt::Key_Insert, shift, VK_INSERT},
        {"Tab", Qt::Key_Tab, none, VK_TAB},
        {"Shift+Tab arrives as Backtab", Qt::Key_Backtab, shift, VK_TAB},
        {"Left", Qt::Key_Left, none, VK_LEFT},
        {"Page Down", Qt::Key_PageDown, none, VK_NEXT},
        {"F1", Qt::Key_F1, none, VK_F1},
        {"F6", Qt::Key_F6, none, VK_F6},
        {"F24", Qt::Key_F24, none, VK_F24},
        {"menu key", Qt::Key_Menu, none, VK_APPS},
        {"Control alone", Qt::Key_Control, Qt::ControlModifier, VK_CONTROL},
        {"Alt alone", Qt::Key_Alt, Qt::AltModifier, VK_MENU},
        {"Shift alone", Qt::Key_Shift, shift, VK_SHIFT},
        {"quote", Qt::Key_Apostrophe, none, VK_OEM_7},
        {"double quote", Qt::Key_QuoteDbl, shift, VK_OEM_7},
        {"backslash", Qt::Key_Backslash, none, VK_OEM_5},
        {"semicolon", Qt::Key_Semicolon, none, VK_OEM_1},
        {"slash", Qt::Key_Slash, none, VK_OEM_2},
        {"grave", Qt::Key_QuoteLeft, none, VK_OEM_3},
        {"a key without a code", Qt::Key_VolumeUp, none, 0},
        {"no key", 0, none, 0},
        {"unknown key", Qt::Key_unknown, none, 0},
    };
    for (const Case& c : cases) {
        // The trace names the failing row, since EXPECT_EQ lets the loop go on to later rows.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(virtual_key_from_qt(c.qt_key, c.modifiers), c.expected);
    }
}

}  // namespace
