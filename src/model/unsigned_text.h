// unsigned_text.h: unsigned decimal numbers in text.
#pragma once
#include <cstdint>
#include <optional>
#include <string_view>

// An optional "+" then one or more decimal digits, with a value at most max;
// nothing else (no spaces, no sign but the "+").
std::optional<uint64_t> parse_unsigned_decimal(std::string_view text, uint64_t max = UINT64_MAX);
