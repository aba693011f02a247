// xvfb_kit.h: real windows under a private X server, for tests that look at
// what a user sees.
//
// Two ways, both on an XvfbServer (Xvfb -displayfd picks a free display, so
// concurrent test runs never collide; 1280 x 800 x 24, Mesa's software renderer):
//   in-process - the test sets DISPLAY to the server's, opens the host's GLFW
//                window itself (run_test_window), drives the App and the event
//                list, and reads the frame back with gui_read_framebuffer;
//   black-box  - the built program runs on the server; xdotool finds its
//                window, focuses it and clicks (XTEST events); ImageMagick's
//                `import -window root` takes the screenshot.
// Screenshots go to test_output_dir() so that a developer can look at them.
// Every wait polls with generous limits: the machine may be loaded.
#pragma once
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/gui/gui_window.h"

struct XvfbServer {
    std::string display;  // ":N" once started
    int pid = -1;

    // False when Xvfb is missing or does not come up.
    bool start(int width = 1280, int height = 800);
    ~XvfbServer();
};

// A private server that DISPLAY points at while this lives (the old value back after).
struct ScopedXvfbDisplay {
    XvfbServer x;
    std::optional<std::string> old;
    // False when Xvfb is missing or does not come up.
    bool start(int width = 1280, int height = 800);
    ~ScopedXvfbDisplay();
};

// gui_run_window with the leak checker off while it runs: the GL driver keeps a few
// allocations past its unloading, and they are not ours.
std::optional<std::string> run_test_window(const GuiWindowOptions& options, GuiWindowApp& app);

// Whether the tools of the black-box way are installed.
bool have_x_test_tools();

// A program started on the server with its arguments; killed when dropped.
struct XProgram {
    int pid = -1;
    // `env` adds or replaces variables ("NAME=value") for the program.
    bool start(const XvfbServer& x, const std::string& program, const std::vector<std::string>& args,
               const std::filesystem::path& cwd, const std::vector<std::string>& env = {});
    // Its exit code once it ended within the limit; none when it still runs.
    std::optional<int> wait_exit(int timeout_seconds);
    ~XProgram();
};

// The id of the window whose title is exactly `name`, waiting for it to appear.
std::optional<std::string> x_find_window(const XvfbServer& x, const std::string& name, int timeout_seconds = 120);
// The window's position on the screen.
std::optional<std::array<int, 2>> x_window_position(const XvfbServer& x, const std::string& window);
// Focuses the window and clicks the left button at (x, y) inside it.
bool x_click(const XvfbServer& x, const std::string& window, int px, int py);
// The whole screen as a PNG.
bool x_screenshot(const XvfbServer& x, const std::filesystem::path& png);

struct Image {
    int width = 0, height = 0;
    std::vector<uint8_t> rgba;  // top row first
    std::array<uint8_t, 4> at(int x, int y) const;
};
// A pixel's red, green and blue; a "#RRGGBB" label's.
using Rgb = std::array<uint8_t, 3>;
Rgb pixel_rgb(const Image& img, float x, float y);
Rgb rgb_of_hex(const std::string& hex);

std::optional<Image> read_png(const std::filesystem::path& png);
bool write_png(const std::filesystem::path& png, const uint8_t* rgba, int width, int height);

// Pixels of the rectangle (clipped to the image) within `tolerance` per channel of `colour`.
int count_pixels_near(const Image& img, int x0, int y0, int x1, int y1, std::array<uint8_t, 3> colour,
                      int tolerance);
// Pixels of the rectangle darker than `level` in every channel (text strokes).
int count_dark_pixels(const Image& img, int x0, int y0, int x1, int y1, int level = 110);

// QX_BINARY_DIR/test-output, created on first use.
std::filesystem::path test_output_dir();
