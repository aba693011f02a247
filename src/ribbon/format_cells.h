// format_cells.h: the Format Cells dialog's OK: the number format it stands for,
// applied to the selection with undo.
#pragma once
#include "model/number_format.h"

struct Sheet;
struct Workbook;
struct FormatCellsDialog;

// The dialog's category as a format; date, time and custom codes are trimmed
// and interned in the sheet; an empty custom code or "general" in any ASCII
// case is General.
NumberFormat format_cells_number_format(const FormatCellsDialog& dialog, Sheet& sheet);
// The format on the selection through the undoable-edit pattern (no
// recalculation: formats change no value); nothing without a selection.
void apply_format_cells(Workbook& wb);
