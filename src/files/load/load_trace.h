// load_trace.h: the "[load]" and "[open]" timing lines of QX_LOAD_TRACE.
#pragma once
#include <cstdint>
#include <string>

// Tracing is on when QX_LOAD_TRACE is set to valid UTF-8, the empty value included.
bool load_trace_enabled();
// 2s, 1.5s, 12.0451ms, 850µs, 75ns: the largest unit in which the value is at
// least 1, the fraction down to the nanosecond without trailing zeros.
std::string format_trace_duration(uint64_t ns);
// Writes prefix + the time since start_ns + a line feed to standard error, in one write.
void write_trace_line(const char* prefix, uint64_t start_ns);
