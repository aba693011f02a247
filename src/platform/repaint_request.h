// repaint_request.h: how a background thread asks a window for another frame.
#pragma once
#include <functional>

// The window's frame loop supplies `request` (safe to call from any thread); a handle
// without one belongs to no window, and asking it does nothing.
struct RepaintHandle {
    std::function<void()> request;
};

inline void request_repaint(const RepaintHandle& handle) {
    if (handle.request) handle.request();
}
