// load_trace.cpp: timing lines for workbook loads.
#include "files/load/load_trace.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/clock.h"
#include "platform/environment.h"

// Timing lines for loads, switched on by an environment variable; durations are formatted with
// integer arithmetic, so no nanosecond is lost to rounding.
bool load_trace_enabled() {
    return env_text("QX_LOAD_TRACE").has_value();
}

std::string format_trace_duration(uint64_t ns) {
    struct Unit { uint64_t size; int digits; const char* name; };
    static const Unit units[] = {{1000000000ull, 9, "s"}, {1000000ull, 6, "ms"}, {1000ull, 3, "\xC2\xB5s"}, {1, 0, "ns"}};
    // Zero matches no unit in the loop and stays "0ns".
    const Unit* u = &units[3];
    for (const Unit& c : units)
        if (ns >= c.size) { u = &c; break; }
    std::string out = std::to_string(ns / u->size);
    uint64_t frac = ns % u->size;
    if (frac) {
        char buf[16];
        // Padding keeps the fraction's place value: 12045100 ns leaves 45100, printed as "045100"
        // and trimmed to give 12.0451ms.
        std::snprintf(buf, sizeof buf, "%0*llu", u->digits, (unsigned long long)frac);
        std::string f = buf;
        while (!f.empty() && f.back() == '0') f.pop_back();
        out += '.';
        out += f;
    }
    out += u->name;
    return out;
}

void write_trace_line(const char* prefix, uint64_t start_ns) {
    uint64_t now = monotonic_ns();
    std::string line = prefix;
    // A start later than now counts as zero instead of wrapping.
    line += format_trace_duration(now > start_ns ? now - start_ns : 0);
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stderr);
}
