// ribbon_groups.h: the content of every ribbon group, by tab, as ribbon_tab_body
// calls it through ribbon_group. Each draws its widgets into the group's content
// row and may ask, through the requests, for the tab's deferred action.
#pragma once
#include "model/workbook.h"
#include "platform/gui/gui_host.h"
#include "ribbon/ribbon_tabs.h"

using RibbonGroupContent = void (*)(GuiHost& host, Workbook& wb, RibbonFrameRequests& requests);

// File
void file_group(GuiHost&, Workbook&, RibbonFrameRequests&);
void import_group(GuiHost&, Workbook&, RibbonFrameRequests&);
// Home
void clipboard_group(GuiHost&, Workbook&, RibbonFrameRequests&);
void undo_redo_buttons(GuiHost&, Workbook&, RibbonFrameRequests&);
void font_group(GuiHost&, Workbook&, RibbonFrameRequests&);
void home_colours_group(GuiHost&, Workbook&, RibbonFrameRequests&);
void my_styles_button(GuiHost&, Workbook&, RibbonFrameRequests&);
void alignment_buttons(GuiHost&, Workbook&, RibbonFrameRequests&);
void clear_formatting_button(GuiHost&, Workbook&, RibbonFrameRequests&);
void ai_chat_toggle(GuiHost&, Workbook&, RibbonFrameRequests&);
// Colours
void ribbon_colours_apply_group(GuiHost&, Workbook&, RibbonFrameRequests&);
void palettes_group(GuiHost&, Workbook&, RibbonFrameRequests&);
void theme_colours_group(GuiHost&, Workbook&, RibbonFrameRequests&);
void standard_shades_group(GuiHost&, Workbook&, RibbonFrameRequests&);
void recent_saved_colours_group(GuiHost&, Workbook&, RibbonFrameRequests&);
void colour_options_group(GuiHost&, Workbook&, RibbonFrameRequests&);
// Insert: the chart kind asked for goes into requests.chart_kind
void recommended_charts_menu(GuiHost&, Workbook&, RibbonFrameRequests&);
void chart_gallery_menu(GuiHost&, Workbook&, RibbonFrameRequests&);
// View
void ui_theme_group(GuiHost&, Workbook&, RibbonFrameRequests&);
void canvas_colours_group(GuiHost&, Workbook&, RibbonFrameRequests&);
void grid_lines_group(GuiHost&, Workbook&, RibbonFrameRequests&);
void window_group(GuiHost&, Workbook&, RibbonFrameRequests&);
void frame_meter_toggle(GuiHost&, Workbook&, RibbonFrameRequests&);
void templates_tab_toggle(GuiHost&, Workbook&, RibbonFrameRequests&);
void bloomberg_tab_toggle(GuiHost&, Workbook&, RibbonFrameRequests&);
void memory_mode_menu(GuiHost&, Workbook&, RibbonFrameRequests&);
// Formulas
void autosum_menu(GuiHost&, Workbook&, RibbonFrameRequests&);
void formula_entry_options(GuiHost&, Workbook&, RibbonFrameRequests&);
void calculation_mode_menu(GuiHost&, Workbook&, RibbonFrameRequests&);
void trace_arrows_group(GuiHost&, Workbook&, RibbonFrameRequests&);
void lua_macro_buttons(GuiHost&, Workbook&, RibbonFrameRequests&);
void embedded_macro_buttons(GuiHost&, Workbook&, RibbonFrameRequests&);
// Templates: a click goes into requests.template_request
void template_style_presets(GuiHost&, Workbook&, RibbonFrameRequests&);
void model_template_buttons(GuiHost&, Workbook&, RibbonFrameRequests&);
void python_tool_buttons(GuiHost&, Workbook&, RibbonFrameRequests&);
// One row of "My style": the swatch of accent and fill, the preset's selectable name.
struct TemplateStylePreset;
void template_style_preset_row(GuiHost& host, const char* accent, const char* fill, uint32_t& template_style,
                               uint32_t row, const TemplateStylePreset& preset);
// Developer (and embedded_macro_buttons again)
void python_macro_buttons(GuiHost&, Workbook&, RibbonFrameRequests&);
void macro_template_buttons(GuiHost&, Workbook&, RibbonFrameRequests&);
void hot_reload_toggle(GuiHost&, Workbook&, RibbonFrameRequests&);
// Bloomberg
void bbg_refresh_now(GuiHost&, Workbook&, RibbonFrameRequests&);
void bbg_lookup_group(GuiHost&, Workbook&, RibbonFrameRequests&);
void bbg_status_group(GuiHost&, Workbook&, RibbonFrameRequests&);

// The contents of a tab's groups, in the order of ribbon_tab_plan_of's titles.
const RibbonGroupContent* ribbon_group_contents(RibbonTab tab, int* count);
