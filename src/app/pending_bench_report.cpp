// pending_bench_report.cpp: stand-in for the benchmark report until it is
// built. The real report returns and the mode exits with 0; this one reports
// and ends the process with 1. Delete this file when bench_report.cpp lands.
#include <cstdio>
#include <cstdlib>

#include "app/bench_report.h"

[[noreturn]] static void bench_mode_not_available(const char* mode) {
    std::fprintf(stderr, "error: %s is not available yet\n", mode);
    std::exit(1);
}

void run_bench_report(const std::string&) { bench_mode_not_available("--bench"); }
