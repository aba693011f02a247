// ribbon_state.h: the ribbon's records kept in each Workbook (the records only: the ribbon
// library acts on them).
#pragma once
#include <cstdint>
#include <string>

#include "model/rgba.h"

// The active ribbon tab of a workbook window; the value orders the headers.
using RibbonTab = uint8_t;
enum : RibbonTab {
    RIBBON_TAB_FILE = 0,
    RIBBON_TAB_HOME = 1,
    RIBBON_TAB_COLOURS = 2,
    RIBBON_TAB_INSERT = 3,
    RIBBON_TAB_VIEW = 4,
    RIBBON_TAB_FORMULAS = 5,
    RIBBON_TAB_TEMPLATES = 6,
    RIBBON_TAB_DEVELOPER = 7,
    RIBBON_TAB_BLOOMBERG = 8,
    RIBBON_TAB_COUNT = 9,
};

using UiTheme = uint8_t;
enum : UiTheme { UI_THEME_DARK = 0, UI_THEME_LIGHT = 1, UI_THEME_MIDNIGHT = 2, UI_THEME_SEPIA = 3 };

enum : uint8_t { GRID_LINES_SOLID = 0, GRID_LINES_DASHED = 1, GRID_LINES_NONE = 2 };

struct CanvasStyle {
    bool striped_rows = true;
    bool file_colours = true;  // the imported font and fill colours are shown
    uint8_t grid_line_style = GRID_LINES_SOLID;
    UiTheme theme = UI_THEME_LIGHT;
    Rgba background{255, 255, 255, 255};
    Rgba grid{216, 222, 232, 255};
    friend bool operator==(const CanvasStyle&, const CanvasStyle&) = default;
};

// Which cell colour the colour tools act on; the Workbook holds the armed one.
enum class ColourTarget : uint8_t { Fill = 0, Text = 1 };

enum : uint8_t {
    FORMAT_CATEGORY_GENERAL = 0,
    FORMAT_CATEGORY_NUMBER = 1,
    FORMAT_CATEGORY_PERCENTAGE = 2,
    FORMAT_CATEGORY_DATE = 3,
    FORMAT_CATEGORY_TIME = 4,
    FORMAT_CATEGORY_TEXT = 5,
    FORMAT_CATEGORY_CUSTOM = 6,
};

// The Format Cells dialog's state; load_format_cells_dialog fills it from the cursor cell.
struct FormatCellsDialog {
    uint8_t category = FORMAT_CATEGORY_GENERAL;
    uint8_t decimals = 2;
    bool thousands = false;
    bool negative_parens = false;
    std::string date_pattern = "yyyy-mm-dd";
    std::string time_pattern = "h:mm AM/PM";
    std::string custom_code;
    bool open = false;
};
