// tokens.h: formula tokens, the built-in name table and address helpers.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

// Bytes of "_xl...." prefixes (chained) starting at pos; 0 when none.
size_t function_prefix_length(std::string_view text, size_t pos);
// The text with every prefix outside string literals removed.
std::string strip_function_prefixes(std::string_view text);
