#pragma once

// The menu bar's fly-by prompts. While a menu of the bar is open, the command
// highlighted in it shows its long prompt in the status bar's message pane; a
// command without a prompt, a submenu or a separator leaves the pane as it is
// without the menus (what it showed before they opened). Once the menus close
// the pane shows that again, or what the program gave it meanwhile.

#include <QObject>
#include <QPointer>
#include <QString>

class QAction;
class QLabel;
class QMenu;
class QMenuBar;

class FlyByPrompts : public QObject {
public:
    // Watches the menus the bar holds now, their submenus among them; a
    // child of the bar.
    FlyByPrompts(QMenuBar& bar, QLabel& message_pane);

private:
    void watch(QMenu& menu);
    void menu_shown();
    void menu_hidden();
    void highlighted(const QMenu& menu, QAction* action);
    // Shows `text` in the pane, or the pane's own text for an empty one.
    void show_prompt(const QString& text);

    QPointer<QLabel> pane;
    int open_menus = 0;
    // The pane's text without the menus, and the prompt shown over it.
    QString own_text;
    QString shown_prompt;
};
