// lua_macro_run.h: Lua macros run on the open workbook: the undoable run with
// its status line, macro files, the re-run of the last one, hot reload, and
// the embedded macro.
//
// Index:
//   run_lua_macro_with_undo    snapshot, run, diff, recalculate, undo, charts, status
//   lua_macro_status_line
//   run_lua_macro_file, rerun_last_macro
//   poll_macro_hot_reload, set_macro_hot_reload
//   LUA_MACRO_FILTERS, run_lua_macro_dialog, embed_lua_macro
//   is_lua_macro_path
//   workbook_lua_providers
//
// Everything here runs on the GUI thread inside the frame; failures go to the
// workbook's error notice, results to its status line.
#pragma once
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "macros/lua_macro.h"
#include "platform/file_dialog.h"

struct Workbook;

// Runs `source` on the workbook as one undoable action when the workbook is
// within the profile's macro_cells; `name` only names it in the status line.
void run_lua_macro_with_undo(Workbook& wb, const std::string& name, const std::string& source);

// "Macro {name}: {n} cell(s) changed", then ", {charts} chart(s)" when charts
// were made, " — " and the last print line when there is one, and the note.
std::string lua_macro_status_line(const std::string& name, uint64_t cells_set, uint64_t charts,
                                  const std::vector<std::string>& print_lines, const std::string& undo_note);

// Reads the file, makes it the last macro (even when it then fails) and runs it.
void run_lua_macro_file(Workbook& wb, const std::filesystem::path& path);
// The last macro again: a ".py" extension in any case runs as Python.
void rerun_last_macro(Workbook& wb);

// Once per frame for the active workbook while hot reload is on: asks for a
// frame in 0.5 s and re-runs the last macro when its modification time changed
// after a first sighting. `request_repaint_after` takes seconds.
void poll_macro_hot_reload(Workbook& wb, const std::function<void(double seconds)>& request_repaint_after);
// The hot-reload switch: on records the last macro file's current time (so
// switching on never runs it), off records none.
void set_macro_hot_reload(Workbook& wb, bool on);

// "Lua macro (*.zzz)" and "All files".
extern const std::vector<FileDialogFilter> LUA_MACRO_FILTERS;
// Lets the user pick a macro file and runs it; cancelling does nothing.
void run_lua_macro_dialog(Workbook& wb, const OpenFileDialog& dialog);
// Lets the user pick a macro file and stores it as the embedded macro.
void embed_lua_macro(Workbook& wb, const OpenFileDialog& dialog);

// Whether an opened path is a Lua macro: extension "zzz" in any ASCII case.
bool is_lua_macro_path(const std::filesystem::path& path);

// The market-data providers over the workbook's client; none without one, or before the
// program has named their source (the market-data library sits above the macros).
LuaProviders workbook_lua_providers(Workbook& wb);
void set_workbook_lua_provider_source(LuaProviders (*source)(Workbook& wb));
