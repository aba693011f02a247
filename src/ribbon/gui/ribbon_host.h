// ribbon_host.h: the ribbon's frame, drawn inside the per-workbook frame's top
// panel (ribbon_host is declared in ribbon_frame.h).
//
// Index:
//   ribbon_tab_strip     logo, product name, the tab headers, summary and the collapse button
//   ribbon_tab_body      the active tab's groups (or its placeholder), then its deferred action
//   ribbon_group         the frame every group draws through: content row, title, separator
//   ribbon_placeholder   the framed message of a tab that needs an open workbook
//   ribbon_look          the look of the ribbon's widgets
#pragma once
#include <optional>

#include "model/workbook.h"
#include "platform/gui/gui_host.h"
#include "platform/gui/ui_kit.h"
#include "platform/gui/ui_layout.h"
#include "ribbon/ribbon_tabs.h"

const GuiWidgetLook& ribbon_look(UiTheme theme);

// Draws the strip in a row at the cursor as wide as `width`; returns the active
// header's rectangle when that header is shown.
std::optional<GuiRect> ribbon_tab_strip(Workbook& wb, GuiHost& host, float width);

void ribbon_tab_body(Workbook& wb, GuiHost& host, GuiWrapRow& row);

struct RibbonGroupFrame {
    ImGuiID id = 0;
    ImVec2 origin;          // the frame's top-left corner
    ImVec2 content_origin;  // the content row's
};
void ribbon_group_begin(GuiHost& host, GuiWrapRow& row, const char* title, RibbonGroupFrame& frame);
void ribbon_group_end(GuiHost& host, GuiWrapRow& row, const char* title, RibbonGroupFrame& frame);

// `content()` draws the group's widgets into its content row, left to right.
template <class Content>
void ribbon_group(GuiHost& host, GuiWrapRow& row, const char* title, Content&& content) {
    RibbonGroupFrame frame;
    ribbon_group_begin(host, row, title, frame);
    content();
    ribbon_group_end(host, row, title, frame);
}

void ribbon_placeholder(GuiHost& host, GuiWrapRow& row, const char* message);
