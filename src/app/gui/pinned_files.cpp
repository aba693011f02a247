// pinned_files.cpp: the pinned-files block of the welcome screen: one row per
// pin (open it, or "✕" to unpin) and the two pin buttons with their dialogs.
#include <system_error>

#include "app/gui/welcome_screen.h"
#include "app/open_path.h"
#include "app/pins.h"
#include "platform/file_dialog.h"
#include "platform/gui/ui_kit.h"
#include "platform/utf8.h"

namespace fs = std::filesystem;

// A look of the same colours at another size.
static GuiWidgetLook sized(const GuiWidgetLook* base, float w, float h) {
    GuiWidgetLook look = base ? *base : GuiWidgetLook{};
    look.min_size = ImVec2(w, h);
    return look;
}

void pinned_file_row(GuiHost& host, const fs::path& path, uint64_t row, WelcomeActions& actions,
                     std::optional<uint64_t>& unpin_request) {
    std::error_code ec;
    bool folder = fs::is_directory(path, ec);  // asked every frame: a deleted folder opens as a file
    std::string label = folder ? "\xF0\x9F\x93\x81  " : "\xF0\x9F\x93\x84  ";
    label += pin_short_name(path);
    label += "##pin" + std::to_string(row);
    std::string hover = utf8_lossy(path.native());
    const GuiWidgetLook* before = ui_look(host);
    GuiWidgetLook open_look = sized(before, 200, 26), unpin_look = sized(before, 22, 26);
    ui_set_look(host, &open_look);
    if (ui_button(host, label.c_str(), hover.c_str())) {
        if (folder)
            actions.open_pinned_folder = path;
        else
            actions.open_pinned_file = path;
    }
    ImGui::SameLine(0, 8);
    ui_set_look(host, &unpin_look);
    std::string unpin = "\xE2\x9C\x95##unpin" + std::to_string(row);
    if (ui_button(host, unpin.c_str(), "Unpin")) unpin_request = row;
    ui_set_look(host, before);
}

// The open dialog's first filter alone: "Spreadsheets".
static const std::vector<FileDialogFilter>& pin_filters() {
    static const std::vector<FileDialogFilter> filters = {open_dialog_filters()[0]};
    return filters;
}

void welcome_pin_buttons(GuiHost& host, std::vector<fs::path>& pins, WelcomeActions& actions) {
    const GuiWidgetLook* before = ui_look(host);
    GuiWidgetLook look = sized(before, 111, 26);
    ui_set_look(host, &look);
    std::vector<fs::path> chosen;
    if (ui_button(host, "\xF0\x9F\x93\x8C Pin sheets\xE2\x80\xA6") && file_dialogs().open_files)
        chosen = file_dialogs().open_files(pin_filters());
    ImGui::SameLine(0, 8);
    if (ui_button(host, "\xF0\x9F\x93\x8C Pin folder\xE2\x80\xA6") && file_dialogs().open_folders)
        chosen = file_dialogs().open_folders();
    ui_set_look(host, before);
    for (const fs::path& p : chosen)
        if (add_pin(pins, p)) actions.pins_changed = true;
}
