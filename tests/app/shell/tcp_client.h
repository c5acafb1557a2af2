#pragma once

// A blocking line client for the automation server on 127.0.0.1, for tests.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <optional>
#include <string>

namespace tcp_test {

// A connected socket, or -1 (refused, or no server).
inline int connect_local(uint16_t port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    // Bounds a failing test only; a sanitizer build on a busy machine can take
    // many seconds over a request that commits a long stroke.
    timeval limit{60, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    return fd;
}

// Sends the line and a line feed, then reads one reply line (without its line feed).
inline std::optional<std::string> request(int fd, const std::string& line) {
    const std::string sent = line + "\n";
    if (send(fd, sent.data(), sent.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(sent.size()))
        return std::nullopt;
    std::string reply;
    char c = 0;
    for (;;) {
        const ssize_t got = recv(fd, &c, 1, 0);
        if (got <= 0) return std::nullopt;
        if (c == '\n') return reply;
        reply += c;
    }
}

// A port that was free a moment ago.
inline uint16_t free_port() {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t size = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    close(fd);
    return ntohs(address.sin_port);
}

}  // namespace tcp_test
