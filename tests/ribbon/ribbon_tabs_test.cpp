// The ribbon's rules without a window: headers, the sheet summary, the body of
// every tab with and without sheets, header clicks and the new-row rule.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "formula/calc/recalc_edits.h"
#include "grid/grid_colours.h"
#include "model/format/display_text.h"
#include "model/workbook.h"
#include "model/sheet.h"
#include "platform/stand_in_log.h"
#include "ribbon/ribbon_tabs.h"

using Names = std::vector<std::string>;

namespace {

Names headers(const Workbook& wb) {
    RibbonTab tabs[RIBBON_TAB_COUNT];
    int n = ribbon_visible_tabs(wb, tabs);
    Names out;
    for (int i = 0; i < n; i++) out.push_back(ribbon_tab_label(tabs[i]));
    return out;
}

Names titles(const RibbonTabPlan& plan) {
    Names out;
    for (int i = 0; i < plan.group_count; i++) out.push_back(plan.groups[i]);
    return out;
}

Workbook with_sheet() {
    Workbook wb = new_workbook_record();
    new_workbook(wb);
    return wb;
}

}  // namespace

TEST(RibbonTabs, NewWorkbookShowsHomeExpandedWithEveryHeader) {
    Workbook wb = new_workbook_record();
    EXPECT_EQ(wb.ribbon_tab, RIBBON_TAB_HOME);
    EXPECT_FALSE(wb.ribbon_collapsed);
    EXPECT_FALSE(wb.templates_tab_hidden);
    EXPECT_FALSE(wb.bloomberg_tab_hidden);
    EXPECT_EQ(headers(wb), (Names{"File", "Home", "Colours", "Insert", "View", "Formulas", "Templates", "Developer",
                                  "Bloomberg"}));
}

TEST(RibbonTabs, HiddenHeaders) {
    Workbook wb = new_workbook_record();
    wb.templates_tab_hidden = true;
    EXPECT_EQ(headers(wb), (Names{"File", "Home", "Colours", "Insert", "View", "Formulas", "Developer", "Bloomberg"}));
    wb.bloomberg_tab_hidden = true;
    EXPECT_EQ(headers(wb), (Names{"File", "Home", "Colours", "Insert", "View", "Formulas", "Developer"}));
    // A hidden active tab still has its body.
    wb = with_sheet();
    wb.templates_tab_hidden = true;
    wb.ribbon_tab = RIBBON_TAB_TEMPLATES;
    EXPECT_FALSE(ribbon_tab_shown(wb, wb.ribbon_tab));
    EXPECT_EQ(titles(ribbon_tab_plan(wb)), (Names{"My style", "Models", "Tools (Python)"}));
}

TEST(RibbonTabs, LabelAndAccentColours) {
    EXPECT_EQ(ribbon_active_label_colour(RIBBON_TAB_DEVELOPER), 0x5B21B6u);
    EXPECT_EQ(ribbon_accent_colour(RIBBON_TAB_DEVELOPER), 0x7C3AEDu);
    EXPECT_EQ(ribbon_active_label_colour(RIBBON_TAB_BLOOMBERG), 0xB44A12u);
    EXPECT_EQ(ribbon_accent_colour(RIBBON_TAB_BLOOMBERG), 0xF26722u);
    for (RibbonTab t : {RIBBON_TAB_FILE, RIBBON_TAB_HOME, RIBBON_TAB_VIEW, RIBBON_TAB_TEMPLATES}) {
        EXPECT_EQ(ribbon_active_label_colour(t), 0x115E59u) << (int)t;
        EXPECT_EQ(ribbon_accent_colour(t), 0x0F766Eu) << (int)t;
    }
}

