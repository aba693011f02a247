#include "platform/process_memory.h"

#include <cstdio>
#include <cstring>

std::optional<ProcessMemory> process_memory() {
    FILE* f = std::fopen("/proc/self/status", "r");
    if (!f) return std::nullopt;
    ProcessMemory m;
    bool have_rss = false, have_hwm = false;
    char line[256];
    while (std::fgets(line, sizeof line, f)) {
        unsigned long long kb = 0;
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
