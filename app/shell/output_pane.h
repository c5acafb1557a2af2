#pragma once

// The Output pane: a tab control (tabs at the bottom) with the placeholder
// panel "Tab 1" and the log view "Log", which shows every line the program
// logs from the moment the pane exists. The log view is dark, read-only and
// monospaced, keeps at most 6000 lines and 300,000 characters (a line break
// counting as two), and offers Copy, Clear, Save Log... and Hide in its
// context menu.

#include "app/view/private_messages.h"

#include <QPlainTextEdit>
#include <QWidget>

#include <string>

class QTabWidget;
class CBottomPanelDlg;

// Command ids of the log view's context menu.
inline constexpr int ID_EDIT_CLEAR = 57632;
inline constexpr int ID_SAVE_LOG = 32771;

// Limits of the log view.
inline constexpr int log_line_limit = 6000;
inline constexpr int log_lines_kept = 4500;
inline constexpr int log_character_limit = 300000;
inline constexpr int log_characters_kept = 220000;

// The default name of a saved log for the local time.
std::string default_log_file_name();

class CTerminalEdit : public QPlainTextEdit {
public:
    explicit CTerminalEdit(QWidget* parent);

    // Appends captured text at the end (a CR LF pair is one line break), then
    // applies the limits and scrolls the last line into view.
    void append_log_text(const QString& text);
    // The length as the log counts it: every line break two characters.
    qsizetype log_length() const;
    // The whole text with CR LF line ends.
    QString log_text() const;

    void copy_selection() { copy(); }
    void clear_log() { clear(); }
    // Hides the docking pane that holds the log view.
    void hide_pane();
    // Save Log...: asks for a file and writes the log as UTF-8 with a
    // byte-order mark; false when cancelled or failed (the failure is shown
    // and logged).
    bool save_log_to_file();

    // The context menu, as the right button shows it.
    class QMenu* make_context_menu();

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
};

// Applies the limits to the log view.
void trim_log_edit(QPlainTextEdit& edit);

class COutputWnd : public QWidget, public PrivateMessageHandler {
public:
    explicit COutputWnd(QWidget* parent);
    ~COutputWnd() override;

    QSize sizeHint() const override;

    CTerminalEdit* log_view() const { return terminal; }
    QTabWidget* tabs() const { return tab_control; }

    // Moves the pending captured text into the log view.
    void OnLogTextPending();
    // (Re)makes the log font, 9.5 points at the scale of the pane's window,
    // and gives it to the log view. The pane makes it again when its window
    // changes scale.
    void apply_log_font();

    void handle_private_message(PrivateMessageEvent& event) override;

protected:
    bool event(QEvent* event) override;

private:
    QTabWidget* tab_control = nullptr;
    CBottomPanelDlg* bottom_panel = nullptr;
    CTerminalEdit* terminal = nullptr;
    // The scale the log font was made for, over Qt's own.
    double log_font_ratio = 0;
};
