// frozen_grid.h: the grid path of a sheet with frozen rows or columns.
#pragma once
#include "grid/gui/sheet_grid.h"

// The sheet's own scroll place: its scrolling window is named after the tab and the sheet
// (push before BeginChild, pop after EndChild).
void push_sheet_place_id(const Workbook& wb, const Sheet& sheet);
void pop_sheet_place_id();
// A sheet renamed since the last frame (GridUiState's place_renamed_*): the scroll of its
// window `child` under the old name, asked on the parent before BeginChild (the rename is
// then forgotten); carry_renamed_scroll gives it to the new window, right after BeginChild.
std::optional<ImVec2> renamed_sheet_scroll(Workbook& wb, const Sheet& sheet, const char* child);
void carry_renamed_scroll(GuiHost& host, const std::optional<ImVec2>& scroll);

// Paints the four regions, headers and split lines into `avail` at `start`.
void draw_frozen_grid(GridFrameContext& ctx, const TraceArrowState* arrows, ImVec2 start, ImVec2 avail);
void paint_column_header_cell(GridFrameContext& ctx, float left, float width, std::string_view label, uint64_t col);
void paint_row_header_cell(GridFrameContext& ctx, float top, float height, uint64_t row);
// A header's label centred in `cell` in `font` (row numbers take the monospace face).
void paint_header_text(GridFrameContext& ctx, const GuiRect& cell, std::string_view text, ImFont* font, float size,
                       ImU32 colour);
