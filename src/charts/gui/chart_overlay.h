// chart_overlay.h: the sheet's charts drawn over the grid, with their
// selection, moving, resizing and part drags.
//
// Each visible chart is its own layer ("chart_overlay" + index) at a fixed screen
// position, painted from the chart's render cache: the mesh is rebuilt only when
// chart_content_hash, the on-screen size or the font atlas changed, and is
// otherwise shifted by whole physical pixels. The rules are in
// charts/chart_overlay_rules.h; this file draws and senses the pointer.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "platform/gui/gui_host.h"

struct ChartMesh;
struct ImDrawList;
struct Sheet;

// `origin` is the screen point of the top-left corner of the sheet's first
// grid cell, from which chart rectangles are measured; `clip` is the cells'
// area. The grid draws every visible row at least `min_row_pitch` high (0: as
// the chart rule counts them): chart edges follow the drawn rows (drawn_rows_y),
// times the sheet's zoom (sheet_zoom_scale), and moves and resizes are turned back
// into sheet pixels. A selected chart index
// past the chart count is cleared first. `drag_state` is the selected part of the
// selected chart (3: the whole chart). Called from inside the grid's window, after
// its cells. `workbook` holds the sheets a chart's links to other sheets are read from.
void chart_overlay_ui(GuiHost& host, Sheet& sheet, ImVec2 origin, const GuiRect& clip, float min_row_pitch,
                      std::optional<size_t>& selected_chart, uint8_t& drag_state, std::span<const Sheet> workbook = {});

// Where a chart mesh goes on when a draw list without vertex offsets is full: `next` gives
// a fresh list (null: none, and the rest of the mesh is left out).
struct ChartMoreLists {
    ImDrawList* (*next)(void* context) = nullptr;
    void* context = nullptr;
};
// Adds the mesh shifted by `offset` in runs of at most 65,535 vertices, each its own
// PrimReserve and vertex range, so 16-bit indices never wrap; a list without vertex offsets
// takes runs until its 65,536 vertices are used, then `more` gives the next. Returns the
// list the last run went to (`dl` when none was needed).
ImDrawList* add_chart_mesh(ImDrawList* dl, const ChartMesh& mesh, ImVec2 offset, ChartMoreLists more);

// Test seam: chart pictures tessellated since the program started.
extern uint64_t chart_overlay_rebuilds;
