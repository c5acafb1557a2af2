#pragma once

// Checks a command's argument words against its spec before the handler
// runs, so handlers see well-formed numbers, enum words and flag values.

#include <optional>
#include <string>

#include "automation/command.h"
#include "automation/command_spec.h"

namespace agentdrive {

// The message of the first failing check ("--rect needs 4 values",
// "x: expected a number, got 'abc'", "missing argument <file>"), or none.
// Undeclared "--" words and modifier words count as positional words here,
// unlike in Command::positionals.
std::optional<std::string> validate_arguments(const CommandSpec& spec, const Command& command);

}  // namespace agentdrive
