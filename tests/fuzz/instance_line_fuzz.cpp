// Fuzz target: what a second start (or anything else on the loopback port) sends the
// running instance: the handshake and path lines, read by the listener's connection code
// from one end of a socket pair.
#include <cstddef>
#include <cstdint>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

#include "app/instance_handoff.h"
#include "platform/channel.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) return 0;
    int buffer = 1 << 20;
    setsockopt(fds[0], SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
    setsockopt(fds[1], SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
    size_t sent = 0;
    while (sent < size) {
        ssize_t n = write(fds[0], data + sent, size - sent);
        if (n <= 0) break;
        sent += (size_t)n;
    }
    shutdown(fds[0], SHUT_WR);
    auto [tx, rx] = make_channel<std::string>();
    InstanceLimits limits;
    limits.read_timeout_ms = 200;
    handle_instance_connection(fds[1], tx, RepaintHandle{}, limits);
    while (channel_try_receive(rx)) {
    }
    close(fds[0]);
    return 0;
}
