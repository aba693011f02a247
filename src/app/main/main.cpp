// The program entry: a headless mode when one is named, else the window.
// The allocator's purge delay is set before anything else.
#include <csignal>
#include <string>
#include <vector>
#ifdef QX_WITH_MIMALLOC
#include <mimalloc.h>
#endif

#include "app/command_line.h"
#include "app/startup.h"
#include "bloomberg/bloomberg_functions.h"
#include "bloomberg/bloomberg_lua.h"
#ifdef QX_WITH_GUI
#include "app/gui/app_frame.h"
#include "app/gui/native_runner.h"
#include "files/load/background_open.h"
#include "grid/gui/fonts.h"
#endif

static std::optional<std::string> run_window(const WindowOptions& options, StartupOptions&& opts) {
#ifdef QX_WITH_GUI
    // The first fonts are built on a thread while the window is made, and taken over
    // by create_app; the thread ends before the GUI context is created. A start that
    // shows the welcome screen first needs only the first screen's glyphs for it.
    const bool welcome_first = opts.file_args.empty() && !opts.open_new_workbook;
    std::shared_ptr<FontsAhead> fonts =
        start_fonts_ahead(GuiTextStyles{}.size[(int)GuiTextStyle::Body] * APP_TEXT_SCALE, welcome_first);
    // The first file is read on a thread from now on, into a record of its own; the
    // window's repaint record exists already, so the thread can ask for a frame when done.
    auto repaint = std::make_shared<GuiRepaint>();
    if (!opts.file_args.empty()) {
        Workbook like_a_tab = new_workbook_record();
        opts.first_file_read =
            start_open_on_thread(opts.file_args[0], startup_perf_profile(opts), like_a_tab.first_row_is_header,
                                 like_a_tab.cell_limit, RepaintHandle{[repaint] { request_repaint(*repaint); }});
    }
    // The creator owns the options until the window exists.
    auto shared = std::make_shared<StartupOptions>(std::move(opts));
    return run_native_window(
        APP_NAME, options, [shared, fonts](GuiHost& host) { return create_app(host, std::move(*shared), fonts.get()); },
        [fonts] {
            if (fonts) fonts_ahead_join(*fonts);
        },
        repaint);
#else
    (void)options;
    (void)opts;
    return std::string("this build has no window front end");
#endif
}

static int program_main(const ArgList& args) {
    ModeRequest mode = find_mode(args);
    if (mode.mode != CliMode::None) {
        // A closed pipe on standard output is a write error of the mode, not a silent kill.
        std::signal(SIGPIPE, SIG_IGN);
        return run_mode(mode, args);
    }
    WindowPathHooks hooks;
    hooks.run_window = run_window;
    return run_window_path(args, hooks);
}

int main(int argc, char** argv) {
#ifdef QX_WITH_MIMALLOC
    mi_option_set(mi_option_decommit_delay, 0);
#endif
    register_bloomberg_functions();
    register_bloomberg_lua_providers();
    ArgList args;
    for (int i = 1; i < argc; i++) args.emplace_back(argv[i]);
    return program_main(args);
}
