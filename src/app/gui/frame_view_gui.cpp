// frame_view_gui.cpp: frame step 15, the zoom: a Ctrl+wheel gesture on the GUI
// zoom factor, then the active sheet's zoom kept in step with it. GLFW reports no
// multi-touch gestures here, so the wheel is the only gesture.
#include "app/frame_view.h"
#include "app/gui/frame_steps.h"

void sync_gui_zoom(Workbook& wb, GuiHost& host) {
    float factor = zoom_after_gesture(gui_zoom_factor(host), gui_zoom_delta(host));
    factor = sync_sheet_zoom(wb, factor);
    gui_set_zoom_factor(host, factor);
}
