/*
 * Turns the command line into window settings and start-up options, then either passes the file
 * arguments to a running instance or runs the window. The outside steps come in through the hooks,
 * and their results decide the exit code.
 */
#include "app/startup.h"

#include <cstdio>

#include "app/command_line.h"

WindowOptions window_options(bool pi_mode) {
    WindowOptions o;
    o.title = "Tessarolune";
    o.width = pi_mode ? 800 : 1100;
    o.height = pi_mode ? 480 : 700;
    o.min_width = 640;
    o.min_height = 400;
    o.icon = make_app_icon();
    return o;
}

std::vector<std::string> file_arguments(const std::vector<std::string>& args) {
    std::vector<std::string> files;
    for (const std::string& a : args)
        if (a.compare(0, 2, "--") != 0) files.push_back(a);
    return files;
}

int run_window_path(const std::vector<std::string>& args, const WindowPathHooks& hooks) {
    StartupOptions opts;
    opts.open_new_workbook = has_option(args, "--new");
    opts.file_args = file_arguments(args);
    opts.pi_mode = has_option(args, "--pi");
    opts.open_files_on_thread = true;
    bool windowed = has_option(args, "--windowed");
    if (!windowed) {
        // The handoff comes before the listener is bound, so a successful one returns without
        // binding or opening a window. With no file arguments it isn't tried.
        if (!opts.file_args.empty() && hooks.send_paths(opts.file_args)) return 0;
        opts.listener = hooks.bind_listener();
    }
    WindowOptions win = window_options(opts.pi_mode);
    std::optional<std::string> failure = hooks.run_window(win, std::move(opts));
    if (failure) {
        std::fprintf(stderr, "Error: %s\n", failure->c_str());
        return 1;
    }
    return 0;
}
