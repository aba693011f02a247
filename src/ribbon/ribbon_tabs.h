// ribbon_tabs.h: the ribbon's rules, apart from drawing: which headers show, the
// sheet summary, what each tab's body holds, the header clicks and when a group
// starts a new row of the body.
//
// Index:
//   RIBBON_* colours        the colour table every group draws with (0xRRGGBB)
//   ribbon_tab_label, ribbon_tab_shown, ribbon_visible_tabs
//   ribbon_active_label_colour, ribbon_accent_colour
//   RibbonSummary, ribbon_summary_text
//   ribbon_header_click, ribbon_header_double_click, ribbon_toggle_collapsed
//   RibbonTabPlan, ribbon_tab_plan     placeholder or group titles, and the deferred action
//   ribbon_group_starts_new_row
//   TemplateRequest, RibbonFrameRequests   what groups ask to run after the last group
//   ribbon_prepare_tab         the work of the Insert, colour and Bloomberg groups before they draw
#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "bloomberg/bloomberg_windows.h"
#include "charts/chart_recommend.h"
#include "model/chart.h"
#include "model/state/ribbon_state.h"

struct Workbook;

// ---- Colours ---------------------------------------------------------------------

enum : uint32_t {
    RIBBON_TEXT = 0x1F2937,
    RIBBON_MUTED_TEXT = 0x667085,  // group titles, placeholder, sheet summary
    RIBBON_BORDER = 0xD9DEE7,      // borders and separators
    RIBBON_ACCENT = 0x0F766E,      // logo, hovered and pressed borders, selection stroke
    RIBBON_ACCENT_TEXT = 0x115E59, // hovered and pressed text, product name, active label
    RIBBON_HOVER_FILL = 0xECF8F6,
    RIBBON_PRESSED_FILL = 0xD9F0EC,  // pressed, open and selected
    RIBBON_BODY_FILL = 0xFFFFFF,
    RIBBON_PANEL_FILL = 0xF7F8FA,    // the frame's top panel
    RIBBON_DEVELOPER_ACCENT = 0x7C3AED,
    RIBBON_DEVELOPER_LABEL = 0x5B21B6,
    RIBBON_BLOOMBERG_ACCENT = 0xF26722,
    RIBBON_BLOOMBERG_LABEL = 0xB44A12,
};

// The ribbon's colours under an interface theme (0xRRGGBB): Light's are the
// constants above; Dark and Midnight are light text on dark fills, Sepia warm. Each
// text has a contrast of at least 4.5:1 on every fill it is drawn on.
struct RibbonColours {
    uint32_t text, muted_text, border, accent, accent_text, hover_fill, pressed_fill, body_fill, panel_fill;
    uint32_t developer_label, bloomberg_label;
};
const RibbonColours& ribbon_colours(UiTheme theme);

// ---- Tabs and headers --------------------------------------------------------------

// "File" ... "Bloomberg"; "" past the last tab.
const char* ribbon_tab_label(RibbonTab tab);
// Templates and Bloomberg can be hidden; the rest always show.
bool ribbon_tab_shown(const Workbook& wb, RibbonTab tab);
// The shown tabs in header order; returns how many (at most RIBBON_TAB_COUNT).
int ribbon_visible_tabs(const Workbook& wb, RibbonTab out[RIBBON_TAB_COUNT]);
uint32_t ribbon_active_label_colour(RibbonTab tab);
uint32_t ribbon_active_label_colour(RibbonTab tab, UiTheme theme);
uint32_t ribbon_accent_colour(RibbonTab tab);

// ---- The sheet summary -------------------------------------------------------------

// "No workbook open", or "{name}  |  {rows} rows x {cols} cols". Remade only when
// what it shows changed, so an idle frame makes no text.
struct RibbonSummary {
    std::string text;
    bool valid = false;
    bool has_sheets = false;
    std::optional<std::filesystem::path> path;
    std::string title;
    uint64_t rows = 0, cols = 0;
};
const std::string& ribbon_summary_text(RibbonSummary& cache, const Workbook& wb);

// ---- Clicks ------------------------------------------------------------------------

// A primary click on a header: another tab becomes active and the ribbon expands;
// the active header changes nothing.
void ribbon_header_click(Workbook& wb, RibbonTab tab);
// A primary double click on any header (after its click) toggles the collapse.
void ribbon_header_double_click(Workbook& wb);
// The "▴" / "▾" button and Ctrl+F1.
void ribbon_toggle_collapsed(Workbook& wb);
// The button's label and hover text for the current state.
const char* ribbon_collapse_button_label(const Workbook& wb);
const char* ribbon_collapse_button_hover(const Workbook& wb);

// ---- The body ------------------------------------------------------------------------

enum class RibbonDeferred : uint8_t { None, InsertChart, RunTemplate };

inline constexpr int RIBBON_MAX_GROUPS = 8;

struct RibbonTabPlan {
    const char* placeholder = nullptr;  // set: only this message shows
    const char* const* groups = nullptr;  // titles in drawing order
    int group_count = 0;
    RibbonDeferred deferred = RibbonDeferred::None;  // runs after the last group
};
// What the body of the workbook's active tab draws; a tab past the last draws nothing.
RibbonTabPlan ribbon_tab_plan(const Workbook& wb);
// The same for any tab, with or without sheets.
RibbonTabPlan ribbon_tab_plan_of(RibbonTab tab, bool has_sheets);

// Before drawing a group: a remembered width wider than the space left in a row
// that already holds something (less than the row's width minus 20 is left)
// starts a new row. A group never drawn has no width and never does.
bool ribbon_group_starts_new_row(std::optional<float> remembered_width, float space_left, float row_width);

// A template button's click: carried out after the Templates tab's groups.
struct TemplateRequest {
    std::string name;
    bool is_python = false;
    std::string source;
};

// Made afresh for each frame of the body; groups fill it, the tab's deferred
// action takes it after the last group.
struct RibbonFrameRequests {
    std::optional<ChartKind> chart_kind;
    std::optional<TemplateRequest> template_request;
    // Worked out before the groups: the Insert tab's detection and ranked kinds, the
    // Bloomberg tab's result counts.
    std::optional<ChartRecommendation> recommendation;
    BloombergResultCounts bbg_counts;
    // For the colour groups: the cursor cell's colour for the armed target and whether
    // there is a selection, taken once so every group of the frame agrees.
    std::optional<Rgba> current_colour;
    bool has_selection = false;
};

// Before the active tab's groups: what they show (Insert, the colour groups, Bloomberg).
void ribbon_prepare_tab(Workbook& wb, RibbonTab tab, RibbonFrameRequests& requests);

// The deferred action of the plan, with what the groups asked for this frame.
void ribbon_run_deferred(Workbook& wb, RibbonDeferred deferred, RibbonFrameRequests& requests);

// Runs the template the Templates tab's buttons asked for.
void carry_out_template_request(Workbook& wb, const TemplateRequest& request);
