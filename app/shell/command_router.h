#pragma once

// Menu, toolbar and accelerator commands by id. Each command has one QAction
// (its text shows the accelerator after a tab; it carries no Qt shortcut, the
// key filter sends accelerators here). A command goes to the first target that
// has a handler for it: the active view, the document, the frame, then the
// application. A command without a handler is disabled. Menus ask for states
// when they are about to show; other listeners (toolbars, the title's
// modified mark) are polled when the event loop is about to wait.

#include "app/view/command_target.h"

#include <QObject>
#include <QString>

#include <functional>
#include <map>
#include <optional>
#include <vector>

class QAction;
class QMenu;

class CommandRouter : public QObject {
public:
    // Returns the targets in asking order; null entries are skipped.
    using TargetList = std::function<std::vector<CommandTarget*>()>;

    explicit CommandRouter(TargetList targets, QObject* parent = nullptr);
    ~CommandRouter() override;

    // The action of `id`, made on first use with `text` (later calls keep the
    // first text). Triggering it runs the command.
    QAction* action(int id, const QString& text = QString(), bool checkable = false);
    QAction* find_action(int id) const;

    // The state the first target with a handler gives; disabled when none has one.
    CommandState state(int id) const;
    // The state the first target with a handler gives, or nothing when no
    // target has one.
    std::optional<CommandState> handler_state(int id) const;
    // Runs the command when a target has it and it is enabled; true when it ran.
    bool execute(int id);

    // Updates every action of the menu (its submenus when they show).
    void watch_menu(QMenu* menu);
    // Brings one action's enabled, checked and text state up to date.
    void update_action(int id);

    // Called whenever the event loop is about to wait (Qt's aboutToBlock).
    void add_idle_listener(std::function<void()> listener);
    // Runs the idle listeners now (also what the event loop triggers).
    void run_idle_listeners();

private:
    CommandTarget* target_for(int id) const;

    TargetList targets;
    std::map<int, QAction*> actions;
    std::map<int, QString> base_texts;
    std::vector<std::function<void()>> idle_listeners;
    bool in_idle = false;
};
