// view_settings.cpp: the View tab's rules (see view_settings.h).
#include "ribbon/view_settings.h"

#include "grid/grid_colours.h"

// Applies the View tab's choices to values the caller passes in: themes and resets write into a
// canvas style, the tab switch into a flag and the open tab, and the rest are plain lookups and
// comparisons.
const char* const GRID_LINE_STYLE_NAMES[GRID_LINE_STYLE_COUNT] = {"Solid", "Dashed", "None"};

const char* grid_line_style_name(uint8_t style) {
    return GRID_LINE_STYLE_NAMES[style < GRID_LINE_STYLE_COUNT ? style : (uint8_t)GRID_LINES_SOLID];
}

void choose_ui_theme(CanvasStyle& style, UiTheme theme) {
    const UiThemeInfo& t = ui_theme_info(theme);
    // A value of 4 or more is stored as the light theme.
    style.theme = theme < 4 ? theme : (UiTheme)UI_THEME_LIGHT;
    style.background = t.background;
    style.grid = t.grid;
}

void reset_canvas_style(CanvasStyle& style) {
    const UiThemeInfo& t = ui_theme_info(style.theme);
    style.background = t.background;
    style.grid = t.grid;
    style.grid_line_style = GRID_LINES_SOLID;
    style.striped_rows = true;
}

bool canvas_style_needs_install(const std::optional<CanvasStyle>& applied, const CanvasStyle& style) {
    return !applied || !(*applied == style);
}

void set_ribbon_tab_shown(bool& hidden, RibbonTab& open_tab, RibbonTab which, bool shown) {
    hidden = !shown;
    // Hiding some other tab leaves the open one alone.
    if (!shown && open_tab == which) open_tab = RIBBON_TAB_HOME;
}

PerfMeterLevels perf_profile_meter_levels(PerfProfile profile) {
    // The two levels always add up to 7: profile 0 gives 5 and 2, profile 3 gives 2 and 5.
    int p = (int)profile;
    return PerfMeterLevels{5 - p, p + 2};
}

// Level 3 lights segments 0 to 2, since 3 > 2 but not 3 > 3.
bool level_meter_segment_lit(int level, int segment) { return segment < 2 || level > segment; }
