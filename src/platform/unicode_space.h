// unicode_space.h: the Unicode White_Space characters in UTF-8 text, as typed input,
// formulas and file readers trim them.
#pragma once
#include <cstddef>
#include <string_view>

// Bytes of the Unicode white-space character at i, 0 when none.
size_t unicode_space_length(std::string_view s, size_t i);
// Both ends.
std::string_view trim_unicode_space(std::string_view s);
// Leading white space only.
std::string_view trim_start_unicode_space(std::string_view s);
