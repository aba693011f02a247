// gui_window.cpp: the GLFW window, its callbacks into the event list, textures
// on OpenGL, and the frame.
//
// Index:
//   GLFW errors    - the last error's text, for the start-up failure
//   Callbacks      - GLFW input queued, then handed to ImGui and the host's events a
//                    frame's share at a time (gui_loop.h, input trickling)
//   Textures       - RGBA pixels to OpenGL textures, the font atlas upload
//   Frame          - one frame: between-frame work, backends, app, render, requests;
//                    a frame whose panels changed height laid out again unshown
//   Window set-up  - sizes, limits, icon, context, backends; the loop
#include "platform/gui/gui_window.h"

#define GLFW_INCLUDE_NONE
#include <GL/gl.h>
#include <GLFW/glfw3.h>

#include <cstring>

#include "backends/imgui_impl_glfw.h"
#include "backends/imgui_impl_opengl3.h"
#include "platform/clipboard_formats.h"
#include "platform/file_dialog.h"
#include "platform/font_gamma.h"
#include "platform/gui/gui_loop.h"
#include "platform/gui/x11_clipboard.h"
#include "platform/utf8.h"

#include <X11/Xlib.h>  // last: its macros (None, Bool, Status) stay out of the headers above

// GLFW's X11 connection, declared as glfw3native.h does (that header also wants the
// Xrandr headers, which nothing else here needs).
extern "C" Display* glfwGetX11Display(void);

// ---- GLFW errors -----------------------------------------------------------------

static std::string g_glfw_error;
static int g_glfw_error_code = 0;

static void on_glfw_error(int code, const char* description) {
    g_glfw_error = description ? description : "";
    g_glfw_error_code = code;
}

// Why glfwGetClipboardString gave none: GLFW's error of that call. No error (the
// selection had no owner) and a missing text format both read as "not available".
static std::optional<std::string> clipboard_failure_of(int code, const std::string& detail) {
    switch (code) {
        case 0:
        case GLFW_FORMAT_UNAVAILABLE: return std::nullopt;
        case GLFW_NO_WINDOW_CONTEXT:
        case GLFW_API_UNAVAILABLE:
            return clipboard_failure_description(ClipboardFailure::NotSupported, detail);
        case GLFW_OUT_OF_MEMORY: return clipboard_failure_description(ClipboardFailure::ConversionFailure, detail);
        default: break;
    }
    // X11 conversions that time out mean another program holds the selection.
    if (detail.find("timed out") != std::string::npos || detail.find("owner") != std::string::npos)
        return clipboard_failure_description(ClipboardFailure::Occupied, detail);
    if (detail.find("convert") != std::string::npos)
        return clipboard_failure_description(ClipboardFailure::ConversionFailure, detail);
    return clipboard_failure_description(ClipboardFailure::Unknown, detail);
}

static std::string glfw_failure(const char* what) {
    std::string s = what;
    if (!g_glfw_error.empty()) {
        s += ": ";
        s += g_glfw_error;
    }
    return s;
}

// ---- Callbacks ---------------------------------------------------------------------

struct WindowState {
    GLFWwindow* window = nullptr;
    GuiHost* host = nullptr;
    GuiWindowApp* app = nullptr;
    GuiLoop loop;
    GLFWkeyfun prev_key = nullptr;
    GLFWcharfun prev_char = nullptr;
    GLFWmousebuttonfun prev_button = nullptr;
    GLFWscrollfun prev_scroll = nullptr;
    GLFWcursorposfun prev_cursor = nullptr;
    GLFWdropfun prev_drop = nullptr;
    // ImGui 1.86 reads key state, not events: a key pressed and released between two
    // frames (a quick tap, a slow frame, xdotool) would never look down to its widgets.
    // Such a release reaches ImGui only after the next frame has seen the key down.
    bool pressed_since_frame[GLFW_KEY_LAST + 1] = {};
    struct HeldRelease {
        int key, scancode, mods;
    } held[16] = {};
    int held_count = 0;
    // Keys, text, buttons and the wheel as they arrived, handed to ImGui and the event
    // list a frame's share at a time (gui_loop.h, input trickling).
    struct Queued {
        enum Kind : uint8_t { Key, Char, Button, Scroll } kind = Key;
        int key = 0, scancode = 0, action = 0, mods = 0;  // Key; Button: key is the button
        unsigned int codepoint = 0;                       // Char
        double dx = 0, dy = 0;                            // Scroll
        GuiModifiers held;                                // Scroll: modifiers held when it came
    };
    std::vector<Queued> queue;
};

