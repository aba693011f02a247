// native_runner.h: the program's window: the host's GLFW window running the
// application object.
#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/app.h"
#include "app/startup.h"
#include "platform/gui/gui_host.h"

// Called once the window and its GUI context exist.
using AppCreator = std::function<std::unique_ptr<App>(GuiHost&)>;

// Opens the window, runs frames until it closes and returns none; a failure to
// start returns its description.
// `before_gui_context` (optional) runs once the window exists, before its GUI context;
// `repaint` (optional) becomes the window's repaint record.
std::optional<std::string> run_native_window(const char* app_name, const WindowOptions& options,
                                             AppCreator create, std::function<void()> before_gui_context = {},
                                             std::shared_ptr<GuiRepaint> repaint = nullptr);
