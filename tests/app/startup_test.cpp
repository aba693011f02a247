// The window path with the handoff, the listener and the runner replaced; the icon; create_app.
#include <gtest/gtest.h>

#include <cstdlib>

#include "app/app.h"
#include "app/app_icon.h"
#include "app/startup.h"

using Strings = std::vector<std::string>;

// Counts the calls run_window_path makes through its hooks, keeps what it passed, and returns
// results the test sets beforehand. By default the handoff fails, binding gives no listener and
// the window ends without an error.
struct FakeStart {
    int handoff_calls = 0, bind_calls = 0, window_calls = 0;
    Strings handed_off;
    bool handoff_succeeds = false;
    // Empty means that binding failed.
    std::optional<InstanceListener> listener_to_bind;
    // Empty means that the window ran and ended normally; a text is the reason it failed.
    std::optional<std::string> window_failure;
    WindowOptions window;
    StartupOptions startup;

    // The lambdas hold a pointer to this object, so it must outlive the hooks and stay at the same
    // address while they are in use.
    WindowPathHooks hooks() {
        WindowPathHooks h;
        h.send_paths = [this](const Strings& files) {
            handoff_calls++;
            handed_off = files;
            return handoff_succeeds;
        };
        h.bind_listener = [this] {
            bind_calls++;
            return listener_to_bind;
        };
        // Keeps the options after run_window_path has returned, so the tests can inspect them; the
        // startup options are moved in, listener included.
        h.run_window = [this](const WindowOptions& w, StartupOptions&& s) {
            window_calls++;
            window = w;
            startup = std::move(s);
            return window_failure;
        };
        return h;
    }
};

TEST(WindowPath, NoArgumentsOpensAPlainWindow) {
    FakeStart f;
    // The number 7 is just a marker: the test checks that the same listener reaches the window's
    // startup options.
    f.listener_to_bind = InstanceListener{7};
    EXPECT_EQ(run_window_path({}, f.hooks()), 0);
    EXPECT_EQ(f.handoff_calls, 0);  // nothing to hand over
    EXPECT_EQ(f.bind_calls, 1);
    ASSERT_EQ(f.window_calls, 1);
    EXPECT_EQ(f.window.title, "Tessarolune");
    EXPECT_EQ(f.window.width, 1100);
    EXPECT_EQ(f.window.height, 700);
    EXPECT_EQ(f.window.min_width, 640);
    EXPECT_EQ(f.window.min_height, 400);
    EXPECT_EQ(f.window.icon.rgba.size(), 64u * 64u * 4u);
    EXPECT_TRUE(f.startup.file_args.empty());
    ASSERT_TRUE(f.startup.listener.has_value());
    EXPECT_EQ(f.startup.listener->fd, 7);
    EXPECT_FALSE(f.startup.pi_mode);
    EXPECT_FALSE(f.startup.open_new_workbook);
}

TEST(WindowPath, FileArgumentsAndFlags) {
    FakeStart f;
    // Words starting with "--" are never files, known or not, so "--unknown" and "---x" are
    // dropped. A single "-" and an empty argument count as files and keep their places.
    Strings args = {"a.xlsx", "--unknown", "-", "", "--new", "dir/b.csv", "--pi", "---x"};
    EXPECT_EQ(run_window_path(args, f.hooks()), 0);
    Strings files = {"a.xlsx", "-", "", "dir/b.csv"};
    EXPECT_EQ(f.handed_off, files);
    EXPECT_EQ(f.bind_calls, 1);  // the failed handoff goes on to listen
    ASSERT_EQ(f.window_calls, 1);
    EXPECT_EQ(f.startup.file_args, files);
    EXPECT_FALSE(f.startup.listener.has_value());  // binding failed silently
    EXPECT_TRUE(f.startup.pi_mode);
    EXPECT_TRUE(f.startup.open_new_workbook);
    // --pi shrinks the starting size from 1100 by 700 to 800 by 480, but leaves the minimum size
    // alone.
    EXPECT_EQ(f.window.width, 800);
    EXPECT_EQ(f.window.height, 480);
    EXPECT_EQ(f.window.min_width, 640);
    EXPECT_EQ(f.window.min_height, 400);
}

TEST(WindowPath, HandoffToARunningInstanceEndsTheStart) {
    FakeStart f;
    // A successful handoff ends the start with 0 before anything is bound or opened.
    f.handoff_succeeds = true;
    EXPECT_EQ(run_window_path({"a.xlsx"}, f.hooks()), 0);
    EXPECT_EQ(f.handoff_calls, 1);
    EXPECT_EQ(f.bind_calls, 0);
    EXPECT_EQ(f.window_calls, 0);
}

TEST(WindowPath, WindowedSkipsHandoffAndListener) {
    FakeStart f;
    // Both hooks are set to succeed, so the zero counts below come from --windowed and not from a
    // failed attempt.
    f.handoff_succeeds = true;
    f.listener_to_bind = InstanceListener{3};
    EXPECT_EQ(run_window_path({"--windowed", "a.xlsx"}, f.hooks()), 0);
    EXPECT_EQ(f.handoff_calls, 0);
    EXPECT_EQ(f.bind_calls, 0);
    ASSERT_EQ(f.window_calls, 1);
    EXPECT_EQ(f.startup.file_args, Strings{"a.xlsx"});
    EXPECT_FALSE(f.startup.listener.has_value());
}

