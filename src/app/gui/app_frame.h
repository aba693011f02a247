// app_frame.h: the application object in the window: its creation and its frame.
#pragma once
#include <memory>

#include "app/app.h"
#include "platform/gui/gui_host.h"

struct FontsAhead;  // grid/gui/fonts.h

// The text styles' scale create_app sets (step 3).
inline constexpr float APP_TEXT_SCALE = 1.05f;

// Once the window exists: fonts, light visuals, text styles, the profile, the
// first tabs and the inbox. The fonts come from `fonts_ahead` when it was built for
// them (the program's start builds them while the window is made).
std::unique_ptr<App> create_app(GuiHost& host, StartupOptions&& opts, FontsAhead* fonts_ahead = nullptr);

// One frame: the inbox, the workbook tab strip, the active tab's frame, the
// profile, the queued requests and a closed tab. With no tab left it asks the
// window to close.
void update_app_frame(App& app, GuiHost& host);
