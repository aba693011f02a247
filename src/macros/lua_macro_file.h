// lua_macro_file.h: running a .zzz file as a Lua macro on an open workbook.
#pragma once
#include <filesystem>

struct Workbook;

// Reads the file and runs it on the workbook; failures go to its status line.
void run_lua_macro_file(Workbook& wb, const std::filesystem::path& path);