TEST(WindowPath, RunnerFailureIsReportedWithExitCode1) {
    FakeStart f;
    f.window_failure = "no usable graphics context";
    // Capturing must start before the call and is read back before the checks, so that their own
    // failure messages don't end up in the text compared.
    testing::internal::CaptureStderr();
    int code = run_window_path({"--windowed"}, f.hooks());
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(code, 1);
    EXPECT_EQ(err, "Error: no usable graphics context\n");
}

TEST(AppIcon, Pixels) {
    AppIcon icon = make_app_icon();
    ASSERT_EQ(icon.width, 64);
    ASSERT_EQ(icon.height, 64);
    ASSERT_EQ(icon.rgba.size(), 64u * 64u * 4u);
    using Px = std::array<uint8_t, 4>;
    // Pixels are stored row by row from y = 0, four bytes each in the order red, green, blue,
    // alpha: (5, 20) starts at byte (20 * 64 + 5) * 4 = 5140.
    auto at = [&](int x, int y) {
        const uint8_t* p = &icon.rgba[((size_t)y * 64 + (size_t)x) * 4];
        return Px{p[0], p[1], p[2], p[3]};
    };
    const Px clear = {0, 0, 0, 0}, header = {74, 57, 158, 255}, frame = {110, 86, 207, 255},
             white = {255, 255, 255, 255};
    // Neighbouring points pin down edges to the pixel: (58, 58) is white and (59, 58) frame, (30,
    // 15) is header and (30, 16) frame. A change in the drawing that moves an edge by one pixel
    // fails here.
    struct Case {
        int x, y;
        Px want;
    } cases[] = {
        {0, 0, clear},   {5, 5, header},   {5, 20, frame},  {6, 17, white},
        {63, 0, clear},  {0, 63, clear},   {63, 63, clear}, {2, 2, clear},   // outside the corner arcs
        {3, 3, frame},   {60, 60, frame},  {10, 0, frame},  {53, 63, frame},  // inside them
        {58, 58, white}, {59, 58, frame},  {30, 15, header}, {30, 16, frame},
        {49, 30, frame}, {27, 38, frame},  {28, 39, white},
    };
    for (const Case& c : cases) EXPECT_EQ(at(c.x, c.y), c.want) << "(" << c.x << ", " << c.y << ")";
    // The rounded corners are mirror images of each other.
    for (int y = 0; y < 64; y++)
        for (int x = 0; x < 64; x++) ASSERT_EQ(at(x, y)[3], at(63 - x, y)[3]) << x << "," << y;
}

TEST(CreateApp, PiTakesMinMemoryWithoutDetection) {
    // Holds a copy of the text, because the pointer from getenv may no longer be valid after
    // setenv.
    std::optional<std::string> old;
    if (const char* v = getenv("QX_PERF")) old = v;
    // With "max" set, the two checks differ only by pi_mode: it gives MinMemory in spite of the
    // variable, while default options follow the variable to MaxSpeed.
    setenv("QX_PERF", "max", 1);
    StartupOptions pi;
    pi.pi_mode = true;
    pi.file_args = {"a.xlsx"};
    EXPECT_EQ(startup_perf_profile(pi), PerfProfile::MinMemory);
    EXPECT_EQ(startup_perf_profile(StartupOptions{}), PerfProfile::MaxSpeed);
    // Puts the variable back as it was, unset included, so later tests in this process don't
    // inherit "max". The checks above are EXPECT, not ASSERT, so a failure still gets here.
    if (old)
        setenv("QX_PERF", old->c_str(), 1);
    else
        unsetenv("QX_PERF");
}

// File arguments win over --new; without either there is one sheet-less tab
// (the welcome screen). Every first tab carries the App's profile.
TEST(CreateApp, FirstTabs) {
    {
        App app;
        // Set before the tabs are opened, since a tab takes its profile from the App when it is
        // made.
        app.perf_profile = PerfProfile::LowMemory;
        open_startup_tabs(app, {}, false);
        ASSERT_EQ(app.workbooks.size(), 1u);
        EXPECT_TRUE(app.workbooks[0]->sheets.empty());
        EXPECT_EQ(app.workbooks[0]->perf_profile, PerfProfile::LowMemory);
    }
    {
        App app;
        open_startup_tabs(app, {}, true);
        ASSERT_EQ(app.workbooks.size(), 1u);
        EXPECT_EQ(app.workbooks[0]->title, "Book1");
        EXPECT_EQ(app.workbooks[0]->sheets.size(), 1u);
    }
    {
        App app;
        // Replaces the loader with one that just stores the path, so a.csv and b.csv need not
        // exist.
        app.load_file = [](Workbook& wb, const std::filesystem::path& p) { wb.path = p; };
        // Three arguments give two tabs, because "./a.csv" names the same file as "a.csv". The
        // true for a new workbook adds no Book1 tab, as there are files.
        open_startup_tabs(app, {"a.csv", "b.csv", "./a.csv"}, true);
        ASSERT_EQ(app.workbooks.size(), 2u) << "a.csv opens once";
        EXPECT_EQ(app.active_tab, 0u) << "the last argument was already open: its tab ends up active";
    }
}

TEST(CreateApp, NoListenerNoInbox) {
    App app;
    start_instance_inbox(app, std::nullopt, RepaintHandle{});
    EXPECT_FALSE(app.inbox);
    // The presence of a listener decides, not its descriptor: even -1 creates an inbox.
    start_instance_inbox(app, InstanceListener{-1}, RepaintHandle{});
    EXPECT_TRUE(app.inbox);
}
