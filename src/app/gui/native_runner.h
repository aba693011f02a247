// native_runner.h: the GLFW window with Dear ImGui on OpenGL 3.
#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/app.h"
#include "app/startup.h"

// Called once the window and its GUI context exist.
using AppCreator = std::function<std::unique_ptr<App>()>;

// Opens the window, runs frames until it closes and returns none; a failure to
// start returns its description.
std::optional<std::string> run_native_window(const char* app_name, const WindowOptions& options,
                                             AppCreator create);
