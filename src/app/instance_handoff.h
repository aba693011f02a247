// instance_handoff.h: handing file arguments to a running instance, and the
// listener that receives them.
#pragma once
#include <optional>
#include <string>
#include <vector>

// A bound, listening socket on the single-instance port.
struct InstanceListener {
    int fd = -1;
};

// True when every path was delivered to a running instance.
bool send_paths_to_running_instance(const std::vector<std::string>& file_args);
// The listening socket, or none (silently) when the port cannot be bound.
std::optional<InstanceListener> bind_instance_listener();
