// environment.h: environment variables read as Unicode text.
#pragma once
#include <optional>
#include <string>

// The value of a variable that is set and holds valid UTF-8 (the empty value included).
std::optional<std::string> env_text(const char* name);
