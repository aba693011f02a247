// welcome_screen.h: the welcome screen a workbook without sheets shows in the
// central panel (central_panel.cpp), and its pinned-files block (pinned_files.cpp).
//
// Index:
//   current_artwork_index   the stored index, else QX_SPLASH_THEME, else 0
//   welcome_screen_ui       the column of controls under the artwork
//   pinned_file_row, welcome_pin_buttons
#pragma once
#include <filesystem>
#include <optional>
#include <vector>

#include "app/central_panel.h"
#include "app/welcome_artworks.h"
#include "platform/gui/gui_host.h"

// Where the switch button stores the artwork index for the whole window.
inline constexpr const char* CURRENT_ARTWORK_KEY = "current_artwork_index";

int current_artwork_index(const GuiHost& host);

// `dark` is the interface's dark mode; pictures always take the dark styling.
void welcome_screen_ui(GuiHost& host, const WelcomeArtwork& artwork, int artwork_index, bool dark,
                       std::vector<std::filesystem::path>& pins, WelcomeActions& actions);

// One row of the pinned-files block; a click on "✕" sets `unpin_request` to the row.
void pinned_file_row(GuiHost& host, const std::filesystem::path& path, uint64_t row, WelcomeActions& actions,
                     std::optional<uint64_t>& unpin_request);
// "📌 Pin sheets…" and "📌 Pin folder…" with their dialogs.
void welcome_pin_buttons(GuiHost& host, std::vector<std::filesystem::path>& pins, WelcomeActions& actions);
