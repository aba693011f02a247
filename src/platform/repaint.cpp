#include "platform/repaint.h"

#include "platform/clock.h"

void request_repaint(GuiRepaint& repaint) { request_repaint_after(repaint, 0.0); }

void request_repaint_after(GuiRepaint& repaint, double seconds) {
    uint64_t delay = seconds > 0 ? (seconds < 1e9 ? (uint64_t)(seconds * 1e9) : (uint64_t)1e18) : 0;
    uint64_t want = monotonic_ns() + delay;
    uint64_t seen = repaint.deadline_ns.load();
    while (want < seen) {
        if (repaint.deadline_ns.compare_exchange_weak(seen, want)) {
            // Only an earlier deadline can shorten the window's sleep.
            if (void (*wake)(void*) = repaint.wake.load()) wake(repaint.wake_user);
            return;
        }
    }
}

bool take_due_repaint(GuiRepaint& repaint, uint64_t now_ns) {
    uint64_t seen = repaint.deadline_ns.load();
    while (seen <= now_ns) {
        // A failed exchange means another thread lowered it: still due.
        if (repaint.deadline_ns.compare_exchange_weak(seen, REPAINT_NONE)) return true;
    }
    return false;
}
