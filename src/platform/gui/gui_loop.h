// gui_loop.h: when the window runs a frame.
//
// The loop sleeps until window input or the earliest repaint deadline, so an idle
// window takes no processor time. Input runs a frame and then SETTLE_FRAMES more,
// which ImGui needs to settle hover and layout; a due repaint request runs one.
// A wake-up with neither (another window event, a request that is not due yet)
// runs no frame. The event source is a parameter so that tests drive the loop
// without a window.
#pragma once
#include <cstdint>

struct GuiHost;

struct GuiLoopSource {
    // Waits for window events at most `timeout` seconds (below 0: without limit;
    // 0: only takes what is waiting). Callbacks that deliver input set
    // GuiLoop::input_arrived.
    void (*wait_events)(void* user, double timeout) = nullptr;
    bool (*should_close)(void* user) = nullptr;
    // Runs one frame: the event list is already filled.
    void (*run_frame)(void* user) = nullptr;
    void* user = nullptr;
};

inline constexpr int SETTLE_FRAMES = 2;

struct GuiLoop {
    GuiLoopSource source;
    bool input_arrived = false;
    int settle_frames = SETTLE_FRAMES + 1;  // the first frames lay the window out
    uint64_t frames_run = 0;
};

// Runs until the source says close (or the host asks to close).
void run_gui_loop(GuiLoop& loop, GuiHost& host);
