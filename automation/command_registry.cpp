/*
 * Keeps the commands in a plain vector and looks them up by linear search on the exact name. find
 * lower-cases the typed words but not the stored names, so a name registered with capital letters
 * is never matched.
 */
#include "automation/command_registry.h"

namespace agentdrive {

void CommandRegistry::add(CommandSpec spec, CommandHandler handler) {
    for (Entry& entry : entries_) {
        if (entry.spec.name == spec.name) {
            entry.spec = std::move(spec);
            entry.handler = std::move(handler);
            return;
        }
    }
    // Appending may move the entries, so a pointer from find must not be kept across add.
    entries_.push_back(Entry{std::move(spec), std::move(handler)});
}

const CommandRegistry::Entry* CommandRegistry::find_name(const std::string& name) const {
    for (const Entry& entry : entries_) {
        if (entry.spec.name == name) return &entry;
    }
    return nullptr;
}

const CommandRegistry::Entry* CommandRegistry::find(const std::vector<std::string>& words,
                                                    int* consumed) const {
    int found_words = 0;
    const Entry* found = nullptr;
    // The two-word name goes first; otherwise a command "wait" would hide "wait state".
    if (words.size() >= 2) {
        found = find_name(ascii_lower(words[0]) + " " + ascii_lower(words[1]));
        if (found) found_words = 2;
    }
    if (!found && !words.empty()) {
        found = find_name(ascii_lower(words[0]));
        if (found) found_words = 1;
    }
    if (consumed) *consumed = found_words;
    return found;
}

}  // namespace agentdrive
