// ribbon_frame.h: the ribbon's parts the per-workbook frame hosts.
//
// Index:
//   ribbon_host            the ribbon inside the frame's top panel
//   status_bar             inside the frame's bottom panel
//   format_cells_dialog    the content of the "Format Cells" window
//   keyboard_colour_popup  the content of the "Fill Color" / "Font Color" window
#pragma once
#include "model/rgba.h"
#include "model/workbook.h"
#include "platform/gui/gui_host.h"

void ribbon_host(Workbook& wb, GuiHost& host);
void status_bar(Workbook& wb, GuiHost& host);

enum class DialogReport : uint8_t { None, Ok, Cancel };
DialogReport format_cells_dialog(Workbook& wb, GuiHost& host);

struct ColourPopupReport {
    enum class Kind : uint8_t { None, Apply, Remove, Closed } kind = Kind::None;
    Rgba rgb{0, 0, 0, 255};
};
// Keys for it are this frame's presses of Escape, Enter, the arrows, Delete and Backspace.
ColourPopupReport keyboard_colour_popup(Workbook& wb, ColourTarget target, GuiHost& host);
