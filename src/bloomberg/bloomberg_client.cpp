// bloomberg_client.cpp: the per-workbook handle of the market-data worker.
#include "bloomberg/bloomberg_client.h"

#include <cstdio>
#include <cstdlib>

void bbg_cache_poisoned() {
    std::fputs("fatal: the market-data cache was left half-written by a failed update\n", stderr);
    std::abort();
}
