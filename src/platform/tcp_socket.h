// tcp_socket.h: TCP on the IPv4 loopback interface over POSIX sockets, and a
// bounded line reader.
//
// Index:
//   tcp_connect_loopback     connect with a time-out of our own
//   tcp_listen_loopback      bind and listen (SO_REUSEADDR, so a restart can rebind)
//   tcp_accept, tcp_close
//   tcp_set_receive_timeout  SO_RCVTIMEO
//   tcp_write_all            partial writes resent; never raises SIGPIPE
//   SocketLineReader, socket_read_line
//
// Descriptors are plain ints; -1 is none.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// A connected socket, or -1 when refused or not done within `timeout_ms`.
int tcp_connect_loopback(uint16_t port, int timeout_ms);
// A listening socket, or -1 on any failure (the socket is then closed).
int tcp_listen_loopback(uint16_t port, int backlog);
// The port a listening socket is bound to (0 on failure); tests bind port 0.
uint16_t tcp_local_port(int fd);
// A connection, or -1 (interrupted or failed).
int tcp_accept(int listen_fd);
void tcp_close(int fd);
bool tcp_set_receive_timeout(int fd, int timeout_ms);
bool tcp_write_all(int fd, std::string_view bytes);

// Reads through a buffer of 8192 bytes.
struct SocketLineReader {
    int fd = -1;
    char buffer[8192];
    size_t start = 0, end = 0;
    uint64_t deadline_ns = 0;  // when set (monotonic_ns), no read waits past it
};

enum class SocketLine : uint8_t {
    Line,     // `out` holds the line with its line feed, or the last bytes before the end
    End,      // end of stream with nothing left
    Error,    // a read error or the receive time-out
    TooLong,  // `max_bytes` read without a line feed; what was read is dropped
};

// One line into `out`, at most `max_bytes` bytes kept (the line feed counted).
SocketLine socket_read_line(SocketLineReader& reader, std::string& out, size_t max_bytes);
