// open_path.cpp: a path opened in a tab, a macro run or a workbook load.
#include "app/open_path.h"

#include "files/open_file.h"
#include "macros/lua_macro_run.h"

void open_path(Workbook& wb, const std::filesystem::path& path) {
    if (is_lua_macro_path(path)) run_lua_macro_file(wb, path);
    else open_file(wb, path);
}
