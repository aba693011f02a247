// ribbon_tabs.cpp: the ribbon's rules as plain functions over the Workbook.
//
// Index:
//   tab table         labels, placeholders, group titles, deferred actions
//   headers           shown tabs, label and accent colours
//   summary           the strip's sheet summary
//   clicks            header clicks and the collapse toggle
//   body              plans, the new-row rule, deferred actions
#include "ribbon/ribbon_tabs.h"

#include <cstdio>

#include "charts/chart_ops.h"
#include "model/format/cell_style.h"
#include "model/sheet.h"
#include "model/workbook.h"

// ---- Tab table -------------------------------------------------------------------------

static const char* const FILE_GROUPS[] = {"File", "Import"};
static const char* const HOME_GROUPS[] = {"Clipboard", "History", "Font",    "Colours",
                                          "My Styles", "Alignment", "Editing", "Assistant"};
static const char* const COLOURS_GROUPS[] = {"Apply", "Palettes", "Theme Colours",
                                             "Standard & Shades", "Recent & Saved", "Options"};
static const char* const INSERT_GROUPS[] = {"Recommended", "Charts"};
// Two groups are titled "Performance": the frame meter, then memory and speed.
static const char* const VIEW_GROUPS[] = {"Theme",       "Canvas",    "Grid",      "Window",
                                          "Performance", "Templates", "Bloomberg", "Performance"};
static const char* const FORMULAS_GROUPS[] = {"AutoSum", "AutoComplete", "Calculation",
                                              "Formula Auditing", "Macros", "In workbook"};
static const char* const TEMPLATES_GROUPS[] = {"My style", "Models", "Tools (Python)"};
static const char* const DEVELOPER_GROUPS[] = {"Run", "New", "Watch", "In workbook"};
static const char* const BLOOMBERG_GROUPS[] = {"Data", "Lookup", "Status"};

// One row per tab. The groups field points at one of the static title arrays above, so a plan can
// pass the pointer on without copying or owning anything.
struct TabSpec {
    const char* label;
    const char* placeholder;  // shown instead of the groups without sheets; null: groups always
    const char* const* groups;
    int group_count;
    RibbonDeferred deferred;
};

// Expands to two initialisers, the array and its length. The sizeof division only works on the
// array itself, not on a pointer to it; FILE_GROUPS gives 2.
#define GROUPS(a) a, (int)(sizeof(a) / sizeof(a[0]))
// Indexed directly by the RibbonTab value, so the rows must stay in the order of the RIBBON_TAB
// constants: Home is 1 and therefore the second row. Moving a row without its constant would give
// a tab another tab's label, groups and deferred action.
static const TabSpec TABS[RIBBON_TAB_COUNT] = {
    {"File", nullptr, GROUPS(FILE_GROUPS), RibbonDeferred::None},
    {"Home", "Open a file to use these tools.", GROUPS(HOME_GROUPS), RibbonDeferred::None},
    {"Colours", "Open a file to use colour tools.", GROUPS(COLOURS_GROUPS), RibbonDeferred::None},
    {"Insert", "Open a file to insert a chart.", GROUPS(INSERT_GROUPS), RibbonDeferred::InsertChart},
    {"View", nullptr, GROUPS(VIEW_GROUPS), RibbonDeferred::None},
    {"Formulas", "Open a file to use these tools.", GROUPS(FORMULAS_GROUPS), RibbonDeferred::None},
    {"Templates", "Open or start a workbook to drop in a template.", GROUPS(TEMPLATES_GROUPS),
     RibbonDeferred::RunTemplate},
    {"Developer", "Open or start a workbook to write a macro.", GROUPS(DEVELOPER_GROUPS), RibbonDeferred::None},
    {"Bloomberg", nullptr, GROUPS(BLOOMBERG_GROUPS), RibbonDeferred::None},
};
#undef GROUPS

// ---- Headers ---------------------------------------------------------------------------

const char* ribbon_tab_label(RibbonTab tab) { return tab < RIBBON_TAB_COUNT ? TABS[tab].label : ""; }

// Hiding affects the header list alone: neither the active tab nor ribbon_tab_plan looks at these
// flags. A value past the last tab counts as not shown.
bool ribbon_tab_shown(const Workbook& wb, RibbonTab tab) {
    if (tab >= RIBBON_TAB_COUNT) return false;
    if (tab == RIBBON_TAB_TEMPLATES) return !wb.templates_tab_hidden;
    if (tab == RIBBON_TAB_BLOOMBERG) return !wb.bloomberg_tab_hidden;
    return true;
}

