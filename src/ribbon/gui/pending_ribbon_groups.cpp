// pending_ribbon_groups.cpp: stand-ins for the ribbon groups' contents until each
// group is built; they draw nothing. Delete each when its real one lands, and
// this file with the last.
#include "platform/stand_in_log.h"
#include "ribbon/gui/ribbon_groups.h"

void home_colours_group(GuiHost&, Workbook&, RibbonFrameRequests&) { note_stand_in_call("home_colours_group"); }
void my_styles_button(GuiHost&, Workbook&, RibbonFrameRequests&) { note_stand_in_call("my_styles_button"); }
void ribbon_colours_apply_group(GuiHost&, Workbook&, RibbonFrameRequests&) { note_stand_in_call("ribbon_colours_apply_group"); }
void palettes_group(GuiHost&, Workbook&, RibbonFrameRequests&) { note_stand_in_call("palettes_group"); }
void theme_colours_group(GuiHost&, Workbook&, RibbonFrameRequests&) { note_stand_in_call("theme_colours_group"); }
void standard_shades_group(GuiHost&, Workbook&, RibbonFrameRequests&) { note_stand_in_call("standard_shades_group"); }
void recent_saved_colours_group(GuiHost&, Workbook&, RibbonFrameRequests&) { note_stand_in_call("recent_saved_colours_group"); }
void colour_options_group(GuiHost&, Workbook&, RibbonFrameRequests&) { note_stand_in_call("colour_options_group"); }
void ui_theme_group(GuiHost&, Workbook&, RibbonFrameRequests&) { note_stand_in_call("ui_theme_group"); }
void canvas_colours_group(GuiHost&, Workbook&, RibbonFrameRequests&) { note_stand_in_call("canvas_colours_group"); }
void grid_lines_group(GuiHost&, Workbook&, RibbonFrameRequests&) { note_stand_in_call("grid_lines_group"); }
void window_group(GuiHost&, Workbook&, RibbonFrameRequests&) { note_stand_in_call("window_group"); }
void frame_meter_toggle(GuiHost&, Workbook&, RibbonFrameRequests&) { note_stand_in_call("frame_meter_toggle"); }
void templates_tab_toggle(GuiHost&, Workbook&, RibbonFrameRequests&) { note_stand_in_call("templates_tab_toggle"); }
void bloomberg_tab_toggle(GuiHost&, Workbook&, RibbonFrameRequests&) { note_stand_in_call("bloomberg_tab_toggle"); }
void memory_mode_menu(GuiHost&, Workbook&, RibbonFrameRequests&) { note_stand_in_call("memory_mode_menu"); }
void bbg_refresh_now(GuiHost&, Workbook&, RibbonFrameRequests&) { note_stand_in_call("bbg_refresh_now"); }
