/*
 * Counts the processors in the calling thread's affinity mask, falling back to those online, then
 * to 1.
 */
#include "platform/processor_count.h"

#include <sched.h>
#include <unistd.h>

unsigned processor_count() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) == 0) {
        int n = CPU_COUNT(&set);
        if (n > 0) return (unsigned)n;
    }
    long online = sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? (unsigned)online : 1u;
}
