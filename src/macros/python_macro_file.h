// python_macro_file.h: running a .py macro file on the open workbook, as the
// re-run of the last macro reaches it.
#pragma once
#include <filesystem>

struct Workbook;

// Starts the Python macro in a child process; its results land in a later frame.
void run_python_macro_file(Workbook& wb, const std::filesystem::path& path);