static WindowState& state_of(GLFWwindow* w) { return *(WindowState*)glfwGetWindowUserPointer(w); }

static GuiModifiers modifiers_of(int mods) {
    GuiModifiers m;
    m.shift = (mods & GLFW_MOD_SHIFT) != 0;
    m.ctrl = (mods & GLFW_MOD_CONTROL) != 0;
    m.alt = (mods & GLFW_MOD_ALT) != 0;
    m.command = m.ctrl;
    return m;
}

static GuiModifiers modifiers_held(GLFWwindow* w) {
    auto down = [w](int a, int b) { return glfwGetKey(w, a) == GLFW_PRESS || glfwGetKey(w, b) == GLFW_PRESS; };
    GuiModifiers m;
    m.shift = down(GLFW_KEY_LEFT_SHIFT, GLFW_KEY_RIGHT_SHIFT);
    m.ctrl = down(GLFW_KEY_LEFT_CONTROL, GLFW_KEY_RIGHT_CONTROL);
    m.alt = down(GLFW_KEY_LEFT_ALT, GLFW_KEY_RIGHT_ALT);
    m.command = m.ctrl;
    return m;
}

// The modifiers as the keys handed to ImGui so far left them (the queue may hold more).
static GuiModifiers delivered_modifiers() {
    const ImGuiIO& io = ImGui::GetIO();
    auto down = [&io](int a, int b) { return io.KeysDown[a] || io.KeysDown[b]; };
    GuiModifiers m;
    m.shift = down(GLFW_KEY_LEFT_SHIFT, GLFW_KEY_RIGHT_SHIFT);
    m.ctrl = down(GLFW_KEY_LEFT_CONTROL, GLFW_KEY_RIGHT_CONTROL);
    m.alt = down(GLFW_KEY_LEFT_ALT, GLFW_KEY_RIGHT_ALT);
    m.command = m.ctrl;
    return m;
}

static void push_clipboard_event(WindowState& s, GuiEventKind kind, GuiModifiers mods) {
    GuiEvent e;
    e.kind = kind;
    e.mods = mods;
    if (kind == GuiEventKind::Paste) {
        const char* text = glfwGetClipboardString(s.window);
        if (!text) return;  // nothing pasteable
        e.text = text;
    }
    s.host->input.events.push_back(std::move(e));
}

static void deliver_key(WindowState& s, int key, int scancode, int action, int mods) {
    GLFWwindow* w = s.window;
    bool hold = false;
    if (key >= 0 && key <= GLFW_KEY_LAST) {
        if (action == GLFW_PRESS) {
            s.pressed_since_frame[key] = true;
            for (int i = 0; i < s.held_count; i++)  // down again: its held release is moot
                if (s.held[i].key == key) s.held[i--] = s.held[--s.held_count];
        } else if (action == GLFW_RELEASE && s.pressed_since_frame[key] && s.held_count < (int)IM_ARRAYSIZE(s.held)) {
            s.held[s.held_count++] = WindowState::HeldRelease{key, scancode, mods};
            hold = true;
        }
    }
    if (s.prev_key && !hold) s.prev_key(w, key, scancode, action, mods);
    if (key == GLFW_KEY_UNKNOWN) return;
    GuiEvent e;
    e.kind = GuiEventKind::Key;
    e.key = (GuiKey)key;
    e.pressed = action != GLFW_RELEASE;
    e.repeat = action == GLFW_REPEAT;
    e.mods = modifiers_of(mods);
    s.host->input.events.push_back(e);
    if (!e.pressed) return;
    bool ctrl_only = e.mods.ctrl && !e.mods.shift && !e.mods.alt;
    bool shift_only = e.mods.shift && !e.mods.ctrl && !e.mods.alt;
    if (ctrl_only && key == GLFW_KEY_C) push_clipboard_event(s, GuiEventKind::Copy, e.mods);
    if ((ctrl_only && key == GLFW_KEY_V) || (shift_only && key == GLFW_KEY_INSERT))
        push_clipboard_event(s, GuiEventKind::Paste, e.mods);
}

