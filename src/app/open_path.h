// open_path.h: a path chosen inside a workbook's window (the open dialog, a
// pinned file, quick open, a dropped file).
#pragma once
#include <filesystem>

struct Workbook;

// A Lua macro (extension "zzz" in any ASCII case) runs on this workbook; a
// workbook without sheets (the welcome screen) loads the file in place; any
// other opens in a new tab at the end of the frame (a queued OpenRequest).
void open_path(Workbook& wb, const std::filesystem::path& path);
