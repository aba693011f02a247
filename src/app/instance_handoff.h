// instance_handoff.h: handing file arguments to a running instance, and the
// listener that receives them.
//
// Index:
//   INSTANCE_PORT, INSTANCE_HANDSHAKE       the line protocol on 127.0.0.1
//   send_paths_to_running_instance          the second start's side
//   bind_instance_listener, start_instance_listener
//   InstanceLimits                          what one peer may cost the instance
//   instance_listener_loop, handle_instance_connection
//   *_on_port                               the same on another port, for tests
//
// Wire: the client sends "TESSAROLUNE-OPEN-v1\n", the server answers "OK\n",
// then the client sends one absolute path per line and closes. Every line is
// trimmed on arrival (a carriage return before the line feed included); empty
// lines are skipped; a wrong handshake is closed without reply.
#pragma once
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/channel.h"
#include "platform/repaint_request.h"

inline constexpr uint16_t INSTANCE_PORT = 52663;
inline constexpr const char* INSTANCE_HANDSHAKE = "TESSAROLUNE-OPEN-v1";

// A bound, listening socket on the single-instance port.
struct InstanceListener {
    int fd = -1;
};

// Every local process can reach the port, so a peer is bounded in time, bytes
// and threads.
struct InstanceLimits {
    int handshake_timeout_ms = 2000;     // the whole handshake line, from the connection's start
    int read_timeout_ms = 5000;          // each read of a connection
    size_t max_line_bytes = 32 * 1024;   // a longer line closes the connection
    size_t max_paths = 1000;             // taken from one connection
    int max_connections = 128;           // connection threads at once; more are closed at once
};

// True when every path was delivered to a running instance. Relative paths are
// sent joined to the working folder, bytes that are not UTF-8 as U+FFFD.
bool send_paths_to_running_instance(const std::vector<std::string>& file_args);
// The listening socket, or none (silently) when the port cannot be bound.
std::optional<InstanceListener> bind_instance_listener();
// Starts the detached listener thread: every path a second start hands over is
// sent on `inbox`, and a repaint asked for once per connection that brought any.
void start_instance_listener(InstanceListener listener, ChannelSender<std::string> inbox, RepaintHandle repaint);

// The listener thread's body: never returns.
void instance_listener_loop(InstanceListener listener, ChannelSender<std::string> inbox, RepaintHandle repaint,
                            InstanceLimits limits = {});
// One connection, closed at the end. Only absolute paths of existing regular
// files are sent on; others are skipped unread.
void handle_instance_connection(int fd, const ChannelSender<std::string>& inbox, const RepaintHandle& repaint,
                                const InstanceLimits& limits = {});

bool send_paths_on_port(const std::vector<std::string>& file_args, uint16_t port);
std::optional<InstanceListener> bind_instance_listener_on_port(uint16_t port);
