// pending_trace_arrows.cpp: stand-in until the trace arrows are built; nothing
// makes arrows yet. Delete this file when the real paint_trace_arrows lands.
#include "grid/gui/sheet_grid.h"
#include "platform/stand_in_log.h"

void paint_trace_arrows(GuiHost&, const TraceArrowState&, ImVec2, const GuiRect&) {
    note_stand_in_call("paint_trace_arrows");
}
