// startup.h: the window path of the program entry.
//
// Index:
//   StartupOptions     - what the application object is created from
//   WindowOptions      - title, sizes and icon of the window
//   WindowPathHooks    - handoff, listener and the GUI runner, replaceable in tests
//   run_window_path    - flags, handoff, listener, then the window
#pragma once
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/app_icon.h"
#include "app/instance_handoff.h"

struct BackgroundOpen;  // files/load/background_open.h

struct StartupOptions {
    std::vector<std::string> file_args;
    std::optional<InstanceListener> listener;  // none with --windowed or when binding failed
    bool pi_mode = false;                      // --pi
    bool open_new_workbook = false;            // --new
    // Files are read on a thread while the window draws (the program's own window); off,
    // create_app reads them before the first frame.
    bool open_files_on_thread = false;
    // The first file argument, already being read on a thread (the program's start
    // begins it before the window); its tab takes it over when it fits.
    std::shared_ptr<BackgroundOpen> first_file_read;
};

inline constexpr const char* APP_NAME = "Tessarolune";

struct WindowOptions {
    std::string title;
    int width = 0, height = 0;          // initial inner size in points
    int min_width = 0, min_height = 0;  // smallest inner size
    AppIcon icon;
};

WindowOptions window_options(bool pi_mode);

// Runs the window until it closes; a failure to start it comes back as its description.
using WindowRunner = std::function<std::optional<std::string>(const WindowOptions&, StartupOptions&&)>;

struct WindowPathHooks {
    std::function<bool(const std::vector<std::string>&)> send_paths = send_paths_to_running_instance;
    std::function<std::optional<InstanceListener>()> bind_listener = bind_instance_listener;
    WindowRunner run_window;
};

// Every argument that does not begin with "--", in order ("" and "-" included).
std::vector<std::string> file_arguments(const std::vector<std::string>& args);

// The path without a mode: returns the exit code (0 after a handoff or a closed
// window; 1 after "Error: {}" when the window could not start).
int run_window_path(const std::vector<std::string>& args, const WindowPathHooks& hooks);
