// cell_editor_keys.h: the per-context values the cell editor reads every frame;
// the per-workbook frame writes them from the Formulas tab's AutoComplete settings.
#pragma once

inline constexpr const char* CELL_EDITOR_NO_SUGGESTIONS = "cell_editor.no_suggestions";
inline constexpr const char* CELL_EDITOR_NO_REFERENCE_CLICKS = "cell_editor.no_reference_clicks";
