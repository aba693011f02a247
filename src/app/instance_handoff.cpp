// instance_handoff.cpp: the single-instance line protocol on 127.0.0.1, the
// second start's client and the running instance's listener.
//
// Grammar of a connection, client to server (every line trimmed on arrival):
//   connection := handshake LF  path-line*  end-of-stream
//   path-line  := path? CR? LF | path EOS         (empty lines are skipped)
// Server to client: "OK" LF after the handshake, then nothing.
#include "app/instance_handoff.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <filesystem>
#include <sys/socket.h>
#include <sys/stat.h>
#include <system_error>
#include <thread>

#include "platform/clock.h"
#include "platform/tcp_socket.h"
#include "platform/unicode_space.h"
#include "platform/utf8.h"

static constexpr int CONNECT_TIMEOUT_MS = 1000;  // loopback answers at once, or nothing listens
static constexpr int REPLY_TIMEOUT_MS = 500;

// ---- client ---------------------------------------------------------------------

static std::string absolute_path_text(const std::string& arg) {
    std::filesystem::path p(arg);
    if (p.is_absolute()) return utf8_lossy(arg);
    std::error_code ec;
    std::filesystem::path cwd = std::filesystem::current_path(ec);
    if (ec) return utf8_lossy(arg);
    return utf8_lossy((cwd / p).string());
}

bool send_paths_on_port(const std::vector<std::string>& file_args, uint16_t port) {
    int fd = tcp_connect_loopback(port, CONNECT_TIMEOUT_MS);
    if (fd < 0) return false;
    tcp_set_receive_timeout(fd, REPLY_TIMEOUT_MS);  // a failure to set it is ignored
    bool ok = tcp_write_all(fd, std::string(INSTANCE_HANDSHAKE) + "\n");
    if (ok) {
        SocketLineReader reader;
        reader.fd = fd;
        std::string line;
        ok = socket_read_line(reader, line, sizeof reader.buffer) == SocketLine::Line && utf8_is_valid(line) &&
             trim_unicode_space(line) == "OK";
    }
    for (size_t i = 0; ok && i < file_args.size(); i++) ok = tcp_write_all(fd, absolute_path_text(file_args[i]) + "\n");
    tcp_close(fd);
    return ok;
}

bool send_paths_to_running_instance(const std::vector<std::string>& file_args) {
    return send_paths_on_port(file_args, INSTANCE_PORT);
}

// ---- server ---------------------------------------------------------------------

std::optional<InstanceListener> bind_instance_listener_on_port(uint16_t port) {
    int fd = tcp_listen_loopback(port, 128);
    if (fd < 0) return std::nullopt;
    return InstanceListener{fd};
}

std::optional<InstanceListener> bind_instance_listener() { return bind_instance_listener_on_port(INSTANCE_PORT); }

// Opening a device or a FIFO could block or never end, so only files are taken.
static bool is_absolute_regular_file(const std::string& path) {
    struct stat st;
    return !path.empty() && path[0] == '/' && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

void handle_instance_connection(int fd, const ChannelSender<std::string>& inbox, const RepaintHandle& repaint,
                                const InstanceLimits& limits) {
    tcp_set_receive_timeout(fd, limits.read_timeout_ms);
    SocketLineReader reader;
    reader.fd = fd;
    // Idle or dripping peers must not hold the connection places: the handshake has a deadline.
    reader.deadline_ns = monotonic_ns() + (uint64_t)std::max(limits.handshake_timeout_ms, 0) * 1000000;
    std::string line;
    if (socket_read_line(reader, line, limits.max_line_bytes) != SocketLine::Line || !utf8_is_valid(line) ||
        trim_unicode_space(line) != INSTANCE_HANDSHAKE || !tcp_write_all(fd, "OK\n")) {
        tcp_close(fd);
        return;
    }
    reader.deadline_ns = 0;
    bool arrived = false;
    size_t taken = 0;
    while (taken < limits.max_paths && socket_read_line(reader, line, limits.max_line_bytes) == SocketLine::Line) {
        if (!utf8_is_valid(line)) break;
        std::string_view text = line;
        if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
        if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
        text = trim_unicode_space(text);
        if (text.empty()) continue;
        taken++;
        // A NUL would end the path early for the system, a line break is no part of a name.
        if (text.find_first_of(std::string_view("\0\r\n", 3)) != std::string_view::npos) continue;
        std::string path(text);
        if (!is_absolute_regular_file(path)) continue;
        channel_send(inbox, std::move(path));  // the application may be gone: nothing to do
        arrived = true;
    }
    if (arrived) request_repaint(repaint);
    tcp_close(fd);
}

void instance_listener_loop(InstanceListener listener, ChannelSender<std::string> inbox, RepaintHandle repaint,
                            InstanceLimits limits) {
    auto running = std::make_shared<std::atomic<int>>(0);
    for (;;) {
        int fd = tcp_accept(listener.fd);
        if (fd < 0) {
            if (errno == EBADF || errno == EINVAL || errno == ENOTSOCK) return;  // the socket was shut down
            if (errno != EINTR) std::this_thread::sleep_for(std::chrono::milliseconds(10));  // out of descriptors
            continue;
        }
        if (running->fetch_add(1) >= limits.max_connections) {
            running->fetch_sub(1);
            tcp_close(fd);
            continue;
        }
        try {
            std::thread([fd, inbox, repaint, limits, running] {
                handle_instance_connection(fd, inbox, repaint, limits);
                running->fetch_sub(1);
            }).detach();
        } catch (const std::system_error&) {
            running->fetch_sub(1);  // no thread for it: the connection is dropped
            tcp_close(fd);
        }
    }
}

void start_instance_listener(InstanceListener listener, ChannelSender<std::string> inbox, RepaintHandle repaint) {
    try {
        std::thread(instance_listener_loop, listener, std::move(inbox), std::move(repaint), InstanceLimits{}).detach();
    } catch (const std::system_error&) {
        tcp_close(listener.fd);  // no listener thread: the window works without an inbox
    }
}
