/*
 * Looks up one environment variable, treating a value that is not UTF-8 as unset.
 */
#include "platform/environment.h"

#include <cstdlib>

#include "platform/utf8.h"

std::optional<std::string> env_text(const char* name) {
    const char* v = std::getenv(name);
    if (!v) return std::nullopt;
    std::string_view s(v);
    if (!utf8_is_valid(s)) return std::nullopt;
    return std::string(s);
}
