// welcome_actions.h: the frame's handling of the welcome screen's choices.
#pragma once
#include <filesystem>

#include "app/central_panel.h"

struct Workbook;

// The folder of the workbook's file (its parent, possibly empty); else USERPROFILE,
// HOME, the working folder, ".".
std::filesystem::path quick_open_root(const Workbook& wb);

// In order: a new workbook in this tab, the open dialog, quick open on the root,
// the pins saved, a pinned file opened, quick open on a pinned folder.
void apply_welcome_actions(Workbook& wb, const WelcomeActions& actions);
