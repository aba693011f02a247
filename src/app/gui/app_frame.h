// app_frame.h: the application object in the window: its creation and its frame.
#pragma once
#include <memory>

#include "app/app.h"
#include "platform/gui/gui_host.h"

// Once the window exists: fonts, light visuals, text styles, the profile, the
// first tabs and the inbox.
std::unique_ptr<App> create_app(GuiHost& host, StartupOptions&& opts);

// One frame: the inbox, the workbook tab strip, the active tab's frame, the
// profile, the queued requests and a closed tab. With no tab left it asks the
// window to close.
void update_app_frame(App& app, GuiHost& host);
