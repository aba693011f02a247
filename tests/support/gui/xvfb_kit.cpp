/*
 * Starts a virtual X server, runs programs on it, drives their windows with command-line tools and
 * measures pixels in the images taken. The server must be started first, because its display
 * string is what programs and shell commands receive as DISPLAY. Server and program objects own
 * their child process and end and reap it in their destructors. Images are RGBA, four bytes a
 * pixel, row after row, and the pixel functions depend on that layout.
 */
#include "support/gui/xvfb_kit.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "stb_image.h"
#include "stb_image_write.h"
#include "support/test_support.h"

extern char** environ;

// ---- The server ------------------------------------------------------------------

static bool spawn(const std::vector<std::string>& args, const std::vector<std::string>& extra_env,
                  posix_spawn_file_actions_t* actions, int* pid) {
    // The spawn call takes arrays of char pointers ending in null. These point into the caller's
    // strings, which must live until it returns.
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<std::string> env_store;
    for (char** e = environ; *e; e++) {
        bool replaced = false;
        for (const std::string& x : extra_env) {
            size_t eq = x.find('=');
            // The "=" is part of the comparison, so "DISPLAY=:5" replaces DISPLAY but leaves a
            // variable whose name merely begins that way. Extra entries need the NAME=value form.
            if (std::strncmp(*e, x.c_str(), eq + 1) == 0) replaced = true;
        }
        if (!replaced) env_store.emplace_back(*e);
    }
    for (const std::string& x : extra_env) env_store.push_back(x);
    std::vector<char*> envp;
    // Pointers are taken only once env_store is complete; adding strings later could move them and
    // leave the pointers dangling.
    for (std::string& e : env_store) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t p = -1;
    int rc = posix_spawnp(&p, argv[0], actions, nullptr, argv.data(), envp.data());
    if (rc != 0) return false;
    *pid = p;
    return true;
}

bool XvfbServer::start(int width, int height) {
    if (!have_program("Xvfb")) return false;
    int fds[2];
    if (pipe(fds) != 0) return false;
    // Only the read end closes on exec. The server has to inherit the write end, whose number it
    // is given after -displayfd.
    fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // Width 1280 and height 800 give "1280x800x24", the last number being the colour depth.
    std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    bool ok = spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", screen, "-nolisten", "tcp",
                     "-noreset"},
                    {}, &actions, &pid);
    posix_spawn_file_actions_destroy(&actions);
    // Our copy of the write end has to go: while it is open, a server that dies early would not
    // show as end of file, and the loop below would run to its deadline.
    close(fds[1]);
    if (!ok) {
        close(fds[0]);
        return false;
    }
    // The server writes its display number once it accepts clients.
    std::string number;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd p{fds[0], POLLIN, 0};
        // Waits in slices of half a second so that the overall deadline is looked at regularly.
        if (poll(&p, 1, 500) <= 0) continue;
        char buf[32];
        ssize_t n = read(fds[0], buf, sizeof buf);
        if (n <= 0) break;
        // A read may deliver part of the number, so the pieces are joined until the newline
        // arrives.
        number.append(buf, (size_t)n);
        if (number.find('\n') != std::string::npos) break;
    }
    close(fds[0]);
    while (!number.empty() && (number.back() == '\n' || number.back() == ' ')) number.pop_back();
    // The pid is kept on this path, so the destructor still stops a server that never reported its
    // display.
    if (number.empty()) return false;
    display = ":" + number;
    return true;
}

XvfbServer::~XvfbServer() {
    if (pid > 0) {
        kill(pid, SIGTERM);
        // Waiting after the signal reaps the child, which would otherwise remain as a zombie.
        waitpid(pid, nullptr, 0);
    }
}

bool have_x_test_tools() { return have_program("Xvfb") && have_program("xdotool") && have_program("import"); }

// ---- Programs on the server --------------------------------------------------------

