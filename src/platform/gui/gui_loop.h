// gui_loop.h: when the window runs a frame.
//
// The loop sleeps until window input or the earliest repaint deadline, so an idle
// window takes no processor time. Input runs a frame and then SETTLE_FRAMES more,
// which ImGui needs to settle hover and layout; a due repaint request runs one.
// A wake-up with neither (another window event, a request that is not due yet)
// runs no frame. The event source is a parameter so that tests drive the loop
// without a window.
//
// Input trickling: ImGui 1.86 reads keys as state and text as one queue per frame,
// so a frame that sees Enter and the characters typed after it gives both to the
// same field. The window therefore queues its key and text input and hands each
// frame a prefix that keeps their order meaningful: any number of typing events
// (printable keys, text), or a single action key (Enter, Tab, the arrows, any
// key with Ctrl, Alt or Super) after none of them; the rest waits for the next
// frame, which runs at once. Modifier keys, releases, the pointer and the wheel
// never stop the hand-over.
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

enum class TrickleKind : uint8_t { Neutral, Typing, Action };

// What a key event (GLFW key code, press or auto-repeat) is for trickling; `chord`
// is whether Ctrl, Alt or Super is held with it. Releases are Neutral.
TrickleKind trickle_kind_of_key(int key, bool pressed, bool chord);

// What this frame took so far; a fresh one per frame.
struct TrickleState {
    bool took_action = false, took_typing = false;
};

// Whether this frame takes the next event of `kind` (and records it); false: it and
// every later event wait for the next frame.
bool trickle_takes(TrickleState& s, TrickleKind kind);

// Runs until the source says close (or the host asks to close).
void run_gui_loop(GuiLoop& loop, GuiHost& host);
