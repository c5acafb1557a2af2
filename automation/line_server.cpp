// POSIX sockets: IPv4 on 127.0.0.1, backlog 4, poll with the select time-out,
// accept4 and sockets with close-on-exec, SO_SNDTIMEO and TCP_NODELAY on every client, recv
// in blocks of 4096 bytes, send with MSG_NOSIGNAL (a closed peer must not
// raise SIGPIPE), every call retried on EINTR.

#include "automation/line_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <thread>

#include "automation/line_framer.h"

namespace agentdrive {

namespace {

constexpr int invalid_socket = -1;
constexpr int listen_backlog = 4;
constexpr size_t receive_block = 4096;
// How long stop lets a reply that is already on its way reach the client before it cuts the
// connection; a client that does not read is not waited for beyond it.
constexpr auto stop_grace = std::chrono::milliseconds(2000);

void close_socket(int fd) {
    if (fd != invalid_socket) ::close(fd);
}

// Sends all bytes; false on any failure (a send time-out included). Only an
// interrupted call is retried.
bool send_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (sent == 0) return false;
        bytes.remove_prefix(static_cast<size_t>(sent));
    }
    return true;
}

void set_send_timeout(int fd, int32_t milliseconds) {
    timeval timeout{};
    timeout.tv_sec = milliseconds / 1000;
    timeout.tv_usec = static_cast<suseconds_t>(milliseconds % 1000) * 1000;
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
}

// Each reply leaves in one send. Without this, a reply that follows another
// not yet acknowledged (two requests in one packet, or pipelined ones) waits
// for the client's delayed acknowledgement, some 40 ms.
void send_without_delay(int fd) {
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

}  // namespace

std::string too_long_reply(uint64_t max_line, uint64_t length) {
    return "{\"ok\":false,\"code\":\"too_long\",\"error\":\"line exceeds " +
           std::to_string(max_line) + " bytes (" + std::to_string(length) + ")\"}";
}

struct LineServer::Impl {
    int listen_socket = invalid_socket;
    int client_socket = invalid_socket;
    // Guards both sockets: only the server thread replaces or closes the
    // client while it runs, and stop only shuts them down until the thread
    // is joined, so a number the thread polls is never reused under it.
    std::mutex mutex;
    std::thread thread;
    std::atomic<bool> running{false};
    std::atomic<bool> connected{false};
    std::atomic<bool> serving{false};  // the thread is in its loop
    std::atomic<uint16_t> bound_port{0};
    Handler handler;
    Options options;
    // POSIX sockets need no start-up call; kept for the record.
    bool winsock_started = false;

    void serve();
    void accept_client(LineFramer& framer);
    // Receives once and handles the complete lines; false ends the client.
    bool receive_and_handle(int client, LineFramer& framer);
    bool handle_lines(int client, LineFramer& framer);
    void close_client();
};

void LineServer::Impl::close_client() {
    std::lock_guard lock(mutex);
    close_socket(client_socket);
    client_socket = invalid_socket;
    connected = false;
}

