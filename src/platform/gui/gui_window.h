// gui_window.h: the native window: GLFW with an OpenGL 3.0 context and ImGui's
// GLFW and OpenGL 3 backends, driving the host's frames.
//
// Set-up follows the program's needs: light visuals, nothing saved (no ini file),
// vertical sync on. Input reaches the host's event list through GLFW callbacks
// chained after ImGui's own; the loop of gui_loop.h decides when a frame runs.
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/gui/gui_host.h"

struct GuiWindowOptions {
    std::string title;
    std::string app_name;               // the X11 class and instance name
    int width = 0, height = 0;          // initial inner size in points
    int min_width = 0, min_height = 0;  // smallest inner size
    int icon_width = 0, icon_height = 0;
    std::vector<uint8_t> icon_rgba;     // rows top to bottom, 4 bytes a pixel
    // Optional: once the window exists, right before its GUI context is created (work
    // done on other threads meanwhile, that must end before any context exists).
    std::function<void()> before_gui_context;
    // Optional: the window's repaint record, made before the window so that threads
    // started earlier can already ask for frames (none: the host makes its own).
    std::shared_ptr<GuiRepaint> repaint;
};

struct GuiWindowApp {
    // Once the window and its GUI context exist; false closes the window at once.
    std::function<bool(GuiHost&)> start;
    // Every frame, between gui_begin_frame and gui_end_frame.
    std::function<void(GuiHost&)> frame;
    // Optional: after drawing, before the buffers swap (the pixels are readable).
    std::function<void(GuiHost&)> after_render;
    // Optional: before the GUI context goes away.
    std::function<void(GuiHost&)> stop;
};

// Opens the window and runs frames until it closes: none, or the description of
// what failed to start.
std::optional<std::string> gui_run_window(const GuiWindowOptions& options, GuiWindowApp& app);

// The same in steps, for programs that run frames themselves (benchmarks, tests):
// open (start is called), run frames now, close (stop is called).
struct GuiWindow;
std::optional<std::string> gui_open_window(const GuiWindowOptions& options, GuiWindowApp& app,
                                           GuiWindow*& window);
GuiHost& gui_window_host(GuiWindow& window);
// Takes the waiting events and runs one frame at once.
void gui_window_frame(GuiWindow& window);
void gui_close_window(GuiWindow* window);

// The drawn frame's pixels, RGBA with the top row first; call from after_render.
std::vector<uint8_t> gui_read_framebuffer(int* width, int* height);
