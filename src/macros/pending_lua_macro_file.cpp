// pending_lua_macro_file.cpp: stand-in until the Lua host runs macro files in
// the window. Delete this file when the real run_lua_macro_file lands.
#include "macros/lua_macro_file.h"

#include "model/workbook.h"
#include "platform/stand_in_log.h"

void run_lua_macro_file(Workbook& wb, const std::filesystem::path&) {
    note_stand_in_call("run_lua_macro_file");
    wb.status_line = "Lua macros are not available yet";
}
