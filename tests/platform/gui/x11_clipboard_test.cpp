// The desktop clipboard's other formats under a private X server: another client (xclip)
// owns CLIPBOARD with text/html, "XML Spreadsheet" or UTF-16 data; large data comes in
// INCR chunks; an owner that never answers times out; our own window is never asked.
#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <string>

#include "platform/clipboard_formats.h"
#include "platform/gui/x11_clipboard.h"
#include "support/test_support.h"

namespace {

class X11ClipboardTest : public ::testing::Test {
protected:
    static TempDir* dir;
    static std::string display;

    static void SetUpTestSuite() {
        if (!have_program("Xvfb") || !have_program("xclip")) return;
        dir = new TempDir;
        // A private server that picks a free display itself and does not reset when its
        // last client leaves (a reset between two tests refuses the next connection).
        const std::string d = dir->path.string();
        run_command("cd '" + d + "' && (Xvfb -displayfd 3 -screen 0 640x480x24 -nolisten tcp -noreset 3>display.txt "
                    ">/dev/null 2>&1 & echo $! > xvfb.pid) && for i in $(seq 1 100); do [ -s display.txt ] && break; "
                    "sleep 0.1; done");
        std::string number = read_file_text(dir->path / "display.txt");
        while (!number.empty() && (number.back() == '\n' || number.back() == ' ')) number.pop_back();
        if (!number.empty()) display = ":" + number;
    }
    static void TearDownTestSuite() {
        if (!dir) return;
        run_command("kill $(cat '" + dir->path.string() + "/xvfb.pid') 2>/dev/null");
        delete dir;
        dir = nullptr;
        display.clear();
    }
    void SetUp() override {
        if (display.empty()) GTEST_SKIP() << "Xvfb or xclip missing";
    }

    // xclip takes CLIPBOARD with the file's bytes under one target and serves them.
    static void offer(const std::string& target, const std::string& bytes) {
        const std::string file = (dir->path / "offer.bin").string();
        write_file_text(file, bytes);
        Display* dpy = XOpenDisplay(display.c_str());
        ASSERT_TRUE(dpy);
        const Atom clipboard = XInternAtom(dpy, "CLIPBOARD", False);
        const Window before = XGetSelectionOwner(dpy, clipboard);
        ASSERT_EQ(run_command("DISPLAY=" + display + " xclip -selection clipboard -t '" + target + "' -i '" + file +
                              "' </dev/null >/dev/null 2>&1"),
                  0);
        // xclip serves from a background child; wait until it has taken the selection.
        for (int i = 0; i < 200; ++i) {
            const Window now = XGetSelectionOwner(dpy, clipboard);
            if (now != None && now != before) break;
            run_command("sleep 0.05");
        }
        XCloseDisplay(dpy);
    }
};
TempDir* X11ClipboardTest::dir = nullptr;
std::string X11ClipboardTest::display;

TEST_F(X11ClipboardTest, ReadsTheTargetsAnotherClientOffers) {
    const std::string html = read_file_text(std::string(QX_SOURCE_DIR) + "/tests/files/fixtures/clipboard/libreoffice_table.html");
    ASSERT_FALSE(html.empty());
    offer("text/html", html);
    X11Clipboard c;
    ASSERT_TRUE(x11_clipboard_open(c, display.c_str()));
    EXPECT_EQ(x11_clipboard_target("HTML Format"), "text/html");
    EXPECT_EQ(x11_clipboard_target("XML Spreadsheet"), "XML Spreadsheet");
    EXPECT_EQ(x11_clipboard_read(c, "text/html"), html);
    EXPECT_FALSE(x11_clipboard_read(c, "XML Spreadsheet")) << "a target the owner does not offer";

    const std::string xml = "<Workbook><Worksheet><Table><Row><Cell ss:Formula=\"=R[-1]C+1\"/></Row></Table></Worksheet></Workbook>";
    offer("XML Spreadsheet", xml);
    EXPECT_EQ(x11_clipboard_read(c, "XML Spreadsheet"), xml);
    x11_clipboard_close(c);
}

TEST_F(X11ClipboardTest, LargeDataArrivesInIncrChunks) {
    // Past the largest request, owners send INCR transfers.
    std::string big = "<table>";
    while (big.size() < (size_t(3) << 20)) big += "<tr><td>0123456789</td><td>\xC3\xA9</td></tr>\n";
    big += "</table>";
    offer("text/html", big);
    X11Clipboard c;
    ASSERT_TRUE(x11_clipboard_open(c, display.c_str()));
    c.timeout_ms = 2000;
    std::optional<std::string> got = x11_clipboard_read(c, "text/html");
    ASSERT_TRUE(got);
    EXPECT_EQ(got->size(), big.size());
    EXPECT_TRUE(*got == big);
    // Over the cap the data is refused, not held.
    c.max_bytes = 1 << 20;
    EXPECT_FALSE(x11_clipboard_read(c, "text/html"));
    x11_clipboard_close(c);
}

TEST_F(X11ClipboardTest, InstalledReaderDecodesFormats) {
    std::string utf16 = "\xFF\xFE";
    for (char ch : std::string("<table><tr><td>caf")) utf16 += std::string{ch, '\0'};
    utf16 += std::string("\xE9\0", 2);
    offer("text/html", utf16);
    x11_clipboard_install(display.c_str(), 0);
    EXPECT_EQ(read_clipboard_format_text("HTML Format"), "<table><tr><td>caf\xC3\xA9");
    EXPECT_FALSE(read_clipboard_format_text("XML Spreadsheet"));
    x11_clipboard_uninstall();
    EXPECT_FALSE(read_clipboard_format_text("HTML Format")) << "uninstalled, no format";
}

TEST_F(X11ClipboardTest, SilentOwnerTimesOutAndOurOwnWindowIsNotAsked) {
    // A client that takes CLIPBOARD and never answers.
    Display* owner = XOpenDisplay(display.c_str());
    ASSERT_TRUE(owner);
    const Window w = XCreateSimpleWindow(owner, DefaultRootWindow(owner), 0, 0, 1, 1, 0, 0, 0);
    const Atom clipboard = XInternAtom(owner, "CLIPBOARD", False);
    XSetSelectionOwner(owner, clipboard, w, CurrentTime);
    XSync(owner, False);

    X11Clipboard c;
    ASSERT_TRUE(x11_clipboard_open(c, display.c_str()));
    c.timeout_ms = 100;
    c.own_window = w;  // as if it were the program's window
    EXPECT_FALSE(x11_clipboard_read(c, "text/html"));
    XSync(owner, False);
    EXPECT_EQ(XPending(owner), 0) << "our own window was asked for the data";

    c.own_window = 0;  // now it is another program's
    EXPECT_FALSE(x11_clipboard_read(c, "text/html"));
    XSync(owner, False);
    ASSERT_GT(XPending(owner), 0);
    XEvent ev;
    XNextEvent(owner, &ev);
    EXPECT_EQ(ev.type, SelectionRequest);
    x11_clipboard_close(c);
    XDestroyWindow(owner, w);
    XCloseDisplay(owner);
}

TEST_F(X11ClipboardTest, NoDisplayNoData) {
    X11Clipboard c;
    EXPECT_FALSE(x11_clipboard_open(c, ":999999"));
    EXPECT_FALSE(x11_clipboard_read(c, "text/html"));
}

}  // namespace
