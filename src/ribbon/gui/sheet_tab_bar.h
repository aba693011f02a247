// sheet_tab_bar.h: the strip of sheet tabs above the status bar, its menus and the
// rename dialog's content. They only record requests (ribbon/sheet_commands.h).
#pragma once
#include <string>
#include <vector>

#include "model/workbook.h"
#include "platform/gui/gui_host.h"
#include "ribbon/sheet_commands.h"

// One tab per visible sheet and the "+" button, in a horizontally scrolling row.
void sheet_tab_bar(GuiHost& host, const Workbook& wb, SheetTabRequests& requests);

struct RenameDialogReport {
    bool commit = false, cancel = false;
};
// The field on `buffer`, the message, "OK" and "Cancel", for sheet `index`.
RenameDialogReport rename_sheet_dialog(GuiHost& host, std::string& buffer, const std::vector<Sheet>& sheets,
                                       uint64_t index);
