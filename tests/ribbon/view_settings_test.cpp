// The View tab's rules: themes and "Reset", when the look is installed again,
// the stripe colour, the ribbon-tab switches and the memory menu's meters.
#include <gtest/gtest.h>

#include "grid/grid_colours.h"
#include "ribbon/view_settings.h"

TEST(ViewSettings, ChoosingAThemePutsItsColoursBack) {
    // Every field the test looks at is moved off its default first, so that what the theme
    // overwrites can be told from what it leaves alone.
    CanvasStyle s;
    s.background = rgb(1, 2, 3);
    s.grid = Rgba{9, 9, 9, 0};
    s.grid_line_style = GRID_LINES_DASHED;
    s.striped_rows = false;
    s.file_colours = false;
    choose_ui_theme(s, UI_THEME_LIGHT);  // the current one again
    EXPECT_EQ(s.background, rgb(0xFF, 0xFF, 0xFF));
    EXPECT_EQ(s.grid, rgb(0xD8, 0xDE, 0xE8));
    EXPECT_EQ(s.grid_line_style, GRID_LINES_DASHED) << "lines, stripes and file colours stay";
    EXPECT_FALSE(s.striped_rows);
    EXPECT_FALSE(s.file_colours);
    struct Case {
        UiTheme theme;
        Rgba background, grid;
    } cases[] = {{UI_THEME_DARK, rgb(0x1E, 0x1E, 0x1E), rgb(0x3C, 0x3C, 0x3C)},
                 {UI_THEME_MIDNIGHT, rgb(0x0F, 0x14, 0x20), rgb(0x2A, 0x33, 0x48)},
                 {UI_THEME_SEPIA, rgb(0xF4, 0xEC, 0xD8), rgb(0xD6, 0xC9, 0xA8)}};
    // The same style goes through all the themes in turn, so each must replace the colours of the
    // one before.
    for (const Case& c : cases) {
        choose_ui_theme(s, c.theme);
        EXPECT_EQ(s.theme, c.theme);
        EXPECT_EQ(s.background, c.background);
        EXPECT_EQ(s.grid, c.grid);
    }
}

TEST(ViewSettings, ResetKeepsThemeAndFileColours) {
    CanvasStyle s;
    choose_ui_theme(s, UI_THEME_MIDNIGHT);
    s.background = rgb(200, 0, 0);
    s.grid = rgb(0, 200, 0);
    s.grid_line_style = GRID_LINES_DASHED;
    s.striped_rows = false;
    s.file_colours = false;
    // The colours come from the theme in use, Midnight, and not from the default one. Unlike
    // choosing a theme, Reset also puts back the line style and the stripes.
    reset_canvas_style(s);
    EXPECT_EQ(s.theme, UI_THEME_MIDNIGHT);
    EXPECT_EQ(s.background, rgb(0x0F, 0x14, 0x20));
    EXPECT_EQ(s.grid, rgb(0x2A, 0x33, 0x48));
    EXPECT_EQ(s.grid_line_style, GRID_LINES_SOLID);
    EXPECT_TRUE(s.striped_rows);
    EXPECT_FALSE(s.file_colours) << "\"File colours\" is not Reset's";
}

TEST(ViewSettings, AnyFieldChangeInstallsTheLookAgain) {
    CanvasStyle s;
    // Two four-channel colours and four one-byte fields (theme, line style, two switches) fill 12
    // bytes with no padding. A field added later makes this fail, a sign that the comparison must
    // cover it too.
    EXPECT_EQ(sizeof(CanvasStyle), 12u);
    EXPECT_TRUE(canvas_style_needs_install(std::nullopt, s)) << "the first frame installs";
    EXPECT_FALSE(canvas_style_needs_install(s, s));
    // `t` is copied afresh from `s` before each change, so every check differs in a single field.
    CanvasStyle t = s;
    t.striped_rows = false;
    EXPECT_TRUE(canvas_style_needs_install(s, t));
    t = s;
    t.file_colours = false;
    EXPECT_TRUE(canvas_style_needs_install(s, t));
    t = s;
    // Alpha counts like any other channel, even when the colour itself is the same.
    t.grid.a = 254;
    EXPECT_TRUE(canvas_style_needs_install(s, t));
}

