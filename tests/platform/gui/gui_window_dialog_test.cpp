// The real window around a native file dialog, under a private X server: what reaches
// the window while the dialog blocks it is dropped when it closes, and what comes after
// is not. The dialog is a stand-in zenity on PATH that types into the window (xdotool
// sending to it) and cancels; xdotool also types just before the dialog.
#include <gtest/gtest.h>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include <string>

#include "platform/file_dialog.h"
#include "platform/gui/gui_window.h"
#include "support/gui/xvfb_kit.h"
#include "support/test_support.h"

// Keys that X had already handed to the window's connection when the dialog started,
// read in by a round trip of the frame (as the frame's pointer query does), sit in
// Xlib's own queue; the keys typed during the dialog wait on the socket behind them.
// Neither kind reaches the frames after the dialog; a key typed afterwards does.
TEST(WindowFileDialog, KeysFromDuringTheDialogAreDroppedBehindQueuedOnes) {
    if (!have_program("Xvfb") || !have_program("xdotool")) GTEST_SKIP() << "Xvfb or xdotool missing";
    XvfbServer x;
    ASSERT_TRUE(x.start()) << "Xvfb did not start";
    ScopedEnv display("DISPLAY", x.display);
    ScopedEnv one_thread("LP_NUM_THREADS", "0");
    TempDir dir;
    const std::string title = "Dialog input";
    // The stand-in dialog: types "zz" into the window named in WINDOW_ID, then cancels.
    write_file_text(dir.path / "zenity", "#!/bin/sh\nxdotool key --window \"$WINDOW_ID\" z z\nexit 1\n");
    ASSERT_EQ(run_command("chmod +x '" + (dir.path / "zenity").string() + "'"), 0);
    const char* path = getenv("PATH");
    ScopedEnv on_path("PATH", dir.path.string() + ":" + (path ? path : "/usr/bin:/bin"));
    std::optional<ScopedEnv> window_id;  // for the stand-in
    std::string window;
    GuiWindowOptions options;
    options.title = title;
    options.app_name = "DialogInput";
    options.width = 400;
    options.height = 300;
    int frame = 0, dialog_frame = -1, typed_after_frame = -1;
    std::string typed_after;  // the text the frames got after the dialog
    bool dialog_cancelled = false;
    GuiWindowApp callbacks;
    callbacks.start = [](GuiHost&) { return true; };
    callbacks.frame = [&](GuiHost& host) {
        frame++;
        if (dialog_frame >= 0)
            for (const GuiEvent& e : host.input.events)
                if (e.kind == GuiEventKind::Text) typed_after += e.text;
        if (frame == 2) {
            std::optional<std::string> id = x_find_window(x, title, 60);
            if (!id) {
                host.close_requested = true;
                return;
            }
            window = *id;
            window_id.emplace("WINDOW_ID", window);
            run_command("xdotool keydown --window " + window + " x");
        }
        if (frame == 3) {
            // The release of "x" is on the connection; the pointer query reads it into Xlib.
            run_command("xdotool keyup --window " + window + " x");
            double px = 0, py = 0;
            glfwGetCursorPos(glfwGetCurrentContext(), &px, &py);
            uint64_t shown = file_dialogs_shown();
            dialog_cancelled = !zenity_file_dialogs().open({});
            EXPECT_EQ(file_dialogs_shown(), shown + 1);
            dialog_frame = frame;
        }
        if (dialog_frame >= 0 && frame == dialog_frame + 5) {
            run_command("xdotool key --window " + window + " 9");
            typed_after_frame = frame;
        }
        if (typed_after_frame >= 0 && (typed_after.find('9') != std::string::npos || frame > typed_after_frame + 200))
            host.close_requested = true;
        if (frame > 2000) host.close_requested = true;
        request_repaint(*host.repaint);
    };
    std::optional<std::string> failure = run_test_window(options, callbacks);
    ASSERT_FALSE(failure) << *failure;
    ASSERT_GE(dialog_frame, 0) << "the window was not found";
    EXPECT_TRUE(dialog_cancelled);
    EXPECT_EQ(typed_after, "9");
}