// Packs the shown tabs at the front of out and leaves the entries after the returned count
// untouched, so callers must read only that many.
int ribbon_visible_tabs(const Workbook& wb, RibbonTab out[RIBBON_TAB_COUNT]) {
    int n = 0;
    for (RibbonTab t = 0; t < RIBBON_TAB_COUNT; t++)
        if (ribbon_tab_shown(wb, t)) out[n++] = t;
    return n;
}

uint32_t ribbon_active_label_colour(RibbonTab tab) { return ribbon_active_label_colour(tab, UI_THEME_LIGHT); }

// Developer and Bloomberg have label colours of their own in each theme; the other tabs share the
// theme's accent text.
uint32_t ribbon_active_label_colour(RibbonTab tab, UiTheme theme) {
    const RibbonColours& c = ribbon_colours(theme);
    if (tab == RIBBON_TAB_DEVELOPER) return c.developer_label;
    if (tab == RIBBON_TAB_BLOOMBERG) return c.bloomberg_label;
    return c.accent_text;
}

// Indexed by UiTheme: Dark, Light, Midnight, Sepia.
static const RibbonColours RIBBON_THEME_COLOURS[4] = {
    {0xE6E6E6, 0xA0A7B4, 0x4A4F55, 0x0F766E, 0x5EEAD4, 0x1F3A37, 0x134E4A, 0x252526, 0x2D2D30, 0xC4B5FD, 0xFDBA74},
    {RIBBON_TEXT, RIBBON_MUTED_TEXT, RIBBON_BORDER, RIBBON_ACCENT, RIBBON_ACCENT_TEXT, RIBBON_HOVER_FILL,
     RIBBON_PRESSED_FILL, RIBBON_BODY_FILL, RIBBON_PANEL_FILL, RIBBON_DEVELOPER_LABEL, RIBBON_BLOOMBERG_LABEL},
    {0xE2E8F5, 0x9AA6BF, 0x2C364C, 0x0F766E, 0x5EEAD4, 0x16313A, 0x134E4A, 0x141A28, 0x1A2030, 0xC4B5FD, 0xFDBA74},
    {0x3B2F1E, 0x6B5A3E, 0xC9B892, 0x0F766E, 0x115E59, 0xE9E1C9, 0xDCD0AE, 0xFBF6EA, 0xEFE5CC, 0x5B21B6, 0x9A3F10},
};

// A theme value outside the table, such as 7, falls back to the Light row. The reference points
// into a static table, so it stays valid for the whole run.
const RibbonColours& ribbon_colours(UiTheme theme) { return RIBBON_THEME_COLOURS[theme < 4 ? theme : UI_THEME_LIGHT]; }

// Takes no theme: the four rows of RIBBON_THEME_COLOURS hold the same accent, equal to
// RIBBON_ACCENT.
uint32_t ribbon_accent_colour(RibbonTab tab) {
    if (tab == RIBBON_TAB_DEVELOPER) return RIBBON_DEVELOPER_ACCENT;
    if (tab == RIBBON_TAB_BLOOMBERG) return RIBBON_BLOOMBERG_ACCENT;
    return RIBBON_ACCENT;
}

// ---- Summary ---------------------------------------------------------------------------

const std::string& ribbon_summary_text(RibbonSummary& cache, const Workbook& wb) {
    bool has_sheets = !wb.sheets.empty();
    uint64_t rows = 0, cols = 0;
    // The active sheet is read only when the list has sheets; with an empty list active_sheet
    // would index nothing. The counts then stay 0.
    if (has_sheets) {
        const Sheet& s = wb.sheets[wb.active_sheet];
        rows = sheet_row_count(s);
        cols = sheet_column_count(s);
    }
    // Each value that can alter the text is compared here. A new input to the text needs a field
    // in the cache and a test in this condition, or the strip would go on showing the old text.
    if (cache.valid && cache.has_sheets == has_sheets && cache.rows == rows && cache.cols == cols &&
        cache.path == wb.path && cache.title == wb.title)
        return cache.text;
    cache.valid = true;
    cache.has_sheets = has_sheets;
    cache.rows = rows;
    cache.cols = cols;
    cache.path = wb.path;
    cache.title = wb.title;
    if (!has_sheets) {
        cache.text = "No workbook open";
        return cache.text;
    }
    // A path wins over a title, and a title over "Untitled". With no path, the title "Budget" and
    // a sheet of 100 by 26, the text is "Budget  |  100 rows x 26 cols".
    std::string name = wb.path ? path_stem_or_workbook(*wb.path) : !wb.title.empty() ? wb.title : "Untitled";
    // Large enough for the widest counts: two numbers of 20 digits, 18 characters of fixed text
    // and the terminator take 59 bytes.
    char counts[64];
    snprintf(counts, sizeof counts, "  |  %llu rows x %llu cols", (unsigned long long)rows, (unsigned long long)cols);
    cache.text = name + counts;
    return cache.text;
}

