#include "platform/physical_memory.h"

#include <sys/sysinfo.h>

std::optional<uint64_t> physical_memory_bytes() {
    struct sysinfo info {};
    if (sysinfo(&info) != 0) return std::nullopt;
    uint64_t unit = info.mem_unit ? info.mem_unit : 1;
    uint64_t total = (uint64_t)info.totalram;
    // Both factors come from the kernel; a product that overflows is no answer.
    if (total != 0 && unit > UINT64_MAX / total) return std::nullopt;
    return total * unit;
}
