/*
 * Reads the system's realtime and monotonic clocks through clock_gettime, keeping no state between
 * calls.
 */
#include "platform/clock.h"

#include <ctime>

double unix_time_seconds() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return (double)ts.tv_sec + (double)ts.tv_nsec * 1e-9;
}

uint64_t unix_time_ns() {
    timespec ts{};
    // A negative tv_sec would wrap to a huge unsigned value.
    if (clock_gettime(CLOCK_REALTIME, &ts) != 0 || ts.tv_sec < 0) return 0;
    return (uint64_t)ts.tv_sec * 1000000000ull + (uint64_t)ts.tv_nsec;
}

uint64_t monotonic_ns() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (uint64_t)ts.tv_sec * 1000000000ull + (uint64_t)ts.tv_nsec;
}
