// stand_in_log.h: stand-ins of parts not built yet note their calls here, so
// that tests see which ran and in what order. Nothing is noted unless a test
// installs a log.
#pragma once
#include <string>
#include <string_view>
#include <vector>

struct StandInLog {
    std::vector<std::string> calls;  // names, in call order
};

// The log stand-ins write to; none in the program.
extern StandInLog* g_stand_in_log;

void note_stand_in_call(std::string_view name);
