#pragma once

// The editor's side of the automation protocol, as far as the editor offers
// it so far: its name and protocol version, a status, pumping the
// user-interface thread while a command waits, and ending the program on
// request. It has no commands and no capabilities of its own yet, dumps an
// empty state, and leaves PNG writing to the core.

#include "automation/agent_host.h"

class CDrawmereApp;

class AgentHost : public agentdrive::IAgentHost {
public:
    explicit AgentHost(CDrawmereApp& app) : app(app) {}

    void register_commands(agentdrive::AgentCore& core) override;
    agentdrive::JsonValue dump() override;
    std::string host_name() override;
    bool has_capability(std::string_view name) override;
    std::string protocol_version() override;
    agentdrive::JsonValue status() override;
    void pump(int32_t waited_ms) override;
    bool terminate(uint32_t exit_code) override;
    bool write_png(const std::string& path, const uint8_t* rgba, int32_t width,
                   int32_t height) override;

    // The core the host registered into; null before.
    agentdrive::AgentCore* core = nullptr;

private:
    CDrawmereApp& app;
};
