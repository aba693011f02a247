// x11_clipboard.cpp: reading the CLIPBOARD selection's targets.
//
// Index:
//   connection
//   waiting for events
//   properties
//   x11_clipboard_read
//   the installed reader
#include "platform/gui/x11_clipboard.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>
#include <time.h>

#include <vector>

// GLFW's X11 accessors, declared as glfw3native.h does (that header also wants the
// Xrandr headers, which nothing else here needs).
extern "C" Display* glfwGetX11Display(void);
extern "C" Window glfwGetX11Window(GLFWwindow* window);

#include "platform/clipboard_formats.h"

static Display* dpy_of(const X11Clipboard& c) { return static_cast<Display*>(c.display); }

// ---------------------------------------------------------------- connection

bool x11_clipboard_open(X11Clipboard& c, const char* display_name) {
    x11_clipboard_close(c);
    Display* dpy = XOpenDisplay(display_name);
    if (!dpy) return false;
    const Window w = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 1, 1, 0, 0, 0);
    // Property changes carry the chunks of an INCR transfer.
    XSelectInput(dpy, w, PropertyChangeMask);
    c.display = dpy;
    c.window = w;
    return true;
}

void x11_clipboard_close(X11Clipboard& c) {
    if (!c.display) return;
    XDestroyWindow(dpy_of(c), c.window);
    XCloseDisplay(dpy_of(c));
    c.display = nullptr;
    c.window = 0;
}

std::string x11_clipboard_target(std::string_view format_name) {
    if (format_name == "HTML Format") return "text/html";
    return std::string(format_name);
}

// ---------------------------------------------------------------- waiting for events

static int64_t now_ms() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// The next event for our window that `match` accepts, within timeout_ms.
template <class Match>
static bool wait_for_event(X11Clipboard& c, XEvent& ev, Match match) {
    Display* dpy = dpy_of(c);
    const int64_t deadline = now_ms() + c.timeout_ms;
    for (;;) {
        while (XPending(dpy)) {
            XNextEvent(dpy, &ev);
            if (match(ev)) return true;
        }
        const int64_t left = deadline - now_ms();
        if (left <= 0) return false;
        pollfd p{ConnectionNumber(dpy), POLLIN, 0};
        poll(&p, 1, int(left));
    }
}

// ---------------------------------------------------------------- properties

struct PropertyData {
    Atom type = None;
    int format = 0;
    std::string bytes;                // 8-bit data
    std::vector<unsigned long> longs; // 32-bit data (atoms of TARGETS, the INCR size)
    bool ok = false;
};

// Reads and deletes the whole property; not ok when it is missing, 16-bit or over the cap.
static PropertyData take_property(X11Clipboard& c, Atom property, uint64_t capacity) {
    Display* dpy = dpy_of(c);
    PropertyData out;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    // The size first, then all of it in one request (lengths count 32-bit units).
    if (XGetWindowProperty(dpy, c.window, property, 0, 0, False, AnyPropertyType, &out.type, &out.format, &items, &after,
                           &data) != Success)
        return out;
    if (data) XFree(data);
    data = nullptr;
    if (out.type == None) return out;
    if (after > capacity) {
        XDeleteProperty(dpy, c.window, property);
        return out;
    }
    if (XGetWindowProperty(dpy, c.window, property, 0, long((after + 3) / 4), True, AnyPropertyType, &out.type, &out.format,
                           &items, &after, &data) != Success)
        return out;
    // Xlib hands 32-bit items over as longs.
    if (out.format == 8 && data) out.bytes.assign(reinterpret_cast<const char*>(data), items);
    if (out.format == 32 && data) out.longs.assign(reinterpret_cast<const unsigned long*>(data),
                                                   reinterpret_cast<const unsigned long*>(data) + items);
    if (data) XFree(data);
    out.ok = out.format == 8 || out.format == 32;
    return out;
}

