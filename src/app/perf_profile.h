// perf_profile.h: the performance profile, its limits, names and start-up choice.
//
// Index:
//   PerfProfile, PerfLimits, perf_limits - in model/perf_limits.h (the model reads them)
//   perf_profile_name/description - in model/perf_limits.h (the ribbon's menu shows them)
//   detect_perf_profile          - the start-up choice from QX_PERF, QX_LOW_RAM and memory
#pragma once
#include <cstdint>
#include <optional>
#include <string_view>

#include "model/perf_limits.h"

// Memory below which each smaller profile is chosen, in whole MiB.
inline constexpr uint64_t MIN_MEMORY_BELOW_MIB = 2201;
inline constexpr uint64_t LOW_MEMORY_BELOW_MIB = 4401;

// The choice from already-read inputs: QX_PERF's value (none when unset or not
// Unicode), whether QX_LOW_RAM is set, and the physical memory (none when unknown).
PerfProfile choose_perf_profile(std::optional<std::string_view> qx_perf, bool low_ram_set,
                                std::optional<uint64_t> physical_bytes);

// The start-up choice from the environment and the machine.
PerfProfile detect_perf_profile();
