#pragma once

// The application's side of the automation protocol. The agent core reaches
// the editor only through this interface; the application implements it over
// its windows and documents, and the tests implement it over fakes.

#include <cstdint>
#include <string>
#include <string_view>

#include "automation/json_value.h"

namespace agentdrive {

class AgentCore;

class IAgentHost {
public:
    // The application deletes the host after the core.
    virtual ~IAgentHost() = default;

    // Registers the host's commands into the core's registry; called once, at
    // the end of the core's constructor, after the core's own commands.
    virtual void register_commands(AgentCore& core) = 0;
    // The host's complete observable state as an Object.
    virtual JsonValue dump() = 0;
    virtual std::string host_name() = 0;
    // Asked for every required capability before a command runs.
    virtual bool has_capability(std::string_view name) = 0;
    // The protocol version text shown by help ("1").
    virtual std::string protocol_version() = 0;
    // A liveness object (busy and whatever else the host reports).
    virtual JsonValue status() = 0;
    // Runs the user-interface thread's pending work once; waiting commands
    // call it while they poll. `waited_ms` is the time waited so far.
    virtual void pump(int32_t waited_ms) = 0;
    // Asks the application to close without save prompts; false when it cannot.
    virtual bool terminate(uint32_t exit_code) = 0;
    // Writes a PNG of R,G,B,A pixels with the host's encoder; false lets the
    // caller fall back on the core's own writer.
    virtual bool write_png(const std::string& path, const uint8_t* rgba, int32_t width,
                           int32_t height) = 0;
};

}  // namespace agentdrive
