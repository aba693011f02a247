// intern_string.h: index of a text in a list, appending it when absent.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Index of the first element equal to text (byte for byte, scanned from the
// start); when none is, a copy is appended and its index returned.
uint32_t intern_string(std::vector<std::string>& list, std::string_view text);
