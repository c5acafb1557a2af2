/*
 * Exercises the line server over real loopback sockets, in two setups. Some tests start a bare
 * LineServer with a small handler of their own; others use AgentRig, which puts an agent server
 * with its executor and request records behind the same kind of port. The server works on a thread
 * of its own, so the tests wait with wait_until on connected(), a request's state or an atomic
 * flag before they go on. The server holds one client at a time, which is why a test that opens a
 * further client first waits for connected() to turn false; connecting earlier could earn the busy
 * line instead of an answer.
 */
#include "automation/line_server.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <thread>

#include "agent_test_host.h"
#include "automation/agent_server.h"
#include "tcp_test_client.h"

namespace agentdrive {
namespace {

using agentdrive_test::AgentRig;
using agentdrive_test::Client;
using agentdrive_test::FakeProbe;
using agentdrive_test::patience;
using agentdrive_test::TestHost;
using agentdrive_test::UiThread;
using agentdrive_test::wait_until;
using Clock = std::chrono::steady_clock;

// Leaves Reply::close at its default, so the connection stays open and the same client can send
// further lines.
LineServer::Reply reply_with(std::string text) {
    LineServer::Reply reply;
    reply.text = std::move(text);
    return reply;
}

TEST(LineServerTest, Framing) {
    AgentRig rig;
    Client client(rig.port());
    ASSERT_TRUE(client.connected());
    // Two lines in one send must give two replies in order. Neither has an id of its own, so they
    // are numbered auto-1 and auto-2.
    client.send("echo a\necho b\n");
    EXPECT_EQ(client.read_line(),
              R"({"ok":true,"id":"auto-1","cmd":"echo a","result":{"text":"a"}})");
    EXPECT_EQ(client.read_line(),
              R"({"ok":true,"id":"auto-2","cmd":"echo b","result":{"text":"b"}})");
    // One byte per send shows that the line feed ends a line, not the boundary of a receive. The
    // carriage return is missing from the echoed command because it was stripped.
    for (const char byte : std::string("echo c\r\n")) client.send(std::string_view(&byte, 1));
    EXPECT_EQ(client.read_line(),
              R"({"ok":true,"id":"auto-3","cmd":"echo c","result":{"text":"c"}})");
    // An empty line, one of blanks and a comment each still get a reply, an empty line, so a
    // client that counts one reply per line stays in step.
    client.send("\n \t\r\n# note\n");
    EXPECT_EQ(client.read_line(), "");
    EXPECT_EQ(client.read_line(), "");
    EXPECT_EQ(client.read_line(), "");
    client.send(R"({"cmd":"echo d","id":"x"})"
                "\n");
    EXPECT_EQ(client.read_line(), R"({"ok":true,"id":"x","cmd":"echo d","result":{"text":"d"}})");
}

TEST(LineServerTest, LengthLimit) {
    // The handler answers with the length of the line it was given, which makes the stripping of
    // line endings visible in the reply. Port 0 lets the system choose a free port, and
    // bound_port() tells which.
    LineServer server;
    ASSERT_TRUE(server.start(
        0, [](const std::string& line) { return reply_with(std::to_string(line.size())); }));
    const std::string limit(1048576, 'x');
    struct Case {
        std::string stream;
        std::optional<std::string> reply;  // none: refused
    };
    // A carriage return counts towards the limit before it is stripped. 1048575 bytes plus "\r"
    // make exactly 1048576 and pass, and the handler sees 1048575; 1048576 bytes plus "\r" make
    // 1048577 and are refused, although the text alone would fit.
    const Case cases[] = {
        {limit.substr(1) + "\r\n", "1048575"},
        {limit + "\n", "1048576"},
        {limit + "\r\n", std::nullopt},
        {limit + "x\n", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stream.size());
        ASSERT_TRUE(wait_until([&] { return !server.connected(); }));
        Client client(server.bound_port());
        client.send(c.stream);
        if (c.reply) {
            EXPECT_EQ(client.read_line(), c.reply);
            // An accepted line at the limit must leave the connection usable and no bytes behind:
            // "after" has length 5.
            client.send("after\n");
            EXPECT_EQ(client.read_line(), "5");
        } else {
            bool eof = false;
            EXPECT_EQ(client.read_to_end(&eof), too_long_reply(1048576, 1048577) + "\n");
            // Spells the text out, because the check above builds its expected value with the same
            // function and would follow any change in the wording.
            EXPECT_EQ(too_long_reply(1048576, 1048577),
                      "{\"ok\":false,\"code\":\"too_long\",\"error\":"
                      "\"line exceeds 1048576 bytes (1048577)\"}");
            EXPECT_TRUE(eof);
        }
    }

    // Without a line feed the refusal comes after the receive that takes
    // the buffer past the limit, with the buffer's length. (One byte past it,
    // so that the server has read everything before it closes: unread bytes
    // would turn its close into a reset.)
    ASSERT_TRUE(wait_until([&] { return !server.connected(); }));
    Client client(server.bound_port());
    client.send(limit + "y");
    bool eof = false;
    EXPECT_EQ(client.read_to_end(&eof), too_long_reply(1048576, 1048577) + "\n");
    EXPECT_TRUE(eof);

    // The next client starts with an empty buffer.
    ASSERT_TRUE(wait_until([&] { return !server.connected(); }));
    Client next(server.bound_port());
    next.send("fresh\n");
    EXPECT_EQ(next.read_line(), "5");
}

TEST(LineServerTest, SecondClientIsTurnedAwayBusy) {
    LineServer server;
    ASSERT_TRUE(server.start(0, [](const std::string& line) { return reply_with("re:" + line); }));
    Client first(server.bound_port());
    first.send("a\n");
    // Reading this reply proves that the first client holds the connection before the second one
    // connects.
    ASSERT_EQ(first.read_line(), "re:a");

    Client second(server.bound_port());
    bool eof = false;
    // The second client sends nothing: the refusal arrives unasked, and the end of the stream
    // follows it.
    const std::string busy = second.read_to_end(&eof);
    EXPECT_EQ(busy, R"({"ok":false,"code":"busy","error":"another client holds the connection"})"
                    "\n");
    EXPECT_EQ(busy.size(), 73u);
    EXPECT_EQ(busy, busy_line);
    EXPECT_TRUE(eof);

    // Turning the second client away must not disturb the first, which is served on the same
    // connection.
    first.send("b\n");
    EXPECT_EQ(first.read_line(), "re:b");
    first.close();
    ASSERT_TRUE(wait_until([&] { return !server.connected(); }));
    Client third(server.bound_port());
    third.send("c\n");
    EXPECT_EQ(third.read_line(), "re:c");
}

TEST(LineServerTest, QuitClosesTheConnectionAndTheNextClientIsServed) {
    AgentRig rig;
    {
        Client client(rig.port());
        // Both lines go out together, so the echo may already be buffered when quit is handled. It
        // must be dropped with the connection and not run.
        client.send("quit\necho never\n");
        bool eof = false;
        EXPECT_EQ(client.read_to_end(&eof),
                  R"({"ok":true,"id":"auto-1","cmd":"quit","result":{"quit":true}})"
                  "\n");
        EXPECT_TRUE(eof);
    }
    // The flag lives in the core, which outlasts the connection, so it must be cleared once the
    // quit reply has used it.
    EXPECT_FALSE(rig.core.close_after_reply);
    ASSERT_TRUE(wait_until([&] { return !rig.server.line_server.connected(); }));
    Client client(rig.port());
    client.send("echo again\n");
    // auto-2 shows that numbering continues across connections and that the dropped echo used up
    // no number.
    EXPECT_EQ(client.read_line(),
              R"({"ok":true,"id":"auto-2","cmd":"echo again","result":{"text":"again"}})");
    EXPECT_EQ(rig.host.runs("echo"), 1);
}

TEST(LineServerTest, ClientThatStopsReadingIsClosedAfterTheSendTimeout) {
    LineServer server;
    LineServer::Options options;
    options.send_timeout_ms = 200;
    const std::string big(1048576, 'r');
    ASSERT_TRUE(server.start(
        0, [&big](const std::string&) { return reply_with(big); }, nullptr, options));
    Client stuck(server.bound_port(), 4096);
    std::string many;
    // 64 requests with replies of 1 MiB each ask for 64 MiB, meant to be far more than the socket
    // buffers take up, so that a send blocks until the 200 ms run out.
    for (int i = 0; i < 64; ++i) many += "x\n";
    stuck.send(many);
    // Without this wait the next one could succeed at once, before the client has even been
    // accepted.
    ASSERT_TRUE(wait_until([&] { return server.connected(); }));
    ASSERT_TRUE(wait_until([&] { return !server.connected(); }));

    Client next(server.bound_port());
    next.send("x\n");
    const std::optional<std::string> reply = next.read_line();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->size(), big.size());
}

TEST(LineServerTest, PeerGoneBeforeTheReplyDoesNotKillTheProcess) {
    // SIGPIPE keeps its default action here: a send without MSG_NOSIGNAL to
    // a closed peer would end the test process.
    LineServer server;
    std::atomic<int> calls{0};
    ASSERT_TRUE(server.start(0, [&calls](const std::string& line) {
        ++calls;
        // The delay gives the client time to close before the first reply is sent, so the sends
        // meet a peer that has gone.
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        return reply_with(std::string(65536, line.empty() ? '-' : line[0]));
    }));
    for (int round = 0; round < 3; ++round) {
        // A false connected() could also mean that this round's client has not been accepted yet;
        // a count above this value rules that out.
        const int before = calls;
        Client client(server.bound_port());
        client.send("a\nb\nc\n");
        client.close();
        // The server took the client, ran at least one line and dropped it.
        ASSERT_TRUE(wait_until([&] { return calls > before && !server.connected(); }));
    }
    Client client(server.bound_port());
    client.send("z\n");
    const std::optional<std::string> reply = client.read_line();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->size(), 65536u);
    // Nothing but 'z' means that no part of a reply to an earlier round's a, b or c reached this
    // client.
    EXPECT_EQ(reply->find_first_not_of('z'), std::string::npos);
}

