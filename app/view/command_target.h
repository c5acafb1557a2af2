#pragma once

// A receiver of menu, toolbar and accelerator commands. The command router asks
// the active view, the document, the frame and the application in that order;
// the first that has a handler for an id runs it and gives its state.

#include <QString>

#include <optional>

struct CommandState {
    bool enabled = true;
    // A check or radio mark.
    bool checked = false;
    // Hidden items stay in their menu (the unused recent-file entries).
    bool visible = true;
    // Replaces the item's text when set (the recent-file entries).
    std::optional<QString> text;
};

class CommandTarget {
public:
    virtual ~CommandTarget() = default;

    virtual bool has_command(int id) const = 0;
    virtual void on_command(int id) = 0;
    // Called only for ids the target has; the state starts enabled and unchecked.
    virtual void update_command_state(int id, CommandState& state) {
        (void)id;
        (void)state;
    }
};
