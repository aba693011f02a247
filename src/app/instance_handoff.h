// instance_handoff.h: handing file arguments to a running instance, and the
// listener that receives them.
#pragma once
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/channel.h"
#include "platform/repaint_request.h"

// A bound, listening socket on the single-instance port.
struct InstanceListener {
    int fd = -1;
};

// True when every path was delivered to a running instance.
bool send_paths_to_running_instance(const std::vector<std::string>& file_args);
// The listening socket, or none (silently) when the port cannot be bound.
std::optional<InstanceListener> bind_instance_listener();
// Starts the detached listener thread: every path a second start hands over is
// sent on `inbox`, and a repaint asked for once per connection that brought any.
void start_instance_listener(InstanceListener listener, ChannelSender<std::string> inbox, RepaintHandle repaint);
