// tcp_socket.cpp: loopback TCP over POSIX sockets.
#include "platform/tcp_socket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>

#include "platform/clock.h"

static sockaddr_in loopback(uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

int tcp_connect_loopback(uint16_t port, int timeout_ms) {
    // Non-blocking, so that connect returns at once and poll can bound the wait.
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return -1;
    sockaddr_in a = loopback(port);
    int r = connect(fd, (const sockaddr*)&a, sizeof a);
    if (r != 0 && errno == EINPROGRESS) {
        pollfd p{fd, POLLOUT, 0};
        int err = 0;
        socklen_t len = sizeof err;
        // A failed connection also makes the socket writable, so SO_ERROR decides. On a time-out r
        // stays nonzero and the socket is closed below.
        if (poll(&p, 1, timeout_ms) == 1 && getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0) r = 0;
    }
    if (r != 0) {
        close(fd);
        return -1;
    }
    // Back to blocking mode, so that later sends and reads on the descriptor wait instead of
    // failing with EAGAIN.
    int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

int tcp_listen_loopback(uint16_t port, int backlog) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    int one = 1;
    // Has to be set before bind to affect it.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a = loopback(port);
    if (bind(fd, (const sockaddr*)&a, sizeof a) != 0 || listen(fd, backlog) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

uint16_t tcp_local_port(int fd) {
    sockaddr_in a{};
    socklen_t len = sizeof a;
    if (getsockname(fd, (sockaddr*)&a, &len) != 0) return 0;
    return ntohs(a.sin_port);
}

// The flag sets close-on-exec as the descriptor is created, leaving no moment in which another
// thread's fork and exec could inherit it.
int tcp_accept(int listen_fd) { return accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC); }

void tcp_close(int fd) {
    if (fd >= 0) close(fd);
}

bool tcp_set_receive_timeout(int fd, int timeout_ms) {
    // 1500 ms becomes 1 s and 500000 us. Zero means no time-out.
    timeval tv{timeout_ms / 1000, (timeout_ms % 1000) * 1000};
    return setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) == 0;
}

bool tcp_write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        // An interrupted send has transferred nothing, so repeating it duplicates no bytes.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;  // a write of nothing is a failure too
        bytes.remove_prefix((size_t)n);
    }
    return true;
}

// Takes bytes from the reader's buffer up to a line feed and refills it only once it is empty.
// Bytes after the line feed wait there for the next call, so all reads of a connection must go
// through the same reader.
SocketLine socket_read_line(SocketLineReader& r, std::string& out, size_t max_bytes) {
    out.clear();
    bool too_long = false;
    for (;;) {
        if (r.start < r.end) {
            const char* from = r.buffer + r.start;
            size_t avail = r.end - r.start;
            const void* lf = std::memchr(from, '\n', avail);
            // With "ab\ncd" buffered this takes 3 bytes, line feed included, and leaves "cd".
            size_t take = lf ? (size_t)((const char*)lf - from) + 1 : avail;
            if (!too_long) {
                // With max_bytes 4, "abc\n" fits and "abcd\n" doesn't.
                if (out.size() + take > max_bytes) {
                    too_long = true;
                    out.clear();
                } else {
                    out.append(from, take);
                }
            }
            r.start += take;
            if (lf) return too_long ? SocketLine::TooLong : SocketLine::Line;
            if (too_long) return SocketLine::TooLong;
        }
        // With no deadline set, only the socket's own receive time-out limits the recv below.
        if (r.deadline_ns) {
            uint64_t now = monotonic_ns();
            if (now >= r.deadline_ns) return SocketLine::Error;
            pollfd p{r.fd, POLLIN, 0};
            // The added 1 rounds up: 2.5 ms left waits 3 ms, and less than 1 ms doesn't turn into
            // a busy loop of zero waits. The cap keeps the value within int.
            int ready = poll(&p, 1, (int)std::min<uint64_t>((r.deadline_ns - now) / 1000000 + 1, 60000));
            if (ready < 0 && errno == EINTR) continue;
            if (ready < 0) return SocketLine::Error;
            if (ready == 0) continue;  // the deadline is checked again above
        }
        ssize_t n = recv(r.fd, r.buffer, sizeof r.buffer, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return SocketLine::Error;
        r.start = 0;
        r.end = (size_t)n;
        // If the stream ends after "ab", this call returns it as a line and the next one reports
        // End.
        if (n == 0) return out.empty() ? SocketLine::End : SocketLine::Line;
    }
}
