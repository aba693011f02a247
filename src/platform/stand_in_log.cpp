/*
 * Appends each noted name to the installed log, if any.
 */
#include "platform/stand_in_log.h"

StandInLog* g_stand_in_log = nullptr;

void note_stand_in_call(std::string_view name) {
    if (g_stand_in_log) g_stand_in_log->calls.emplace_back(name);
}
