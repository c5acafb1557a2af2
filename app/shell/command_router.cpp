/*
 * Connects QActions to the command targets. A triggered action goes through execute, which looks
 * up the first target with a handler, asks it for the state and runs the command only if enabled.
 * State flows back through update_action, called after a trigger and when a watched menu opens.
 * The target list is fetched anew for each lookup, so a change of targets takes effect at once.
 */
#include "app/shell/command_router.h"

#include <QAbstractEventDispatcher>
#include <QAction>
#include <QMenu>
#include <QThread>

#include <utility>

CommandRouter::CommandRouter(TargetList targets, QObject* parent)
    : QObject(parent), targets(std::move(targets)) {
    // The dispatcher is looked up only once: if the thread has none yet, the idle listeners run
    // only when run_idle_listeners is called directly.
    if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance(thread())) {
        connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this,
                &CommandRouter::run_idle_listeners);
    }
}

CommandRouter::~CommandRouter() = default;

QAction* CommandRouter::action(int id, const QString& text, bool checkable) {
    if (QAction* existing = find_action(id)) return existing;
    auto* made = new QAction(text, this);
    made->setCheckable(checkable);
    // watch_menu reads this property to recognise the router's actions.
    made->setProperty("control_id", id);
    // Checkable actions flip their own mark when triggered; the command's
    // state decides the mark, so it is put back before the next look.
    connect(made, &QAction::triggered, this, [this, id] {
        execute(id);
        update_action(id);
    });
    actions.emplace(id, made);
    base_texts.emplace(id, text);
    return made;
}

QAction* CommandRouter::find_action(int id) const {
    const auto found = actions.find(id);
    return found == actions.end() ? nullptr : found->second;
}

CommandTarget* CommandRouter::target_for(int id) const {
    if (!targets) return nullptr;
    for (CommandTarget* target : targets()) {
        if (target && target->has_command(id)) return target;
    }
    return nullptr;
}

CommandState CommandRouter::state(int id) const {
    if (std::optional<CommandState> answered = handler_state(id)) return *answered;
    CommandState result;
    result.enabled = false;
    return result;
}

std::optional<CommandState> CommandRouter::handler_state(int id) const {
    CommandTarget* target = target_for(id);
    if (!target) return std::nullopt;
    CommandState result;
    target->update_command_state(id, result);
    return result;
}

bool CommandRouter::execute(int id) {
    CommandTarget* target = target_for(id);
    if (!target) return false;
    CommandState current;
    // The state is asked for afresh, since the action's enabled mark may be out of date and
    // callers can come here without an action.
    target->update_command_state(id, current);
    if (!current.enabled) return false;
    target->on_command(id);
    return true;
}

void CommandRouter::update_action(int id) {
    QAction* found = find_action(id);
    if (!found) return;
    const CommandState current = state(id);
    found->setEnabled(current.enabled);
    if (found->isCheckable()) found->setChecked(current.checked);
    found->setVisible(current.visible);
    // A text from the state lasts only while the target supplies it; after that the first text
    // returns.
    const QString& text = current.text ? *current.text : base_texts[id];
    if (found->text() != text) found->setText(text);
}

void CommandRouter::watch_menu(QMenu* menu) {
    connect(menu, &QMenu::aboutToShow, this, [this, menu] {
        for (QAction* item : menu->actions()) {
            const QVariant id = item->property("control_id");
            // The comparison skips items that carry a known id but are not this router's own
            // action for it.
            if (id.isValid() && find_action(id.toInt()) == item) update_action(id.toInt());
        }
    });
}

void CommandRouter::add_idle_listener(std::function<void()> listener) {
    idle_listeners.push_back(std::move(listener));
}

void CommandRouter::run_idle_listeners() {
    // A listener that pumps events (a message box) would come back here.
    if (in_idle) return;
    in_idle = true;
    for (const auto& listener : idle_listeners) listener();
    in_idle = false;
}
