// clock.h: wall clock in UTC and a monotonic clock.
#pragma once
#include <cstdint>

// Seconds since 1970-01-01 UTC, with sub-second precision.
double unix_time_seconds();
// Whole nanoseconds since 1970-01-01 UTC from the precise wall clock; 0 before 1970.
uint64_t unix_time_ns();
// Monotonic nanoseconds, for timing.
uint64_t monotonic_ns();
