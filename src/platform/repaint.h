// repaint.h: asking the window for a frame, from any thread.
//
// The window sleeps until input or until the earliest requested deadline. A
// worker that finished something, or a frame that has more to show later,
// lowers the deadline; the window's waker then interrupts its sleep. A request
// is for the next frame only: whatever still has something pending asks again
// during that frame. Worker threads hold a RepaintHandle (repaint_request.h)
// made from the window's (gui_repaint_handle).
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>

inline constexpr uint64_t REPAINT_NONE = UINT64_MAX;

struct GuiRepaint {
    std::atomic<uint64_t> deadline_ns{REPAINT_NONE};  // monotonic_ns of the earliest frame asked for
    // Interrupts the window's sleep; thread-safe. Cleared when the window closes.
    std::atomic<void (*)(void*)> wake{nullptr};
    void* wake_user = nullptr;
};

// A frame as soon as possible.
void request_repaint(GuiRepaint& repaint);
// A frame no later than `seconds` from now; an earlier request stands.
void request_repaint_after(GuiRepaint& repaint, double seconds);
// The window's side: true when the deadline has passed, which clears it so that
// requests made during the coming frame count anew.
bool take_due_repaint(GuiRepaint& repaint, uint64_t now_ns);
