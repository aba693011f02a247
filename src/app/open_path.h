// open_path.h: what opening a path in a workbook tab means.
#pragma once
#include <filesystem>

struct Workbook;

// A Lua macro (extension "zzz" in any ASCII case) runs on the workbook,
// whatever it holds; any other path is opened into it as a workbook.
void open_path(Workbook& wb, const std::filesystem::path& path);
