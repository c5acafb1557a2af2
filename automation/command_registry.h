#pragma once

// All automation commands by name, in registration order: the core's first,
// then the host's.

#include <string>
#include <vector>

#include "automation/command.h"
#include "automation/command_spec.h"

namespace agentdrive {

class CommandRegistry {
public:
    struct Entry {
        CommandSpec spec;
        CommandHandler handler;
    };

    // A spec whose name equals an entry's byte for byte replaces that entry's
    // spec and handler in place; otherwise the entry is appended.
    void add(CommandSpec spec, CommandHandler handler);

    // The entry named by the first two words (lower-cased, ASCII letters
    // only), else by the first word, else null; `consumed` is 2, 1 or 0.
    const Entry* find(const std::vector<std::string>& words, int* consumed) const;

    const std::vector<Entry>& entries() const { return entries_; }

private:
    const Entry* find_name(const std::string& name) const;

    std::vector<Entry> entries_;
};

}  // namespace agentdrive
