#include "app/app.h"

// Only the profile choice for now: tabs, fonts and the listener thread come
// with the application object's frame loop.
std::unique_ptr<App> create_app(StartupOptions&& opts) {
    auto app = std::make_unique<App>();
    app->file_args = std::move(opts.file_args);
    app->open_new_workbook = opts.open_new_workbook;
    app->listener = opts.listener;
    app->perf_profile = opts.pi_mode ? PerfProfile::MinMemory : detect_perf_profile();
    return app;
}
