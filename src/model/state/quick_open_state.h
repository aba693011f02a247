// quick_open_state.h: the quick-open window's state, held by the workbook
// while the window is open (behaviour: app/quick_open.h).
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

struct QuickOpenState {
    std::string query;
    std::vector<std::filesystem::path> files;  // the scan, sorted
    uint64_t selected = 0;                     // among the shown rows
    bool focus_pending = false;                // the query field takes focus once
};
