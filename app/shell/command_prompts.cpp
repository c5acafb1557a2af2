/*
 * Maps a command id to its fixed prompt string and cuts that string in two at the line feed.
 */
#include "app/shell/command_prompts.h"

#include "app/view/command_ids.h"

QString command_prompt_string(int command_id) {
    switch (command_id) {
        case ID_VIEW_APP_TOOLBAR:
            return QStringLiteral("Show or hide Toolbar\nToolbar");
        case ID_VIEW_PANEL_A:
            return QStringLiteral("Show or hide Panel A\nPanel A");
        case ID_VIEW_PANEL_B:
            return QStringLiteral("Show or hide Panel B\nPanel B");
        case ID_VIEW_OUTPUT:
            return QStringLiteral("Show or hide Output\nOutput");
        case ID_VIEW_RIGHT_PANEL:
            return QStringLiteral("Show or hide Right Panel\nRight Panel");
        default:
            // Commands without a string get an empty one, which command_prompts passes on as two
            // empty parts.
            return {};
    }
}

CommandPrompts command_prompts(int command_id) {
    const QString whole = command_prompt_string(command_id);
    const qsizetype line_feed = whole.indexOf(QLatin1Char('\n'));
    // Without this check, left(-1) and mid(0) would both return the whole string only by accident
    // of their argument rules.
    if (line_feed < 0) return {whole, whole};
    return {whole.left(line_feed), whole.mid(line_feed + 1)};
}
