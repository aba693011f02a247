// selection.h: the workbook's selection and editing state as the grid keeps it.
#pragma once

struct Workbook;

// No selection, no open cell edit, empty edit texts, no drag or pending interaction,
// no selected chart, no scroll or editor requests. Used whenever the content or the
// active sheet under the grid changes.
void reset_selection_and_editing(Workbook& wb);