TEST(LineServerTest, StopWhileARequestWaitsForThePausedUserInterface) {
    AgentRig rig;
    rig.ui.pause();
    Client client(rig.port());
    client.send("echo x\n");
    // The record exists once the request is registered, though the paused interface cannot run it.
    // The id is looked up in its JSON form, hence the quotes inside the string.
    ASSERT_TRUE(wait_until([&] { return rig.core.requests.lookup("\"auto-1\"").has_value(); }));
    const auto start = Clock::now();
    rig.server.stop();
    // One poll of 250 ms plus one slice of 100 ms, with room for a slow machine.
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(3));
    EXPECT_FALSE(rig.server.line_server.running());
    EXPECT_EQ(rig.core.requests.lookup("\"auto-1\"")->state, RequestState::abandoned);
    // The interface comes back only after the request was abandoned, and the echo must then have
    // no effect.
    rig.ui.resume();
    EXPECT_EQ(rig.host.runs("echo"), 0);
}

TEST(LineServerTest, StopDuringARunningRequestStillAnswersIt) {
    AgentRig rig;
    Client client(rig.port());
    client.send("sleep 300\necho never\n");
    // Stopping before the request is in the running state would test the abandoned case instead of
    // this one.
    ASSERT_TRUE(wait_until([&] {
        const auto record = rig.core.requests.lookup("\"auto-1\"");
        return record && record->state == RequestState::running;
    }));
    rig.server.stop();
    EXPECT_FALSE(rig.server.line_server.running());
    // The executor stops waiting and says the request runs on; that reply still goes out, and
    // the line after it is not taken.
    const std::optional<std::string> reply = client.read_line();
    ASSERT_TRUE(reply);
    EXPECT_NE(reply->find(R"("code":"pending")"), std::string::npos) << *reply;
    EXPECT_FALSE(client.read_line());
    // Stopping the server does not cancel work that has begun: the sleep still finishes and its
    // record moves to done.
    ASSERT_TRUE(wait_until(
        [&] { return rig.core.requests.lookup("\"auto-1\"")->state == RequestState::done; }));
    EXPECT_EQ(rig.host.runs("echo"), 0);
}

