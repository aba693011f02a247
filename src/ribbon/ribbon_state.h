// ribbon_state.h: the ribbon's records kept in each Workbook.
#pragma once
#include <cstdint>
#include <string>

#include "model/rgba.h"

using RibbonTab = uint8_t;  // 1 = Home
enum : RibbonTab { RIBBON_TAB_HOME = 1 };

using UiTheme = uint8_t;  // 1 = Light
enum : UiTheme { UI_THEME_LIGHT = 1 };

enum : uint8_t { GRID_LINES_SOLID = 0 };

struct CanvasStyle {
    bool striped_rows = true;
    bool file_colours = true;  // the imported font and fill colours are shown
    uint8_t grid_line_style = GRID_LINES_SOLID;
    UiTheme theme = UI_THEME_LIGHT;
    Rgba background{255, 255, 255, 255};
    Rgba grid{216, 222, 232, 255};
};

enum class ColourTarget : uint8_t { Fill = 0, Text = 1 };

// Category: 0 General, 1 Number, 2 Percentage, 3 Date, 4 Time, 5 Text, 6 Custom.
struct FormatCellsDialog {
    uint8_t category = 0;
    uint8_t decimals = 0;
    bool thousands = false;
    bool negative_parens = false;
    std::string date_pattern;
    std::string time_pattern;
    std::string custom_code;
    bool open = false;
};
