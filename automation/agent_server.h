#pragma once

// The automation server as the application starts it: the request executor
// with a poster to the user-interface thread, the line server, and the line
// handler that runs the executor and honours the core's request to close the
// connection (quit, exit).

#include <cstdint>
#include <memory>
#include <string>

#include "automation/agent_core.h"
#include "automation/line_server.h"
#include "automation/request_executor.h"

namespace agentdrive {

class AgentServer {
public:
    AgentServer() = default;
    // Stops the line server before the executor goes.
    ~AgentServer();
    AgentServer(const AgentServer&) = delete;
    AgentServer& operator=(const AgentServer&) = delete;

    // Builds the executor (deadline 15000 ms, ids "auto-1", ..., slices of
    // 100 ms) and starts the line server on 127.0.0.1 at `port`. While the
    // server runs, a second start fails with "already running" and changes
    // nothing.
    bool start(RequestExecutor::Poster poster, AgentCore& core, uint16_t port,
               std::string* error = nullptr);
    bool start(RequestExecutor::Poster poster, AgentCore& core, uint16_t port, std::string* error,
               RequestExecutor::Options executor_options, LineServer::Options server_options);

    // Stops the line server; a request waiting for the user-interface thread
    // (which may be the thread calling stop) is answered within one slice.
    void stop();

    // The line handler: the executor's reply, and close when the core asks.
    // Exceptions become an "exception" reply for the line.
    LineServer::Reply on_line(const std::string& line);

    RequestExecutor::Poster poster;
    AgentCore* core = nullptr;
    std::unique_ptr<RequestExecutor> executor;
    LineServer line_server;
};

}  // namespace agentdrive
