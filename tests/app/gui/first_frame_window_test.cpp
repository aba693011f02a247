// The window's first shown frame, started as the program starts without a file: it is
// the settled picture (the panels measured before anything is shown), drawn with the
// fonts built for the first screen, and the fonts of every range that follow change
// nothing of it but roundings. Pictures in test-output/first_frame_*.png.
#include <gtest/gtest.h>

#include <cstdlib>

#include "app/gui/app_frame.h"
#include "app/startup.h"
#include "grid/gui/fonts.h"
#include "platform/gui/gui_window.h"
#include "support/gui/gui_rig.h"
#include "support/gui/xvfb_kit.h"
#include "support/test_support.h"

namespace fs = std::filesystem;

// Every artwork the welcome screen can start with (each names itself on the screen).
TEST(FirstFrameWindow, FirstShownFrameIsTheSettledOneForEveryArtwork) {
    ScopedXvfbDisplay x;
    if (!x.start()) GTEST_SKIP() << "Xvfb missing";
    setenv("LP_NUM_THREADS", "0", 1);
    TempDir dir;
    ScopedEnv home{"HOME", dir.path.string()};
    ScopedEnv appdata{"APPDATA", std::nullopt};
    for (int art = 0; art < 10; art++) {
        SCOPED_TRACE("artwork " + std::to_string(art));
        ScopedEnv theme{"QX_SPLASH_THEME", std::to_string(art)};
        GuiWindowOptions options;
        options.title = "Tessarolune";
        options.app_name = "Tessarolune";
        options.width = 1100;
        options.height = 700;
        std::shared_ptr<FontsAhead> fonts =
            start_fonts_ahead(GuiTextStyles{}.size[(int)GuiTextStyle::Body] * APP_TEXT_SCALE, true);
        ASSERT_TRUE(fonts);
        options.before_gui_context = [&fonts] { fonts_ahead_join(*fonts); };
        std::unique_ptr<App> app;
        std::vector<uint8_t> first, later;
        int w = 0, h = 0, shown = 0;
        bool table_fonts_at_first = true, table_fonts_later = false;
        GuiWindowApp callbacks;
        callbacks.start = [&](GuiHost& host) {
            app = create_app(host, StartupOptions{}, fonts.get());
            return app != nullptr;
        };
        callbacks.frame = [&](GuiHost& host) {
            update_app_frame(*app, host);
            request_repaint(*host.repaint);
        };
        callbacks.after_render = [&](GuiHost& host) {
            shown++;
            if (shown == 1) {
                first = gui_read_framebuffer(&w, &h);
                table_fonts_at_first = table_fonts_installed();
            }
            if (shown == 6) {
                later = gui_read_framebuffer(&w, &h);
                table_fonts_later = table_fonts_installed();
                host.close_requested = true;
            }
        };
        callbacks.stop = [&](GuiHost&) { app.reset(); };
        std::optional<std::string> failure = run_test_window(options, callbacks);
        ASSERT_FALSE(failure) << *failure;
        ASSERT_EQ(shown, 6);
        ASSERT_EQ(first.size(), (size_t)w * h * 4);
        ASSERT_EQ(later.size(), first.size());
        fs::path first_png = test_output_dir() / ("first_frame_" + std::to_string(art) + ".png");
        ASSERT_TRUE(write_png(first_png, first.data(), w, h));
        ASSERT_TRUE(write_png(test_output_dir() / ("first_frame_" + std::to_string(art) + "_later.png"), later.data(), w, h));
        EXPECT_FALSE(table_fonts_at_first) << "the first frame waited for the fonts of every range";
        EXPECT_TRUE(table_fonts_later) << "the fonts of every range never followed";
        // The same picture. A glyph drawn many times its baked size (the paintings' logo) is
        // sampled between texels, and its place in the atlas moves when every range comes in:
        // its pixels may differ by a rounding, never by more than this.
        const int rounding = 8;
        size_t differing = 0;
        for (size_t i = 0; i < first.size(); i++)
            if (std::abs((int)first[i] - (int)later[i]) > rounding) differing++;
        EXPECT_EQ(differing, 0u) << "the first shown frame was not the settled one: " << first_png;
    }
}
