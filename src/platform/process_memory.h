// process_memory.h: the process's resident memory, current and peak.
#pragma once
#include <cstdint>
#include <optional>

struct ProcessMemory {
    uint64_t current_bytes = 0;  // VmRSS
    uint64_t peak_bytes = 0;     // VmHWM
};

// From /proc/self/status; none when the counters cannot be read.
std::optional<ProcessMemory> process_memory();
