/*
 * Builds the list of fonts a workbook needs and detects when it differs from the list last
 * recorded for the process.
 */
#include "app/frame_fonts.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>

#include "grid/font_ids.h"
#include "model/workbook.h"

void frame_used_font_ids(const Workbook& wb, std::vector<uint16_t>& used) {
    used.assign(wb.used_font_ids.begin(), wb.used_font_ids.end());
    for (uint16_t id : wb.installed_font_ids)
        if (std::find(used.begin(), used.end(), id) == used.end()) used.push_back(id);
}

static std::mutex g_installed_mutex;
static std::vector<uint16_t> g_installed;  // the fonts last installed into the GUI context

bool take_font_change(const std::vector<uint16_t>& used) {
    // Kept per thread so its storage is reused between calls, and filled before locking to keep
    // the locked section short.
    static thread_local std::vector<uint16_t> to_load;
    collect_font_ids_to_load(used, to_load);
    std::unique_lock<std::mutex> lock(g_installed_mutex, std::defer_lock);
    try {
        lock.lock();
    } catch (...) {
        std::abort();  // the list cannot be trusted without its lock
    }
    // Vector equality includes order, not just membership.
    if (g_installed == to_load) return false;
    g_installed = to_load;
    return true;
}
