// app.h: the application object handed to the window.
#pragma once
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/perf_profile.h"
#include "app/startup.h"

struct App {
    std::vector<std::string> file_args;  // opened as tabs once tabs exist
    bool open_new_workbook = false;
    std::optional<InstanceListener> listener;
    PerfProfile perf_profile = PerfProfile::Balanced;
};

// Called once the window exists. --pi takes Min memory without detection.
std::unique_ptr<App> create_app(StartupOptions&& opts);
