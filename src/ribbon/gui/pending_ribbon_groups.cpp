// pending_ribbon_groups.cpp: stand-ins for the ribbon groups' contents until each
// group is built; they draw nothing. Delete each when its real one lands, and
// this file with the last.
#include "platform/stand_in_log.h"
#include "ribbon/gui/ribbon_groups.h"

void home_colours_group(GuiHost&, Workbook&, RibbonFrameRequests&) { note_stand_in_call("home_colours_group"); }
void my_styles_button(GuiHost&, Workbook&, RibbonFrameRequests&) { note_stand_in_call("my_styles_button"); }
void ribbon_colours_apply_group(GuiHost&, Workbook&, RibbonFrameRequests&) { note_stand_in_call("ribbon_colours_apply_group"); }
void recent_saved_colours_group(GuiHost&, Workbook&, RibbonFrameRequests&) { note_stand_in_call("recent_saved_colours_group"); }
void colour_options_group(GuiHost&, Workbook&, RibbonFrameRequests&) { note_stand_in_call("colour_options_group"); }
