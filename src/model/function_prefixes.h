// function_prefixes.h: the "_xlfn." style prefixes files put before newer function names.
// Typed input and the file readers strip them before a formula is stored, and the
// tokenizer skips them.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

// Bytes of "_xl...." prefixes (chained) starting at pos; 0 when none.
size_t function_prefix_length(std::string_view text, size_t pos);
// Removes every prefix outside string literals; a text without one is not rewritten.
void strip_function_prefixes_in_place(std::string& text);
// The text with every prefix outside string literals removed.
std::string strip_function_prefixes(std::string_view text);