static void deliver_char(WindowState& s, unsigned int c) {
    if (s.prev_char) s.prev_char(s.window, c);
    if ((c >= 0xD800 && c < 0xE000) || c >= 0x110000) return;
    GuiEvent e;
    e.kind = GuiEventKind::Text;
    utf8_append(e.text, c);
    s.host->input.events.push_back(std::move(e));
}

static void deliver_button(WindowState& s, int button, int action, int mods) {
    GLFWwindow* w = s.window;
    if (s.prev_button) s.prev_button(w, button, action, mods);
    GuiEvent e;
    e.kind = GuiEventKind::PointerButton;
    e.button = button;
    e.pressed = action == GLFW_PRESS;
    e.mods = modifiers_of(mods);
    double x = 0, y = 0;
    glfwGetCursorPos(w, &x, &y);
    e.x = (float)x;
    e.y = (float)y;
    s.host->input.events.push_back(e);
}

static void deliver_scroll(WindowState& s, double dx, double dy, GuiModifiers held) {
    if (s.prev_scroll) s.prev_scroll(s.window, dx, dy);
    GuiEvent e;
    e.kind = GuiEventKind::Scroll;
    e.x = (float)dx;
    e.y = (float)dy;
    e.mods = held;
    s.host->input.events.push_back(e);
}

// Hands this frame's share of the queue to ImGui and the event list, in arrival order;
// true when some of it waits for the next frame.
static bool deliver_queued_input(WindowState& s) {
    TrickleState t;
    size_t n = 0;
    for (; n < s.queue.size(); n++) {
        const WindowState::Queued& q = s.queue[n];
        TrickleKind kind = TrickleKind::Neutral;
        if (q.kind == WindowState::Queued::Key)
            kind = trickle_kind_of_key(q.key, q.action != GLFW_RELEASE,
                                       (q.mods & (GLFW_MOD_CONTROL | GLFW_MOD_ALT | GLFW_MOD_SUPER)) != 0);
        else if (q.kind == WindowState::Queued::Char)
            kind = TrickleKind::Typing;
        if (!trickle_takes(t, kind)) break;
        switch (q.kind) {
            case WindowState::Queued::Key: deliver_key(s, q.key, q.scancode, q.action, q.mods); break;
            case WindowState::Queued::Char: deliver_char(s, q.codepoint); break;
            case WindowState::Queued::Button: deliver_button(s, q.key, q.action, q.mods); break;
            case WindowState::Queued::Scroll: deliver_scroll(s, q.dx, q.dy, q.held); break;
        }
    }
    s.queue.erase(s.queue.begin(), s.queue.begin() + (std::ptrdiff_t)n);
    return !s.queue.empty();
}

