// pending_instance_handoff.cpp: stand-ins until the single-instance handoff is
// built: there is never a running instance to reach and never a listener, so
// every start opens its own window. Delete this file when the handoff lands.
#include "app/instance_handoff.h"

bool send_paths_to_running_instance(const std::vector<std::string>&) { return false; }

std::optional<InstanceListener> bind_instance_listener() { return std::nullopt; }

void start_instance_listener(InstanceListener, ChannelSender<std::string>, RepaintHandle) {}
