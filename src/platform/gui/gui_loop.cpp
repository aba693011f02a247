/*
 * Turns wake-ups into frames, with pending settle frames replacing the sleep by a plain poll, and
 * holds the two rules by which a frame's owner splits queued input: classify an event, then test
 * it against what the frame took.
 */
#include "platform/gui/gui_loop.h"

#include "platform/clock.h"
#include "platform/gui/gui_host.h"

static double seconds_until(uint64_t deadline, uint64_t now) {
    if (deadline == REPAINT_NONE) return -1.0;
    if (deadline <= now) return 0.0;
    return (double)(deadline - now) / 1e9;
}

void run_gui_loop(GuiLoop& loop, GuiHost& host) {
    GuiLoopSource& src = loop.source;
    while (!src.should_close(src.user) && !host.close_requested) {
        double timeout = loop.settle_frames > 0 ? 0.0
                                                : seconds_until(host.repaint->deadline_ns.load(), monotonic_ns());
        src.wait_events(src.user, timeout);
        // Checked again because the wait itself may deliver the close, which then runs no frame.
        if (src.should_close(src.user)) break;
        bool due = take_due_repaint(*host.repaint, monotonic_ns());
        bool run = due;
        if (loop.input_arrived) {
            // Cleared before run_frame, which may set it again for leftover input; that restarts
            // the settle count. One lone input gives 1 + 2 = 3 frames.
            loop.input_arrived = false;
            loop.settle_frames = SETTLE_FRAMES;
            run = true;
        } else if (loop.settle_frames > 0) {
            loop.settle_frames--;
            run = true;
        }
        if (!run) continue;
        src.run_frame(src.user);
        loop.frames_run++;
    }
}

// GLFW's codes: the printable keys, the keypad's digits and operators (its Enter, 335,
// is an action), the modifier keys.
TrickleKind trickle_kind_of_key(int key, bool pressed, bool chord) {
    if (!pressed) return TrickleKind::Neutral;
    if (key >= 340 && key <= 348) return TrickleKind::Neutral;  // Shift, Ctrl, Alt, Super, Menu
    bool printable = (key >= 32 && key <= 162) || (key >= 320 && key <= 334) || key == 336;
    // C (67) alone is Typing, with Ctrl it is Action.
    return printable && !chord ? TrickleKind::Typing : TrickleKind::Action;
}

bool trickle_takes(TrickleState& s, TrickleKind kind) {
    switch (kind) {
        case TrickleKind::Neutral: return true;
        case TrickleKind::Typing:
            if (s.took_action) return false;
            s.took_typing = true;
            return true;
        case TrickleKind::Action:
            // An action needs a frame without typing: "a", Enter, "b" spread over three frames.
            if (s.took_action || s.took_typing) return false;
            s.took_action = true;
            return true;
    }
    return true;
}