// After a native dialog: what came in while it blocked the window is dropped, except
// key releases, which ImGui needs so that no key stays down. What came in is all the
// server sent before a round trip made now: one glfwPollEvents reads the connection
// only when Xlib's queue is empty, and a round trip of the dialog's frame (the pointer
// query) may have left an event there with the rest still unread behind it.
static void drop_input_of_the_dialog(WindowState& s) {
    if (Display* x = glfwGetX11Display()) XSync(x, False);  // the events kept queued
    glfwPollEvents();
    for (const WindowState::Queued& q : s.queue)
        if (q.kind == WindowState::Queued::Key && q.action == GLFW_RELEASE && s.prev_key)
            s.prev_key(s.window, q.key, q.scancode, q.action, q.mods);
    s.queue.clear();
}

static void on_key(GLFWwindow* w, int key, int scancode, int action, int mods) {
    WindowState& s = state_of(w);
    s.loop.input_arrived = true;
    WindowState::Queued q;
    q.kind = WindowState::Queued::Key;
    q.key = key, q.scancode = scancode, q.action = action, q.mods = mods;
    s.queue.push_back(q);
}

static void on_char(GLFWwindow* w, unsigned int c) {
    WindowState& s = state_of(w);
    s.loop.input_arrived = true;
    WindowState::Queued q;
    q.kind = WindowState::Queued::Char;
    q.codepoint = c;
    s.queue.push_back(q);
}

static void on_button(GLFWwindow* w, int button, int action, int mods) {
    WindowState& s = state_of(w);
    s.loop.input_arrived = true;
    WindowState::Queued q;
    q.kind = WindowState::Queued::Button;
    q.key = button, q.action = action, q.mods = mods;
    s.queue.push_back(q);
}

static void on_scroll(GLFWwindow* w, double dx, double dy) {
    WindowState& s = state_of(w);
    s.loop.input_arrived = true;
    WindowState::Queued q;
    q.kind = WindowState::Queued::Scroll;
    q.dx = dx, q.dy = dy;
    q.held = modifiers_held(w);
    s.queue.push_back(q);
}

static void on_cursor(GLFWwindow* w, double x, double y) {
    WindowState& s = state_of(w);
    if (s.prev_cursor) s.prev_cursor(w, x, y);
    s.loop.input_arrived = true;  // hover changes need a frame
}

static void on_drop(GLFWwindow* w, int count, const char** paths) {
    WindowState& s = state_of(w);
    if (s.prev_drop) s.prev_drop(w, count, paths);
    s.loop.input_arrived = true;
    for (int i = 0; i < count; i++) {
        GuiEvent e;
        e.kind = GuiEventKind::Drop;
        e.text = paths[i] ? paths[i] : "";
        s.host->input.events.push_back(std::move(e));
    }
}

static void on_window_change(GLFWwindow* w) { state_of(w).loop.input_arrived = true; }
static void on_window_size(GLFWwindow* w, int, int) { on_window_change(w); }

static void install_callbacks(WindowState& s) {
    GLFWwindow* w = s.window;
    glfwSetWindowUserPointer(w, &s);
    s.prev_key = glfwSetKeyCallback(w, on_key);
    s.prev_char = glfwSetCharCallback(w, on_char);
    s.prev_button = glfwSetMouseButtonCallback(w, on_button);
    s.prev_scroll = glfwSetScrollCallback(w, on_scroll);
    s.prev_cursor = glfwSetCursorPosCallback(w, on_cursor);
    s.prev_drop = glfwSetDropCallback(w, on_drop);
    glfwSetWindowRefreshCallback(w, on_window_change);
    glfwSetFramebufferSizeCallback(w, on_window_size);
}

// ---- Textures ----------------------------------------------------------------------

static ImTextureID gl_create_texture(void*, const uint8_t* rgba, int width, int height) {
    GLuint id = 0;
    glGenTextures(1, &id);
    glBindTexture(GL_TEXTURE_2D, id);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, 0x812F);  // GL_CLAMP_TO_EDGE
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, 0x812F);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    return (ImTextureID)(intptr_t)id;
}

static void gl_destroy_texture(void*, ImTextureID texture) {
    GLuint id = (GLuint)(intptr_t)texture;
    glDeleteTextures(1, &id);
}

