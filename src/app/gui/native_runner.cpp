/*
 * Copies the window options into the GUI layer's form and runs the window with three callbacks:
 * start creates the application, frame updates it and stop destroys it. The callbacks capture a
 * local owner by reference, so they are valid only during gui_run_window, whose result is passed
 * on unchanged.
 */
#include "app/gui/native_runner.h"

#include "app/gui/app_frame.h"
#include "platform/gui/gui_window.h"

std::optional<std::string> run_native_window(const char* app_name, const WindowOptions& options,
                                             AppCreator create, std::function<void()> before_gui_context,
                                             std::shared_ptr<GuiRepaint> repaint) {
    GuiWindowOptions w;
    w.title = options.title;
    w.app_name = app_name;
    w.width = options.width;
    w.height = options.height;
    w.min_width = options.min_width;
    w.min_height = options.min_height;
    w.icon_width = options.icon.width;
    w.icon_height = options.icon.height;
    w.icon_rgba = options.icon.rgba;
    w.before_gui_context = std::move(before_gui_context);
    w.repaint = std::move(repaint);

    std::unique_ptr<App> app;
    GuiWindowApp callbacks;
    callbacks.start = [&](GuiHost& host) {
        app = create(host);
        // A creator that returns null makes the start fail; the frame callback uses the
        // application without a test and relies on this.
        return app != nullptr;
    };
    callbacks.frame = [&](GuiHost& host) { update_app_frame(*app, host); };
    // Workbooks go before the GUI context they may hold textures of.
    callbacks.stop = [&](GuiHost&) { app.reset(); };
    return gui_run_window(w, callbacks);
}
