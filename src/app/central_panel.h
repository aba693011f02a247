// central_panel.h: what the central panel reports to the per-workbook frame.
#pragma once
#include <filesystem>
#include <optional>
#include <string>

#include "app/frame_edits.h"
#include "model/undo_entry.h"

// What the welcome screen's user chose this frame, carried out by
// apply_welcome_actions (app/welcome_actions.h) right after the panel.
struct WelcomeActions {
    bool new_file = false;
    bool browse_files = false;
    bool find_file = false;
    std::optional<std::filesystem::path> open_pinned_file;
    std::optional<std::filesystem::path> open_pinned_folder;
    bool pins_changed = false;
};

struct CentralPanelReport {
    std::optional<EditedCell> edited_cell;  // a cell edit committed this frame, active sheet
    std::optional<UndoEntry> pending_undo;  // its entry, pushed after the recalculation
    WelcomeActions welcome;
};

// Reports that name a sheet that no longer exists (deleted in this frame) are dropped.
void drop_stale_central_reports(const struct Workbook& wb, CentralPanelReport& report);