// The answer to exit is formatted before the program starts to close, but the server thread may
// not have sent it when the closing program stops the server: it must still reach the client.
TEST(LineServerTest, AReplyInHandWhenStopBeginsReachesTheClient) {
    LineServer server;
    std::promise<void> stopping;
    // Holds the handler back until stop() has begun, so that the reply is certain to be made
    // during the stop and not before it.
    std::shared_future<void> stop_began = stopping.get_future().share();
    std::atomic<bool> handling{false};
    ASSERT_TRUE(server.start(0, [&](const std::string& line) {
        handling = true;
        stop_began.wait();
        LineServer::Reply reply = reply_with("bye " + line);
        reply.close = true;
        return reply;
    }));
    Client client(server.bound_port());
    client.send("exit\n");
    ASSERT_TRUE(wait_until([&] { return handling.load(); }));
    // The callback frees the handler, so it has to run before stop() waits for the server's
    // thread; otherwise each would wait for the other.
    server.stop([&] { stopping.set_value(); });
    EXPECT_FALSE(server.running());
    EXPECT_EQ(client.read_line(), "bye exit");
    EXPECT_FALSE(client.read_line());
}

// A client that never reads does not hold the stop beyond its grace of two seconds.
TEST(LineServerTest, StopCutsOffAClientThatDoesNotReadItsReply) {
    LineServer server;
    LineServer::Options options;
    // Set far above the stop's grace, so that the send timeout cannot be what ends the blocked
    // send.
    options.send_timeout_ms = 60000;
    const std::string big(16 << 20, 'r');
    std::atomic<bool> handling{false};
    ASSERT_TRUE(server.start(
        0,
        [&](const std::string&) {
            handling = true;
            return reply_with(big);
        },
        nullptr, options));
    Client stuck(server.bound_port(), 4096);
    stuck.send("x\n");
    ASSERT_TRUE(wait_until([&] { return handling.load(); }));
    const auto start = Clock::now();
    server.stop();
    // Ten seconds lie well between the grace of two and the send timeout of sixty, so passing
    // shows that the grace cut the client off, even on a slow machine.
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(10));
    EXPECT_FALSE(server.running());
}

