#pragma once

// The strings some commands have for their prompts, "long prompt\nshort
// tip": the long prompt shows in the status bar while the command is
// highlighted in a menu, the short tip is a toolbar button's tooltip title.

#include <QString>

struct CommandPrompts {
    QString long_prompt;
    QString short_tip;
};

// The whole string of a command, empty when it has none.
QString command_prompt_string(int command_id);

// The string split at its line feed; both parts are the whole string when it
// has none, and both are empty for a command without a string.
CommandPrompts command_prompts(int command_id);
