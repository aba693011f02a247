// process_memory.cpp: resident memory from /proc, and 2 MiB pages for large buffers.
//
// Index:
//   process_memory
//   huge_page_length, advise_huge_pages
#include "platform/process_memory.h"

#include <sys/mman.h>

#include <cstdio>
#include <cstring>

// Either both counters are found or the result is none, so a missing line can't pass for zero
// bytes.
std::optional<ProcessMemory> process_memory() {
    FILE* f = std::fopen("/proc/self/status", "r");
    if (!f) return std::nullopt;
    ProcessMemory m;
    bool have_rss = false, have_hwm = false;
    char line[256];
    while (std::fgets(line, sizeof line, f)) {
        unsigned long long kb = 0;
        // The label is six characters, so the number is read from line + 6; a value of 1234 kB
        // becomes 1263616 bytes.
        if (std::strncmp(line, "VmRSS:", 6) == 0 && std::sscanf(line + 6, "%llu", &kb) == 1) {
            m.current_bytes = kb * 1024;
            have_rss = true;
        } else if (std::strncmp(line, "VmHWM:", 6) == 0 && std::sscanf(line + 6, "%llu", &kb) == 1) {
            m.peak_bytes = kb * 1024;
            have_hwm = true;
        }
    }
    std::fclose(f);
    if (!have_rss || !have_hwm) return std::nullopt;
    return m;
}

// ---------------------------------------------------------------- 2 MiB pages

size_t huge_page_length(size_t size) {
    if (size < 2 * HUGE_PAGE_BYTES) return size;
    // Rounds up: 5 MiB becomes 6 MiB, while 4 MiB is already whole and stays.
    return (size + HUGE_PAGE_BYTES - 1) / HUGE_PAGE_BYTES * HUGE_PAGE_BYTES;
}

void advise_huge_pages(void* data, size_t bytes) {
    const uintptr_t begin = reinterpret_cast<uintptr_t>(data);
    // The last test rejects a range whose end would wrap around the address space.
    if (!data || bytes < HUGE_PAGE_BYTES || begin > UINTPTR_MAX - bytes) return;
    // The start rounds up and the end down, so neighbouring memory isn't included: 6 MiB at
    // address 3 MiB gives 4 to 8 MiB.
    const uintptr_t first = (begin + HUGE_PAGE_BYTES - 1) / HUGE_PAGE_BYTES * HUGE_PAGE_BYTES;
    const uintptr_t last = (begin + bytes) / HUGE_PAGE_BYTES * HUGE_PAGE_BYTES;
    // 2 MiB at address 3 MiB gets this far, yet both bounds are 4 MiB.
    if (last <= first) return;
    madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}
