#include "app/shell/fly_by_prompts.h"

#include "app/shell/command_prompts.h"
#include "app/shell/main_frame.h"
#include "app/view/command_ids.h"
#include "tests/app/shell/shell_test_support.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(CommandPrompts, ThePaneCommandsHaveTheirLongPromptsAndShortTips) {
    struct Case {
        int id;
        const char* long_prompt;
        const char* short_tip;
    };
    const Case cases[] = {
        {ID_VIEW_APP_TOOLBAR, "Show or hide Toolbar", "Toolbar"},
        {ID_VIEW_PANEL_A, "Show or hide Panel A", "Panel A"},
        {ID_VIEW_PANEL_B, "Show or hide Panel B", "Panel B"},
        {ID_VIEW_OUTPUT, "Show or hide Output", "Output"},
        {ID_VIEW_RIGHT_PANEL, "Show or hide Right Panel", "Right Panel"},
        // Commands the program gives no string.
        {ID_VIEW_STATUS_BAR, "", ""},
        {ID_FILE_OPEN, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        const CommandPrompts prompts = command_prompts(c.id);
        EXPECT_EQ(prompts.long_prompt, QString::fromUtf8(c.long_prompt));
        EXPECT_EQ(prompts.short_tip, QString::fromUtf8(c.short_tip));
    }
}

QMenu* bar_menu(QMenuBar& bar, const QString& title) {
    for (QAction* item : bar.actions()) {
        if (item->text() == title) return item->menu();
    }
    return nullptr;
}

QMenu* submenu(QMenu& menu, const QString& title) {
    for (QAction* item : menu.actions()) {
        if (item->text() == title) return item->menu();
    }
    return nullptr;
}

// Highlighting a pane command in View > Toolbars and Docking Windows shows its long prompt in
// the main status bar's message pane; a command without a string, or the submenu's own item,
// shows what the pane showed before the menu opened, and that comes back when the menus close
// (or what the program gave the pane while they were open).
TEST(FlyByPrompts, AHighlightedCommandShowsItsPromptInTheMessagePane) {
    FakeDocument document;
    CMainFrame frame(&document, {});
    ASSERT_TRUE(frame.create());
    frame.show();
    QApplication::processEvents();
    QLabel* message = frame.status_pane(ID_INDICATOR_MESSAGE);
    ASSERT_NE(message, nullptr);
    QMenu* view = bar_menu(*frame.menuBar(), QStringLiteral("&View"));
    ASSERT_NE(view, nullptr);
    QMenu* panes = submenu(*view, QStringLiteral("&Toolbars and Docking Windows"));
    ASSERT_NE(panes, nullptr);
    const auto highlight = [&](int id) { frame.router().find_action(id)->hover(); };

    message->setText(QStringLiteral("Ready"));
    view->popup(QPoint(10, 10));
    panes->popup(QPoint(60, 60));
    QApplication::processEvents();
    struct Step {
        const char* name;
        int command;
        const char* shown;
    };
    const Step steps[] = {
        {"Output", ID_VIEW_OUTPUT, "Show or hide Output"},
        {"Tools", ID_VIEW_RIGHT_PANEL, "Show or hide Right Panel"},
        {"Status Bar, without a string", ID_VIEW_STATUS_BAR, "Ready"},
        {"Panel A", ID_VIEW_PANEL_A, "Show or hide Panel A"},
        {"Toolbar", ID_VIEW_APP_TOOLBAR, "Show or hide Toolbar"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        highlight(step.command);
        EXPECT_EQ(message->text(), QString::fromUtf8(step.shown));
    }
    panes->menuAction()->hover();
    EXPECT_EQ(message->text(), QStringLiteral("Ready")) << "the submenu's own item";
    highlight(ID_VIEW_OUTPUT);

    // The submenu closes, its menu stays: the prompt stays until the next highlight.
    panes->hide();
    QApplication::processEvents();
    EXPECT_EQ(message->text(), QStringLiteral("Show or hide Output"));
    view->hide();
    QApplication::processEvents();
    EXPECT_EQ(message->text(), QStringLiteral("Ready"));

    // A highlight while no menu of the bar is open (the same action elsewhere) shows nothing.
    highlight(ID_VIEW_OUTPUT);
    EXPECT_EQ(message->text(), QStringLiteral("Ready"));

    // The program's own text, given while a prompt shows, is the one that comes back.
    view->popup(QPoint(10, 10));
    panes->popup(QPoint(60, 60));
    QApplication::processEvents();
    highlight(ID_VIEW_PANEL_B);
    EXPECT_EQ(message->text(), QStringLiteral("Show or hide Panel B"));
    message->setText(QStringLiteral("Saved"));
    panes->hide();
    view->hide();
    QApplication::processEvents();
    EXPECT_EQ(message->text(), QStringLiteral("Saved"));
}

}  // namespace
