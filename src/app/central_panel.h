// central_panel.h: what the central panel reports to the per-workbook frame.
#pragma once
#include <optional>
#include <string>

#include "app/frame_edits.h"
#include "model/undo_entry.h"

// The welcome screen's requests (carried out by apply_welcome_actions).
struct WelcomeRequests {
    bool new_workbook = false;
    bool open_dialog = false;
    bool quick_open = false;
    bool pins_changed = false;
    std::optional<std::string> open_path;
    std::optional<std::string> index_folder;
};

struct CentralPanelReport {
    std::optional<EditedCell> edited_cell;  // a cell edit committed this frame, active sheet
    std::optional<UndoEntry> pending_undo;  // its entry, pushed after the recalculation
    WelcomeRequests welcome;
};

// Reports that name a sheet that no longer exists (deleted in this frame) are dropped.
void drop_stale_central_reports(const struct Workbook& wb, CentralPanelReport& report);
