// frame_view.h: the per-workbook frame's view steps, apart from drawing: the GUI
// zoom factor and the active sheet's zoom kept as one value, and the start tab
// from QX_RIBBON_TAB.
//
// Index:
//   GUI_ZOOM_MIN, GUI_ZOOM_MAX, zoom_after_gesture
//   sync_sheet_zoom
//   start_ribbon_tab, read_start_ribbon_tab
#pragma once
#include <optional>
#include <string>

#include "model/workbook.h"

inline constexpr float GUI_ZOOM_MIN = 0.5f, GUI_ZOOM_MAX = 4.0f;

// The factor after a gesture of `delta` (1: none), within 0.5 to 4.0.
float zoom_after_gesture(float factor, float delta);

// With sheets: on the sheet zoomed last frame the factor is written back as its
// zoom (a percentage); on a sheet newly active its stored zoom, within 10..400,
// becomes the factor. Returns this frame's factor.
float sync_sheet_zoom(Workbook& wb, float factor);

// QX_RIBBON_TAB's value (none: unset or not Unicode) as a tab: none leaves the
// tab, the empty value and unknown names give Home; names in any ASCII case.
std::optional<RibbonTab> start_ribbon_tab(const std::optional<std::string>& value);
// Reads QX_RIBBON_TAB on the workbook's first frame only.
void read_start_ribbon_tab(Workbook& wb);