// Our own upload of the atlas: coverage under the host's text gamma as white with
// that alpha; an atlas of colour pixels goes up unchanged.
static GLuint g_font_texture = 0;

static void gl_reload_fonts(void* user) {
    const GuiHost& host = *(const GuiHost*)user;
    ImGui_ImplOpenGL3_DestroyFontsTexture();  // the backend's own, from its set-up
    ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
    static std::vector<uint8_t> rgba;
    int w = 0, h = 0;
    const uint8_t* pixels = nullptr;
    if (atlas.TexPixelsRGBA32 && !atlas.TexPixelsAlpha8) {
        unsigned char* p = nullptr;
        atlas.GetTexDataAsRGBA32(&p, &w, &h);
        pixels = p;
    } else {
        unsigned char* a = nullptr;
        atlas.GetTexDataAsAlpha8(&a, &w, &h);
        coverage_to_rgba(a, (size_t)w * h, host.text_gamma, rgba);
        pixels = rgba.data();
    }
    if (g_font_texture) glDeleteTextures(1, &g_font_texture);
    g_font_texture = (GLuint)(intptr_t)gl_create_texture(nullptr, pixels, w, h);
    atlas.SetTexID((ImTextureID)(intptr_t)g_font_texture);
    rgba.clear();
    rgba.shrink_to_fit();
}

std::vector<uint8_t> gui_read_framebuffer(int* width, int* height) {
    GLFWwindow* w = glfwGetCurrentContext();
    int fw = 0, fh = 0;
    if (w) glfwGetFramebufferSize(w, &fw, &fh);
    *width = fw;
    *height = fh;
    std::vector<uint8_t> pixels((size_t)fw * fh * 4);
    if (pixels.empty()) return pixels;
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, fw, fh, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    // OpenGL's first row is the bottom one.
    std::vector<uint8_t> row((size_t)fw * 4);
    for (int y = 0; y < fh / 2; y++) {
        uint8_t* a = pixels.data() + (size_t)y * fw * 4;
        uint8_t* b = pixels.data() + (size_t)(fh - 1 - y) * fw * 4;
        std::memcpy(row.data(), a, row.size());
        std::memcpy(a, b, row.size());
        std::memcpy(b, row.data(), row.size());
    }
    return pixels;
}

// ---- Frame ---------------------------------------------------------------------------

static void wake_glfw(void*) { glfwPostEmptyEvent(); }

static void loop_wait(void* user, double timeout) {
    (void)user;
    if (timeout < 0)
        glfwWaitEvents();
    else if (timeout == 0)
        glfwPollEvents();
    else
        glfwWaitEventsTimeout(timeout);
}

static bool loop_should_close(void* user) { return glfwWindowShouldClose(((WindowState*)user)->window); }

// A frame in which a panel took another height than the frame before gave it is laid out
// again before anything is shown (at most this many times in a row): the picture on the
// screen is the settled one, not one redrawn at once. A window's first frame is such a
// frame, its panels having no height yet.
static constexpr int UNSHOWN_FRAMES_IN_A_ROW = 2;

