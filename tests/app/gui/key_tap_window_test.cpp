// Keys tapped between two frames, in a real window under a private X server: xdotool
// runs while the frame thread waits, so each press and its release reach the program
// in one poll of the event queue. The toolkit's widgets read key state rather than
// events; they must still see each key down for a frame. Driven through the
// "Rename sheet" window: Ctrl+A and BackSpace empty its field, Enter commits the name.
#include <gtest/gtest.h>

#include "app/app.h"
#include "app/gui/app_frame.h"
#include "model/workbook.h"
#include "platform/gui/gui_window.h"
#include "support/gui/xvfb_kit.h"
#include "support/test_support.h"

TEST(KeyTapWindow, TapsWithinOneFrameReachTheRenameField) {
    if (!have_x_test_tools()) GTEST_SKIP() << "Xvfb, xdotool or ImageMagick missing";
    ScopedXvfbDisplay xs;
    ASSERT_TRUE(xs.start()) << "Xvfb did not start";
    GuiWindowOptions options;
    options.title = "Tessarolune";
    options.app_name = "Tessarolune";
    options.width = 1100;
    options.height = 700;
    std::unique_ptr<App> app;
    int frames = 0;
    std::string after_keys, window, final_name;
    bool still_open = true;
    // Blocks this frame until xdotool has sent the keys: they wait in the queue together.
    auto keys = [&](const std::string& args) {
        if (window.empty())
            if (std::optional<std::string> w = x_find_window(xs.x, "Tessarolune")) window = *w;
        run_command("DISPLAY=" + xs.x.display + " xdotool windowfocus --sync " + window + " " + args +
                    " >/dev/null 2>&1");
    };
    GuiWindowApp callbacks;
    callbacks.start = [&](GuiHost& host) {
        StartupOptions o;
        o.open_new_workbook = true;
        app = create_app(host, std::move(o));
        return true;
    };
    callbacks.frame = [&](GuiHost& host) {
        frames++;
        Workbook& wb = *app->workbooks[0];
        if (frames == 2) wb.rename_sheet_state = RenameSheetState{0, "Sheet1"};
        if (frames == 8) keys("key ctrl+a BackSpace");
        if (frames == 12) {
            after_keys = wb.rename_sheet_state ? wb.rename_sheet_state->name : "(closed)";
            keys("type Totals");
        }
        if (frames == 16) keys("key Return");
        if (frames == 22) {
            still_open = wb.rename_sheet_state.has_value();
            final_name = wb.sheets[0].name;
            host.close_requested = true;
        }
        update_app_frame(*app, host);
        request_repaint(*host.repaint);
    };
    callbacks.stop = [&](GuiHost&) { app.reset(); };
    std::optional<std::string> failure = run_test_window(options, callbacks);
    ASSERT_FALSE(failure) << *failure;
    ASSERT_FALSE(window.empty());
    EXPECT_EQ(after_keys, "") << "Ctrl+A and BackSpace emptied the field";
    EXPECT_FALSE(still_open) << "Enter committed the name";
    EXPECT_EQ(final_name, "Totals");
}
