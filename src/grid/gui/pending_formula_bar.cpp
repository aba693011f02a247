// pending_formula_bar.cpp: stand-in until the formula bar is built.
// Delete this file when the real formula_bar lands.
#include "grid/gui/formula_bar.h"
#include "platform/stand_in_log.h"

void formula_bar(Workbook&, GuiHost&) { note_stand_in_call("formula_bar"); }