// One frame; false when it was laid out but not drawn (its panels changed their heights).
static bool one_frame(WindowState& s, int unshown_before) {
    GuiHost& host = *s.host;
    host.panels_resized = false;
    gui_run_between_frames(host);
    bool more_input = deliver_queued_input(s);
    host.input.mods = delivered_modifiers();
    ImGui_ImplOpenGL3_NewFrame();
    // The atlas is on the card now; the memory profiles keep no copy of its pixels.
    ImFontAtlas* atlas = ImGui::GetIO().Fonts;
    if (host.drop_texture_data && (atlas->TexPixelsAlpha8 || atlas->TexPixelsRGBA32)) atlas->ClearTexData();
    ImGui_ImplGlfw_NewFrame();
    gui_apply_zoom_to_io(host);
    gui_begin_frame(host);
    uint64_t dialogs = file_dialogs_shown();
    s.app->frame(host);
    gui_end_frame(host);
    if (file_dialogs_shown() != dialogs) {
        drop_input_of_the_dialog(s);
        more_input = false;
    }
    const bool show = !host.panels_resized || unshown_before >= UNSHOWN_FRAMES_IN_A_ROW;
    if (show) {
        int fb_w = 0, fb_h = 0;
        glfwGetFramebufferSize(s.window, &fb_w, &fb_h);
        glViewport(0, 0, fb_w, fb_h);
        glClearColor(248 / 255.0f, 248 / 255.0f, 248 / 255.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
        if (s.app->after_render) s.app->after_render(host);
        glfwSwapBuffers(s.window);
        host.frames_shown++;
    }
    // The frame's requests.
    if (host.clipboard_out) {
        glfwSetClipboardString(s.window, host.clipboard_out->c_str());
        host.clipboard_out.reset();
    }
    if (host.focus_requested) {
        host.focus_requested = false;
        glfwShowWindow(s.window);
        glfwFocusWindow(s.window);
    }
    if (host.close_requested) glfwSetWindowShouldClose(s.window, GLFW_TRUE);
    // This frame saw the tapped keys down; their releases go to ImGui now, and one more
    // frame shows them released.
    std::memset(s.pressed_since_frame, 0, sizeof s.pressed_since_frame);
    if (s.held_count > 0) {
        for (int i = 0; i < s.held_count; i++)
            if (s.prev_key) s.prev_key(s.window, s.held[i].key, s.held[i].scancode, GLFW_RELEASE, s.held[i].mods);
        s.held_count = 0;
        s.loop.input_arrived = true;
    }
    if (more_input) s.loop.input_arrived = true;
    return show;
}

static void run_frame(void* user) {
    WindowState& s = *(WindowState*)user;
    for (int unshown = 0; !one_frame(s, unshown) && !s.host->close_requested; unshown++) {
    }
}

// ---- Window set-up ----------------------------------------------------------------

// ImGui draws with blending and scissors alone: the framebuffer needs no depth or
// stencil buffer, which a software driver would otherwise allocate and clear.
// The context comes from EGL, and from GLX where EGL gives none (no EGL library or
// driver): the two draw alike, but with the software driver under a virtual X server
// GLX's set-up of the window costs the main thread about 40 % more, the difference
// spent inside the GLX library. The hints are set afresh for each window: GLFW keeps
// them between windows.
static GLFWwindow* create_window(const GuiWindowOptions& o) {
    glfwDefaultWindowHints();
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 0);
    glfwWindowHint(GLFW_DEPTH_BITS, 0);
    glfwWindowHint(GLFW_STENCIL_BITS, 0);
    glfwWindowHintString(GLFW_X11_CLASS_NAME, o.app_name.c_str());
    glfwWindowHintString(GLFW_X11_INSTANCE_NAME, o.app_name.c_str());
    glfwWindowHint(GLFW_CONTEXT_CREATION_API, GLFW_EGL_CONTEXT_API);
    GLFWwindow* w = glfwCreateWindow(o.width, o.height, o.title.c_str(), nullptr, nullptr);
    if (!w) {
        glfwWindowHint(GLFW_CONTEXT_CREATION_API, GLFW_NATIVE_CONTEXT_API);
        g_glfw_error.clear();
        w = glfwCreateWindow(o.width, o.height, o.title.c_str(), nullptr, nullptr);
    }
    if (!w) return nullptr;
    glfwSetWindowSizeLimits(w, o.min_width, o.min_height, GLFW_DONT_CARE, GLFW_DONT_CARE);
    if (!o.icon_rgba.empty()) {
        GLFWimage image;
        image.width = o.icon_width;
        image.height = o.icon_height;
        image.pixels = const_cast<unsigned char*>(o.icon_rgba.data());
        glfwSetWindowIcon(w, 1, &image);
    }
    return w;
}