TEST(ViewSettings, StripeColours) {
    // The theme sets the direction, not the brightness of the background: Dark and Midnight add 10
    // to each channel, Light and Sepia take 8 away. Results stop at 0 and 255, so 0xFA + 10
    // becomes 0xFF and 0x05 - 8 becomes 0, and alpha is passed on unchanged, even 0.
    struct Case {
        UiTheme theme;
        Rgba background, stripe;
    } cases[] = {
        {UI_THEME_SEPIA, Rgba{0xF4, 0xEC, 0xD8, 200}, Rgba{0xEC, 0xE4, 0xD0, 200}},
        {UI_THEME_DARK, rgb(0xFA, 0xFA, 0xFA), rgb(0xFF, 0xFF, 0xFF)},
        {UI_THEME_SEPIA, rgb(0x05, 0x05, 0x05), rgb(0, 0, 0)},
        {UI_THEME_LIGHT, rgb(0xFF, 0xFF, 0xFF), rgb(0xF7, 0xF7, 0xF7)},
        {UI_THEME_MIDNIGHT, Rgba{0x0F, 0x14, 0x20, 0}, Rgba{0x19, 0x1E, 0x2A, 0}},
    };
    for (const Case& c : cases) {
        CanvasStyle s;
        s.theme = c.theme;
        s.background = c.background;
        EXPECT_EQ(canvas_stripe_colour(s), c.stripe) << (int)c.theme;
    }
}

// The call gets the hidden flag of the tab named third and the tab that is open. It moves to Home
// only when the tab being hidden is the open one.
TEST(ViewSettings, HidingTheOpenTabGoesHome) {
    bool hidden = false;
    RibbonTab tab = RIBBON_TAB_TEMPLATES;
    set_ribbon_tab_shown(hidden, tab, RIBBON_TAB_TEMPLATES, false);
    EXPECT_TRUE(hidden);
    EXPECT_EQ(tab, RIBBON_TAB_HOME);
    set_ribbon_tab_shown(hidden, tab, RIBBON_TAB_TEMPLATES, true);
    EXPECT_FALSE(hidden);
    EXPECT_EQ(tab, RIBBON_TAB_HOME) << "showing it again does not open it";
    tab = RIBBON_TAB_VIEW;
    set_ribbon_tab_shown(hidden, tab, RIBBON_TAB_BLOOMBERG, false);
    EXPECT_EQ(tab, RIBBON_TAB_VIEW) << "another open tab stays";
}

TEST(ViewSettings, MeterLevels) {
    // Speed and memory saved trade off one for one: each pair adds up to 7.
    struct Case {
        PerfProfile p;
        int speed, ram;
    } cases[] = {{PerfProfile::MaxSpeed, 5, 2},
                 {PerfProfile::Balanced, 4, 3},
                 {PerfProfile::LowMemory, 3, 4},
                 {PerfProfile::MinMemory, 2, 5}};
    for (const Case& c : cases) {
        PerfMeterLevels l = perf_profile_meter_levels(c.p);
        EXPECT_EQ(l.speed, c.speed);
        EXPECT_EQ(l.ram_saved, c.ram);
        for (int level : {l.speed, l.ram_saved}) {
            int lit = 0;
            // Counts the lit segments. It can equal the level because no profile goes below 2, the
            // number that stays lit at any level.
            for (int i = 0; i < 5; i++) lit += level_meter_segment_lit(level, i);
            EXPECT_EQ(lit, level) << "the first `level` segments are lit";
        }
    }
    EXPECT_TRUE(level_meter_segment_lit(0, 1)) << "the first two are always lit";
    EXPECT_STREQ(grid_line_style_name(GRID_LINES_NONE), "None");
    // A value that is none of the styles falls back to the name of the solid line.
    EXPECT_STREQ(grid_line_style_name(7), "Solid");
}
