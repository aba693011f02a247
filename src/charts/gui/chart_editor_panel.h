// chart_editor_panel.h: the content of the "Chart" window for one chart.
//
// Every control writes the chart at once; what needs the sheet or the chart
// list goes into the requests, carried out by the host after the window.
#pragma once
#include <optional>
#include <string>

#include "charts/chart_editor.h"
#include "platform/gui/gui_host.h"

struct Sheet;

struct ChartEditorContext {
    Sheet* sheet = nullptr;
    Chart* chart = nullptr;
    ChartPart part = CHART_PART_WHOLE;
    std::optional<ChartRange> selection_cell;  // the selection's top-left cell
    bool has_last_selection = false;
    std::string* category_range_text = nullptr;
    ChartEditorRequests* requests = nullptr;
};

void chart_editor_panel(GuiHost& host, ChartEditorContext& ctx);
void chart_format_section(GuiHost& host, ChartEditorContext& ctx);
void chart_position_fields(GuiHost& host, ChartEditorContext& ctx);
// A title row: the label, then "= {address}" and "Unlink" while linked, else the
// text field and the link button.
void cell_linked_text_row(GuiHost& host, ChartEditorContext& ctx, const char* label, uint8_t title);
void chart_title_link(GuiHost& host, ChartEditorContext& ctx, uint8_t title);
// A fraction shown as percent; true when it changed.
bool percent_drag_row(GuiHost& host, const char* label, float& fraction, float min_percent, float max_percent);