struct GuiWindow {
    GuiHost host;
    WindowState state;
    bool started = false;
};

std::optional<std::string> gui_open_window(const GuiWindowOptions& options, GuiWindowApp& app,
                                           GuiWindow*& window) {
    window = nullptr;
    g_glfw_error.clear();
    glfwSetErrorCallback(on_glfw_error);
    if (!glfwInit()) return glfw_failure("couldn't start the window system");
    GLFWwindow* w = create_window(options);
    if (!w) {
        std::string failure = glfw_failure("couldn't create the window");
        glfwTerminate();
        return failure;
    }
    glfwMakeContextCurrent(w);
    glfwSwapInterval(1);

    if (options.before_gui_context) options.before_gui_context();
    IMGUI_CHECKVERSION();
    auto* win = new GuiWindow;
    GuiHost& host = win->host;
    host.imgui = ImGui::CreateContext();
    ImGui::SetCurrentContext(host.imgui);
    ImGui::GetIO().IniFilename = nullptr;  // nothing is saved
    ImGui::StyleColorsLight();
    ImGui_ImplGlfw_InitForOpenGL(w, true);
    if (!ImGui_ImplOpenGL3_Init("#version 130") || !ImGui_ImplOpenGL3_CreateDeviceObjects()) {
        ImGui_ImplGlfw_Shutdown();
        ImGui::DestroyContext();
        delete win;
        glfwDestroyWindow(w);
        glfwTerminate();
        return std::string("couldn't set up OpenGL 3 drawing");
    }
    if (options.repaint) host.repaint = options.repaint;
    host.textures.create = gl_create_texture;
    host.textures.destroy = gl_destroy_texture;
    host.textures.reload_fonts = gl_reload_fonts;
    host.textures.user = &host;
    host.repaint->wake = wake_glfw;

    WindowState& s = win->state;
    s.window = w;
    s.host = &host;
    s.app = &app;
    install_callbacks(s);
    // Paste reads the clipboard's HTML and "XML Spreadsheet" data from the X selection.
    x11_clipboard_install_for_window(w);
    host.read_clipboard_text = [w]() -> std::optional<std::string> {
        g_glfw_error_code = 0;
        g_glfw_error.clear();
        const char* text = glfwGetClipboardString(w);
        if (text) return std::string(text);
        record_clipboard_text_failure(clipboard_failure_of(g_glfw_error_code, g_glfw_error));
        return std::nullopt;
    };
    s.loop.source = GuiLoopSource{loop_wait, loop_should_close, run_frame, &s};
    win->started = !app.start || app.start(host);
    if (!win->started) glfwSetWindowShouldClose(w, GLFW_TRUE);
    window = win;
    return std::nullopt;
}

GuiHost& gui_window_host(GuiWindow& window) { return window.host; }

void gui_window_frame(GuiWindow& window) {
    glfwPollEvents();
    run_frame(&window.state);
}

void gui_close_window(GuiWindow* window) {
    if (!window) return;
    GuiHost& host = window->host;
    if (window->state.app->stop) window->state.app->stop(host);
    // Threads may still hold the repaint handle: it must not wake a closed window.
    host.repaint->wake = nullptr;
    if (g_font_texture) glDeleteTextures(1, &g_font_texture);
    g_font_texture = 0;
    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplGlfw_Shutdown();
    ImGui::DestroyContext(host.imgui);
    GLFWwindow* w = window->state.window;
    delete window;
    x11_clipboard_uninstall();
    glfwDestroyWindow(w);
    glfwTerminate();
}

std::optional<std::string> gui_run_window(const GuiWindowOptions& options, GuiWindowApp& app) {
    GuiWindow* window = nullptr;
    if (std::optional<std::string> failure = gui_open_window(options, app, window)) return failure;
    if (window->started) run_gui_loop(window->state.loop, window->host);
    gui_close_window(window);
    return std::nullopt;
}