// ---- Clicks ----------------------------------------------------------------------------

void ribbon_header_click(Workbook& wb, RibbonTab tab) {
    // This return leaves the collapse state alone, so a click on the active header does not expand
    // a collapsed ribbon.
    if (tab == wb.ribbon_tab) return;
    wb.ribbon_tab = tab;
    wb.ribbon_collapsed = false;
}

void ribbon_header_double_click(Workbook& wb) { wb.ribbon_collapsed = !wb.ribbon_collapsed; }

void ribbon_toggle_collapsed(Workbook& wb) { wb.ribbon_collapsed = !wb.ribbon_collapsed; }

const char* ribbon_collapse_button_label(const Workbook& wb) { return wb.ribbon_collapsed ? "▾" : "▴"; }

const char* ribbon_collapse_button_hover(const Workbook& wb) {
    return wb.ribbon_collapsed ? "Pin the ribbon (Ctrl+F1)" : "Collapse the ribbon (Ctrl+F1)";
}

// ---- Body ------------------------------------------------------------------------------

RibbonTabPlan ribbon_tab_plan_of(RibbonTab tab, bool has_sheets) {
    RibbonTabPlan plan;
    // The default plan has no placeholder, no groups and no deferred action, so nothing is drawn
    // or run.
    if (tab >= RIBBON_TAB_COUNT) return plan;
    const TabSpec& spec = TABS[tab];
    // A tab with a null placeholder (File, View, Bloomberg) goes on to its groups even without
    // sheets. When the placeholder is used, deferred stays None, so Insert without sheets cannot
    // run its chart action.
    if (!has_sheets && spec.placeholder) {
        plan.placeholder = spec.placeholder;
        return plan;
    }
    plan.groups = spec.groups;
    plan.group_count = spec.group_count;
    plan.deferred = spec.deferred;
    return plan;
}

RibbonTabPlan ribbon_tab_plan(const Workbook& wb) { return ribbon_tab_plan_of(wb.ribbon_tab, !wb.sheets.empty()); }

bool ribbon_group_starts_new_row(std::optional<float> remembered_width, float space_left, float row_width) {
    // In a row 800 wide with 300 left, a group remembered as 350 wide starts a new row, since 300
    // < 780 and 350 > 300. With 790 left the row counts as empty, and even a group 900 wide stays,
    // because a new row would give it no more space.
    return remembered_width && space_left < row_width - 20.0f && *remembered_width > space_left;
}

void ribbon_prepare_tab(Workbook& wb, RibbonTab tab, RibbonFrameRequests& requests) {
    // Both per-tab results are cleared first, so a requests object used before cannot carry
    // another tab's results into this one.
    requests.recommendation.reset();
    requests.bbg_counts = {};
    requests.current_colour = cursor_cell_colour(wb, wb.armed_colour_target);
    requests.has_selection = wb.selection.has_value();
    // The recommendation and the result counts are worked out only for the tab that shows them,
    // while the colour and selection above are taken for whichever tab is passed.
    if (tab == RIBBON_TAB_INSERT) requests.recommendation = recommend_chart_kinds(wb);
    if (tab == RIBBON_TAB_BLOOMBERG) requests.bbg_counts = bbg_result_counts(wb.bloomberg_client.get());
}

void ribbon_run_deferred(Workbook& wb, RibbonDeferred deferred, RibbonFrameRequests& requests) {
    switch (deferred) {
        case RibbonDeferred::InsertChart:
            // An empty chart kind means that no group asked for a chart in this frame, so nothing
            // is inserted.
            if (requests.chart_kind) insert_chart_from_selection(wb, *requests.chart_kind);
            break;
        case RibbonDeferred::RunTemplate:
            if (requests.template_request) carry_out_template_request(wb, *requests.template_request);
            break;
        case RibbonDeferred::None:
            break;
    }
    // Cleared whichever case ran, so a request is carried out at most once, and one that does not
    // match the tab's deferred action is dropped.
    requests.chart_kind.reset();
    requests.template_request.reset();
    requests.recommendation.reset();
}
