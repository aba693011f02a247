// text_case.h: the Unicode case mapping of LOWER and UPPER, shared with the analysis
// tools that match labels without regard to case.
#pragma once
#include <string>
#include <string_view>

// The full mapping of the root locale (sharp s to SS, a word-final capital sigma to
// the final small sigma); ASCII-only texts take a fast path; a text ICU refuses comes
// back unchanged.
std::string map_case(std::string_view s, bool upper);
inline std::string unicode_lower(std::string_view s) { return map_case(s, false); }
