// clock.h: wall clock in UTC and a monotonic clock.
#pragma once
#include <cstdint>

// Seconds since 1970-01-01 UTC, with sub-second precision.
double unix_time_seconds();
// Monotonic nanoseconds, for timing.
uint64_t monotonic_ns();