// Asks the owner to convert CLIPBOARD to the target and takes the reply's property:
// none when the owner refuses or (timed_out set) does not answer in time.
static std::optional<PropertyData> convert(X11Clipboard& c, Atom clipboard, Atom target, Atom property,
                                           bool& timed_out) {
    Display* dpy = dpy_of(c);
    // Answers to an earlier request that timed out must not pass for this one's.
    XSync(dpy, False);
    for (XEvent stale; XPending(dpy);) XNextEvent(dpy, &stale);
    XDeleteProperty(dpy, c.window, property);
    XConvertSelection(dpy, clipboard, target, property, c.window, CurrentTime);
    XFlush(dpy);
    XEvent ev;
    const bool answered = wait_for_event(c, ev, [&](const XEvent& e) {
        return e.type == SelectionNotify && e.xselection.requestor == c.window && e.xselection.selection == clipboard;
    });
    timed_out = !answered;
    if (!answered || ev.xselection.property == None) return std::nullopt;
    PropertyData data = take_property(c, property, c.max_bytes);
    XFlush(dpy);
    if (!data.ok) return std::nullopt;
    return data;
}

// ---------------------------------------------------------------- x11_clipboard_read

std::optional<std::string> x11_clipboard_read(X11Clipboard& c, std::string_view target) {
    if (!c.display) return std::nullopt;
    Display* dpy = dpy_of(c);
    const Atom clipboard = XInternAtom(dpy, "CLIPBOARD", False);
    const Window owner = XGetSelectionOwner(dpy, clipboard);
    if (owner == None || (c.own_window && owner == c.own_window)) return std::nullopt;
    const std::string target_name(target);
    const Atom target_atom = XInternAtom(dpy, target_name.c_str(), False);
    const Atom property = XInternAtom(dpy, "QX_CLIPBOARD_DATA", False);
    const Atom incr = XInternAtom(dpy, "INCR", False);

    // Some owners hand their data over for any target asked: only a listed one is read.
    bool timed_out = false;
    std::optional<PropertyData> targets = convert(c, clipboard, XInternAtom(dpy, "TARGETS", False), property, timed_out);
    if (timed_out) return std::nullopt;
    if (targets && targets->format == 32) {
        bool listed = false;
        for (unsigned long a : targets->longs) listed = listed || a == target_atom;
        if (!listed) return std::nullopt;
    }

    std::optional<PropertyData> first = convert(c, clipboard, target_atom, property, timed_out);
    if (!first) return std::nullopt;
    if (first->type != incr) {
        if (first->format != 8) return std::nullopt;
        return std::move(first->bytes);
    }
    // INCR: deleting the marker (done by taking it) asks for the chunks; an empty one ends.
    std::string all;
    for (XEvent ev;;) {
        const bool more = wait_for_event(c, ev, [&](const XEvent& e) {
            return e.type == PropertyNotify && e.xproperty.window == c.window && e.xproperty.atom == property &&
                   e.xproperty.state == PropertyNewValue;
        });
        if (!more) return std::nullopt;
        PropertyData chunk = take_property(c, property, c.max_bytes - all.size());
        XFlush(dpy);
        if (!chunk.ok || chunk.format != 8) return std::nullopt;
        if (chunk.bytes.empty()) return all;
        all += chunk.bytes;
    }
}

// ---------------------------------------------------------------- the installed reader

static X11Clipboard g_clipboard;
static std::string g_display_name;
static bool g_display_named = false;
static bool g_open_failed = false;

static std::optional<std::string> read_desktop_format(std::string_view format_name) {
    if (!g_clipboard.display && !g_open_failed) {
        const unsigned long own = g_clipboard.own_window;
        g_open_failed = !x11_clipboard_open(g_clipboard, g_display_named ? g_display_name.c_str() : nullptr);
        g_clipboard.own_window = own;
    }
    return x11_clipboard_read(g_clipboard, x11_clipboard_target(format_name));
}

void x11_clipboard_install(const char* display_name, unsigned long own_window) {
    x11_clipboard_uninstall();
    g_display_named = display_name != nullptr;
    g_display_name = display_name ? display_name : "";
    g_clipboard.own_window = own_window;
    clipboard_format_calls().read = read_desktop_format;
}

void x11_clipboard_install_for_window(GLFWwindow* window) {
    Display* dpy = window ? glfwGetX11Display() : nullptr;
    if (!dpy) return;
    x11_clipboard_install(DisplayString(dpy), glfwGetX11Window(window));
}

void x11_clipboard_uninstall() {
    x11_clipboard_close(g_clipboard);
    g_clipboard = X11Clipboard{};
    g_open_failed = false;
    reset_clipboard_format_calls();
}
