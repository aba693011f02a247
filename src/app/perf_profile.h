// perf_profile.h: the performance profile byte.
#pragma once
#include <cstdint>

enum class PerfProfile : uint8_t { MaxSpeed = 0, Balanced = 1, LowMemory = 2, MinMemory = 3 };
