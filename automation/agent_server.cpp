/*
 * Joins the line server to the request executor: start builds the executor and gives the line
 * server a callback into on_line, which answers each line. The callback holds a plain pointer to
 * this object and uses its executor and core, so the server has to be stopped before any of them
 * goes.
 */
#include "automation/agent_server.h"

#include <exception>

#include "automation/request_line.h"

namespace agentdrive {

AgentServer::~AgentServer() {
    stop();
}

bool AgentServer::start(RequestExecutor::Poster poster_, AgentCore& core_, uint16_t port,
                        std::string* error) {
    return start(std::move(poster_), core_, port, error, RequestExecutor::Options{},
                 LineServer::Options{});
}

bool AgentServer::start(RequestExecutor::Poster poster_, AgentCore& core_, uint16_t port,
                        std::string* error, RequestExecutor::Options executor_options,
                        LineServer::Options server_options) {
    // The running server thread uses the executor: refuse before touching it.
    if (line_server.running()) {
        if (error) *error = "already running";
        return false;
    }
    poster = std::move(poster_);
    core = &core_;
    // Built before the line server starts, because a line may arrive at once on the server's
    // thread. If that start fails, the executor stays until the next start replaces it.
    executor = std::make_unique<RequestExecutor>(core_, poster, std::move(executor_options));
    return line_server.start(
        port, [this](const std::string& line) { return on_line(line); }, error, server_options);
}

void AgentServer::stop() {
    line_server.stop([this] {
        // Passed into the line server's stop so that a line still waiting in the executor can be
        // released during it. There is no executor if start was never called.
        if (executor) executor->begin_shutdown();
    });
}

LineServer::Reply AgentServer::on_line(const std::string& line) {
    LineServer::Reply reply;
    try {
        reply.text = executor->handle_line(line);
    } catch (const std::exception& error) {
        reply.text = format_reply(
            line, Response::error("exception", std::string("exception: ") + error.what()));
    } catch (...) {
        reply.text = format_reply(line, Response::error("exception", "unknown exception"));
    }
    // Read after the line has run, so the reply to quit itself carries the close. exchange clears
    // the flag in the same step, so one request closes one connection.
    if (core->close_after_reply.exchange(false)) reply.close = true;
    return reply;
}

}  // namespace agentdrive