void LineServer::Impl::accept_client(LineFramer& framer) {
    int fd;
    do {
        fd = ::accept4(listen_socket, nullptr, nullptr, SOCK_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return;
    set_send_timeout(fd, options.send_timeout_ms);
    send_without_delay(fd);
    {
        std::lock_guard lock(mutex);
        if (client_socket == invalid_socket) {
            client_socket = fd;
            connected = true;
            framer.reset();
            return;
        }
    }
    // Outside the lock: the connected client goes on undisturbed.
    send_all(fd, busy_line);
    close_socket(fd);
}

bool LineServer::Impl::handle_lines(int client, LineFramer& framer) {
    // Once stopping, no further line is taken; the reply in hand is still sent.
    while (running) {
        std::optional<LineFramer::Event> event = framer.next();
        if (!event) break;
        if (event->kind == LineFramer::Event::Kind::too_long) {
            send_all(client, too_long_reply(options.max_line, event->length) + "\n");
            return false;
        }
        Reply reply = handler ? handler(event->line) : Reply{};
        reply.text += '\n';
        if (!send_all(client, reply.text) || reply.close) return false;
    }
    return true;
}

bool LineServer::Impl::receive_and_handle(int client, LineFramer& framer) {
    char block[receive_block];
    ssize_t received;
    do {
        received = ::recv(client, block, sizeof block, 0);
    } while (received < 0 && errno == EINTR);
    if (received <= 0) return false;
    framer.append(std::string_view(block, static_cast<size_t>(received)));
    return handle_lines(client, framer);
}

void LineServer::Impl::serve() {
    LineFramer framer(options.max_line);
    while (running) {
        int listener;
        int client;
        {
            std::lock_guard lock(mutex);
            listener = listen_socket;
            client = client_socket;
        }
        if (listener == invalid_socket) break;
        pollfd fds[2] = {{listener, POLLIN, 0}, {client, POLLIN, 0}};
        const nfds_t count = client == invalid_socket ? 1 : 2;
        const int ready = ::poll(fds, count, options.select_ms);
        if (ready < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (!running) break;
        if (ready == 0) continue;
        // A listening socket that was shut down reports an error or hang-up.
        if (fds[0].revents & (POLLERR | POLLNVAL | POLLHUP)) break;
        try {
            if (fds[0].revents & POLLIN) accept_client(framer);
            if (count == 2 && fds[1].revents) {
                if (!receive_and_handle(client, framer)) close_client();
            }
        } catch (...) {
            // Nothing a client sends may end the server: drop that client.
            close_client();
        }
    }
    {
        std::lock_guard lock(mutex);
        close_socket(client_socket);
        close_socket(listen_socket);
        client_socket = invalid_socket;
        listen_socket = invalid_socket;
    }
    connected = false;
    running = false;
    serving = false;
}

LineServer::LineServer() : impl_(std::make_unique<Impl>()) {}

LineServer::~LineServer() {
    stop();
}

bool LineServer::start(uint16_t port, Handler handler, std::string* error) {
    return start(port, std::move(handler), error, Options{});
}

bool LineServer::start(uint16_t port, Handler handler, std::string* error, Options options) {
    const auto fail = [error](std::string message) {
        if (error) *error = std::move(message);
        return false;
    };
    Impl& s = *impl_;
    if (s.running) return fail("already running");
    if (s.thread.joinable()) {
        if (s.thread.get_id() == std::this_thread::get_id()) {
            return fail("cannot restart from the server thread");
        }
        s.thread.join();
    }

    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return fail("socket() failed");
    const int reuse = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        const int code = errno;
        close_socket(fd);
        return fail("bind failed on 127.0.0.1:" + std::to_string(port) + " (error " +
                    std::to_string(code) + ")");
    }
    if (::listen(fd, listen_backlog) != 0) {
        close_socket(fd);
        return fail("listen failed");
    }
    sockaddr_in bound{};
    socklen_t bound_size = sizeof bound;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &bound_size) == 0) {
        port = ntohs(bound.sin_port);
    }
    s.bound_port = port;
    {
        std::lock_guard lock(s.mutex);
        s.listen_socket = fd;
        s.client_socket = invalid_socket;
    }
    s.handler = std::move(handler);
    s.options = options;
    s.connected = false;
    s.running = true;
    s.serving = true;
    try {
        s.thread = std::thread([&s] { s.serve(); });
    } catch (const std::system_error&) {
        s.running = false;
        s.serving = false;
        std::lock_guard lock(s.mutex);
        close_socket(s.listen_socket);
        s.listen_socket = invalid_socket;
        s.handler = nullptr;
        return fail("thread start failed");
    }
    return true;
}

void LineServer::stop(const std::function<void()>& before_join) {
    Impl& s = *impl_;
    s.running = false;
    {
        // Shutting the listening socket down wakes the poll; the sockets are closed only once
        // the thread is gone.
        std::lock_guard lock(s.mutex);
        if (s.listen_socket != invalid_socket) ::shutdown(s.listen_socket, SHUT_RDWR);
    }
    if (before_join) before_join();
    const bool other_thread =
        s.thread.joinable() && s.thread.get_id() != std::this_thread::get_id();
    // A reply the thread already holds (the answer to exit, say, formatted just before the
    // program began to close) is sent before the client is cut off: an idle thread leaves its
    // loop at once, a sending one after its send, and one whose client does not read within
    // the grace is woken by the shutdown below.
    const auto deadline = std::chrono::steady_clock::now() + stop_grace;
    while (other_thread && s.serving && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    {
        std::lock_guard lock(s.mutex);
        if (s.client_socket != invalid_socket) ::shutdown(s.client_socket, SHUT_RDWR);
    }
    if (other_thread) s.thread.join();
    {
        std::lock_guard lock(s.mutex);
        close_socket(s.client_socket);
        close_socket(s.listen_socket);
        s.client_socket = invalid_socket;
        s.listen_socket = invalid_socket;
    }
    s.connected = false;
}

bool LineServer::running() const {
    return impl_->running;
}

bool LineServer::connected() const {
    return impl_->connected;
}

uint16_t LineServer::bound_port() const {
    return impl_->bound_port;
}

}  // namespace agentdrive
