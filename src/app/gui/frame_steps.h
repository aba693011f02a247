// frame_steps.h: steps of the per-workbook frame that other parts of the
// application shell carry out. Until each is built it is a stand-in that draws
// nothing (see the pending_*.cpp files).
//
// Index (by the frame step that calls it):
//   8  file_shortcuts          9  selected_chart_keys     10 editing_shortcuts
//   17 ribbon_collapse_key     24 assistant_step
//   15 sync_gui_zoom           26 chart_editor_window
//   28 show_quick_open
//   19 field_search_window     20 function_builder_window 23 sheet_tab_step
//   25 central_panel (27 apply_welcome_actions: app/welcome_actions.h)
#pragma once
#include "app/central_panel.h"
#include "model/workbook.h"
#include "platform/gui/gui_host.h"

// Keyboard shortcuts.
void file_shortcuts(Workbook& wb, GuiHost& host);
bool selected_chart_keys(Workbook& wb, GuiHost& host);  // true: a key was handled; step 10 is skipped
void editing_shortcuts(Workbook& wb, GuiHost& host);
void ribbon_collapse_key(Workbook& wb, GuiHost& host);

// Background results (the others: app/background_results.h).
void assistant_step(Workbook& wb, GuiHost& host);  // reply channel, tool runs and the side panel

// Panels and windows.
void sync_gui_zoom(Workbook& wb, GuiHost& host);
void chart_editor_window(Workbook& wb, GuiHost& host);
void show_quick_open(Workbook& wb, GuiHost& host);

// Market-data windows.
void field_search_window(Workbook& wb, GuiHost& host);
void function_builder_window(Workbook& wb, GuiHost& host);

// The sheet tab bar, the sheet commands it reports, the rename window and the question
// before a sheet with cells is deleted (while it is open the grid's keys are off).
void sheet_tab_step(Workbook& wb, GuiHost& host);
// The question before a save over a file with contents the save drops, while it is asked.
void unkept_save_window(Workbook& wb, GuiHost& host);
bool sheet_delete_question_open(const Workbook& wb);

// The grid of the active sheet, or the welcome screen without sheets.
CentralPanelReport central_panel(Workbook& wb, GuiHost& host);
