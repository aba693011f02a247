// view_settings.h: what the View tab's groups do to a workbook, apart from drawing:
// themes and the canvas style, the grid-line styles, the ribbon-tab switches and
// the memory menu's meters.
//
// Index:
//   GRID_LINE_STYLE_NAMES, grid_line_style_name
//   choose_ui_theme, reset_canvas_style
//   canvas_style_needs_install
//   set_ribbon_tab_shown
//   PerfMeterLevels, perf_profile_meter_levels, level_meter_segment_lit
#pragma once
#include <cstdint>
#include <optional>

#include "model/perf_limits.h"
#include "model/state/ribbon_state.h"

inline constexpr int GRID_LINE_STYLE_COUNT = 3;
extern const char* const GRID_LINE_STYLE_NAMES[GRID_LINE_STYLE_COUNT];  // "Solid", "Dashed", "None"
// An unknown value reads as "Solid".
const char* grid_line_style_name(uint8_t style);

// The theme with its own background and grid colour; lines, stripes and file
// colours stay. Choosing the current theme again puts its colours back.
void choose_ui_theme(CanvasStyle& style, UiTheme theme);
// The theme's colours, solid lines and stripes; the theme and file colours stay.
void reset_canvas_style(CanvasStyle& style);

// None applied yet, or any field differs.
bool canvas_style_needs_install(const std::optional<CanvasStyle>& applied, const CanvasStyle& style);

// A ribbon-tab switch: `hidden` = !shown; hiding the open tab goes to Home.
void set_ribbon_tab_shown(bool& hidden, RibbonTab& open_tab, RibbonTab which, bool shown);

// Lit segments out of five: "Speed" 5 - profile, "RAM saved" profile + 2.
struct PerfMeterLevels {
    int speed = 0, ram_saved = 0;
};
PerfMeterLevels perf_profile_meter_levels(PerfProfile profile);
inline constexpr uint32_t PERF_SPEED_COLOUR = 0x0F766E;
inline constexpr uint32_t PERF_RAM_COLOUR = 0x2E7DD1;
// Segments 0 and 1 are always lit; segment i above them while level > i.
bool level_meter_segment_lit(int level, int segment);
