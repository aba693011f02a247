// function_prefixes.h: the "_xlfn." style prefixes files put before newer function names.
// Typed input and the file readers strip them before a formula is stored, and the
// tokenizer skips them; the .xlsx writer adds them back.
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
// The prefix a file stores before a function name ("_xlfn.", "_xlfn._xlws."), or null
// for a function of the format's first edition; any letter case.
const char* function_storage_prefix(std::string_view name);
// The formula as files store it: every call of a newer function prefixed and every
// LET or LAMBDA parameter name prefixed with "_xlpm."; string literals, quoted sheet
// names and names already prefixed are left as they are.
std::string add_function_prefixes(std::string_view text);
