// The fonts built for the first screen, in a real window under a private X server, started
// as the program starts without a file: the idle welcome screen builds no other fonts (a
// build holds the main thread for a tenth of a second and more, during which the window
// does not answer); a text of a range the first screen lacks, or cells, bring the fonts of
// every range, and the settled picture is the one drawn with them from the start.
// Pictures in test-output/first_screen_fonts_*.png.
//
// Sections: the rig, idle welcome screen, texts of other ranges, cells.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>

#include "app/gui/app_frame.h"
#include "app/startup.h"
#include "grid/gui/fonts.h"
#include "platform/gui/gui_window.h"
#include "support/gui/gui_rig.h"
#include "support/gui/xvfb_kit.h"
#include "support/test_support.h"

namespace {

// ---- the rig ----------------------------------------------------------------------------------

constexpr int W = 1100, H = 700;

struct FirstScreenRun {
    int frames = 0;                       // shown frames to run
    bool fonts_ahead = true;              // false: every range registered before the first frame
    std::function<void(GuiHost&, int)> before_app;  // each frame, before the app draws; the frame's number
    int shoot_at = 0;                     // the shown frame whose pixels are kept (0: none)
    // What the run saw.
    std::vector<uint8_t> picture;
    int w = 0, h = 0;
    uint64_t registrations_at_start = 0, registrations_at_end = 0;
    bool table_fonts_at_end = false;
    double slowest_frame_ms = 0;  // between two shown frames, after the first
    std::optional<std::string> failure;
};

void run_first_screen(FirstScreenRun& run) {
    GuiWindowOptions options;
    options.title = "Tessarolune";
    options.app_name = "Tessarolune";
    options.width = W;
    options.height = H;
    std::shared_ptr<FontsAhead> fonts;
    if (run.fonts_ahead) {
        fonts = start_fonts_ahead(GuiTextStyles{}.size[(int)GuiTextStyle::Body] * APP_TEXT_SCALE, true);
        if (!fonts) {
            run.failure = "no thread for the fonts";
            return;
        }
        options.before_gui_context = [&fonts] { fonts_ahead_join(*fonts); };
    }
    std::unique_ptr<App> app;
    int shown = 0, frame = 0;
    std::chrono::steady_clock::time_point last;
    GuiWindowApp callbacks;
    callbacks.start = [&](GuiHost& host) {
        app = create_app(host, StartupOptions{}, fonts.get());
        run.registrations_at_start = font_registration_count();
        return app != nullptr;
    };
    callbacks.frame = [&](GuiHost& host) {
        if (run.before_app) run.before_app(host, ++frame);
        update_app_frame(*app, host);
        request_repaint(*host.repaint);
    };
    callbacks.after_render = [&](GuiHost& host) {
        shown++;
        auto now = std::chrono::steady_clock::now();
        if (shown > 1)
            run.slowest_frame_ms =
                std::max(run.slowest_frame_ms, std::chrono::duration<double, std::milli>(now - last).count());
        last = now;
        if (shown == run.shoot_at) run.picture = gui_read_framebuffer(&run.w, &run.h);
        if (shown == run.frames) {
            run.registrations_at_end = font_registration_count();
            run.table_fonts_at_end = table_fonts_installed();
            host.close_requested = true;
        }
    };
    callbacks.stop = [&](GuiHost&) { app.reset(); };
    run.failure = run_test_window(options, callbacks);
    if (!run.failure && shown != run.frames) run.failure = "the window showed " + std::to_string(shown) + " frames";
}

// Bytes differing by more than a rounding (a glyph drawn many times its baked size, the
// paintings' logo, is sampled between texels and moves in the atlas with every range).
size_t differing_bytes(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    size_t n = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); i++)
        if (std::abs((int)a[i] - (int)b[i]) > 8) n++;
    return n;
}

struct FirstScreenFontsWindow : ::testing::Test {
    ScopedXvfbDisplay x;
    TempDir dir;
    std::optional<ScopedEnv> home, appdata;
    void SetUp() override {
        if (!x.start()) GTEST_SKIP() << "Xvfb missing";
        setenv("LP_NUM_THREADS", "0", 1);
        home.emplace("HOME", dir.path.string());
        appdata.emplace("APPDATA", std::nullopt);
    }
};

}  // namespace