namespace {

double luminance(uint32_t rgb) {
    auto lin = [](uint32_t c) {
        double v = c / 255.0;
        return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * lin((rgb >> 16) & 0xFF) + 0.7152 * lin((rgb >> 8) & 0xFF) + 0.0722 * lin(rgb & 0xFF);
}

double contrast(uint32_t a, uint32_t b) {
    double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

uint32_t rgb_of(Rgba c) { return (uint32_t(c.r) << 16) | (uint32_t(c.g) << 8) | c.b; }

}  // namespace

// Light keeps the ribbon's constants; under Dark and Midnight every text of the ribbon
// and the bars has 4.5:1 on every fill it is drawn on.
TEST(RibbonTabs, ThemeColoursAreReadable) {
    const RibbonColours& light = ribbon_colours(UI_THEME_LIGHT);
    EXPECT_EQ(light.text, uint32_t(RIBBON_TEXT));
    EXPECT_EQ(light.panel_fill, uint32_t(RIBBON_PANEL_FILL));
    EXPECT_EQ(ribbon_active_label_colour(RIBBON_TAB_HOME, UI_THEME_LIGHT), 0x115E59u);
    for (UiTheme theme : {UI_THEME_DARK, UI_THEME_MIDNIGHT}) {
        const RibbonColours& c = ribbon_colours(theme);
        for (uint32_t fill : {c.body_fill, c.panel_fill, c.hover_fill, c.pressed_fill}) {
            EXPECT_GE(contrast(c.text, fill), 4.5) << int(theme) << " text on " << std::hex << fill;
            EXPECT_GE(contrast(c.accent_text, fill), 4.5) << int(theme) << " accent on " << std::hex << fill;
        }
        for (uint32_t fill : {c.body_fill, c.panel_fill}) {
            EXPECT_GE(contrast(c.muted_text, fill), 4.5) << int(theme) << " titles on " << std::hex << fill;
            EXPECT_GE(contrast(c.developer_label, fill), 4.5) << int(theme);
            EXPECT_GE(contrast(c.bloomberg_label, fill), 4.5) << int(theme);
        }
        const UiThemeInfo& ui = ui_theme_info(theme);
        ASSERT_TRUE(ui.dark_base);
        for (Rgba fill : {ui.panel, ui.field, ui.tab, ui.hover})
            EXPECT_GE(contrast(rgb_of(ui.text), rgb_of(fill)), 4.5) << int(theme) << " on " << std::hex << rgb_of(fill);
        for (Rgba text : {ui.weak_text, ui.accent_text, ui.notice_text})
            EXPECT_GE(contrast(rgb_of(text), rgb_of(ui.panel)), 4.5) << int(theme) << std::hex << rgb_of(text);
    }
    // In every theme the active tab's fill is not the other tabs'.
    for (UiTheme theme = 0; theme < 4; theme++)
        EXPECT_NE(rgb_of(ui_theme_info(theme).field), rgb_of(ui_theme_info(theme).tab)) << int(theme);
}

TEST(RibbonTabs, SummaryText) {
    RibbonSummary cache;
    Workbook none = new_workbook_record();
    EXPECT_EQ(ribbon_summary_text(cache, none), "No workbook open");

    Workbook wb = with_sheet();  // 100 rows of A to Z
    wb.path = std::filesystem::path("/data/Q3 report.xlsx");
    EXPECT_EQ(ribbon_summary_text(cache, wb), "Q3 report  |  100 rows x 26 cols");
    wb.path.reset();
    wb.title = "Book2";
    EXPECT_EQ(ribbon_summary_text(cache, wb), "Book2  |  100 rows x 26 cols");
    wb.title.clear();
    EXPECT_EQ(ribbon_summary_text(cache, wb), "Untitled  |  100 rows x 26 cols");
    // The counts follow the active sheet as it grows.
    append_row(wb.sheets[0]);
    append_column(wb.sheets[0]);
    EXPECT_EQ(ribbon_summary_text(cache, wb), "Untitled  |  101 rows x 27 cols");
    wb.sheets.clear();
    EXPECT_EQ(ribbon_summary_text(cache, wb), "No workbook open");
}

TEST(RibbonTabs, HeaderClicks) {
    Workbook wb = with_sheet();
    // Collapsed: the active header leaves it collapsed, another one expands it.
    wb.ribbon_collapsed = true;
    ribbon_header_click(wb, RIBBON_TAB_HOME);
    EXPECT_TRUE(wb.ribbon_collapsed);
    EXPECT_EQ(wb.ribbon_tab, RIBBON_TAB_HOME);
    ribbon_header_click(wb, RIBBON_TAB_VIEW);
    EXPECT_FALSE(wb.ribbon_collapsed);
    EXPECT_EQ(wb.ribbon_tab, RIBBON_TAB_VIEW);
    // A double click on an inactive header: its first click selects, the second toggles.
    ribbon_header_click(wb, RIBBON_TAB_INSERT);
    ribbon_header_click(wb, RIBBON_TAB_INSERT);
    ribbon_header_double_click(wb);
    EXPECT_EQ(wb.ribbon_tab, RIBBON_TAB_INSERT);
    EXPECT_TRUE(wb.ribbon_collapsed);
    EXPECT_STREQ(ribbon_collapse_button_label(wb), "▾");
    EXPECT_STREQ(ribbon_collapse_button_hover(wb), "Pin the ribbon (Ctrl+F1)");
    ribbon_toggle_collapsed(wb);
    EXPECT_STREQ(ribbon_collapse_button_label(wb), "▴");
    EXPECT_STREQ(ribbon_collapse_button_hover(wb), "Collapse the ribbon (Ctrl+F1)");
}

TEST(RibbonTabs, EveryTabsGroupsInOrder) {
    struct Case {
        RibbonTab tab;
        Names groups;
        RibbonDeferred deferred;
    } cases[] = {
        {RIBBON_TAB_FILE, {"File", "Import"}, RibbonDeferred::None},
        {RIBBON_TAB_HOME,
         {"Clipboard", "History", "Font", "Colours", "My Styles", "Alignment", "Editing", "Assistant"},
         RibbonDeferred::None},
        {RIBBON_TAB_COLOURS,
         {"Apply", "Palettes", "Theme Colours", "Standard & Shades", "Recent & Saved", "Options"},
         RibbonDeferred::None},
        {RIBBON_TAB_INSERT, {"Recommended", "Charts"}, RibbonDeferred::InsertChart},
        {RIBBON_TAB_VIEW,
         {"Theme", "Canvas", "Grid", "Window", "Performance", "Templates", "Bloomberg", "Performance"},
         RibbonDeferred::None},
        {RIBBON_TAB_FORMULAS,
         {"AutoSum", "AutoComplete", "Calculation", "Formula Auditing", "Macros", "In workbook"},
         RibbonDeferred::None},
        {RIBBON_TAB_TEMPLATES, {"My style", "Models", "Tools (Python)"}, RibbonDeferred::RunTemplate},
        {RIBBON_TAB_DEVELOPER, {"Run", "New", "Watch", "In workbook"}, RibbonDeferred::None},
        {RIBBON_TAB_BLOOMBERG, {"Data", "Lookup", "Status"}, RibbonDeferred::None},
    };
    for (const Case& c : cases) {
        RibbonTabPlan plan = ribbon_tab_plan_of(c.tab, true);
        EXPECT_EQ(plan.placeholder, nullptr) << (int)c.tab;
        EXPECT_EQ(titles(plan), c.groups) << (int)c.tab;
        EXPECT_EQ(plan.deferred, c.deferred) << (int)c.tab;
        EXPECT_LE(plan.group_count, RIBBON_MAX_GROUPS);
    }
    EXPECT_EQ(ribbon_tab_plan_of(RIBBON_TAB_COUNT, true).group_count, 0);
}

TEST(RibbonTabs, WithoutSheetsSixPlaceholders) {
    struct Case {
        RibbonTab tab;
        const char* placeholder;  // null: the groups show
    } cases[] = {
        {RIBBON_TAB_FILE, nullptr},
        {RIBBON_TAB_HOME, "Open a file to use these tools."},
        {RIBBON_TAB_COLOURS, "Open a file to use colour tools."},
        {RIBBON_TAB_INSERT, "Open a file to insert a chart."},
        {RIBBON_TAB_VIEW, nullptr},
        {RIBBON_TAB_FORMULAS, "Open a file to use these tools."},
        {RIBBON_TAB_TEMPLATES, "Open or start a workbook to drop in a template."},
        {RIBBON_TAB_DEVELOPER, "Open or start a workbook to write a macro."},
        {RIBBON_TAB_BLOOMBERG, nullptr},
    };
    for (const Case& c : cases) {
        RibbonTabPlan plan = ribbon_tab_plan_of(c.tab, false);
        if (c.placeholder) {
            EXPECT_STREQ(plan.placeholder, c.placeholder) << (int)c.tab;
            EXPECT_EQ(plan.group_count, 0) << (int)c.tab;
            EXPECT_EQ(plan.deferred, RibbonDeferred::None) << "no deferred action without groups";
        } else {
            EXPECT_EQ(plan.placeholder, nullptr) << (int)c.tab;
            EXPECT_EQ(titles(plan), titles(ribbon_tab_plan_of(c.tab, true))) << (int)c.tab;
        }
    }
}

TEST(RibbonTabs, NewRowRule) {
    struct Case {
        std::optional<float> remembered;
        float space_left, row_width;
        bool new_row;
        const char* why;
    } cases[] = {
        {std::nullopt, 10, 800, false, "a group never drawn never forces a new row"},
        {300, 800, 800, false, "the first group of a row never moves"},
        {900, 790, 800, false, "less than 20 px used counts as an empty row"},
        {900, 779, 800, true, "wider than the row, in a row that holds a group"},
        {300, 200, 800, true, "wider than the space left"},
        {200, 200, 800, false, "exactly the space left fits"},
        {150, 200, 800, false, "narrower than the space left"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ribbon_group_starts_new_row(c.remembered, c.space_left, c.row_width), c.new_row) << c.why;
}

TEST(RibbonTabs, DeferredActions) {
    StandInLog log;
    g_stand_in_log = &log;
    Workbook wb = with_sheet();
    set_cell_from_input(wb.sheets[0], 0, 0, "Item");
    set_cell_from_input(wb.sheets[0], 0, 1, "Value");
    set_cell_from_input(wb.sheets[0], 1, 0, "a");
    set_cell_from_input(wb.sheets[0], 1, 1, "3");
    set_cell_from_input(wb.sheets[0], 2, 0, "b");
    set_cell_from_input(wb.sheets[0], 2, 1, "4");
    wb.selection = Selection{0, 0, 2, 1};
    RibbonFrameRequests requests;
    // Nothing asked: nothing happens.
    ribbon_run_deferred(wb, RibbonDeferred::InsertChart, requests);
    EXPECT_TRUE(wb.sheets[0].charts.empty());
    // A chart kind asked on another tab's plan is dropped, not carried over.
    requests.chart_kind = ChartKind::Column;
    ribbon_run_deferred(wb, RibbonDeferred::None, requests);
    EXPECT_FALSE(requests.chart_kind);
    ribbon_run_deferred(wb, RibbonDeferred::InsertChart, requests);
    EXPECT_TRUE(wb.sheets[0].charts.empty());
    requests.chart_kind = ChartKind::Line;
    ribbon_run_deferred(wb, RibbonDeferred::InsertChart, requests);
    ASSERT_EQ(wb.sheets[0].charts.size(), 1u);
    EXPECT_EQ(wb.sheets[0].charts[0].kind, ChartKind::Line);
    requests.template_request = TemplateRequest{"DCF valuation", false, "set(5, 5, 9)"};
    ribbon_run_deferred(wb, RibbonDeferred::RunTemplate, requests);
    ASSERT_EQ(wb.sheets.size(), 2u) << "the sheet holds data: the model goes to a sheet of its own";
    EXPECT_EQ(cell_at(wb.sheets[1], 4, 4).number, 9) << wb.error_notice.value_or("");
    ASSERT_TRUE(wb.status_line);
    EXPECT_EQ(wb.status_line->rfind("Macro DCF valuation:", 0), 0u) << *wb.status_line;
    EXPECT_FALSE(requests.template_request);
    g_stand_in_log = nullptr;
}

// A model run on a sheet that holds data builds into a new sheet named after it (a name
// made valid and free), never over the user's cells; on an empty sheet it builds there.
// Its undo takes back the column widths it set with its cells.
TEST(RibbonTabs, ModelTemplateOnDataBuildsIntoANewSheet) {
    Workbook wb = with_sheet();
    set_cell_from_input(wb.sheets[0], 0, 0, "mine");
    wb.sheets[0].column_widths = {90};
    const std::string model = "set(1, 1, 'Model') col_width(1, 150) col_width(3, 60)";
    struct Case {
        const char* name;
        const char* sheet;
    } cases[] = {
        {"DCF valuation", "DCF valuation"},
        {"DCF valuation", "DCF valuation (2)"},
        {"M&A accretion / dilution", "M&A accretion - dilution"},
        {"A model with a name far longer than a sheet's", "A model with a name far longer"},
    };
    for (const Case& c : cases) {
        wb.active_sheet = 0;
        const size_t before = wb.sheets.size();
        carry_out_template_request(wb, TemplateRequest{c.name, false, model});
        ASSERT_EQ(wb.sheets.size(), before + 1) << c.name;
        EXPECT_EQ(wb.sheets.back().name, c.sheet);
        EXPECT_EQ(wb.active_sheet, before);
        EXPECT_EQ(cell_input_text(wb.sheets.back(), 0, 0), "Model") << wb.error_notice.value_or("");
    }
    EXPECT_EQ(cell_input_text(wb.sheets[0], 0, 0), "mine") << "the user's cells stay";
    EXPECT_EQ(wb.sheets[0].column_widths, (std::vector<float>{90}));

    // On an empty sheet: built there; undo takes back its cells and its widths.
    Workbook empty = with_sheet();
    empty.sheets[0].column_widths = {90};
    carry_out_template_request(empty, TemplateRequest{"DCF valuation", false, model});
    ASSERT_EQ(empty.sheets.size(), 1u);
    EXPECT_EQ(cell_input_text(empty.sheets[0], 0, 0), "Model");
    EXPECT_EQ(empty.sheets[0].column_widths, (std::vector<float>{150, 0, 60}));
    undo_last_action(empty);
    EXPECT_EQ(cell_input_text(empty.sheets[0], 0, 0), "");
    EXPECT_EQ(empty.sheets[0].column_widths, (std::vector<float>{90}));
    redo_last_action(empty);
    EXPECT_EQ(empty.sheets[0].column_widths, (std::vector<float>{150, 0, 60}));
}
