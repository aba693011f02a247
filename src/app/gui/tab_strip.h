// tab_strip.h: the row of workbook tabs shown while two or more are open.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "platform/gui/gui_host.h"

struct TabStripReport {
    std::optional<uint64_t> clicked;  // a tab's label was clicked
    std::optional<uint64_t> closed;   // a tab's "×" was clicked
};

// "Files:", then each tab's label (the active one selected), its "×" with the
// hover text "Close", and a separator; drawn into the current panel.
TabStripReport workbook_tab_strip(GuiHost& host, const std::vector<std::string>& labels, uint64_t active);
