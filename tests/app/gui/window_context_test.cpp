// The built program under a private X server: its window's OpenGL context is made through
// EGL, and through GLX when EGL has no driver to give (libglvnd told of no EGL vendor);
// either way the window draws the welcome screen, the same picture. Which way was taken
// shows in the libraries the process has mapped. Screenshots in test-output/context_*.png.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "support/gui/xvfb_kit.h"
#include "support/test_support.h"

static const std::string PROGRAM = QX_BINARY_DIR "/src/tessarolune";

namespace {

struct ContextCase {
    const char* name;
    std::vector<std::string> env;
    const char* mapped;      // a library the process must have loaded
    const char* not_mapped;  // and one it must not have
};

std::string mapped_libraries(int pid) {
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    std::stringstream text;
    text << maps.rdbuf();
    return text.str();
}

}  // namespace

TEST(WindowContext, MadeThroughEglOrElseGlxAndDrawnAlike) {
    if (!have_x_test_tools()) GTEST_SKIP() << "Xvfb, xdotool or ImageMagick missing";
    const ContextCase cases[] = {
        {"egl", {}, "libEGL_", "libGLX_"},
        {"glx", {"__EGL_VENDOR_LIBRARY_FILENAMES=/nonexistent/no-vendor.json"}, "libGLX_", "libEGL_"},
    };
    std::optional<Image> pictures[2];
    for (int i = 0; i < 2; i++) {
        const ContextCase& c = cases[i];
        SCOPED_TRACE(c.name);
        XvfbServer x;
        ASSERT_TRUE(x.start()) << "Xvfb did not start";
        TempDir dir;
        std::vector<std::string> env = c.env;
        env.push_back("HOME=" + dir.path.string());
        env.push_back("QX_SPLASH_THEME=0");
        XProgram program;
        ASSERT_TRUE(program.start(x, PROGRAM, {"--windowed"}, dir.path, env));
        std::optional<std::string> window = x_find_window(x, "Tessarolune");
        ASSERT_TRUE(window) << "no window";
        std::optional<std::array<int, 2>> at = x_window_position(x, *window);
        ASSERT_TRUE(at);
        const int left = (*at)[0], top = (*at)[1];
        // The welcome screen: the ribbon's light panel along the top, the status line's
        // at the bottom.
        const std::filesystem::path png = test_output_dir() / (std::string("context_") + c.name + ".png");
        bool drawn = false;
        for (int shot = 0; shot < 300 && !drawn; shot++) {
            ASSERT_TRUE(x_screenshot(x, png));
            pictures[i] = read_png(png);
            ASSERT_TRUE(pictures[i]);
            drawn = count_pixels_near(*pictures[i], left, top, left + 1100, top + 40, {0xF7, 0xF8, 0xFA}, 2) > 10000 &&
                    count_pixels_near(*pictures[i], left, top + 665, left + 1100, top + 700, {0xF3, 0xF4, 0xF6}, 3) > 10000;
            if (!drawn) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ASSERT_TRUE(drawn) << "the welcome screen never showed";
        // Then until it stands still (the fonts of every range follow the first frame).
        std::vector<uint8_t> before;
        for (int shot = 0; shot < 100 && pictures[i]->rgba != before; shot++) {
            before = pictures[i]->rgba;
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            ASSERT_TRUE(x_screenshot(x, png));
            pictures[i] = read_png(png);
            ASSERT_TRUE(pictures[i]);
        }
        const std::string maps = mapped_libraries(program.pid);
        EXPECT_NE(maps.find(c.mapped), std::string::npos) << c.mapped << " not loaded";
        EXPECT_EQ(maps.find(c.not_mapped), std::string::npos) << c.not_mapped << " loaded";
    }
    ASSERT_TRUE(pictures[0] && pictures[1]);
    ASSERT_EQ(pictures[0]->rgba.size(), pictures[1]->rgba.size());
    size_t differing = 0;
    for (size_t p = 0; p < pictures[0]->rgba.size(); p += 4)
        if (std::memcmp(&pictures[0]->rgba[p], &pictures[1]->rgba[p], 3) != 0) differing++;
    EXPECT_EQ(differing, 0u) << "the two contexts drew different pictures";
}
