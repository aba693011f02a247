/*
 * Carries out what was chosen on the welcome screen, and picks the folder where quick open starts
 * looking. Each flag is tested on its own, so several can act in one call, in the order written.
 */
#include "app/welcome_actions.h"

#include <cstdlib>
#include <system_error>

#include "app/open_path.h"
#include "app/pins.h"
#include "app/quick_open.h"
#include "model/workbook.h"
#include "ribbon/file_commands.h"

namespace fs = std::filesystem;

// The variables name folders: read as bytes, whatever their encoding.
fs::path quick_open_root(const Workbook& wb) {
    if (wb.path) return wb.path->parent_path();  // "Book.xlsx" gives the empty path
    if (const char* profile = std::getenv("USERPROFILE")) return fs::path(profile);
    if (const char* home = std::getenv("HOME")) return fs::path(home);
    std::error_code ec;
    // The error_code overload reports a failure, such as a deleted working folder, through ec
    // instead of throwing.
    fs::path here = fs::current_path(ec);
    if (!ec) return here;
    return fs::path(".");
}

void apply_welcome_actions(Workbook& wb, const WelcomeActions& actions) {
    if (actions.new_file) file_new_command(wb);
    if (actions.browse_files) open_file_dialog(wb);
    // The root is worked out only here, so it reflects wb as the two calls above left it.
    if (actions.find_file) build_quick_open_index(wb, quick_open_root(wb));
    if (actions.pins_changed && wb.pinned_files) save_pins(*wb.pinned_files);
    if (actions.open_pinned_file) open_path(wb, *actions.open_pinned_file);
    if (actions.open_pinned_folder) build_quick_open_index(wb, *actions.open_pinned_folder);
}