// ---- idle welcome screen ----------------------------------------------------------------------

// Frames one after another with nothing new to draw: no font build among them, so no frame
// waits for one (the slowest gap between shown frames is reported beside).
TEST_F(FirstScreenFontsWindow, IdleWelcomeScreenBuildsNoFonts) {
    FirstScreenRun run;
    run.frames = 30;
    run_first_screen(run);
    ASSERT_FALSE(run.failure) << *run.failure;
    EXPECT_EQ(run.registrations_at_end, run.registrations_at_start) << "a font build held an idle frame";
    EXPECT_FALSE(run.table_fonts_at_end);
    RecordProperty("slowest_frame_ms", std::to_string(run.slowest_frame_ms));
    printf("slowest frame after the first: %.1f ms\n", run.slowest_frame_ms);
}

// ---- texts of other ranges --------------------------------------------------------------------

// Letters of other scripts, currency, letter-like symbols and a subscript, beside the welcome
// screen: the window's first frame, laid out but not shown (its panels have no height yet),
// finds the first screen's stand-ins for them, so the first shown frame already has every
// range and is the picture of a start with every range, as the frames after it are.
TEST_F(FirstScreenFontsWindow, TextOfAnotherRangeSettlesAsWithEveryRange) {
    const char* const text = "\xD0\x96\xD0\xB4 \xC5\x81\xC4\x99 \xE2\x82\xAC\xE2\x82\xB9 \xE2\x84\x83\xE2\x84\x96 "
                             "H\xE2\x82\x82O \xCE\xA9";  // Жд Łę €₹ ℃№ H₂O Ω
    auto draw_text = [text](GuiHost&, int) {
        ImGui::GetForegroundDrawList()->AddText(ImVec2(24, H - 48), IM_COL32(0, 0, 0, 255), text);
    };
    FirstScreenRun every;
    every.fonts_ahead = false;
    every.frames = every.shoot_at = 8;
    every.before_app = draw_text;
    run_first_screen(every);
    ASSERT_FALSE(every.failure) << *every.failure;

    FirstScreenRun first, later;
    first.frames = first.shoot_at = 1;
    first.before_app = draw_text;
    run_first_screen(first);
    ASSERT_FALSE(first.failure) << *first.failure;
    later.frames = later.shoot_at = 8;
    later.before_app = draw_text;
    run_first_screen(later);
    ASSERT_FALSE(later.failure) << *later.failure;

    ASSERT_EQ(every.picture.size(), (size_t)W * H * 4);
    ASSERT_EQ(first.picture.size(), every.picture.size());
    ASSERT_EQ(later.picture.size(), every.picture.size());
    ASSERT_TRUE(write_png(test_output_dir() / "first_screen_fonts_every.png", every.picture.data(), W, H));
    ASSERT_TRUE(write_png(test_output_dir() / "first_screen_fonts_first.png", first.picture.data(), W, H));
    ASSERT_TRUE(write_png(test_output_dir() / "first_screen_fonts_later.png", later.picture.data(), W, H));
    EXPECT_EQ(differing_bytes(first.picture, every.picture), 0u) << "the first shown frame drew stand-ins";
    EXPECT_EQ(differing_bytes(later.picture, every.picture), 0u) << "the text never settled as with every range";
    EXPECT_EQ(later.registrations_at_end, later.registrations_at_start + 1);
    EXPECT_TRUE(later.table_fonts_at_end);
}

// ---- cells ------------------------------------------------------------------------------------

// A grid asks for a table font (as a new workbook's first sheet does): the table fonts follow.
TEST_F(FirstScreenFontsWindow, CellsBringTheTableFonts) {
    FirstScreenRun run;
    run.frames = 6;
    bool asked_in_first_screen = false;
    run.before_app = [&](GuiHost&, int frame) {
        if (frame == 3) {
            asked_in_first_screen = !table_fonts_installed();
            table_font("Calibri");
        }
    };
    run_first_screen(run);
    ASSERT_FALSE(run.failure) << *run.failure;
    EXPECT_TRUE(asked_in_first_screen);
    EXPECT_TRUE(run.table_fonts_at_end);
    EXPECT_EQ(run.registrations_at_end, run.registrations_at_start + 1);
}