bool XProgram::start(const XvfbServer& x, const std::string& program, const std::vector<std::string>& args,
                     const std::filesystem::path& cwd, const std::vector<std::string>& env) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Changes the directory in the child alone; the test's own working directory stays as it is.
    posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    std::vector<std::string> argv = {program};
    argv.insert(argv.end(), args.begin(), args.end());
    // The sanitizers' leak check does not know the GL driver's allocations.
    std::vector<std::string> vars = {"DISPLAY=" + x.display, "ASAN_OPTIONS=detect_leaks=0"};
    // The caller's entries are added after the two set here.
    vars.insert(vars.end(), env.begin(), env.end());
    bool ok = spawn(argv, vars, &actions, &pid);
    posix_spawn_file_actions_destroy(&actions);
    return ok;
}

std::optional<int> XProgram::wait_exit(int timeout_seconds) {
    if (pid <= 0) return std::nullopt;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_seconds);
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        // WNOHANG returns at once while the program is still running, which leaves the timing to
        // this loop.
        pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid) {
            // A reaped pid can be given to another process, so it is forgotten here and the
            // destructor will not signal it.
            pid = -1;
            // Death by a signal is reported as shells do it: signal 9 gives 137.
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // On a timeout the program keeps running and the pid stays, so the caller can wait again or
    // leave the ending to the destructor.
    return std::nullopt;
}

