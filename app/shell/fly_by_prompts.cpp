#include "app/shell/fly_by_prompts.h"

#include "app/shell/command_prompts.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>

FlyByPrompts::FlyByPrompts(QMenuBar& bar, QLabel& message_pane)
    : QObject(&bar), pane(&message_pane) {
    for (QAction* item : bar.actions()) {
        if (QMenu* menu = item->menu()) watch(*menu);
    }
}

void FlyByPrompts::watch(QMenu& menu) {
    connect(&menu, &QMenu::aboutToShow, this, [this] { menu_shown(); });
    connect(&menu, &QMenu::aboutToHide, this, [this] { menu_hidden(); });
    connect(&menu, &QMenu::hovered, this,
            [this, shown = &menu](QAction* action) { highlighted(*shown, action); });
    for (QAction* item : menu.actions()) {
        if (QMenu* submenu = item->menu()) watch(*submenu);
    }
}

void FlyByPrompts::menu_shown() {
    if (open_menus++ == 0 && pane) {
        own_text = pane->text();
        shown_prompt.clear();
    }
}

void FlyByPrompts::menu_hidden() {
    if (open_menus == 0 || --open_menus > 0) return;
    show_prompt(QString());
}

void FlyByPrompts::highlighted(const QMenu& menu, QAction* action) {
    // An action that sits in several menus tells every one of them; the one on the screen
    // is the one highlighted.
    if (open_menus == 0 || !menu.isVisible() || !action) return;
    const QVariant command = action->property("control_id");
    show_prompt(command.isValid() && !action->menu() && !action->isSeparator()
                    ? command_prompts(command.toInt()).long_prompt
                    : QString());
}

void FlyByPrompts::show_prompt(const QString& text) {
    if (!pane) return;
    // The program may have given the pane a text of its own meanwhile: that is the one that
    // shows without a prompt.
    if (shown_prompt.isEmpty() ? pane->text() != own_text : pane->text() != shown_prompt)
        own_text = pane->text();
    shown_prompt = text;
    const QString shown = text.isEmpty() ? own_text : text;
    if (pane->text() != shown) pane->setText(shown);
}