TEST(LineServerTest, StartErrors) {
    // A port held by a listening socket.
    const int holder = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port is still 0 here, so the system picks a free one; getsockname then reads it back for
    // the server to collide with.
    ASSERT_EQ(::bind(holder, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(holder, 1), 0);
    socklen_t size = sizeof address;
    ASSERT_EQ(::getsockname(holder, reinterpret_cast<sockaddr*>(&address), &size), 0);
    const uint16_t taken = ntohs(address.sin_port);

    LineServer server;
    std::string error;
    EXPECT_FALSE(server.start(taken, nullptr, &error));
    EXPECT_EQ(error, "bind failed on 127.0.0.1:" + std::to_string(taken) + " (error " +
                         std::to_string(EADDRINUSE) + ")");
    EXPECT_FALSE(server.running());
    ::close(holder);

    ASSERT_TRUE(server.start(0, [](const std::string&) { return reply_with("first"); }));
    // A refused second start must also leave the first handler in place, which the reply "first"
    // below confirms.
    EXPECT_FALSE(server.start(
        0, [](const std::string&) { return reply_with("second"); }, &error));
    EXPECT_EQ(error, "already running");
    {
        Client client(server.bound_port());
        client.send("x\n");
        EXPECT_EQ(client.read_line(), "first");
    }
    // A stopped server starts again.
    server.stop();
    EXPECT_FALSE(server.running());
    ASSERT_TRUE(server.start(0, [](const std::string&) { return reply_with("again"); }));
    Client client(server.bound_port());
    client.send("x\n");
    EXPECT_EQ(client.read_line(), "again");
}

TEST(LineServerTest, SecondAgentServerStartChangesNothing) {
    AgentRig rig;
    // The running server answers through this executor, so a refused start must not replace it;
    // comparing the pointer catches a swap that the error text would not show.
    RequestExecutor* executor = rig.server.executor.get();
    std::string error;
    EXPECT_FALSE(rig.server.start(rig.ui.poster(), rig.core, 0, &error));
    EXPECT_EQ(error, "already running");
    EXPECT_EQ(rig.server.executor.get(), executor);
    Client client(rig.port());
    client.send("echo still\n");
    EXPECT_EQ(client.read_line(),
              R"({"ok":true,"id":"auto-1","cmd":"echo still","result":{"text":"still"}})");
}

TEST(LineServerTest, HandlerExceptionsAnswerOrCloseTheClient) {
    LineServer server;
    ASSERT_TRUE(server.start(0, [](const std::string& line) -> LineServer::Reply {
        if (line == "throw") throw std::runtime_error("handler failed");
        return reply_with("ok");
    }));
    {
        Client client(server.bound_port());
        // A handler that throws leaves no reply to send, so the connection is closed and the line
        // after it is not answered. The server itself goes on to serve the next client.
        client.send("throw\nnever\n");
        bool eof = false;
        EXPECT_EQ(client.read_to_end(&eof), "");
        EXPECT_TRUE(eof);
    }
    ASSERT_TRUE(wait_until([&] { return !server.connected(); }));
    Client client(server.bound_port());
    client.send("x\n");
    EXPECT_EQ(client.read_line(), "ok");

    // The agent server's handler answers for the line instead.
    AgentRig rig;
    rig.server.executor.reset();
    Client agent_client(rig.port());
    // This executor's post function throws instead of queuing the task, which brings the exception
    // up to the agent server's handler. The swap comes before the line is sent, because the
    // server's thread uses the same pointer to run it.
    rig.server.executor = std::make_unique<RequestExecutor>(
        rig.core, [](RequestExecutor::Task) { throw std::runtime_error("cannot post"); });
    agent_client.send("echo x\n");
    EXPECT_EQ(agent_client.read_line(),
              R"({"ok":false,"cmd":"echo x","code":"exception","error":"exception: cannot post"})");
}

}  // namespace
}  // namespace agentdrive
