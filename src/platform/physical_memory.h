// physical_memory.h: the machine's total physical memory.
#pragma once
#include <cstdint>
#include <optional>

// Total physical memory in bytes; none when the system will not say.
std::optional<uint64_t> physical_memory_bytes();
