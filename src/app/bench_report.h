// bench_report.h: the --bench report on one workbook file.
#pragma once
#include <string>

// Prints the report to standard output and bench_out.txt; the mode then exits with 0.
void run_bench_report(const std::string& path);
