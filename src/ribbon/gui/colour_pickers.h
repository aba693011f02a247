// colour_pickers.h: the full colour dropdowns for the armed target and the swatch
// cell they and the keyboard colour popup draw.
//
// Index:
//   picker_swatch_cell       grey frame; selected: black inner and orange outer frames
//   colour_picker_popup      the Excel-style dropdown
//   classic_colour_picker    the classic dropdown
//   palette_picker_menu      one of the two by the workbook's classic_picker switch
// (keyboard_colour_popup is declared in ribbon_frame.h.)
#pragma once
#include "model/rgba.h"
#include "model/workbook.h"
#include "platform/gui/gui_host.h"

bool picker_swatch_cell(GuiHost& host, Rgba colour, float size, bool selected);

// Drawn inside an open menu or popup; a pick or removal closes every open popup.
void colour_picker_popup(GuiHost& host, Workbook& wb);
void classic_colour_picker(GuiHost& host, Workbook& wb);
void palette_picker_menu(GuiHost& host, Workbook& wb);