XProgram::~XProgram() {
    if (pid > 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
}

// The trailing space makes this a variable assignment in front of a shell command, valid for that
// command only.
static std::string on_display(const XvfbServer& x) { return "DISPLAY=" + x.display + " "; }

std::optional<std::string> x_find_window(const XvfbServer& x, const std::string& name, int timeout_seconds) {
    std::string out;
    // The name is matched as a regular expression anchored at both ends, so special characters in
    // it act as such. With --sync the search waits for a window to appear, and `timeout` limits
    // that wait.
    int rc = run_command(on_display(x) + "timeout " + std::to_string(timeout_seconds) +
                             " xdotool search --sync --onlyvisible --name '^" + name + "$' 2>/dev/null | head -1",
                         &out);
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    if (rc != 0 || out.empty()) return std::nullopt;
    return out;
}

std::optional<std::array<int, 2>> x_window_position(const XvfbServer& x, const std::string& window) {
    std::string out;
    if (run_command(on_display(x) + "xdotool getwindowgeometry --shell " + window, &out) != 0) return std::nullopt;
    std::array<int, 2> pos{-1, -1};
    // The --shell form prints NAME=value lines; the number is read from just after "X=" or "Y=",
    // and atoi stops at the line's end.
    size_t px = out.find("X="), py = out.find("Y=");
    if (px == std::string::npos || py == std::string::npos) return std::nullopt;
    pos[0] = std::atoi(out.c_str() + px + 2);
    pos[1] = std::atoi(out.c_str() + py + 2);
    return pos;
}

bool x_click(const XvfbServer& x, const std::string& window, int px, int py) {
    // The coordinates count from the window's own corner. Focus comes first, and the short pause
    // lets the program see the pointer arrive before the button goes down.
    std::string cmd = on_display(x) + "timeout 60 xdotool windowfocus --sync " + window + " mousemove --window " + window +
                      " " + std::to_string(px) + " " + std::to_string(py) + " sleep 0.2 click 1";
    return run_command(cmd + " >/dev/null 2>&1") == 0;
}

bool x_screenshot(const XvfbServer& x, const std::filesystem::path& png) {
    // Captures the root window, so the picture covers the whole display and not one program's
    // window.
    return run_command(on_display(x) + "import -window root '" + png.string() + "' >/dev/null 2>&1") == 0;
}

// ---- Images ----------------------------------------------------------------------

std::array<uint8_t, 4> Image::at(int x, int y) const {
    // There is no bounds check, so the caller must stay inside the image. With width 10, pixel (2,
    // 1) starts at byte (10 + 2) * 4 = 48.
    const uint8_t* p = rgba.data() + ((size_t)y * width + x) * 4;
    return {p[0], p[1], p[2], p[3]};
}

std::optional<Image> read_png(const std::filesystem::path& png) {
    int w = 0, h = 0, n = 0;
    // The last argument asks for four channels whatever the file holds, so an image without alpha
    // also arrives as RGBA.
    unsigned char* data = stbi_load(png.c_str(), &w, &h, &n, 4);
    if (!data) return std::nullopt;
    Image img;
    img.width = w;
    img.height = h;
    // Copied, because the decoder's buffer has to be released through its own function.
    img.rgba.assign(data, data + (size_t)w * h * 4);
    stbi_image_free(data);
    return img;
}

bool write_png(const std::filesystem::path& png, const uint8_t* rgba, int width, int height) {
    // The final argument is the length of a row in bytes, so the rows must be packed without
    // padding.
    return stbi_write_png(png.c_str(), width, height, 4, rgba, width * 4) != 0;
}

int count_pixels_near(const Image& img, int x0, int y0, int x1, int y1, std::array<uint8_t, 3> colour,
                      int tolerance) {
    int n = 0;
    // The area is clipped to the image, and x1 and y1 are exclusive: 0 to 10 covers ten rows.
    for (int y = std::max(y0, 0); y < std::min(y1, img.height); y++)
        for (int x = std::max(x0, 0); x < std::min(x1, img.width); x++) {
            std::array<uint8_t, 4> p = img.at(x, y);
            bool near = true;
            // Each channel is judged separately and alpha is ignored: with tolerance 10, a wanted
            // 200 accepts 190 to 210.
            for (int c = 0; c < 3; c++) near &= std::abs((int)p[c] - (int)colour[c]) <= tolerance;
            n += near;
        }
    return n;
}

int count_dark_pixels(const Image& img, int x0, int y0, int x1, int y1, int level) {
    int n = 0;
    for (int y = std::max(y0, 0); y < std::min(y1, img.height); y++)
        for (int x = std::max(x0, 0); x < std::min(x1, img.width); x++) {
            std::array<uint8_t, 4> p = img.at(x, y);
            // All three channels must lie strictly below the level, so pure red does not count as
            // dark at level 128.
            n += p[0] < level && p[1] < level && p[2] < level;
        }
    return n;
}

std::filesystem::path test_output_dir() {
    std::filesystem::path dir = std::filesystem::path(QX_BINARY_DIR) / "test-output";
    std::filesystem::create_directories(dir);
    return dir;
}

// ---- scoped display and pixels ---------------------------------------------------

bool ScopedXvfbDisplay::start(int width, int height) {
    if (!have_program("Xvfb") || !x.start(width, height)) return false;
    // `old` stays empty when DISPLAY was not set, which tells the destructor to remove the
    // variable instead of restoring it.
    if (const char* v = getenv("DISPLAY")) old = v;
    setenv("DISPLAY", x.display.c_str(), 1);
    // Mesa's software rasteriser reads this variable; 0 makes it render without worker threads.
    setenv("LP_NUM_THREADS", "0", 1);
    return true;
}

ScopedXvfbDisplay::~ScopedXvfbDisplay() {
    if (old)
        setenv("DISPLAY", old->c_str(), 1);
    else
        unsetenv("DISPLAY");
}

Rgb pixel_rgb(const Image& img, float x, float y) {
    // Fractions are cut off, so 12.9 reads column 12. The point must lie inside the image.
    auto p = img.at((int)x, (int)y);
    return {p[0], p[1], p[2]};
}

Rgb rgb_of_hex(const std::string& hex) {
    // Drops the leading character and reads the rest as hexadecimal: "#ff8000" gives 255, 128 and
    // 0. Text that does not start with a hexadecimal number makes stoul throw.
    unsigned v = (unsigned)std::stoul(hex.substr(1), nullptr, 16);
    return {(uint8_t)(v >> 16), (uint8_t)(v >> 8), (uint8_t)v};
}

// ---- Windows in the test's process ------------------------------------------------

std::optional<std::string> run_test_window(const GuiWindowOptions& options, GuiWindowApp& app) {
#if defined(__SANITIZE_ADDRESS__)
    // Allocations made while the window runs are left out of the leak report. Each disable needs
    // its matching enable on the same thread, so nothing may return between the two.
    __lsan_disable();
#endif
    std::optional<std::string> failure = gui_run_window(options, app);
#if defined(__SANITIZE_ADDRESS__)
    __lsan_enable();
#endif
    return failure;
}
